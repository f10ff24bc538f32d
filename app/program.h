// The windows of the desktop program, made in their fixed order (the main window first, whose
// start-up runs the server) and ended in the reverse order, and the bridge that runs the event
// loop inside Qt's. The configuration dialogs and the directory picker follow the main window;
// the look-up tool takes its place before the protocol log when it is built.
#pragma once

#include <memory>
#include <string>

#include "app/dialog_window.h"
#include "app/main_window.h"
#include "app/qt_loop_bridge.h"
#include "app/status_window.h"
#include "app/window_site_boxes.h"
#include "dialogs/client_config_dlg.h"
#include "dialogs/dir_dlg.h"
#include "dialogs/server_config_dlg.h"
#include "platform/event_loop.h"
#include "tools/dns_lookup.h"

namespace qftp {

class Program {
 public:
  // Needs a QApplication. Every window but the main one starts hidden.
  Program(EventLoop& loop, std::string configDir);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  TForm1& Form1() { return *form1_; }
  TTabbedNotebookDlg& TabbedNotebookDlg() { return *tabbedNotebookDlg_; }
  TBtnRightDlg& BtnRightDlg() { return *btnRightDlg_; }
  TTabbedNotebookDlg1& TabbedNotebookDlg1() { return *tabbedNotebookDlg1_; }
  TDNSLookup& DNSLookup() { return *dnsLookup_; }
  TfrmDialog& FrmDialog() { return *frmDialog_; }
  TfrmStatus& FrmStatus() { return *frmStatus_; }

 private:
  std::unique_ptr<TForm1> form1_;
  // The picker is made just before the server dialog, whose Browse buttons hold on to it.
  std::unique_ptr<TBtnRightDlg> btnRightDlg_;
  std::unique_ptr<TTabbedNotebookDlg> tabbedNotebookDlg_;
  std::unique_ptr<WindowSiteBoxes> siteBoxes_;
  std::unique_ptr<TTabbedNotebookDlg1> tabbedNotebookDlg1_;
  // The look-up tool runs on the left pane's control, so it is made after the main window.
  std::unique_ptr<TDNSLookup> dnsLookup_;
  std::unique_ptr<TfrmDialog> frmDialog_;
  std::unique_ptr<TfrmStatus> frmStatus_;
  std::unique_ptr<QtLoopBridge> bridge_;
};

}  // namespace qftp
