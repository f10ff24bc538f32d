// Socket objects: each wraps one non-blocking TCP socket (IPv4, or IPv6 when given an IPv6 address
// such as "::1", or "::" to listen on every IPv4 and IPv6 address at once) and belongs to one
// control (TSockCtrl), to which it raises its notifications (see readiness.h for when). Application
// code never waits on a socket: it reacts to the events and calls Send/Recv, which never block.
//
// Each socket's readiness reaches the socket object itself (its loop watch is bound to it), which
// hands the notification, naming itself, to its control; the control raises the event on that
// very object. A server control thus never looks a connection up among its others.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/readiness.h"
#include "platform/event_loop.h"

namespace qftp {

class TSockCtrl;
class TlsStream;

// Asynchronous options: csoRead, csoWrite, csoOOB are the notification bits FD_READ/WRITE/OOB.
using TAsyncOptions = uint32_t;
constexpr TAsyncOptions csoRead = FD_READ;
constexpr TAsyncOptions csoWrite = FD_WRITE;
constexpr TAsyncOptions csoOOB = FD_OOB;

class TSocketBase {
 public:
  explicit TSocketBase(TSockCtrl& owner);
  // Closes an open socket directly: no events, no notification.
  virtual ~TSocketBase();
  TSocketBase(const TSocketBase&) = delete;
  TSocketBase& operator=(const TSocketBase&) = delete;

  virtual int Send(const void* buffer, int count) = 0;
  virtual int Recv(void* buffer, int count) = 0;
  virtual void BeforeBind() {}
  virtual void Listen(std::string& hostName, int queueLength, uint16_t port,
                      std::string& serviceName, std::string& address) = 0;
  virtual void Connect(std::string& hostName, TAsyncOptions options, uint16_t port,
                       std::string& serviceName, std::string& address) = 0;
  virtual void Close() = 0;

  // This socket's events, raised by its control (TSockCtrl::SocketEvent). By default each becomes
  // the control's published event (OnAccept, OnRead, OnWrite, OnDisconnect), so that one handler
  // of a control serves all its sockets. A connection class with state of its own (the FTP
  // session) overrides them instead: the listener calls the connection it holds, with no handler
  // in between and no cast back to the class.
  virtual void AcceptEvent();
  virtual void ReadEvent();
  virtual void WriteEvent();
  virtual void DisconnectEvent();

  int LastError() const { return lastError_; }
  int Handle() const { return handle_; }
  TSockCtrl& Owner() const { return owner_; }
  const sockaddr_in& SockAddr() const { return sockAddr_; }
  bool Connected() const { return connected_; }
  int BytesSent() const { return bytesSent_; }

  // Bytes that can be read now, at most 65535 (a reader may take that many into one buffer).
  int BytesAvailable();
  // Bytes sent but not yet acknowledged by the peer; tells whether a transfer is moving.
  int BytesUnsent() const;
  // A close notification has been posted for this object (it must live until it is handled).
  bool ClosePosted() const { return closePosted_; }
  // The peer's dotted address; "?" when there is no handle or no connection.
  std::string PeerAddress();
  // The local dotted address of the socket; "" when it has no handle.
  std::string LocalAddress() const;
  // The local port of the socket (host order); 0 when it has no handle.
  int LocalPort() const;

  // Raises `bit` (FD_READ or FD_WRITE) for this socket on a later pass of the loop, through the
  // same path as the platform's notifications (queued while a look-up waits).
  void PostEvent(uint32_t bit);

  // For the controls: the platform error of a notification, stored before its event.
  void SetLastError(int error) { lastError_ = error; }
  // For the client control: a connect completed without error.
  void MarkConnected() { connected_ = true; }
  // For the server control: accepts a waiting connection into `connection`; false when the
  // platform's accept fails. Arms FD_ACCEPT again.
  bool AcceptInto(TSocketBase& connection, TAsyncOptions mask);
  // For the server control: asks for FD_ACCEPT again although no accept was made (a place in
  // the connection list has freed).
  void RearmAccept();

 protected:
  // The result test of platform calls: a failure stores the error in LastError; the tolerated
  // error (would-block, or 0 for none) gives 0, any other raises with `messageId`. Success
  // stores 0 and returns the result.
  long Check(long result, int tolerated, int messageId);
  // The same for a transfer call: a real failure closes the socket before it is raised, so the
  // owner sees the close notification after the exception.
  long CheckOrClose(long result, int tolerated, int messageId);
  // Resolves host name, address and service into SockAddr (modal look-ups where needed).
  void ResolveAddress(std::string& hostName, uint16_t port, std::string& serviceName,
                      std::string& address);
  // Creates the platform socket (AF_INET, or AF_INET6 when ipv6_; non-blocking, close-on-exec).
  void CreateHandle();
  // The address of bind or connect: SockAddr, or its IPv6 counterpart.
  const sockaddr* Target(socklen_t& length) const;
  // Options of every stream connection (accepted ones inherit them from the listener).
  void SetStreamOptions();
  // Starts watching the handle with the loop of the owner.
  void WatchHandle();
  void UpdateInterest();
  // The loop interest the socket needs now; a TLS handshake asks for its own.
  virtual uint32_t Interest() const { return readiness_.Interest(); }
  // A readiness report of the loop: turned into notifications (readiness.h) and delivered.
  virtual void HandleReady(uint32_t ready);
  // Stops watching the handle and gives it up without closing it; fields are left to the caller.
  int DetachHandle();
  // Closes the platform socket and stops watching it; fields are left to the caller.
  void CloseHandle();

