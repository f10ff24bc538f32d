// Making and ending the data connection: PORT and EPRT (active: Client1 connects), PASV and EPSV
// (passive: Server1 listens for one connection), ABOR, STAT, and the events of both sockets.
#include "server/data_connection.h"

#include "net/sock_error.h"
#include "platform/random.h"
#include "platform/text.h"
#include "server/data_address.h"
#include "server/ftp_server.h"
#include "server/replies.h"

namespace qftp {
namespace {

constexpr int kDataConnectTimeOut = 40;  // seconds

}  // namespace

DataConnection::DataConnection(FtpServer& server, Session& session)
    : server_(server), session_(session), Client1(server.Loop()), Server1(server.Loop()) {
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
}

DataConnection::~DataConnection() {
  CloseTransferFiles();
}

void DataConnection::SetControlAddresses(const std::string& local, const std::string& peer) {
  controlLocal_ = local;
  dataHost_ = peer;
  dataPort_ = "20";
}

void DataConnection::Close() {
  CloseClient1();
  CloseTransferFiles();
  Server1.Close();
}

// --- setting up ---

void DataConnection::Port(const std::string& argument) {
  if (epsvAll_) {
    session_.Reply(reply::kEpsvAllInEffect);
    return;
  }
  auto address = ParsePortArgument(argument);
  if (!address) {
    session_.Reply(reply::kInvalidPort);
    return;
  }
  if (ControlIsIpv6()) {
    session_.Reply(reply::kUseIpv6);  // PORT names IPv4 addresses only
    return;
  }
  SetActiveAddress(address->host, address->port, reply::kPortOk);
}

void DataConnection::Eprt(const std::string& argument) {
  if (epsvAll_) {
    session_.Reply(reply::kEpsvAllInEffect);
    return;
  }
  const bool ipv6 = ControlIsIpv6();
  EprtArgument eprt = ParseEprtArgument(argument, ipv6);
  switch (eprt.verdict) {
    case EprtArgument::Verdict::kMalformed:
      session_.Reply(reply::kInvalidEprt);
      return;
    case EprtArgument::Verdict::kWrongFamily:
      // The data connection goes to the client's own host, in the control connection's family.
      session_.Reply(ipv6 ? reply::kUseIpv6 : reply::kUseIpv4);
      return;
    case EprtArgument::Verdict::kOk:
      SetActiveAddress(eprt.address.host, eprt.address.port, reply::kEprtOk);
      return;
  }
}

void DataConnection::SetActiveAddress(const std::string& host, int port, std::string_view okReply) {
  // SECURITY: a data port below 1024 would let a client make the server connect to another
  // host's mail or web port (the FTP bounce attack).
  if (port < 1024) {
    session_.Reply(reply::kPortBelow1024);
    return;
  }
  std::optional<std::string> peer = DataPeerHost(host);
  if (!peer || !session_.DataPeerAllowed(*peer)) {
    session_.Reply(reply::kPortHostRefused);
    return;
  }
  Server1.Close();  // a passive port offered earlier is not used any more
  dataHost_ = *peer;
  dataPort_ = std::to_string(port);
  state_.PortGiven();
  session_.Reply(okReply);
}

int DataConnection::OpenPassive() {
  // A second PASV replaces the listener of the first.
  Server1.Close();
  peerClosed_ = false;
  // SECURITY: the port is drawn at random from the range, so that no other host can know it in
  // advance and be first to connect. Ports in use elsewhere are skipped, each port of the range
  // tried once at most.
  const ServerConfig::PortRange range = server_.Config().PassivePorts();
  const int count = range.high - range.low + 1;
  const int first = static_cast<int>(RandomBelow(static_cast<uint32_t>(count)));
  int port = 0;
  for (int attempt = 0; attempt < count && !Server1.Listening(); ++attempt) {
    port = range.low + (first + attempt) % count;
    try {
      Server1.SetAddress(controlLocal_);
      Server1.SetPort(std::to_string(port));
      Server1.Listen(SocketClassOf<TStreamSocket>());
    } catch (const ESockError&) {
      // Out of descriptors, every other port would fail the same way.
      TSocketBase* listener = Server1.SocketIfAny();
      if (listener && listener->LastError() == sockerr::kTooManyFiles) break;
    }
  }
  if (!Server1.Listening()) {
    session_.Reply(reply::kCannotOpenPassive);
    return 0;
  }
  dataHost_ = controlLocal_;
  dataPort_ = std::to_string(port);
  state_.PassiveOffered();
  return port;
}

void DataConnection::Pasv() {
  if (epsvAll_) {
    session_.Reply(reply::kEpsvAllInEffect);
    return;
  }
  if (ControlIsIpv6()) {
    session_.Reply(reply::kPasvOnIpv6);  // its reply can only name an IPv4 address
    return;
  }
  int port = OpenPassive();
  if (port == 0) return;
  // Behind NAT the address clients must reach is the router's, set as PassiveAddress.
  std::string host = server_.Config().PassiveAddress();
  if (host.empty()) host = controlLocal_;
  for (char& c : host) {
    if (c == '.') c = ',';
  }
  std::string text(reply::kPassiveBefore);
  text += host + ',' + std::to_string(port / 256) + ',' + std::to_string(port % 256);
  text += reply::kPassiveAfter;
  session_.Reply(text);
}

// "EPSV", "EPSV 1" or "EPSV 2" (a family, which must be the control connection's), "EPSV ALL".
void DataConnection::Epsv(const std::string& argument) {
  if (EqualsNoCase(argument, "ALL")) {
    epsvAll_ = true;
    session_.Reply(reply::kEpsvAll);
    return;
  }
  const bool ipv6 = ControlIsIpv6();
  if (!argument.empty() && argument != (ipv6 ? "2" : "1")) {
    session_.Reply(ipv6 ? reply::kUseIpv6 : reply::kUseIpv4);
    return;
  }
  int port = OpenPassive();
  if (port == 0) return;
  std::string text(reply::kExtendedPassiveBefore);
  text += std::to_string(port);
  text += reply::kExtendedPassiveAfter;
  session_.Reply(text);
}

void DataConnection::Abor() {
  if (!state_.Busy()) {
    session_.Reply(reply::kNoTransfer);
    return;
  }
  state_.Ended();
  CloseConnection(true);
  CloseTransferFiles();
  // RFC 959: the aborted transfer is answered first, then the ABOR itself; both once the
  // transfer's file is closed (and an unused one removed).
  session_.Reply(reply::kTransferAborted);
  session_.Reply(reply::kClosingData);
}

void DataConnection::Stat() {
  const Transfer running = state_.Running();
  if (state_.Busy() && (running == Transfer::kRetr || running == Transfer::kStor)) {
    off_t position = running == Transfer::kRetr ? fileOffset_ : file_.Written();
    std::string text(reply::kBytesSoFarBefore);
    text += std::to_string(position);
    text += reply::kBytesSoFarAfter;
    session_.Reply(text);
    return;
  }
  session_.Reply(reply::kStatus);
}

bool DataConnection::StillMoving() {
  if (!state_.Busy()) return false;
  TSocketBase* connection = Connection();
  if (!connection) return false;
  const int unsent = connection->BytesUnsent();
  if (unsent == lastUnsent_) return false;
  lastUnsent_ = unsent;
  return true;
}

// --- the connection of a transfer ---

TSocketBase* DataConnection::Connection() {
  if (!state_.Passive()) {
    TSocketBase* socket = Client1.SocketIfAny();
    return socket && socket->Connected() ? socket : nullptr;
  }
  // A connection refused at its accept stays in the list, closed, until its close is handled.
  if (Server1.ConnectionCount() == 0 || Server1.Connections(0).Handle() == -1) return nullptr;
  return &Server1.Connections(0);
}

void DataConnection::StartTransfer(Transfer transfer) {
  if (!state_.Passive()) {
    state_.Connecting(transfer);
    try {
      Client1.SetAddress(dataHost_);
      Client1.SetPort(dataPort_);
      Client1.Open(SocketClassOf<TStreamSocket>());
    } catch (const ESockError&) {
      EndTransfer(reply::kCannotOpenData, false);
    }
    return;
  }
  TSocketBase* connection = Connection();
  if (!connection && !Server1.Listening()) {
    // The listener went with the last ABOR or close: nothing could ever connect.
    CloseTransferFiles();
    session_.Reply(reply::kCannotOpenData);
    return;
  }
  state_.Transferring(transfer);
  if (connection && transfer == Transfer::kStor && !UploadConnected()) return;
  session_.Reply(opening_);
  if (!connection) return;  // the transfer starts when the connection comes
  if (peerClosed_) {
    // The client connected, sent and closed before the command came.
    auto& stream = static_cast<TStreamSocket&>(*connection);
    if (transfer == Transfer::kStor) {
      FinishUpload(stream);
    } else {
      EndTransfer(reply::kDataClosed, true);
    }
    return;
  }
  // The connection's first write event has passed already; raise the one this transfer needs.
  connection->PostEvent(transfer == Transfer::kStor ? FD_READ : FD_WRITE);
}

void DataConnection::CloseClient1() {
  // Also a connect still under way: the socket object's own Close abandons it.
  TSocketBase* socket = Client1.SocketIfAny();
  if (socket && socket->Handle() != -1) socket->Close();
}

void DataConnection::CloseConnection(bool closeListener) {
  if (!state_.Passive()) {
    CloseClient1();
    return;
  }
  if (closeListener) {
    Server1.Close();
  } else if (Server1.ConnectionCount() > 0) {
    Server1.Connections(0).Close();
  }
}

void DataConnection::EndTransfer(std::string_view text, bool closeListener) {
  CloseTransferFiles();
  // Ended first: closing the connection delivers the data still waiting in it to Client1Read,
  // which must not take it for the transfer any more.
  state_.Ended();
  CloseConnection(closeListener);
  peerClosed_ = false;
  session_.Reply(text);
}

void DataConnection::CloseTransferFiles() {
  RemoveUnusedUpload();
  untilConnected_ = UntilConnected::kNothing;
  upload_ = GrantedPath{};
  if (uploadClaimed_) server_.ReleaseUpload(file_.Id());
  uploadClaimed_ = false;
  file_.Close();
  listing_.reset();
  std::string().swap(listBuffer_);
  listSent_ = 0;
}

// --- events of Client1 and Server1 ---

void DataConnection::Client1Connect(TSockCtrl&, TSocketBase& socket) {
  session_.DataActivity();
  if (socket.LastError() != 0) {
    EndTransfer(reply::kCannotOpenData, false);
    return;
  }
  state_.Transferring();
  if (state_.Running() == Transfer::kStor && !UploadConnected()) return;
  session_.Reply(opening_);
}

void DataConnection::Client1Accept(TSockCtrl&, TSocketBase& socket) {
  std::optional<std::string> from;
  try {
    from = DataPeerHost(socket.PeerAddress());
  } catch (const ESockError&) {
    return;  // gone already; its close frees the place
  }
  if (!from || !session_.DataPeerAllowed(*from)) {
    // Not the session's client: closed, and the listener waits on for the right one. SECURITY:
    // the close hands what the peer sent to Client1Read first; none of it may reach an upload.
    refusing_ = true;
    socket.Close();
    refusing_ = false;
    return;
  }
  session_.DataActivity();
  peerClosed_ = false;
  if (state_.Busy() && state_.Running() == Transfer::kStor) UploadConnected();
}

void DataConnection::Client1Write(TSockCtrl&, TSocketBase& socket) {
  session_.DataActivity();
  if (!state_.Busy()) return;
  auto& stream = static_cast<TStreamSocket&>(socket);
  if (state_.Running() == Transfer::kRetr) {
    SendFileData(stream);
  } else if (state_.Running() == Transfer::kList) {
    SendListingData(stream);
  }
}

void DataConnection::Client1Read(TSockCtrl&, TSocketBase& socket) {
  if (refusing_) return;  // the refused peer's data, handed over by its close
  session_.DataActivity();
  // Data of an upload whose command has not come yet stays in the socket until it does.
  if (state_.Running() != Transfer::kStor || !state_.Busy()) return;
  try {
    ReceiveFileData(static_cast<TStreamSocket&>(socket));
  } catch (const ESockError&) {
    EndTransfer(reply::kDataClosed, true);  // reset: the socket is closed already
  }
}

void DataConnection::Client1Disconnect(TSockCtrl&, TSocketBase& socket) {
  session_.DataActivity();
  if (!state_.Busy()) {
    // Closed before its transfer command: what it sent waits in the socket for a STOR.
    peerClosed_ = true;
    return;
  }
  // An upload ends with the peer's orderly close; a reset loses data in flight and says so.
  if (state_.Running() == Transfer::kStor && socket.LastError() == 0) {
    FinishUpload(static_cast<TStreamSocket&>(socket));
    return;
  }
  EndTransfer(reply::kDataClosed, true);
}

void DataConnection::Client1TimeOut(TSockCtrl&, TSocketBase& socket) {
  socket.Close();
  CloseTransferFiles();
  state_.Ended();
  session_.Reply(reply::kDataTimedOut);
}

}  // namespace qftp
