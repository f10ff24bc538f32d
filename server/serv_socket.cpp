// The session's life, its control connection and the command interpreter's dispatch.
#include "server/serv_socket.h"

#include "net/sock_error.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"

namespace qftp {
namespace {

constexpr int kDataConnectTimeOut = 40;  // seconds
// Lines of one session run in one loop turn; the rest wait for a later turn, so a client that
// pipelines thousands of commands cannot hold up the other sessions.
constexpr int kLinesPerTurn = 8;

}  // namespace

TServSocket::TServSocket(TSockCtrl& owner, FtpServer& server)
    : TStreamSocket(owner),
      server_(server),
      Client1(server.Loop()),
      Server1(server.Loop()),
      Timer1(server.Loop(), [this] { ServerTimeout(); }) {
  Server1.MaxConnections = 1;
  Client1.SetTimeOut(kDataConnectTimeOut);
  Client1.OnConnect = [this](TSockCtrl& s, TSocketBase& k) { Client1Connect(s, k); };
  Client1.OnWrite = [this](TSockCtrl& s, TSocketBase& k) { Client1Write(s, k); };
  Client1.OnRead = [this](TSockCtrl& s, TSocketBase& k) { Client1Read(s, k); };
  Client1.OnDisconnect = [this](TSockCtrl& s, TSocketBase& k) { Client1Disconnect(s, k); };
  Client1.OnTimeOut = [this](TSockCtrl& s, TSocketBase& k) { Client1TimeOut(s, k); };
  Server1.OnAccept = [this](TSockCtrl& s, TSocketBase& k) { Client1Accept(s, k); };
  Server1.OnWrite = Client1.OnWrite;
  Server1.OnRead = Client1.OnRead;
  Server1.OnDisconnect = Client1.OnDisconnect;
  Timer1.SetInterval(server.Config().Timeout() * 1000);
}

TServSocket::~TServSocket() {
  if (drainTimer_ != 0) server_.Loop().CancelTimer(drainTimer_);
  CancelLoginTimers();
  RemoveStatusRow();
  CloseTransferFiles();
}

void TServSocket::Accepted() {
  try {
    peerAddress_ = PeerAddress();
  } catch (const ESockError&) {
    closing_ = true;  // the client left before it was served
    Close();
    return;
  }
  if (!server_.IPFilterTest(peerAddress_)) {
    EndSessionWith(reply::kRefusedHost);
    return;
  }
  if (!AddressAdmitted()) return;
  if (server_.SessionCount() > server_.MaxSessions()) {
    EndSessionWith(reply::kTooManyConnections);
    return;
  }
  Reply(reply::kGreeting);
  loginState_ = kAwaitingUser;
  dataHost_ = peerAddress_;
  dataPort_ = "20";
  currentDir_ = "/";
  ConnInfo = server_.Status().AddRow("Logging in...", Printable(peerAddress_), "", "");
  server_.Status().Refresh();
  Timer1.Enable();
  loginTimeout_ = server_.Loop().AddTimer(kLoginTimeLimit, [this] { LoginTimedOut(); });
}

// --- control connection ---

void TServSocket::Reply(std::string_view text) {
  if (Handle() == -1) return;
  if (!output_.empty()) {
    output_.append(text);
    return;
  }
  int taken = SendQuietly(text.data(), text.size());
  if (taken < static_cast<int>(text.size())) output_.assign(text.substr(taken));
}

int TServSocket::SendQuietly(const char* data, size_t size) {
  try {
    return Send(data, static_cast<int>(size));
  } catch (const ESockError&) {
    // The client has gone (reset): the socket is closed already, the session just ends.
    EndSession(false);
    return 0;
  }
}

void TServSocket::ControlWrite() {
  while (!output_.empty() && Handle() != -1) {
    int taken = SendQuietly(output_.data(), output_.size());
    if (taken == 0) return;  // the rest follows on the next write event
    output_.erase(0, taken);
  }
  if (Handle() == -1) return;
  if (closing_) {
    CloseControl();  // the last reply has gone out whole
    return;
  }
  if (message_.IsOpen()) ContinueMsgFile();
  RunLines();
}

void TServSocket::ControlRead() {
  linesPosted_ = false;
  if (closing_ || Handle() == -1) return;
  if (!ReadyForLines() || input_.HasLine()) {
    // Leave the bytes in the socket: nothing more is read until the replies have gone and the
    // lines read already have run.
    inputWaiting_ = true;
    RunLines();
    return;
  }
  char buffer[4096];
  int n;
  try {
    n = Recv(buffer, sizeof buffer);
  } catch (const ESockError&) {
    EndSession(false);  // a reset: the peer has gone
    return;
  }
  if (n > 0) input_.Feed(buffer, static_cast<size_t>(n));
  RunLines();
}

void TServSocket::RunLines() {
  std::string line;
  bool tooLong = false;
  for (int run = 0; ReadyForLines() && input_.HasLine(); ++run) {
    if (run == kLinesPerTurn) {
      // The rest in a later turn: a posted read event brings the session back here.
      if (!linesPosted_) {
        linesPosted_ = true;
        PostEvent(FD_READ);
      }
      return;
    }
    input_.NextLine(line, &tooLong);
    if (tooLong) {
      // SECURITY: nothing of an overlong line runs; a cut one would name another file.
      Reply(reply::kLineTooLong);
      continue;
    }
    NewState(ParseCommand(line));
  }
  if (ReadyForLines() && !input_.HasLine() && inputWaiting_) {
    inputWaiting_ = false;
    ControlRead();
  }
}

void TServSocket::SetStatusColumn(StatusView::Column column, const std::string& text) {
  if (!ConnInfo) return;
  server_.Status().SetColumn(ConnInfo, column, Printable(text));
  server_.Status().Refresh();
}

void TServSocket::RemoveStatusRow() {
  if (!ConnInfo) return;
  server_.Status().RemoveRow(ConnInfo);
  server_.Status().Refresh();
  ConnInfo = 0;
}

std::string TServSocket::LogName() const {
  return IsAnonymous(userName_) ? std::string("ANONYMOUS") : userName_;
}

void TServSocket::ServerTimeout() {
  // A download into a slow client may go on for longer than the idle time without a single write
  // event, the socket's buffer being large: data still leaving the buffer counts as activity.
  if (data_.Busy()) {
    TSocketBase* data = DataConnection();
    int unsent = data ? data->BytesUnsent() : -1;
    if (data && unsent != lastUnsent_) {
      lastUnsent_ = unsent;
      Timer1.Enable();
      return;
    }
  }
  EndSession(true);
}

void TServSocket::PeerClosed() {
  if (closing_) {
    CloseControl();  // nobody is left to read the last reply
    return;
  }
  EndSession(false);
}

void TServSocket::EndSession(bool timedOut) {
  EndSessionWith(timedOut ? reply::kIdleTimeout : std::string_view{});
}

void TServSocket::EndSessionWith(std::string_view text) {
  if (closing_) return;
  closing_ = true;
  waitingPlace_.Release();
  Timer1.Disable();
  CancelLoginTimers();
  CloseClient1();
  RemoveStatusRow();
  CloseTransferFiles();
  message_.Close();
  Server1.Close();
  if (!text.empty()) Reply(text);
  if (output_.empty() || Handle() == -1) {
    CloseControl();
    return;
  }
  // The last reply goes out whole before the close (ControlWrite closes once it has); a client
  // that reads nothing loses it after a while, and the connection all the same.
  drainTimer_ = server_.Loop().AddTimer(kFinalReplyTimeLimit, [this] {
    drainTimer_ = 0;
    output_.clear();
    CloseControl();
  });
}

void TServSocket::CloseControl() {
  if (drainTimer_ != 0) server_.Loop().CancelTimer(drainTimer_);
  drainTimer_ = 0;
  if (Handle() == -1) return;
  try {
    Close();
  } catch (const ESockError&) {
    // A failure while closing changes nothing: the session ends all the same.
  }
}

// --- command interpreter ---

void TServSocket::NewState(const ParsedCommand& command) {
  Timer1.Restart();
  // SECURITY: a configuration that cannot be read is never replaced by its defaults (they would
  // give the anonymous user the whole disk): a command that needs it ends the session instead.
  const bool readsSettings = Row(command.code).readsSettings;
  if (readsSettings && !server_.Config().Load()) {
    EndSessionWith(reply::kServiceNotAvailable);
    return;
  }
  // Just loaded: the command's own reads of the settings need not look at the file again.
  std::optional<ServerConfig::Hold> hold;
  if (readsSettings) hold.emplace(server_.Config());
  std::string shown(VerbName(command.code));
  shown += ' ';
  shown += command.code == verb::PASS ? std::string("*****") : command.argument;
  SetStatusColumn(StatusView::kCommand, shown);
  switch (loginState_) {
    case kAwaitingUser:
      StateAwaitingUser(command);
      break;
    case kAwaitingPass:
      StateAwaitingPass(command);
      break;
    case kAwaitingRnto:
      loginState_ = kLoggedIn;
      restartAt_ = 0;
      if (command.code == verb::RNTO) {
        RunChecked(command.code, command.argument);
      } else {
        Reply(reply::kOutOfSequence);  // the command is not executed; the rename is dropped
      }
      break;
    default:
      Dispatch(command.code, command.argument);
      break;
  }
}

void TServSocket::Noop() {
  Reply(reply::kNoop);
}

void TServSocket::Unknown() {
  Reply(reply::kUnknownCommand);
}

// --- message files ---

void TServSocket::ReplyWithMessage(const char* name, std::string_view code, std::string_view first,
                                   std::string_view only) {
  const std::string path = server_.MessageDir() + "/" + name;
  if (!fs::IsRegularFile(path)) {
    Reply(only);
    return;
  }
  Reply(first);
  SendMsgFile(code, path);
}

void TServSocket::SendMsgFile(std::string_view code, const std::string& path) {
  messageCode_ = code;
  message_.Open(path);
  ContinueMsgFile();
}

void TServSocket::ContinueMsgFile() {
  // One line at a time, and only while nothing else waits to be sent: a file larger than the
  // socket takes goes on at the next write event, in order, each line once.
  while (message_.IsOpen() && output_.empty() && Handle() != -1) {
    std::string line = message_.ReadLine();
    bool last = message_.AtEnd();
    std::string text = messageCode_ + (last ? " " : "-") + line + "\r\n";
    if (last) message_.Close();
    Reply(text);
  }
}

}  // namespace qftp