  Readiness readiness_;
  int lastError_ = 0;
  int handle_ = -1;
  bool closePosted_ = false;
  TSockCtrl& owner_;
  sockaddr_in sockAddr_{};
  sockaddr_in6 sockAddr6_{};  // used instead of sockAddr_ when ipv6_
  bool ipv6_ = false;
  bool connected_ = false;
  int bytesSent_ = 0;

 private:
  uint64_t acceptRetry_ = 0;  // timer asking for FD_ACCEPT again after running out of descriptors
};

class TStreamSocket : public TSocketBase {
 public:
  explicit TStreamSocket(TSockCtrl& owner);
  ~TStreamSocket() override;
  int Send(const void* buffer, int count) override;
  int Recv(void* buffer, int count) override;
  void Listen(std::string& hostName, int queueLength, uint16_t port, std::string& serviceName,
              std::string& address) override;
  void Connect(std::string& hostName, TAsyncOptions options, uint16_t port,
               std::string& serviceName, std::string& address) override;
  void Close() override;

  // One Recv of at most 255 bytes; empty on would-block.
  std::string ReadString();
  // Send of a short string; the count taken goes to BytesSent.
  void SendString(const std::string& text);
  // Sends up to `count` bytes of the file `fd` from `offset` (advanced by what was taken) without
  // copying them through the program. Returns the bytes taken; 0 with LastError 0 means the end
  // of the file, 0 with LastError 10035 that the socket is full. A short result arms FD_WRITE.
  long SendFile(int fd, off_t& offset, long count);
  // Moves up to `count` received bytes into the file `fd` at its current offset, through a pipe
  // (splice), without copying them through the program. Returns the bytes moved; 0 with LastError
  // 0 at the end of the stream, 0 with LastError 10035 when nothing waits; -1 when writing the
  // file failed, with its errno in `fileError`. Re-arms FD_READ like Recv.
  long ReceiveToFile(int fd, long count, int& fileError);

  // TLS over the connection, in either role (stream_tls.cpp; readiness.h says which
  // notifications it raises). StartTls hands the connected socket's readiness to the stream's
  // handshake, bounded by kTlsHandshakeLimit; once it is done FD_WRITE is raised, and from then
  // on Send and Recv carry TLS records. A handshake that fails or times out raises FD_CLOSE with
  // kConnAborted or kTimedOut (TlsFailure says why) and then closes the socket, unless its
  // handler has. A null stream (OpenSSL without memory) fails the same way.
  void StartTls(std::unique_ptr<TlsStream> stream);
  bool TlsActive() const { return tls_ != nullptr || handshaking_; }
  bool TlsHandshaking() const { return handshaking_; }
  TlsStream* Tls() const { return tls_.get(); }
  const std::string& TlsFailure() const { return tlsFailure_; }
  // After the last byte of a stream that ends: sends close_notify. False while the socket is too
  // full to take it (FD_WRITE follows when it can); true at once without TLS.
  bool FinishTls();
  // Hands the connection over whole, to a worker thread say: the socket is no longer watched and
  // its handle and TLS stream go to the caller unclosed; the close notification is posted as
  // Close posts it, so the control lets go of the object as usual.
  struct Released {
    int fd = -1;
    std::unique_ptr<TlsStream> tls;
  };
  Released ReleaseHandle();

 protected:
  void ClosePipe();
  uint32_t Interest() const override;
  void HandleReady(uint32_t ready) override;

 private:
  void ContinueHandshake();
  void HandshakeFailed(int error, const std::string& why);
  int TlsRecv(void* buffer, int count);
  int TlsSend(const void* buffer, int count);
  [[noreturn]] void TlsBroken(int messageId);
  void EndTls();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<TlsStream> tls_;
  bool handshaking_ = false;
  uint32_t handshakeWait_ = 0;  // the loop interest the handshake waits for
  EventLoop::TimerId handshakeTimer_ = 0;
  bool readAfterWrite_ = false;  // a TLS read needs the socket writable, then FD_READ follows
  std::string tlsFailure_;
};

// The ordered list of a server's connections; it owns them.
class TSocketList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TSocketBase& operator[](int index) const { return *items_[index]; }
  TSocketBase& Add(std::unique_ptr<TSocketBase> socket);
  // Removes (and frees) the object; false when it is not in the list.
  bool Remove(const TSocketBase* socket);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TSocketBase>> items_;
};

}  // namespace qftp
