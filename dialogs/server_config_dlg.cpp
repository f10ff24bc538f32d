#include "dialogs/server_config_dlg.h"

#include "dialogs/anonymous_page.h"
#include "dialogs/dialog_kit.h"
#include "dialogs/messages_page.h"
#include "dialogs/misc_page.h"
#include "dialogs/security_page.h"
#include "dialogs/users_page.h"
#include "server/ftps_keys.h"

namespace qftp {

TTabbedNotebookDlg::TTabbedNotebookDlg(const QString& configDir, TBtnRightDlg& picker,
                                       QWidget* parent)
    : QDialog(parent), context_{configDir, picker, nullptr} {
  setObjectName("TabbedNotebookDlg");
  setWindowTitle("Server Configuration");
  // Taller than the page it was first drawn for: the Security page holds the TLS group too.
  setFixedSize(400, 512);
  TabbedNotebook1 = dialogs::Place(new QTabWidget(this), "TabbedNotebook1", "Server Configuration",
                                   6, 6, 388, 500);
  const std::pair<ConfigPage*, const char*> pages[] = {
      {new UsersPage(context_), "Users"},       {new AnonymousPage(context_), "Anonymous"},
      {new SecurityPage(context_), "Security"}, {new MessagesPage(context_), "Messages"},
      {new MiscPage(context_), "Misc"},
  };
  for (const auto& [page, caption] : pages) {
    page->setObjectName(caption);
    page->setAccessibleName(caption);
    TabbedNotebook1->addTab(page, caption);
    pages_.push_back(page);
  }
}

TTabbedNotebookDlg::~TTabbedNotebookDlg() = default;

// Every showing (not a restore) reads the file afresh; the first opens on "Anonymous", later ones
// on the page last shown.
void TTabbedNotebookDlg::showEvent(QShowEvent* event) {
  // A window restored from being minimised keeps its edits.
  if (event->spontaneous()) return QDialog::showEvent(event);
  context_.ini =
      std::make_unique<IniFile>(dialogs::ToStd(context_.PathOf(ftps_keys::kFileName)), 0600);
  if (!shownBefore_) TabbedNotebook1->setCurrentIndex(1);
  shownBefore_ = true;
  for (ConfigPage* page : pages_) page->Load();
  QDialog::showEvent(event);
}

void TTabbedNotebookDlg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) context_.ini.reset();
}

}  // namespace qftp
