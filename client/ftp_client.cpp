// The panes' connections and ClientCommand, the sender of every operation's first command.
#include "client/ftp_client.h"

#include <charconv>

#include "client/command_rules.h"
#include "client/pane_status.h"
#include "client/reply_fields.h"
#include "net/sock_error.h"
#include "platform/free_memory.h"

namespace qftp {

FtpClient::FtpClient(EventLoop& loop, const std::string& configDir, const std::string& tempDir,
                     DataPortCounter& ports, ClientView& view, const ClientLimits& limits)
    : sites_(configDir),
      ports_(ports),
      view_(view),
      limits_(limits),
      clientSocket1_(loop),
      clientSocket2_(loop),
      data_(loop, tempDir, ports, view),
      listing_(limits),
      engine_(loop, *this, view, limits_) {
  for (int pane = 1; pane <= 2; ++pane) {
    TClientSocket& control = Control(pane);
    control.SetAddress("0.0.0.0");
    control.SetPort("21");
    control.SetTimeOut(kConnectTimeOut);
    control.OnConnect = [this, pane](TSockCtrl&, TSocketBase& s) { ClientSocketConnect(pane, s); };
    control.OnRead = [this, pane](TSockCtrl&, TSocketBase& s) { ClientSocketRead(pane, s); };
    control.OnWrite = [this, pane](TSockCtrl&, TSocketBase& s) { ControlWritable(pane, s); };
    control.OnDisconnect = [this, pane](TSockCtrl&, TSocketBase& s) {
      ClientSocketDisconnect(pane, s);
    };
    // Both panes share the one time-out handler.
    control.OnTimeOut = [this](TSockCtrl&, TSocketBase& s) { ClientSocket1TimeOut(s); };
  }
  data_.OnComplete = [this](bool cut) { DataComplete(cut); };
  data_.OnConnected = [this] {
    if (dataPane_ != 0) StopActiveWait(dataPane_);
  };
  data_.OnConnectFailed = [this](const std::string& why) { DataConnectFailed(why); };
}

FtpClient::~FtpClient() {
  StopActiveWait(1);
  StopActiveWait(2);
  StopData();
}

TClSocket* FtpClient::Conn(int pane) {
  TClientSocket& control = Control(pane);
  if (!control.Connected()) return nullptr;
  // Only our own connections are TClSockets; a look-up tool may have made the control's socket.
  return dynamic_cast<TClSocket*>(control.SocketIfAny());
}

void FtpClient::CloseControl(int pane) {
  ++generation_[Index(pane)];
  awaiting_[Index(pane)] = 0;
  deferredCopy_.reset();
  trail_[Index(pane)].clear();
  afterListing_[Index(pane)].clear();
  engine_.ConnectionClosed(pane);
  StopActiveWait(pane);
  session_[Index(pane)].login = PaneSession::Login::kNone;
  session_[Index(pane)].tls = PaneSession::Tls::kOff;
  view_.SetPaneSecurity(pane, pane_status::kNotEncrypted);
  TSocketBase* socket = Control(pane).SocketIfAny();
  // Also a connect still under way: the socket object's own Close abandons it.
  if (socket && socket->Handle() != -1) {
    Control(pane).StopTimeOut();
    socket->Close();
  }
  // What the gone connection held goes with it: its unfinished reply, its listing (also one
  // still arriving) and the entries shown.
  if (auto* conn = dynamic_cast<TClSocket*>(socket)) conn->Replies().Reset();
  if ((dataUse_ == DataUse::kListing && dataPane_ == pane) ||
      (dataUse_ == DataUse::kView && viewPane_ == pane)) {
    StopData();
  }
  ClearEntries(pane);
}

void FtpClient::ClearEntries(int pane) {
  std::vector<Entry>& entries = entries_[Index(pane)];
  if (entries.empty() && entries.capacity() == 0) return;
  std::vector<Entry>().swap(entries);
  view_.SetEntries(pane, entries);
  ReturnFreedMemory();
}

void FtpClient::DropConnection(int pane, const std::string& why) {
  CloseControl(pane);
  EmptyPane(pane);
  Refuse(pane, why);
  SetPaneStatus(pane, pane_status::kDisconnected + pane_status::Reason(why));
}

// --- connecting a pane ---

void FtpClient::SiteChanged(int pane, const std::string& text) {
  // Connecting may wait for a look-up, or show a message, while the loop runs on; a change of
  // the site meanwhile must not replace the socket that is being connected. It is taken up as
  // soon as the current attempt has returned.
  const int i = Index(pane);
  pendingSite_[i] = text;
  if (connecting_[i]) return;
  connecting_[i] = true;
  while (pendingSite_[i]) {
    std::string site = std::move(*pendingSite_[i]);
    pendingSite_[i].reset();
    ConnectSite(pane, site);
  }
  connecting_[i] = false;
}

void FtpClient::ConnectSite(int pane, const std::string& text) {
  CloseControl(pane);  // no QUIT: the old site is simply left
  EmptyPane(pane);
  session_[Index(pane)] = PaneSession();
  siteText_[Index(pane)] = text;
  // A typed address, unless a site of that very name exists.
  if (LooksLikeAddress(text) && !sites_.Exists(text)) return QuickConnect(pane, text);
  std::string address = sites_.Address(text);
  std::string port = sites_.Port(text);
  if (IsThisComputer(pane)) {
    address = "127.0.0.1";
    port = std::to_string(thisComputer_->port ? thisComputer_->port() : 0);
    if (port == "0") {
      view_.ShowMessage(std::string(kThisComputer) +
                        " needs the program's own server: switch it on (Server > Enabled).");
      return;
    }
  }
  if (address == "ERROR") {
    Control(pane).SetAddress(address);
    SetPaneStatus(pane, pane_status::kAddressBlank);
    return;
  }
  session_[Index(pane)].passive = sites_.Passive(text);
  // The program's own server on this computer is reached over loopback, in plain.
  session_[Index(pane)].encryption =
      IsThisComputer(pane) ? Encryption::kNone : sites_.EncryptionOf(text);
  OpenControl(pane, address, port);
}

void FtpClient::ClientSocketConnect(int pane, TSocketBase& socket) {
  if (socket.LastError() != 0) {
    // Refused or unreachable: said at once, and the socket goes.
    const int error = socket.LastError();
    CloseControl(pane);
    ConnectFailed(pane, SockErrorMessage(error, sockmsg::kConnecting));
    return;
  }
  if (auto* conn = dynamic_cast<TClSocket*>(&socket)) conn->Replies().Reset();
  session_[Index(pane)].login = PaneSession::Login::kGreeting;
  SetPaneStatus(pane, pane_status::kConnected);
  if (session_[Index(pane)].encryption == Encryption::kImplicit) StartControlTls(pane);
}

void FtpClient::ClientSocket1TimeOut(TSocketBase& socket) {
  int pane = &socket.Owner() == &clientSocket1_ ? 1 : 2;
  CloseControl(pane);
  ConnectFailed(pane, pane_status::kTimedOut);
}

void FtpClient::ClientSocketDisconnect(int pane, TSocketBase& socket) {
  // The server closed without "221". What it sent before closing is still read and acted on.
  // The close's own error (a reset) is taken first: a read sets it anew.
  const int closeError = socket.LastError();
  uint64_t generation = generation_[Index(pane)];
  for (int i = 0; i < 64 && generation == generation_[Index(pane)]; ++i) {
    if (!ReadReplies(pane, socket)) break;
  }
  if (generation != generation_[Index(pane)]) return;
  const PaneSession& session = session_[Index(pane)];
  const int error = closeError != 0 ? closeError : session.resetError;
  std::string reason = pane_status::kServerClosed;
  auto* stream = dynamic_cast<TStreamSocket*>(&socket);
  if (stream && !stream->TlsFailure().empty()) {
    // OpenSSL's words alone ("wrong version number") would not say what failed.
    const std::string& failure = stream->TlsFailure();
    reason = failure.find("TLS") == std::string::npos ? "TLS failed: " + failure : failure;
  } else if (!session.closeReason.empty()) {
    reason = session.closeReason;
  } else if (error != 0) {
    reason = ErrorText(error);
  }
  CloseControl(pane);
  Disconnected(pane, reason);
}

// --- ClientCommand ---

void FtpClient::Refuse(int pane, const std::string& message) {
  view_.SetReplyText(pane, message);
  log_.AddToList(pane, message);
}

bool FtpClient::Sendable(int pane, const std::string& line) {
  const std::string why = CommandRefusal(line, limits_.commandBytes);
  if (!why.empty()) Refuse(pane, why);
  return why.empty();
}

bool FtpClient::SendCommand(int pane, const std::string& line, const std::string& logged) {
  if (!Sendable(pane, line)) {
    lastCmd_ = cmdNone;  // the operation stops here: no later reply continues it
    return false;
  }
  if (!logged.empty()) log_.AddToList(pane, logged);
  TClSocket* conn = Conn(pane);
  if (conn && conn->SendLine(line)) ++awaiting_[Index(pane)];
  return true;
}

void FtpClient::PrepareData(int pane, DataUse use, const std::string& portText) {
  int port = -1;
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
      port > 65535) {
    return;
  }
  StopData();
  TClSocket* conn = Conn(pane);
  std::string peer = conn ? conn->PeerAddress() : std::string();
  const bool listing = use == DataUse::kListing;
  std::string fileName;
  DataSink& sink = NewSink(pane, use, fileName);
  const bool ipv6 = IsIpv6(pane);
  port = data_.Prepare(fileName, port, peer, sink, ipv6, DataTls(pane));
  if (port == 0) return;  // the file or the listener failed, and the user has been told
  dataUse_ = use;
  if (!listing) viewPane_ = pane;
  // The server reaches us at the address its control connection came in on.
  std::string local = conn ? conn->LocalAddress() : std::string("0.0.0.0");
  if (!LogAndSend(pane, ipv6 ? "EPRT " + MakeEprt(local, port) : "PORT " + MakeSAddr(local, port)))
    return;
  if (listing && conn) StartActiveWait(pane);
}

