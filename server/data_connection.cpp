// The session's data connection: PORT (active: the server connects with Client1), PASV (passive:
// the server listens with Server1, one connection), ABOR, STAT, and the handlers of both sockets.
//
// States: idle (nothing pending) -> passive offered (PASV; listener open) -> a transfer command
// is pending: in active mode Client1 connects (busy once connected), in passive mode busy at once
// -> the transfer ends by itself (RETR, LIST, NLST), by the peer's close (STOR), by ABOR, or by
// the connect time-out.
#include <cctype>
#include <optional>
#include <vector>

#include "net/address.h"
#include "net/sock_error.h"
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

struct DataAddress {
  std::string host;
  int port;
};

// ParseSocket: "h1,h2,h3,h4,p1,p2" with six decimal fields from 0 to 255.
std::optional<DataAddress> ParseSocket(const std::string& argument) {
  int fields[6];
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    size_t start = pos;
    while (pos < argument.size() && std::isdigit(static_cast<unsigned char>(argument[pos]))) ++pos;
    size_t digits = pos - start;
    if (digits == 0 || digits > 3) return std::nullopt;
    fields[i] = std::stoi(argument.substr(start, digits));
    if (fields[i] > 255) return std::nullopt;
    if (i < 5) {
      if (pos >= argument.size() || argument[pos] != ',') return std::nullopt;
      ++pos;
    }
  }
  if (pos != argument.size()) return std::nullopt;
  DataAddress a;
  a.host = std::to_string(fields[0]) + '.' + std::to_string(fields[1]) + '.' +
           std::to_string(fields[2]) + '.' + std::to_string(fields[3]);
  a.port = fields[4] * 256 + fields[5];
  return a;
}

}  // namespace

// SECURITY: a data connection is made only with a host the IP filter admits, and for the
// anonymous user only with the host of its own control connection: otherwise a client could make
// the server deliver data to a third host (bounce), or a third host could connect to a session's
// passive port first and take its listing or replace its upload (port stealing). Named users may
// name any admitted host: a copy from server to server has one server connect to the other.
bool TServSocket::DataPeerAllowed(const std::string& address) const {
  if (!server_.IPFilterTest(address)) return false;
  return !IsAnonymous(userName_) || address == peerAddress_;
}

void TServSocket::Port(const std::string& argument) {
  if (epsvAll_) {
    Reply(reply::kEpsvAllInEffect);
    return;
  }
  auto address = ParseSocket(argument);
  if (!address) {
    Reply(reply::kInvalidPort);
    return;
  }
  if (ControlIsIpv6()) {
    Reply(reply::kUseIpv6);  // PORT names IPv4 addresses only
    return;
  }
  SetActiveAddress(address->host, address->port, reply::kPortOk);
}

// "EPRT |1|132.235.1.2|6275|": a delimiter, the family (1 IPv4, 2 IPv6), the address, the port.
void TServSocket::Eprt(const std::string& argument) {
  if (epsvAll_) {
    Reply(reply::kEpsvAllInEffect);
    return;
  }
  std::vector<std::string> fields;
  if (argument.size() < 2 || argument[0] < 33 || argument[0] > 126) {
    Reply(reply::kInvalidEprt);
    return;
  }
  const char delimiter = argument[0];
  size_t pos = 1;
  while (fields.size() < 4) {
    size_t next = argument.find(delimiter, pos);
    if (next == std::string::npos) break;
    fields.push_back(argument.substr(pos, next - pos));
    pos = next + 1;
  }
  if (fields.size() != 3 || pos != argument.size()) {
    Reply(reply::kInvalidEprt);
    return;
  }
  const std::string& family = fields[0];
  const std::string& host = fields[1];
  const std::string& portText = fields[2];
  const bool ipv6 = ControlIsIpv6();
  if (family != "1" && family != "2") {
    Reply(ipv6 ? reply::kUseIpv6 : reply::kUseIpv4);
    return;
  }
  if ((family == "2") != ipv6) {
    // The data connection goes to the client's own host, in the control connection's family.
    Reply(ipv6 ? reply::kUseIpv6 : reply::kUseIpv4);
    return;
  }
  bool portOk = !portText.empty() && portText.size() <= 5 &&
                portText.find_first_not_of("0123456789") == std::string::npos;
  int port = portOk ? std::stoi(portText) : 0;
  if (!portOk || port < 1 || port > 65535 || !IsAddressOfFamily(host, ipv6)) {
    Reply(reply::kInvalidEprt);
    return;
  }
  SetActiveAddress(host, port, reply::kEprtOk);
}

