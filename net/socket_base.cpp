#include "net/socket_base.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "net/address.h"
#include "net/sock_ctrl.h"
#include "net/sock_error.h"
#include "net/winsock_api.h"

namespace qftp {
namespace {

// The text of a socket address: dotted for IPv4, and for an IPv4 peer reaching an IPv6 socket
// (::ffff:a.b.c.d) too, so filters and logs see one form; otherwise the IPv6 text.
std::string AddressText(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return DottedText(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
  }
  if (address.ss_family != AF_INET6) return "";
  const in6_addr& a6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    uint32_t v4;
    std::memcpy(&v4, a6.s6_addr + 12, sizeof v4);
    return DottedText(v4);
  }
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &a6, text, sizeof text)) return "";
  return text;
}

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

bool IsIpv6Text(const std::string& text) {
  return text.find(':') != std::string::npos;
}

}  // namespace

TSocketBase::TSocketBase(TSockCtrl& owner) : owner_(owner) {
  sockAddr_.sin_family = AF_INET;
  sockAddr6_.sin6_family = AF_INET6;
}

const sockaddr* TSocketBase::Target(socklen_t& length) const {
  if (ipv6_) {
    length = sizeof sockAddr6_;
    return reinterpret_cast<const sockaddr*>(&sockAddr6_);
  }
  length = sizeof sockAddr_;
  return reinterpret_cast<const sockaddr*>(&sockAddr_);
}

TSocketBase::~TSocketBase() {
  if (handle_ != -1) CloseHandle();
}

long TSocketBase::Check(long result, int tolerated, int messageId) {
  if (result == -1) {
    lastError_ = SockErrorFromErrno(errno);
    if (lastError_ == tolerated) return 0;
    RaiseSockError(lastError_, messageId);
  }
  lastError_ = 0;
  return result;
}

long TSocketBase::CheckOrClose(long result, int tolerated, int messageId) {
  try {
    return Check(result, tolerated, messageId);
  } catch (const ESockError&) {
    Close();
    throw;
  }
}

void TSocketBase::CreateHandle() {
  tWinsockAPI::Instance().EnsureLoaded();
  int fd = socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  Check(fd, 0, sockmsg::kCreating);
  handle_ = fd;
}

void TSocketBase::SetStreamOptions() {
  int on = 1;
  // Urgent data stays in the stream: a client that sends ABOR as urgent data must not lose the
  // end of its line. Replies go out at once, not held back to fill a segment.
  setsockopt(handle_, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TSocketBase::WatchHandle() {
  owner_.Loop().Watch(handle_, Interest(), [this](uint32_t ready) { HandleReady(ready); });
}

void TSocketBase::UpdateInterest() {
  if (handle_ != -1) owner_.Loop().SetInterest(handle_, Interest());
}

int TSocketBase::DetachHandle() {
  if (acceptRetry_) owner_.Loop().CancelTimer(acceptRetry_);
  acceptRetry_ = 0;
  SocketLayer::Instance().Withdraw(*this);
  owner_.Loop().Unwatch(handle_);
  const int fd = handle_;
  handle_ = -1;
  readiness_.Stop();
  return fd;
}

void TSocketBase::CloseHandle() {
  ::close(DetachHandle());
}

void TSocketBase::HandleReady(uint32_t ready) {
  RaisedEvent raised[Readiness::kMaxRaised];
  int n = readiness_.Translate(handle_, ready, raised);
  // A handler may close this socket, or even free it (a client control's next Open): stop as
  // soon as the watch this report came for is gone, without touching the object again.
  EventLoop& loop = owner_.Loop();
  const int fd = handle_;
  const uint64_t generation = loop.WatchGeneration(fd);
  for (int i = 0; i < n; ++i) {
    SocketLayer::Instance().Deliver({this, raised[i].bit, raised[i].error});
    if (loop.WatchGeneration(fd) != generation) return;
  }
  // The loop's interest is brought up to date after the handlers, not before: a handler that
  // reads or sends re-arms what was just raised, and then nothing changes at all. (A nested
  // turn meanwhile sees at most one report for a disarmed notification, which raises nothing
  // and updates the interest itself.)
  UpdateInterest();
}

void TSocketBase::PostEvent(uint32_t bit) {
  if (handle_ == -1) return;
  EventLoop& loop = owner_.Loop();
  const int fd = handle_;
  const uint64_t generation = loop.WatchGeneration(fd);
  // The same watch still there means this object is still open, so still alive: a socket stops
  // its watch when it closes, and it closes before it is freed.
  loop.Post([this, fd, generation, bit, &loop] {
    if (loop.WatchGeneration(fd) == generation) SocketLayer::Instance().Deliver({this, bit, 0});
  });
}

void TSocketBase::AcceptEvent() {
  owner_.DoAccepted(*this);
}

void TSocketBase::ReadEvent() {
  owner_.DoRead(*this);
}

void TSocketBase::WriteEvent() {
  owner_.DoWrite(*this);
}

void TSocketBase::DisconnectEvent() {
  owner_.DoDisconnect(*this);
}

int TSocketBase::BytesAvailable() {
  if (handle_ == -1) return 0;
  int n = 0;
  Check(ioctl(handle_, FIONREAD, &n), 0, sockmsg::kBytesInBuffer);
  return std::min(n, 65535);
}

int TSocketBase::BytesUnsent() const {
  int n = 0;
  if (handle_ == -1 || ioctl(handle_, TIOCOUTQ, &n) < 0) return 0;
  return n;
}

std::string TSocketBase::PeerAddress() {
  if (handle_ == -1 || !connected_) return "?";
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  Check(getpeername(handle_, reinterpret_cast<sockaddr*>(&peer), &len), 0, sockmsg::kGetPeerName);
  return AddressText(peer);
}

std::string TSocketBase::LocalAddress() const {
  if (handle_ == -1) return "";
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &len) < 0) return "";
  return AddressText(local);
}

