// The toolbar and arrow buttons: each gathers its input and issues one ClientCommand; the reply
// chain does the rest. The toolbar acts on ActivePane; with no pane active its boxes are still
// shown, but nothing is sent. An operation checks every command it will send before it sends
// the first, so that a name that cannot be sent starts nothing.
#include "client/command_rules.h"
#include "client/ftp_client.h"

namespace qftp {

std::string FtpClient::SelectedName(int pane, bool* directory, bool* selected) const {
  if (directory) *directory = false;
  if (selected) *selected = false;
  if (pane != 1 && pane != 2) return {};
  int index = view_.SelectedEntry(pane);
  const std::vector<Entry>& entries = entries_[Index(pane)];
  if (index < 0 || index >= static_cast<int>(entries.size())) return {};
  if (directory) *directory = entries[index].directory;
  if (selected) *selected = true;
  return entries[index].name;
}

void FtpClient::PaneFocused(int pane) {
  if (pane == 1 || pane == 2) activePane_ = pane;
}

void FtpClient::EntryActivated(int pane, int index) {
  if (!Free(pane)) return;
  const std::vector<Entry>& entries = entries_[Index(pane)];
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  // A directory (or a link, which may lead to one) is entered, a file viewed.
  if (!entries[index].directory) return ViewEntry(pane, entries[index].name);
  chDirName_ = entries[index].name;
  ClientCommand(pane, cmdChDir);
}

void FtpClient::GoUp(int pane) {
  ChangeDirectory(pane, "..");
}

void FtpClient::ChangeDirectory(int pane, const std::string& path) {
  if ((pane != 1 && pane != 2) || path.empty()) return;
  chDirName_ = path;
  ClientCommand(pane, cmdChDir);
}

void FtpClient::Rename() {
  const int pane = activePane_;
  if (!Free(pane)) return;
  bool selected = false;
  std::string old = SelectedName(pane, nullptr, &selected);
  if (pane != 0 && !selected) return;  // nothing to rename
  if (IsDotName(old)) return Refuse(pane, "Rename does not act on \"" + old + "\".");
  if (pane != 0 && !Sendable(pane, "RNFR " + old)) return;
  std::string name = view_.InputBox("RENAME", "Rename " + old + " to:", old, false).value_or(old);
  if (pane != 0 && name != old && Sendable(pane, "RNTO " + name)) {
    ClientCommand(pane, cmdRenameFrom, old, name);
  }
}

void FtpClient::MkDir() {
  const int pane = activePane_;
  if (!Free(pane)) return;
  std::string name =
      view_.InputBox("MAKE DIRECTORY", "Enter name for new directory:", "", false).value_or("");
  if (pane != 0 && !name.empty()) ClientCommand(pane, cmdMkDir, name);
}

void FtpClient::Delete() {
  const int pane = activePane_;
  if (!Free(pane)) return;
  bool directory = false, selected = false;
  std::string name = SelectedName(pane, &directory, &selected);
  if (pane != 0 && !selected) return;  // nothing to delete
  if (IsDotName(name)) return Refuse(pane, "Delete does not act on \"" + name + "\".");
  if (pane != 0 && !Sendable(pane, (directory ? "RMD " : "DELE ") + name)) return;
  const bool link = pane != 0 && entries_[Index(pane)][view_.SelectedEntry(pane)].link;
  if (!view_.Confirm("Are you sure you want to delete " + name + "?")) return;
  if (pane == 0) return;
  if (!directory) return ClientCommand(pane, cmdDele, name);
  // A folder that is not empty is asked about once more, then deleted with its tree.
  if (!Free(pane) || !Conn(pane)) return;
  lastCmd_ = cmdNone;
  engine_.StartDelete(pane, {name, true, link});
}

void FtpClient::ChDir() {
  const int pane = activePane_;
  if (!Free(pane)) return;
  chDirName_ =
      view_.InputBox("CHANGE DIRECTORY", "Enter directory name:", "..", false).value_or("..");
  if (pane != 0 && !chDirName_.empty()) ClientCommand(pane, cmdChDir);
}

void FtpClient::DirList() {
  if (activePane_ != 0) ClientCommand(activePane_, cmdListType);
}

void FtpClient::View() {
  const int pane = activePane_;
  if (pane == 0) return;
  bool selected = false;
  std::string name = SelectedName(pane, nullptr, &selected);
  if (!selected) return;  // nothing to view
  ViewEntry(pane, name);
}

void FtpClient::ViewEntry(int pane, const std::string& name) {
  if (IsDotName(name)) return Refuse(pane, "View does not act on \"" + name + "\".");
  if (!Sendable(pane, "RETR " + name)) return;
  if (session_[Index(pane)].passive) return ClientCommand(pane, cmdViewPasv, name);
  ClientCommand(pane, cmdViewPort, name, std::to_string(ports_.Next()));
}

void FtpClient::Close() {
  if (activePane_ != 0) ClientCommand(activePane_, cmdQuit);
}

void FtpClient::Abort() {
  if (engine_.Running()) return engine_.Abort();
  ClientCommand(1, cmdAbortAll);
}

void FtpClient::CopyLeftToRight() {
  Copy(1);
}

void FtpClient::CopyRightToLeft() {
  Copy(2);
}

}  // namespace qftp
