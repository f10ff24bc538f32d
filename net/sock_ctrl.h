// Socket controls: the long-lived objects that the application holds. A control keeps the
// address, port and protocol to use, owns its socket object(s), receives their notifications and
// raises the application's events. TClientSocket makes one outgoing connection at a time, with a
// connect time-out; TServerSocket (server_socket.h) listens and accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/socket_base.h"
#include "net/socket_layer.h"
#include "platform/event_loop.h"

namespace qftp {

enum TSockInfo {
  siCreated = 1,
  siConnecting = 2,
  siConnected = 3,
  siListening = 4,
  siReceiving = 5,
  siSending = 6,
  siClosed = 7,
  siTimedOut = 8,
  siAccepted = 9,
  siUnknownSocket = 10,  // kept for its number; never raised, since events name their socket
};

using TSocketEvent = std::function<void(TSockCtrl& sender, TSocketBase& socket)>;
using TSockInfoEvent = std::function<void(TSockCtrl& sender, TSockInfo code, TSocketBase* socket)>;

// The class of the socket objects a control creates (a "virtual constructor").
struct SocketClass {
  std::function<std::unique_ptr<TSocketBase>(TSockCtrl& owner)> create;
  explicit operator bool() const { return static_cast<bool>(create); }
};

template <class T>
SocketClass SocketClassOf() {
  return {[](TSockCtrl& owner) { return std::unique_ptr<TSocketBase>(new T(owner)); }};
}

class LookupTask;

class TSockCtrl {
 public:
  explicit TSockCtrl(EventLoop& loop);
  virtual ~TSockCtrl();
  TSockCtrl(const TSockCtrl&) = delete;
  TSockCtrl& operator=(const TSockCtrl&) = delete;

  EventLoop& Loop() const { return loop_; }
  uint64_t Id() const { return id_; }

  // The address (a dotted address or a host name), the port (a number or a service name) and
  // the protocol; each setter works out the values the sockets use from the text.
  void SetAddress(const std::string& text);
  const std::string& Address() const { return address_; }
  void SetPort(const std::string& text);
  const std::string& Port() const { return port_; }
  void SetProtocol(const std::string& text);
  const std::string& Protocol() const { return protocol_; }
  int ProtocolNumber() const { return protocolNumber_; }
  const std::string& ProtocolName() const { return protocolName_; }
  const std::string& HostName() const { return hostName_; }
  const std::string& DottedAddress() const { return dottedAddress_; }
  const std::string& ServiceName() const { return serviceName_; }
  uint16_t PortNumber() const { return portNumber_; }
  int TimeOut() const { return timeOut_; }
  void SetTimeOut(int seconds) { timeOut_ = seconds < 0 ? 0 : seconds; }

  // The control's socket object, created from the socket class when there is none.
  TSocketBase& Socket();
  TSocketBase* SocketIfAny() const { return socket_.get(); }

  TSockInfoEvent OnInfo;
  TSocketEvent OnDisconnect;
  TSocketEvent OnRead;
  TSocketEvent OnWrite;
  TSocketEvent OnTimeOut;

  // The endpoint's handlers, called by the socket layer. SocketEvent is the one dispatch of
  // every control: the socket's LastError := the notification's error, then the event of its
  // bit on the socket that raised it. FD_READ and FD_WRITE go to the socket's own events, the
  // rest through the steps below that client and server fill in differently.
  void SocketEvent(const SocketNotification& n);
  virtual void SocketClosed(TSocketBase* socket);
  void LookupDone(long task, int error, int length);

  // The published events, raised for `socket` (a socket object's default events call these).
  void DoRead(TSocketBase& socket);
  void DoWrite(TSocketBase& socket);
  void DoDisconnect(TSocketBase& socket);
  virtual void DoAccepted(TSocketBase&) {}  // the server's OnAccept
  void DoInfo(TSocketBase* socket, TSockInfo code);
  void DoTimeOut(TSocketBase* socket);

  void StartTimeOut();
  void StopTimeOut();
  bool Timing() const { return timing_; }
  bool AbortFlag() const { return abort_; }

  // Look-ups: modal waits that run the loop until the answer comes (see lookup.h).
  uint32_t LookupHostByName(const std::string& name);
  std::string LookupHostAddress(const std::string& name);
  std::string LookupHostName(const std::string& dotted);
  uint16_t LookupService(const std::string& service);
  std::string LookupServiceName(uint16_t port);
  std::string LocalHostName();
  int WaitForAsync(LookupTask& task);

  // The last look-up completion that reached the control.
  struct LookupRecord {
    long task = 0;
    int error = 0;
    int length = 0;
  };
  const LookupRecord& LastLookup() const { return lookupRecord_; }

 protected:
  // FD_CONNECT: a connect completed, with or without error. Only a client connects.
  virtual void DoConnect(TSocketBase&) {}
  // FD_ACCEPT: a connection waits. Only a server listens.
  virtual void DoAccept() {}
  // FD_CLOSE: the peer closed or reset. The time-out stops for a socket that was connected, and
  // the socket's disconnect event follows.
  virtual void PeerClosed(TSocketBase& socket);

  SocketClass socketClass_;
  std::unique_ptr<TSocketBase> socket_;

 private:
  friend class SocketLayer;
  EventLoop& loop_;
  uint64_t id_;
  std::string address_, port_, protocol_;
  std::string hostName_, dottedAddress_ = "0.0.0.0", serviceName_, protocolName_;
  uint16_t portNumber_ = 0;
  int protocolNumber_ = -1;
  int timeOut_ = 0;
  bool abort_ = false;
  LookupRecord lookupRecord_;

  // Links of the chain of timing controls (owned by the socket layer).
  TSockCtrl* prev_ = nullptr;
  TSockCtrl* next_ = nullptr;
  int countdown_ = 0;
  bool timing_ = false;
};

class TClientSocket : public TSockCtrl {
 public:
  explicit TClientSocket(EventLoop& loop) : TSockCtrl(loop) {}

  TSocketEvent OnConnect;
  TAsyncOptions Options = csoRead | csoWrite;

  // Connects with a new socket object of `cls`. Raises "Socket Already opened" when connected.
  void Open(const SocketClass& cls = SocketClassOf<TStreamSocket>());
  // Closes the connection; "Socket not open" when there is none. A connect still under way is
  // abandoned by closing the socket object itself.
  void Close();
  bool Connected() const;

 protected:
  void DoConnect(TSocketBase& socket) override;
};

}  // namespace qftp