int TSocketBase::LocalPort() const {
  if (handle_ == -1) return 0;
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &len) < 0) return 0;
  return PortOf(local);
}

void TSocketBase::ResolveAddress(std::string& hostName, uint16_t port, std::string& serviceName,
                                 std::string& address) {
  if (ipv6_) {
    if (inet_pton(AF_INET6, address.c_str(), &sockAddr6_.sin6_addr) != 1) {
      throw ESockError(ErrorText(sockmsg::kNoAddress));
    }
    if (!serviceName.empty()) port = owner_.LookupService(serviceName);
    sockAddr6_.sin6_port = htons(port);
    return;
  }
  if (!hostName.empty()) {
    sockAddr_.sin_addr.s_addr = owner_.LookupHostByName(hostName);
    address = DottedText(sockAddr_.sin_addr.s_addr);
  } else if (address.empty()) {
    throw ESockError(ErrorText(sockmsg::kNoAddress));
  } else {
    sockAddr_.sin_addr.s_addr = address == "0.0.0.0" ? INADDR_ANY : InetAddr(address);
  }
  if (!serviceName.empty()) port = owner_.LookupService(serviceName);
  sockAddr_.sin_port = htons(port);
}

bool TSocketBase::AcceptInto(TSocketBase& connection, TAsyncOptions mask) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  int fd = accept4(handle_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0 && peer.ss_family == AF_INET6) {
    connection.ipv6_ = true;
    std::memcpy(&connection.sockAddr6_, &peer, sizeof connection.sockAddr6_);
  } else if (fd >= 0) {
    std::memcpy(&connection.sockAddr_, &peer, sizeof connection.sockAddr_);
  }
  const int err = errno;
  if (fd < 0 && (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)) {
    // Out of descriptors or memory: the connection stays waiting. Asking again at once would
    // spin the loop until a descriptor frees, so FD_ACCEPT is asked for again a little later.
    lastError_ = SockErrorFromErrno(err);
    if (!acceptRetry_) {
      acceptRetry_ = owner_.Loop().AddTimer(std::chrono::milliseconds(100), [this] {
        acceptRetry_ = 0;
        RearmAccept();
      });
    }
    return false;
  }
  readiness_.AcceptDone();
  UpdateInterest();
  if (fd < 0) {
    lastError_ = SockErrorFromErrno(err);
    return false;
  }
  // SO_OOBINLINE and TCP_NODELAY come with the connection from the listening socket.
  connection.handle_ = fd;
  connection.connected_ = true;
  connection.readiness_.StartConnected(mask);
  connection.WatchHandle();
  return true;
}

