// What the client core needs of its window. The window implements this with widgets; tests use a
// fake that records every call and scripts the answers. Panes are 1 (left) and 2 (right). The
// protocol log is not told through here: the window's "FTP Dialog" follows FtpClient::Log().
//
// Modal calls (InputBox, Confirm, ShowViewer) return only when the user has answered; the window
// keeps the event loop running meanwhile, so socket events may arrive during them and the core
// is written to expect that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/copy_queue.h"
#include "client/listing_entry.h"
#include "client/transfer_progress.h"
#include "net/tls_certificate.h"

namespace qftp {

// The question asked before a copy would replace a file on the destination.
struct OverwriteQuestion {
  std::string name;  // the file's path in the queue
  std::optional<uint64_t> existingSize, sourceSize;
  bool canResume = false;  // both servers restart transfers (REST) and the file there is shorter
  bool several = false;    // more files follow: the answer may hold for all of them
};
enum class OverwriteChoice { kOverwrite, kResume, kSkip, kCancel };
struct OverwriteAnswer {
  OverwriteChoice choice = OverwriteChoice::kCancel;
  bool forAll = false;
};

// The question asked when a server's certificate is not trusted by the system's authorities for
// the host connected to ("Unknown certificate"), or differs from the one trusted always for the
// site (`changed`: a warning that shows the new fingerprint).
struct CertificateQuestion {
  std::string host;     // as the user named it
  std::string problem;  // why it is not trusted, in OpenSSL's words
  CertificateFacts facts;
  bool changed = false;
  // A site of FTPC.INI: "Trust always" can store the fingerprint there.
  bool canStore = false;
};
// kTrustAlways: store the fingerprint (for `changed`: accept the new certificate, which replaces
// the stored one); kTrustOnce: this connection only.
enum class CertificateChoice { kTrustAlways, kTrustOnce, kCancel };

class ClientView {
 public:
  virtual ~ClientView() = default;

  virtual void SetStatusText(const std::string& text) = 0;
  // The pane's own part of the status bar: the state of its connection.
  virtual void SetPaneStatus(int pane, const std::string& text) = 0;
  // The reply box: the last reply received on the pane (lines of a multi-line reply joined by
  // CR LF).
  virtual void SetReplyText(int pane, const std::string& text) = 0;
  virtual void SetDirectoryText(int pane, const std::string& text) = 0;
  // Empties (or sets) the site box's text. The window shows it without reporting it back as a
  // change of site.
  virtual void SetSiteText(int pane, const std::string& text) = 0;
  virtual void SetEntries(int pane, const std::vector<Entry>& entries) = 0;
  // The index of the pane's selected entry, or -1 when none is selected. With several selected,
  // the one that has the focus, else the first shown.
  virtual int SelectedEntry(int pane) const = 0;
  // The indices (into the entries last set) of every selected entry, in the order the pane shows
  // them.
  virtual std::vector<int> SelectedEntries(int pane) const = 0;
  virtual void SetAbortEnabled(bool enabled) = 0;
  // A modal input box with OK and Cancel; nullopt when cancelled. With `password` the typed
  // characters are hidden.
  virtual std::optional<std::string> InputBox(const std::string& title, const std::string& prompt,
                                              const std::string& def, bool password) = 0;
  // A modal "Confirm" box with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // The read-only viewer, titled `title`, showing the file at `path`. The file is deleted as soon
  // as this returns, so the viewer reads what it shows before returning. `cut`: the file is only
  // the beginning of the server's file, and the viewer says so.
  virtual void ShowViewer(const std::string& title, const std::string& path, bool cut) = 0;
  // Whether the pane offers to save the site it is connected to (an address typed into its site
  // box, not a saved site).
  virtual void OfferSaveSite(int pane, bool offered) = 0;
  // The site `name` has been saved: both site boxes list it, and the pane's box shows it (without
  // connecting anew).
  virtual void SiteSaved(int pane, const std::string& name) = 0;
  // An error the user must see (an I/O error, a socket error).
  virtual void ShowMessage(const std::string& text) = 0;

  // The transfer queue under the panes: the items [first, first + count) of `queue` were added
  // or changed; a queue with fewer items than shown has been emptied and begun anew. The queue
  // lives as long as the client: the window reads what it shows from it.
  virtual void QueueChanged(const CopyQueue&, size_t /*first*/, size_t /*count*/) {}
  // The progress of the copy that runs (`active` false: none runs).
  virtual void ShowCopyProgress(const CopyProgress&) {}
  // A modal question: Overwrite, Resume (when offered), Skip or Cancel, and "for all" when
  // several files are copied. Without an answer nothing is overwritten.
  virtual OverwriteAnswer AskOverwrite(const OverwriteQuestion&) { return {}; }
  // A modal question about a server's certificate; without an answer nothing is trusted.
  virtual CertificateChoice AskCertificate(const CertificateQuestion&) {
    return CertificateChoice::kCancel;
  }
  // The pane's security, shown beside its status: "TLS 1.3, verified", "TLS, trusted
  // fingerprint" or "not encrypted".
  virtual void SetPaneSecurity(int /*pane*/, const std::string& /*text*/) {}
};

}  // namespace qftp
