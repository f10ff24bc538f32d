// The program's own help: a short HTML manual shipped inside the program, read without a network.
#pragma once

#include <QTextBrowser>
#include <QWidget>

namespace qftp {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the contents page and brings the window to the front.
  void ShowContents();
  QTextBrowser& Browser() { return *browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace qftp