void TSocketBase::RearmAccept() {
  if (handle_ == -1) return;
  readiness_.AcceptDone();
  UpdateInterest();
}

// --- TStreamSocket ---

void TStreamSocket::Close() {
  ClosePipe();
  if (!SocketsStarted() || handle_ == -1) return;
  // Data already received reaches the application before the socket goes. The bytes waiting are
  // counted in full (BytesAvailable stops at 65535), so the drain goes on while more waits. A
  // handler that reads nothing (or a control without OnRead) would make it loop for ever: it
  // stops when a pass takes nothing.
  // Not from a TLS stream that is not up (still negotiating, or failed): it has nothing to give.
  if (connected_ && !handshaking_ && tlsFailure_.empty()) {
    int pending = PendingBytes(handle_);
    while (pending > 0 && handle_ != -1) {
      ReadEvent();
      if (handle_ == -1) return;  // the handler closed the socket itself
      int left = PendingBytes(handle_);
      if (left >= pending) break;
      pending = left;
    }
  }
  EndTls();
  connected_ = false;
  CloseHandle();
  owner_.StopTimeOut();
  owner_.DoInfo(this, siClosed);
  bytesSent_ = 0;
  closePosted_ = true;
  SocketLayer::Instance().PostSocketClosed(owner_, this);
}

int TStreamSocket::Send(const void* buffer, int count) {
  owner_.DoInfo(this, siSending);
  if (handle_ == -1 || !connected_) return 0;
  if (TlsActive()) return TlsSend(buffer, count);
  ssize_t sent = ::send(handle_, buffer, count, MSG_NOSIGNAL);
  int taken = static_cast<int>(CheckOrClose(sent, sockerr::kWouldBlock, sockmsg::kSending));
  if (taken < count) {
    readiness_.SendFellShort();
    UpdateInterest();
  }
  return taken;
}

long TStreamSocket::SendFile(int fd, off_t& offset, long count) {
  owner_.DoInfo(this, siSending);
  if (handle_ == -1 || !connected_) return 0;
  // SECURITY: the file would go out in clear on a TLS connection.
  if (TlsActive()) throw ESockError(SockErrorMessage(sockerr::kInvalid, sockmsg::kSending));
  ssize_t sent = ::sendfile(handle_, fd, &offset, count);
  long taken = CheckOrClose(sent, sockerr::kWouldBlock, sockmsg::kSending);
  if (taken < count && (taken > 0 || lastError_ == sockerr::kWouldBlock)) {
    readiness_.SendFellShort();
    UpdateInterest();
  }
  return taken;
}

long TStreamSocket::ReceiveToFile(int fd, long count, int& fileError) {
  owner_.DoInfo(this, siReceiving);
  if (handle_ == -1 || !connected_) throw ESockError(ErrorText(sockmsg::kNotOpen));
  // The bytes of a TLS connection are records, never the file's.
  if (TlsActive()) throw ESockError(SockErrorMessage(sockerr::kInvalid, sockmsg::kReceiving));
  if (pipe_[0] == -1) {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) < 0) {
      fileError = errno;
      return -1;
    }
    // 256 KiB in flight through the pipe at most: the memory of one upload stays bounded.
    fcntl(pipe_[1], F_SETPIPE_SZ, 256 << 10);
  }
  ssize_t in =
      splice(handle_, nullptr, pipe_[1], nullptr, count, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  readiness_.ReceiveDone();
  UpdateInterest();
  long moved = CheckOrClose(in, sockerr::kWouldBlock, sockmsg::kReceiving);
  for (long left = moved; left > 0;) {
    ssize_t out = splice(pipe_[0], nullptr, fd, nullptr, left, SPLICE_F_MOVE);
    if (out < 0 && errno == EINVAL) {
      // A file system without splice: copy what waits in the pipe the ordinary way.
      char buffer[64 << 10];
      ssize_t n = read(pipe_[0], buffer, std::min<long>(left, sizeof buffer));
      out = n > 0 ? write(fd, buffer, n) : -1;
      if (out >= 0 && out < n) out = -1, errno = EIO;
    }
    if (out <= 0) {
      fileError = out < 0 ? errno : EIO;
      ClosePipe();  // it may still hold data that will never be written
      return -1;
    }
    left -= out;
  }
  return moved;
}