void TServSocket::SetActiveAddress(const std::string& host, int port, std::string_view okReply) {
  // SECURITY: a data port below 1024 would let a client make the server connect to another
  // host's mail or web port (the FTP bounce attack).
  if (port < 1024) {
    Reply(reply::kPortBelow1024);
    return;
  }
  if (!DataPeerAllowed(host)) {
    Reply(reply::kPortHostRefused);
    return;
  }
  Server1.Close();  // a passive port offered earlier is not used any more
  dataHost_ = host;
  dataPort_ = std::to_string(port);
  data_.PortGiven();
  Reply(okReply);
}

int TServSocket::OpenPassive() {
  // A second PASV replaces the listener of the first.
  Server1.Close();
  dataPeerClosed_ = false;
  // The listener takes the address the client reached this control connection at: the only one
  // the client is sure to reach, and in the control connection's family.
  std::string local = LocalAddress();
  // Ports in use elsewhere are skipped; after one full round of the counter we give up.
  int port = 0;
  for (int attempt = 0; attempt < 221 && !Server1.Listening(); ++attempt) {
    port = server_.Ports().Next();
    try {
      Server1.SetAddress(local);
      Server1.SetPort(std::to_string(port));
      Server1.Listen(SocketClassOf<TStreamSocket>());
    } catch (const ESockError&) {
      // Out of descriptors, every other port would fail the same way.
      TSocketBase* listener = Server1.SocketIfAny();
      if (listener && listener->LastError() == sockerr::kTooManyFiles) break;
    }
  }
  if (!Server1.Listening()) {
    Reply(reply::kCannotOpenPassive);
    return 0;
  }
  dataHost_ = local;
  dataPort_ = std::to_string(port);
  data_.PassiveOffered();
  return port;
}

void TServSocket::Pasv() {
  if (epsvAll_) {
    Reply(reply::kEpsvAllInEffect);
    return;
  }
  if (ControlIsIpv6()) {
    Reply(reply::kPasvOnIpv6);  // its reply can only name an IPv4 address
    return;
  }
  int port = OpenPassive();
  if (port == 0) return;
  std::string host = LocalAddress();
  for (char& c : host) {
    if (c == '.') c = ',';
  }
  std::string text(reply::kPassiveBefore);
  text += host + ',' + std::to_string(port / 256) + ',' + std::to_string(port % 256);
  text += reply::kPassiveAfter;
  Reply(text);
}

// "EPSV", "EPSV 1" or "EPSV 2" (a family, which must be the control connection's), "EPSV ALL".
void TServSocket::Epsv(const std::string& argument) {
  if (EqualsNoCase(argument, "ALL")) {
    epsvAll_ = true;
    Reply(reply::kEpsvAll);
    return;
  }
  const bool ipv6 = ControlIsIpv6();
  if (!argument.empty() && argument != (ipv6 ? "2" : "1")) {
    Reply(ipv6 ? reply::kUseIpv6 : reply::kUseIpv4);
    return;
  }
  int port = OpenPassive();
  if (port == 0) return;
  std::string text(reply::kExtendedPassiveBefore);
  text += std::to_string(port);
  text += reply::kExtendedPassiveAfter;
  Reply(text);
}

bool TServSocket::ControlIsIpv6() {
  return LocalAddress().find(':') != std::string::npos;
}

bool TServSocket::TransferBusy() const {
  return data_.TransferPending();
}

void TServSocket::Abor() {
  if (!data_.Busy()) {
    Reply(reply::kNoTransfer);
    return;
  }
  // RFC 959: the aborted transfer is answered first, then the ABOR itself.
  Reply(reply::kTransferAborted);
  Reply(reply::kClosingData);
  data_.Ended();
  CloseDataConnection(true);
  CloseTransferFiles();
}

void TServSocket::Stat() {
  const Transfer running = data_.Running();
  if (data_.Busy() && (running == Transfer::kRetr || running == Transfer::kStor)) {
    off_t position = running == Transfer::kRetr ? fileOffset_ : file_.Written();
    std::string text(reply::kBytesSoFarBefore);
    text += std::to_string(position);
    text += reply::kBytesSoFarAfter;
    Reply(text);
    return;
  }
  Reply(reply::kStatus);
}

TSocketBase* TServSocket::DataConnection() {
  if (!data_.Passive()) {
    TSocketBase* socket = Client1.SocketIfAny();
    return socket && socket->Connected() ? socket : nullptr;
  }
  // A connection refused at its accept stays in the list, closed, until its close is handled.
  if (Server1.ConnectionCount() == 0 || Server1.Connections(0).Handle() == -1) return nullptr;
  return &Server1.Connections(0);
}

