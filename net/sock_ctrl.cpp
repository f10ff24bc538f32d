/*
 * Gives each control its settings and routes socket notifications to its events. The constructor
 * starts the socket library and registers the control with the socket layer; the destructor
 * unregisters it. Each setter splits its text into a name or a number and looks up the other.
 * SocketEvent dispatches by bit, through DoConnect, DoAccept and PeerClosed, which subclasses
 * override.
 */
#include "net/sock_ctrl.h"

#include <arpa/inet.h>

#include <cctype>

#include "net/address.h"
#include "net/sock_error.h"
#include "net/winsock_api.h"
#include "platform/text.h"

namespace qftp {
namespace {

// A decimal integer other than -1, as the Port and Protocol properties take numbers.
bool ParseNumber(const std::string& text, long& value) {
  if (text.empty() || text.size() > 10) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j) {
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  }
  value = std::stol(text);
  // -1 is refused as a number, so SetProtocol("-1") treats the text as a name.
  return value != -1;
}

struct ProtocolEntry {
  int number;
  const char* name;
};
constexpr ProtocolEntry kProtocols[] = {{0, "IP"},   {1, "ICMP"}, {2, "GGP"},
                                        {6, "TCP"},  {12, "PUP"}, {17, "UDP"},
                                        {22, "IDP"}, {77, "ND"},  {255, "RAW"}};

}  // namespace

TSockCtrl::TSockCtrl(EventLoop& loop) : loop_(loop) {
  SocketsStartup();
  id_ = SocketLayer::Instance().Register(*this);
  // Every control starts out with TCP, number 6 from the table.
  SetProtocol("tcp");
  ControlCreated();
}

TSockCtrl::~TSockCtrl() {
  StopTimeOut();
  socket_.reset();
  SocketLayer::Instance().Unregister(id_);
  ControlDestroyed();
}

void TSockCtrl::SetAddress(const std::string& text) {
  // The text is cut to 255 characters. An InetAddr hit or a colon makes it an address and clears
  // the host name. Anything else is kept as a host name.
  address_ = text.substr(0, 255);
  // A numeric IPv6 address (it holds ":", which no host name does) is used as it is.
  if (InetAddr(address_) != INADDR_NONE || address_.find(':') != std::string::npos) {
    dottedAddress_ = address_;
    hostName_.clear();
  } else {
    hostName_ = address_;
    dottedAddress_.clear();
  }
}

void TSockCtrl::SetPort(const std::string& text) {
  port_ = text.substr(0, 255);
  long value;
  if (ParseNumber(port_, value)) {
    // The cast wraps: 70000 becomes 4464.
    portNumber_ = static_cast<uint16_t>(value);
    serviceName_.clear();
    // Look-ups run only once the socket library has started, and a failed one leaves the name
    // empty instead of throwing.
    if (SocketsStarted()) {
      try {
        serviceName_ = LookupServiceName(portNumber_);
      } catch (const ESockError&) {
        serviceName_.clear();
      }
    }
  } else {
    serviceName_ = port_;
    portNumber_ = 0;
    if (SocketsStarted()) {
      try {
        portNumber_ = LookupService(serviceName_);
      } catch (const ESockError&) {
        portNumber_ = 0;
      }
    }
  }
}

void TSockCtrl::SetProtocol(const std::string& text) {
  protocol_ = text.substr(0, 255);
  long value;
  if (ParseNumber(protocol_, value)) {
    protocolNumber_ = static_cast<int>(value);
    protocolName_.clear();
    for (const ProtocolEntry& p : kProtocols) {
      // A number missing from the table, such as 50, keeps an empty name.
      if (p.number == value) protocolName_ = p.name;
    }
  } else {
    protocolName_ = protocol_;
    protocolNumber_ = -1;
    for (const ProtocolEntry& p : kProtocols) {
      // Names compare without case, so "udp" gives 17, while an unknown name keeps -1.
      if (EqualsNoCase(protocol_, p.name)) protocolNumber_ = p.number;
    }
  }
}

TSocketBase& TSockCtrl::Socket() {
  if (!socket_) {
    socket_ = socketClass_ ? socketClass_.create(*this) : std::make_unique<TStreamSocket>(*this);
  }
  return *socket_;
}

void TSockCtrl::SocketClosed(TSocketBase*) {
  // Queued notifications of a closed socket must never reach it, nor a later socket given the
  // same handle: they were withdrawn when its handle was closed (SocketLayer::Withdraw).
}

void TSockCtrl::LookupDone(long task, int error, int length) {
  // Only the latest completion is kept.
  lookupRecord_ = {task, error, length};
}

void TSockCtrl::SocketEvent(const SocketNotification& n) {
  TSocketBase& socket = *n.socket;
  // LastError is set before any handler runs, so DoConnect and the socket's events read this
  // notification's error.
  socket.SetLastError(n.error);
  switch (n.bit) {
    case FD_READ:
      socket.ReadEvent();
      break;
    case FD_WRITE:
      socket.WriteEvent();
      break;
    case FD_CONNECT:
      DoConnect(socket);
      break;
    case FD_CLOSE:
      PeerClosed(socket);
      break;
    case FD_ACCEPT:
      DoAccept();
      break;
    default:
      break;
  }
}

void TSockCtrl::PeerClosed(TSocketBase& socket) {
  if (socket.Connected()) StopTimeOut();
  socket.DisconnectEvent();
}

void TSockCtrl::DoDisconnect(TSocketBase& socket) {
  if (OnDisconnect) OnDisconnect(*this, socket);
}

void TSockCtrl::DoInfo(TSocketBase* socket, TSockInfo code) {
  if (OnInfo) OnInfo(*this, code, socket);
}

void TSockCtrl::DoRead(TSocketBase& socket) {
  if (OnRead) OnRead(*this, socket);
}

void TSockCtrl::DoWrite(TSocketBase& socket) {
  if (OnWrite) OnWrite(*this, socket);
}

void TSockCtrl::DoTimeOut(TSocketBase* socket) {
  if (OnTimeOut && socket) OnTimeOut(*this, *socket);
  // The abort flag is set even when no handler is installed or the socket is null.
  abort_ = true;
}

void TSockCtrl::StartTimeOut() {
  SocketLayer::Instance().StartTimeOut(*this);
}

void TSockCtrl::StopTimeOut() {
  SocketLayer::Instance().StopTimeOut(*this);
}

// --- TClientSocket ---

void TClientSocket::Open(const SocketClass& cls) {
  // Opening again while connected throws instead of replacing the socket object.
  if (Connected()) throw ESockError(ErrorText(sockmsg::kAlreadyOpened));
  socket_ = cls.create(*this);
  std::string host = HostName(), service = ServiceName(), address = DottedAddress();
  socket_->Connect(host, Options, PortNumber(), service, address);
}

void TClientSocket::Close() {
  // A connect still under way is abandoned with the socket object's own Close.
  if (!socket_ || !socket_->Connected()) throw ESockError(ErrorText(sockmsg::kNotOpen));
  StopTimeOut();
  socket_->Close();
}

bool TClientSocket::Connected() const {
  return socket_ && socket_->Connected();
}

void TClientSocket::DoConnect(TSocketBase& socket) {
  StopTimeOut();
  // Only a successful connect marks the socket connected and raises siConnected. OnConnect runs
  // either way, and LastError tells the outcome.
  if (socket.LastError() == 0) {
    socket.MarkConnected();
    DoInfo(&socket, siConnected);
  }
  if (OnConnect) OnConnect(*this, socket);
}

}  // namespace qftp