void TStreamSocket::ClosePipe() {
  for (int& end : pipe_) {
    if (end != -1) ::close(end);
    end = -1;
  }
}

int TStreamSocket::Recv(void* buffer, int count) {
  owner_.DoInfo(this, siReceiving);
  if (handle_ == -1 || !connected_) throw ESockError(ErrorText(sockmsg::kNotOpen));
  if (TlsActive()) return TlsRecv(buffer, count);
  ssize_t got = ::recv(handle_, buffer, count, 0);
  readiness_.ReceiveDone();
  UpdateInterest();
  return static_cast<int>(CheckOrClose(got, sockerr::kWouldBlock, sockmsg::kReceiving));
}

std::string TStreamSocket::ReadString() {
  char buffer[255];
  int n = Recv(buffer, sizeof buffer);
  return std::string(buffer, n);
}

void TStreamSocket::SendString(const std::string& text) {
  bytesSent_ = Send(text.data(), static_cast<int>(std::min<size_t>(text.size(), 255)));
}

void TStreamSocket::Listen(std::string& hostName, int queueLength, uint16_t port,
                           std::string& serviceName, std::string& address) {
  if (!SocketsStarted()) throw ESockError(ErrorText(sockerr::kNotInitialised));
  ipv6_ = hostName.empty() && IsIpv6Text(address);
  CreateHandle();
  try {
    ResolveAddress(hostName, port, serviceName, address);
    BeforeBind();
    // A restarted server must be able to listen again while old connections linger.
    int on = 1;
    setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6_ && IN6_IS_ADDR_UNSPECIFIED(&sockAddr6_.sin6_addr)) {
      // "::" serves IPv4 peers too (as ::ffff:a.b.c.d), whatever the system's default.
      int off = 0;
      setsockopt(handle_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    SetStreamOptions();
    socklen_t length;
    const sockaddr* target = Target(length);
    Check(bind(handle_, target, length), 0, sockmsg::kBinding);
    readiness_.StartListening();
    WatchHandle();
    Check(::listen(handle_, queueLength), 0, sockmsg::kListening);
  } catch (...) {
    Close();
    throw;
  }
  owner_.DoInfo(this, siListening);
}

void TStreamSocket::Connect(std::string& hostName, TAsyncOptions options, uint16_t port,
                            std::string& serviceName, std::string& address) {
  if (!SocketsStarted()) throw ESockError(ErrorText(sockerr::kNotInitialised));
  if (connected_) throw ESockError(ErrorText(sockerr::kIsConn));
  ipv6_ = hostName.empty() && IsIpv6Text(address);
  CreateHandle();
  owner_.DoInfo(this, siCreated);
  try {
    ResolveAddress(hostName, port, serviceName, address);
    BeforeBind();
  } catch (...) {
    CloseHandle();
    throw;
  }
  SetStreamOptions();
  readiness_.StartConnecting((options & (csoRead | csoWrite | csoOOB)) | FD_CONNECT | FD_CLOSE);
  WatchHandle();
  owner_.StartTimeOut();
  owner_.DoInfo(this, siConnecting);
  socklen_t length;
  const sockaddr* target = Target(length);
  int rc = ::connect(handle_, target, length);
  if (rc < 0 && errno == EINPROGRESS) errno = EAGAIN;
  try {
    Check(rc, sockerr::kWouldBlock, sockmsg::kConnecting);
  } catch (...) {
    Close();
    owner_.StopTimeOut();
    throw;
  }
}

// --- TSocketList ---

TSocketBase& TSocketList::Add(std::unique_ptr<TSocketBase> socket) {
  items_.push_back(std::move(socket));
  return *items_.back();
}

bool TSocketList::Remove(const TSocketBase* socket) {
  // Searched from the newest: connections that come and go are the recent ones, while the
  // long-lived ones gather at the front.
  auto it = std::find_if(items_.rbegin(), items_.rend(),
                         [socket](const auto& item) { return item.get() == socket; });
  if (it == items_.rend()) return false;
  items_.erase(std::next(it).base());
  return true;
}

}  // namespace qftp