void TServSocket::StartTransfer(Transfer transfer) {
  if (!data_.Passive()) {
    data_.Connecting(transfer);
    try {
      Client1.SetAddress(dataHost_);
      Client1.SetPort(dataPort_);
      Client1.Open(SocketClassOf<TStreamSocket>());
    } catch (const ESockError&) {
      EndTransfer(reply::kCannotOpenData, false);
    }
    return;
  }
  TSocketBase* connection = DataConnection();
  if (!connection && !Server1.Listening()) {
    // The listener went with the last ABOR or close: nothing could ever connect.
    CloseTransferFiles();
    Reply(reply::kCannotOpenData);
    return;
  }
  data_.Transferring(transfer);
  Reply(reply::kOpeningData);
  if (!connection) return;  // the transfer starts with the connection's first write event
  if (dataPeerClosed_) {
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

void TServSocket::CloseClient1() {
  // Also a connect still under way: the socket object's own Close abandons it.
  TSocketBase* socket = Client1.SocketIfAny();
  if (socket && socket->Handle() != -1) socket->Close();
}

void TServSocket::CloseDataConnection(bool closeListener) {
  if (!data_.Passive()) {
    CloseClient1();
    return;
  }
  if (closeListener) {
    Server1.Close();
  } else if (Server1.ConnectionCount() > 0) {
    Server1.Connections(0).Close();
  }
}

void TServSocket::EndTransfer(std::string_view text, bool closeListener) {
  CloseTransferFiles();
  std::string().swap(listBuffer_);
  // Ended first: closing the connection delivers the data still waiting in it to Client1Read,
  // which must not take it for the transfer any more.
  data_.Ended();
  CloseDataConnection(closeListener);
  dataPeerClosed_ = false;
  Reply(text);
}

void TServSocket::Client1Connect(TSockCtrl&, TSocketBase& socket) {
  Timer1.Restart();
  if (socket.LastError() != 0) {
    EndTransfer(reply::kCannotOpenData, false);
    return;
  }
  data_.Transferring();
  Reply(reply::kOpeningData);
}

void TServSocket::Client1Accept(TSockCtrl&, TSocketBase& socket) {
  std::string from;
  try {
    from = socket.PeerAddress();
  } catch (const ESockError&) {
    return;  // gone already; its close frees the place
  }
  if (!DataPeerAllowed(from)) {
    // Not the session's client: closed, and the listener waits on for the right one.
    server_.Log().Write(1, LogName(), peerAddress_, "Data connection refused from ", from);
    socket.Close();
    return;
  }
  Timer1.Restart();
  dataPeerClosed_ = false;
}

void TServSocket::Client1Write(TSockCtrl&, TSocketBase& socket) {
  Timer1.Restart();
  if (!data_.Busy()) return;
  auto& stream = static_cast<TStreamSocket&>(socket);
  if (data_.Running() == Transfer::kRetr) {
    SendFileData(stream);
  } else if (data_.Running() == Transfer::kList || data_.Running() == Transfer::kNlst) {
    SendListing(stream);
  }
}

void TServSocket::Client1Read(TSockCtrl&, TSocketBase& socket) {
  Timer1.Restart();
  // Data of an upload whose command has not come yet stays in the socket until it does.
  if (data_.Running() != Transfer::kStor || !data_.Busy()) return;
  try {
    ReceiveFileData(static_cast<TStreamSocket&>(socket));
  } catch (const ESockError&) {
    EndTransfer(reply::kDataClosed, true);  // reset: the socket is closed already
  }
}

void TServSocket::Client1Disconnect(TSockCtrl&, TSocketBase& socket) {
  Timer1.Restart();
  if (!data_.Busy()) {
    // Closed before its transfer command: what it sent waits in the socket for a STOR.
    dataPeerClosed_ = true;
    return;
  }
  // An upload ends with the peer's orderly close; a reset loses data in flight and says so.
  if (data_.Running() == Transfer::kStor && socket.LastError() == 0) {
    FinishUpload(static_cast<TStreamSocket&>(socket));
    return;
  }
  EndTransfer(reply::kDataClosed, true);
}

void TServSocket::CloseTransferFiles() {
  if (uploadClaimed_) server_.ReleaseUpload(file_.Id());
  uploadClaimed_ = false;
  file_.Close();
  listing_.reset();
}

void TServSocket::Client1TimeOut(TSockCtrl&, TSocketBase& socket) {
  socket.Close();
  CloseTransferFiles();
  data_.Ended();
  Reply(reply::kDataTimedOut);
}

}  // namespace qftp
