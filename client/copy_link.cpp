// The client's side of copies and folder deletes: the arrow buttons hand the selected entries to
// the copy engine, and the engine works through what FtpClient gives it here (the command gate,
// the panes' addresses and logins, the data channel for its folder listings).
#include "client/command_rules.h"
#include "client/ftp_client.h"
#include "client/reply_fields.h"

namespace qftp {
namespace {

const char* const kBusy = "A copy is running: wait for it to end, or press Abort.";

}  // namespace

// Returns true when no copy is running; otherwise it refuses, and a pane of 0 has the refusal
// shown in pane 1.
bool FtpClient::Free(int pane) {
  if (!engine_.Running()) return true;
  Refuse(pane == 0 ? 1 : pane, kBusy);
  return false;
}

bool FtpClient::IsThisComputer(int pane) const {
  // True only when a login for this computer exists and the pane's site text is the kThisComputer
  // entry.
  return thisComputer_ && siteText_[Index(pane)] == kThisComputer;
}

// The user name is taken in order: this computer's own user, then a quick address's user, then the
// saved site named by the pane's site text.
std::string FtpClient::SiteUser(int pane) const {
  if (IsThisComputer(pane)) return thisComputer_->user;
  if (const std::optional<QuickAddress>& quick = session_[Index(pane)].quick) return quick->user;
  return sites_.Username(siteText_[Index(pane)]);
}

std::vector<CopyEngine::Selected> FtpClient::CopySelection(int from) {
  std::vector<CopyEngine::Selected> chosen;
  const std::vector<Entry>& entries = entries_[Index(from)];
  for (int index : view_.SelectedEntries(from)) {
    // Indices outside the pane's listing are skipped silently.
    if (index < 0 || index >= static_cast<int>(entries.size())) continue;
    const Entry& entry = entries[index];
    chosen.push_back({entry.name, entry.directory, entry.link});
  }
  // Only a lone entry is checked here; several entries go to the engine unchecked, and an empty
  // result means nothing is copied.
  if (chosen.size() == 1) {
    // One entry that cannot be copied is refused outright, and nothing is sent.
    const std::string& name = chosen[0].name;
    const std::string why = CopyNameRefusal(name);
    if (!why.empty()) {
      Refuse(from, why);
      return {};
    }
    // The name goes through the command rules as a RETR would.
    if (!Sendable(from, "RETR " + name)) return {};
  }
  return chosen;
}

// Checks run in order: no copy running, a selection, both panes connected, the data channel free;
// the request is then kept in deferredCopy_, replacing any earlier one.
void FtpClient::Copy(int from) {
  if (!Free(from)) return;
  std::vector<CopyEngine::Selected> chosen = CopySelection(from);
  if (chosen.empty()) return;
  const int to = Other(from);
  if (!Conn(from) || !Conn(to)) {
    return Refuse(from, "Not copied: both panes must be connected.");
  }
  if (DataBusy()) return Refuse(from, "Not copied: a listing is still arriving.");
  deferredCopy_ = DeferredCopy{from, std::move(chosen)};
  // It starts at once only when neither pane awaits a reply.
  if (awaiting_[0] == 0 && awaiting_[1] == 0) return StartCopy();
  Refuse(from, "The copy starts once both servers have answered what they were sent.");
}

void FtpClient::StartCopy() {
  // The request is taken and cleared first, then the checks are repeated, since the engine or a
  // connection may have changed while it waited; a request that fails them is dropped without a
  // message.
  const DeferredCopy copy = std::move(*deferredCopy_);
  deferredCopy_.reset();
  const int to = Other(copy.from);
  if (engine_.Running() || !Conn(copy.from) || !Conn(to)) return;
  lastCmd_ = cmdNone;  // the queue's replies are its own
  std::vector<std::string> destNames;
  // The engine consults these names for a top-level file when the destination cannot answer SIZE.
  for (const Entry& entry : entries_[Index(to)]) destNames.push_back(entry.name);
  engine_.StartCopy(copy.from, copy.entries, destNames, binaryMode_);
}

bool FtpClient::SendLine(int pane, const std::string& line) {
  if (!Conn(pane)) return false;
  return LogAndSend(pane, line);
}

bool FtpClient::SendQuietly(int pane, const std::string& line) {
  if (!Conn(pane)) return false;
  return SendCommand(pane, line, {});
}

std::string FtpClient::PeerAddress(int pane) {
  TClSocket* conn = Conn(pane);
  return conn ? conn->PeerAddress() : std::string();
}

std::string FtpClient::LocalAddress(int pane) {
  TClSocket* conn = Conn(pane);
  return conn ? conn->LocalAddress() : std::string();
}

std::string FtpClient::PrepareListing(int pane, DataSink& sink) {
  StopData();
  TClSocket* conn = Conn(pane);
  if (!conn) return {};
  const int port =
      data_.Prepare("dwalk.tmp", ports_.Next(), conn->PeerAddress(), sink, false, DataTls(pane));
  // A port of 0 means the data channel could not be prepared, so an empty command is returned.
  if (port == 0) return {};  // the user has been told why
  dataUse_ = DataUse::kWalk;
  // The server is told to connect to our address on this pane's connection, at the prepared port.
  return "PORT " + MakeSAddr(conn->LocalAddress(), port);
}

void FtpClient::ListAgain(int pane, const std::string& note) {
  if (!note.empty()) Refuse(pane, note);
  // An empty note is stored as well, clearing any earlier one.
  afterListing_[Index(pane)] = note;
  ClientCommand(pane, cmdListType);
}

std::optional<SecondLogin> FtpClient::LoginFor(int pane) {
  TClSocket* conn = Conn(pane);
  // Without a connection there is no login to repeat.
  if (!conn) return std::nullopt;
  SecondLogin login;
  login.address = conn->PeerAddress();
  login.port = Control(pane).PortNumber();
  login.user = SiteUser(pane);
  login.password = session_[Index(pane)].password;
  login.trail = trail_[Index(pane)];
  return login;
}

}  // namespace qftp
