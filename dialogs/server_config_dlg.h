// "Server Configuration": the editor of FTPS.INI and of the welcome and goodbye messages. Each
// of its five pages has its own Save, which writes that page's keys at once; there is no OK or
// Cancel, and closing drops whatever was edited and not saved. The server reads most keys when
// it needs them, so a saved change reaches it at once (MaxConns, IPFilter and LogLevel of
// [Security] at the next start).
#pragma once

#include <QDialog>
#include <QTabWidget>
#include <vector>

#include "dialogs/config_page.h"

namespace qftp {

class TTabbedNotebookDlg : public QDialog {
  Q_OBJECT

 public:
  // configDir holds FTPS.INI, Welcome.FTP and Bye.FTP; picker serves the Browse buttons and
  // must outlive the dialog.
  TTabbedNotebookDlg(const QString& configDir, TBtnRightDlg& picker, QWidget* parent = nullptr);
  ~TTabbedNotebookDlg() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ServerConfigContext context_;
  QTabWidget* TabbedNotebook1;
  std::vector<ConfigPage*> pages_;
  bool shownBefore_ = false;
};

}  // namespace qftp