DataSink& FtpClient::NewSink(int pane, DataUse use, std::string& fileName) {
  if (use == DataUse::kView) {
    fileName = "dview.txt";
    viewHead_ = HeadSink(limits_.viewBytes);
    return viewHead_;
  }
  fileName = pane == 1 ? "dlist1.tmp" : "dlist2.tmp";
  listing_ = ListingDecoder(
      limits_, session_[Index(pane)].mlsd ? ListingFormat::kMlsd : ListingFormat::kUnix);
  return listing_;
}

void FtpClient::StopData() {
  StopActiveWait(1);
  StopActiveWait(2);
  data_.Stop();
  dataUse_ = DataUse::kNone;
  listing_ = ListingDecoder(limits_);
}

void FtpClient::ClientCommand(int pane, TClientCmd cmd, const std::string& name,
                              const std::string& extra) {
  if (cmd != cmdAbortAll && !Free(pane)) return;
  lastCmd_ = cmd;
  lastPane_ = pane;
  switch (cmd) {
    case cmdListPort:
      dataPane_ = pane;
      PrepareData(pane, DataUse::kListing, extra);
      break;
    case cmdMkDir:
      LogAndSend(pane, "MKD " + name);
      break;
    case cmdRenameFrom:
      renameTo_ = extra;
      LogAndSend(pane, "RNFR " + name);
      break;
    case cmdUser:
      session_[Index(pane)].login = PaneSession::Login::kLoggingIn;
      LogAndSend(pane, "USER " + SiteUser(pane));
      break;
    case cmdDele:
      LogAndSend(pane, "DELE " + name);
      break;
    case cmdRmDir:
      LogAndSend(pane, "RMD " + name);
      break;
    case cmdChDir:
      LogAndSend(pane, "CWD " + chDirName_);
      break;
    case cmdAbortAll:
      LogAndSend(1, "ABOR");
      LogAndSend(2, "ABOR");
      break;
    case cmdViewPort:
      viewName_ = name;
      PrepareData(pane, DataUse::kView, extra);
      break;
    case cmdQuit:
      LogAndSend(pane, "QUIT");
      break;
    case cmdListType:
      LogAndSend(pane, "TYPE A");
      break;
    case cmdFeat:
      LogAndSend(pane, "FEAT");
      break;
    case cmdListPasv:
      dataPane_ = pane;
      SendPassive(pane);
      break;
    case cmdViewPasv:
      viewName_ = name;
      SendPassive(pane);
      break;
    case cmdNone:
      break;
  }
}

}  // namespace qftp
