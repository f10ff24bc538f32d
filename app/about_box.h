// "About Quenlow FTP": the product name and version, and a close button. Made when asked for
// and released when closed.
#pragma once

#include <QDialog>

namespace qftp {

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
};

}  // namespace qftp
