#include "net/server_socket.h"

#include "net/sock_error.h"

namespace qftp {

TServerSocket::~TServerSocket() {
  connections_.Clear();
  retired_.clear();
}

void TServerSocket::Listen(const SocketClass& cls) {
  socketClass_ = cls;
  if (socket_) {
    // The old listening object lives on while it is open or its close notification is still to
    // come. One whose creation failed (no descriptor: no close ever comes) or whose close has
    // been handled goes now; kept, every failed PASV would leave one behind.
    const bool closeToCome = socket_->ClosePosted() && !closeHandled_;
    if (socket_->Handle() != -1 || closeToCome) {
      retired_.push_back(std::move(socket_));
    } else {
      socket_.reset();
    }
  }
  closeHandled_ = false;
  socket_ = cls.create(*this);
  std::string host = HostName(), service = ServiceName(), address = DottedAddress();
  socket_->Listen(host, QueueLength, PortNumber(), service, address);
}

void TServerSocket::Close() {
  // Close may free nothing: the objects go when their close notifications arrive.
  for (int i = 0; i < connections_.Count(); ++i) connections_[i].Close();
  if (socket_) socket_->Close();
  StopTimeOut();
}

bool TServerSocket::Listening() const {
  return socket_ && socket_->Handle() != -1;
}

void TServerSocket::PeerClosed(TSocketBase& socket) {
  if (socket.Connected()) TSockCtrl::PeerClosed(socket);
}

void TServerSocket::DoAccept() {
  if (!socket_) return;
  // At the limit the connection waits unaccepted; SocketClosed asks for FD_ACCEPT again as soon
  // as a place frees, so a waiting client is served then and the loop never spins meanwhile.
  if (connections_.Count() >= MaxConnections) return;
  TSocketBase& connection = connections_.Add(socketClass_.create(*this));
  if (!socket_->AcceptInto(connection, ClientOptions | FD_CLOSE)) {
    connections_.Remove(&connection);
    return;
  }
  DoInfo(&connection, siAccepted);
  connection.AcceptEvent();
}

void TServerSocket::DoAccepted(TSocketBase& socket) {
  if (OnAccept) OnAccept(*this, socket);
}

void TServerSocket::SocketClosed(TSocketBase* socket) {
  TSockCtrl::SocketClosed(socket);
  if (socket == socket_.get()) {
    closeHandled_ = true;
    return;
  }
  // A listening object replaced by a later Listen is freed once its close has been handled.
  for (auto it = retired_.begin(); it != retired_.end(); ++it) {
    if (it->get() == socket) {
      retired_.erase(it);
      return;
    }
  }
  bool wasFull = connections_.Count() >= MaxConnections;
  if (!connections_.Remove(socket)) return;
  if (wasFull && socket_) socket_->RearmAccept();
}

}  // namespace qftp
