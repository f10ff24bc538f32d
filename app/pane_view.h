// The client core's view of the main window: it shows what the core tells it in the pane widgets,
// the status bar, the modal boxes and the viewer. It decides nothing itself. (The protocol log is
// the core's; "FTP Dialog" follows it.)
#pragma once

#include <QString>
#include <string>

#include "client/client_view.h"

namespace qftp {

class TForm1;

class PaneView : public ClientView {
 public:
  explicit PaneView(TForm1& form) : form_(form) {}

  void SetStatusText(const std::string& text) override;
  void SetPaneStatus(int pane, const std::string& text) override;
  void SetReplyText(int pane, const std::string& text) override;
  void SetDirectoryText(int pane, const std::string& text) override;
  void SetSiteText(int pane, const std::string& text) override;
  void SetEntries(int pane, const std::vector<Entry>& entries) override;
  int SelectedEntry(int pane) const override;
  std::vector<int> SelectedEntries(int pane) const override;
  void SetAbortEnabled(bool enabled) override;
  std::optional<std::string> InputBox(const std::string& title, const std::string& prompt,
                                      const std::string& def, bool password) override;
  bool Confirm(const std::string& text) override;
  void ShowViewer(const std::string& title, const std::string& path, bool cut) override;
  void OfferSaveSite(int pane, bool offered) override;
  void SiteSaved(int pane, const std::string& name) override;
  void ShowMessage(const std::string& text) override;
  void QueueChanged(const CopyQueue& queue, size_t first, size_t count) override;
  void ShowCopyProgress(const CopyProgress& progress) override;
  OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;
  CertificateChoice AskCertificate(const CertificateQuestion& question) override;
  void SetPaneSecurity(int pane, const std::string& text) override;

  // The site box's text as last shown or reported: a change of text to anything else is the
  // user's.
  const QString& SiteText(int pane) const { return siteText_[pane == 1 ? 0 : 1]; }
  void SetSiteTextSeen(int pane, const QString& text) { siteText_[pane == 1 ? 0 : 1] = text; }
  // The directory box's text as bytes: the server's own bytes while the text is what it sent.
  std::string DirectoryBytes(int pane) const;

 private:
  TForm1& form_;
  QString siteText_[2];
  std::string directory_[2];  // the directory's bytes as last shown
};

}  // namespace qftp
