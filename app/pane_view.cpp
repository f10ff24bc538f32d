/*
 * Implements the client core's view by turning the core's byte strings into shown text with
 * ShownText and handing it to the main window's widgets, boxes and viewer. Panes are numbered 1
 * and 2, and the per-pane arrays map pane 1 to index 0 and any other number to index 1. The
 * directory and site boxes remember the text last put into them, so that later reads can tell the
 * user's edits from the core's own text. The overwrite, certificate, input and confirm boxes hand
 * their answers back to the core; ShowMessage and ShowViewer return at once.
 */
#include "app/pane_view.h"

#include <QMessageBox>
#include <algorithm>

#include "app/certificate_box.h"
#include "app/input_box.h"
#include "app/main_window.h"
#include "app/overwrite_box.h"
#include "app/pane_parts.h"
#include "app/shown_text.h"
#include "app/transfer_band.h"
#include "app/viewer_window.h"
#include "client/viewer_text.h"
#include "dialogs/dialog_kit.h"

namespace qftp {

void PaneView::SetStatusText(const std::string& text) {
  form_.SetStatusText(ShownText(text));
}

void PaneView::SetPaneStatus(int pane, const std::string& text) {
  SetPaneStatusText(form_.PaneStatus(pane), ShownText(text));
}

void PaneView::SetReplyText(int pane, const std::string& text) {
  QLineEdit& box = form_.ReplyBox(pane);
  box.setText(ShownText(text));
  // The cursor goes back to 0 so that a long path or reply shows its beginning rather than its
  // end.
  box.setCursorPosition(0);
}

void PaneView::SetDirectoryText(int pane, const std::string& text) {
  // The raw bytes are kept beside the shown text, so that DirectoryBytes can give back exactly
  // what the server sent while the box still shows it.
  directory_[pane == 1 ? 0 : 1] = text;
  QLineEdit& box = form_.DirectoryBox(pane);
  box.setText(ShownText(text));
  box.setCursorPosition(0);
}

std::string PaneView::DirectoryBytes(int pane) const {
  // TypedBytes gets both the box's current text and the bytes stored for this pane; the stored
  // bytes come back while the box still shows them.
  return TypedBytes(form_.DirectoryBox(pane).text(), directory_[pane == 1 ? 0 : 1]);
}

void PaneView::SetSiteText(int pane, const std::string& text) {
  // Shown without reporting it back as the user's change of site.
  QComboBox& box = form_.SiteBox(pane);
  const QString shown = ShownText(text);
  // Recorded before the box changes, so that the text about to appear counts as shown and not as
  // the user's change of site.
  SetSiteTextSeen(pane, shown);
  // The blocker keeps the combo box from signalling for the next two steps; index -1 clears any
  // listed choice, so the box shows the edit text alone.
  const QSignalBlocker quiet(box);
  box.setCurrentIndex(-1);
  box.setEditText(shown);
}

void PaneView::SetEntries(int pane, const std::vector<Entry>& entries) {
  std::vector<PaneEntry> shown;
  shown.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    PaneEntry& row = shown.emplace_back();
    row.name = ShownText(e.name);
    row.isDirectory = e.directory;
    row.isLink = e.link;
    row.sizeKnown = e.sizeKnown;
    row.size = e.size;
    row.timeKind = e.timeKind;
    row.time = e.time;
    row.permissions = ShownText(e.permissions);
    // The entry's index in `entries` goes with the row, so wherever the table shows the row,
    // SelectedEntry and SelectedEntries return indexes into the core's vector.
    row.source = static_cast<int>(i);
  }
  form_.Entries(pane).SetEntries(std::move(shown));
}

void PaneView::QueueChanged(const CopyQueue& queue, size_t first, size_t count) {
  // Any change to the queue brings the transfer band into view before the changed rows, first to
  // first + count, are updated.
  form_.ShowTransferBand();
  form_.Band().Queue().Changed(queue, first, count);
}

void PaneView::ShowCopyProgress(const CopyProgress& progress) {
  form_.Band().ShowProgress(progress);
}

OverwriteAnswer PaneView::AskOverwrite(const OverwriteQuestion& question) {
  return qftp::AskOverwrite(&form_, question);
}

CertificateChoice PaneView::AskCertificate(const CertificateQuestion& question) {
  return qftp::AskCertificate(&form_, question);
}

void PaneView::SetPaneSecurity(int pane, const std::string& text) {
  SetPaneStatusText(form_.PaneSecurity(pane), ShownText(text));
}

int PaneView::SelectedEntry(int pane) const {
  const EntryTable& table = form_.Entries(pane);
  const int current = table.CurrentRow();
  // The current row counts only when it is also selected; otherwise the first source that
  // SelectedSources lists is taken, and -1 means that nothing is selected.
  if (current >= 0 && table.selectionModel()->isRowSelected(current, {}))
    return table.SourceOf(current);
  const std::vector<int> selected = table.SelectedSources();
  return selected.empty() ? -1 : selected.front();
}

std::vector<int> PaneView::SelectedEntries(int pane) const {
  return form_.Entries(pane).SelectedSources();
}

void PaneView::SetAbortEnabled(bool enabled) {
  form_.SpeedButton(4).setEnabled(enabled);
}

std::optional<std::string> PaneView::InputBox(const std::string& title, const std::string& prompt,
                                              const std::string& def, bool password) {
  std::optional<QString> answer =
      qftp::InputBox(&form_, ShownText(title), ShownText(prompt), ShownText(def), password);
  // A cancelled box gives nullopt, which the core can tell apart from an empty answer.
  if (!answer) return std::nullopt;
  // A default kept as it was goes back byte for byte, whatever its encoding.
  return TypedBytes(*answer, def);
}

bool PaneView::Confirm(const std::string& text) {
  return ConfirmBox(&form_, ShownText(text));
}

void PaneView::ShowViewer(const std::string& title, const std::string& path, bool cut) {
  // Read now: the file is deleted as soon as this returns.
  ViewerText text = ReadViewerText(path, TViewer::kShownBytes);
  // The viewer marks the text as cut off when the read stopped at kShownBytes or when the caller
  // passes cut.
  text.truncated = text.truncated || cut;
  // On a read error, only the error is shown, in the non-modal error box, and no viewer opens.
  if (!text.error.empty()) {
    ShowMessage(text.error);
    return;
  }
  // Parented to the form, which deletes it with itself if nothing deletes it earlier.
  auto* viewer = new TViewer(ShownText(title), text, &form_);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

void PaneView::OfferSaveSite(int pane, bool offered) {
  form_.ShowSaveSiteButton(pane, offered);
}

void PaneView::SiteSaved(int pane, const std::string& name) {
  const QString shown = ShownText(name);
  // A site saved over one of the same name is listed once.
  for (int box : {1, 2}) {
    QComboBox& sites = form_.SiteBox(box);
    const QSignalBlocker quiet(sites);
    if (sites.findText(shown, Qt::MatchFixedString) < 0)
      dialogs::InsertItemKeepingText(&sites, sites.count(), shown);
  }
  // The raw name is passed on, so that SetSiteText records its shown form as seen for this pane.
  SetSiteText(pane, name);
}

void PaneView::ShowMessage(const std::string& text) {
  // Not waited for: the panes and the server go on while the box is up.
  auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(TForm1::kTitle),
                              ShownText(text), QMessageBox::Ok, &form_);
  box->setObjectName(QStringLiteral("ErrorBox"));
  box->setAccessibleName(QStringLiteral("Error"));
  // Nothing keeps a pointer to the box, so it frees itself when it is closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

}  // namespace qftp
