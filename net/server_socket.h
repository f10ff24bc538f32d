// The listening control: accepts connections up to MaxConnections, creates one object of the
// application's socket class per connection, raises each connection's events on that object and
// frees a connection once it has been closed.
#pragma once

#include "net/sock_ctrl.h"

namespace qftp {

class TServerSocket : public TSockCtrl {
 public:
  explicit TServerSocket(EventLoop& loop) : TSockCtrl(loop) {}
  ~TServerSocket() override;

  TSocketEvent OnAccept;
  int MaxConnections = 16;
  TAsyncOptions ClientOptions = csoRead | csoWrite;
  int QueueLength = 5;

  // Listens with a new listening object of `cls`, which is also the class of the connections.
  void Listen(const SocketClass& cls = SocketClassOf<TStreamSocket>());
  // Closes every connection (in list order), then the listening socket. The connection objects
  // are freed as their close notifications arrive.
  void Close();
  bool Listening() const;

  int ConnectionCount() const { return connections_.Count(); }
  TSocketBase& Connections(int index) const { return connections_[index]; }

  void SocketClosed(TSocketBase* socket) override;
  void DoAccepted(TSocketBase& socket) override;

 protected:
  void DoAccept() override;
  // A connection closed by the application itself raises no disconnect.
  void PeerClosed(TSocketBase& socket) override;

 private:
  TSocketList connections_;
  // Listening objects replaced by a later Listen, freed with the control.
  std::vector<std::unique_ptr<TSocketBase>> retired_;
  bool closeHandled_ = false;  // the close of the current listening object has been handled
};

}  // namespace qftp
