// What the socket component tests share: a loop and the means to pump it against a deadline,
// raw peer sockets on 127.0.0.1, a resolver that answers from a table (and can be held up), and
// a fixture that fails a test which leaves descriptors, watches, timers, controls or queued
// notifications behind, or whose handlers raised exceptions nobody expected.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/lookup.h"
#include "net/server_socket.h"
#include "net/sock_ctrl.h"
#include "net/sock_error.h"
#include "net/socket_layer.h"
#include "net/winsock_api.h"
#include "platform/event_loop.h"

namespace qftp::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous for a loaded machine, but bounded.
constexpr auto kDeadline = 15s;

inline uint32_t Ip(const char* dotted) {
  return inet_addr(dotted);
}

// A raw socket of the test's side of a connection: plain blocking calls, closed with the object.
class RawSocket {
 public:
  RawSocket() = default;
  explicit RawSocket(int fd) : fd_(fd) {}
  RawSocket(RawSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RawSocket& operator=(RawSocket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~RawSocket() { Close(); }

  // A connection to 127.0.0.1:port; it completes through the listener's backlog, so it needs no
  // loop turn.
  static RawSocket Connect(uint16_t port) {
    RawSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A send that the other side never makes room for fails the test instead of hanging it.
    timeval limit{10, 0};
    setsockopt(s.fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to = Loopback(port);
    EXPECT_EQ(connect(s.fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << errno;
    return s;
  }
  // A listener on 127.0.0.1 at a free port.
  static RawSocket Listen(int backlog = 5) {
    RawSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = Loopback(0);
    EXPECT_EQ(bind(s.fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(s.fd_, backlog), 0);
    return s;
  }
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  int Fd() const { return fd_; }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  void SendAll(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << errno;
      sent += static_cast<size_t>(n);
    }
  }
  // Whatever can be read now, without waiting.
  std::string ReadAvailable() {
    std::string out;
    char buffer[65536];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // A blocking accept on a raw listener.
  RawSocket Accept() { return RawSocket(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }
  // Closes with a reset instead of an orderly close.
  void Reset() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Close() {
    if (fd_ != -1) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Answers look-ups from tables; a look-up of a held name waits until Release().
class FakeResolver : public ResolverBackend {
 public:
  LookupResult HostByName(const std::string& name) override {
    Enter(name);
    LookupResult r;
    auto it = hosts_.find(name);
    if (it == hosts_.end()) {
      r.error = sockerr::kHostNotFound;
    } else if (it->second != 0) {
      r.addresses.push_back(it->second);
    }
    return r;
  }
  LookupResult HostByAddress(uint32_t address) override {
    Enter(std::to_string(address));
    LookupResult r;
    r.error = sockerr::kHostNotFound;
    return r;
  }
  LookupResult ServiceByName(const std::string& name, const std::string& protocol) override {
    Enter(name + "/" + protocol);
    LookupResult r;
    auto it = services_.find(name);
    if (it == services_.end()) {
      r.error = sockerr::kNoData;
    } else {
      r.name = name;
      r.port = it->second;
    }
    return r;
  }
  LookupResult ServiceByPort(uint16_t port, const std::string& protocol) override {
    Enter(std::to_string(port) + "/" + protocol);
    LookupResult r;
    r.error = sockerr::kNoData;
    for (const auto& [name, p] : services_) {
      if (p == port) {
        r.error = 0;
        r.name = name;
        r.port = port;
      }
    }
    return r;
  }

  // Set up before look-ups start (the tables are read on the resolver thread). A host added with
  // address 0 is answered as found but with no address at all.
  void AddHost(const std::string& name, uint32_t address) { hosts_[name] = address; }
  void AddService(const std::string& name, uint16_t port) { services_[name] = port; }

  // Look-ups of `key` (a host name, or "name/protocol" for services) wait until Release().
  void Hold(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = key;
    released_ = false;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }
  // True once a look-up of the held key has begun.
  bool HeldLookupStarted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldStarted_;
  }
  // Every look-up asked for so far, by key.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Enter(const std::string& key) {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(key);
    if (key != held_) return;
    heldStarted_ = true;
    wake_.wait(lock, [&] { return released_; });
  }

  std::map<std::string, uint32_t> hosts_;
  std::map<std::string, uint16_t> services_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string held_;
  bool released_ = true;
  bool heldStarted_ = false;
  std::vector<std::string> calls_;
};

// The descriptors this process has open, for fixtures that check none was left behind.
inline int OpenFdCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LiveControlCount(), 0) << "a control outlived an earlier test";
    fdsBefore_ = OpenFdCount();
    resolver_ = std::make_shared<FakeResolver>();
    resolver_->AddService("ftp", 21);
    SetResolverBackend(resolver_);
    SocketLayer::Instance().SetExceptionReporter(
        [this](const std::string& message) { reported_.push_back(message); });
  }

  // Runs after the test's own controls are gone.
  void TearDown() override {
    resolver_->Release();  // a look-up still held must not keep the resolver thread for ever
    SetResolverBackend(nullptr);
    SocketLayer::Instance().SetExceptionReporter(nullptr);
    EXPECT_EQ(LiveControlCount(), 0);
    EXPECT_EQ(loop_.WatchCount(), 0u);
    EXPECT_EQ(loop_.TimerCount(), 0u);
    EXPECT_EQ(SocketLayer::Instance().TimingCount(), 0);
    EXPECT_EQ(SocketLayer::Instance().QueuedCount(), 0u);
    EXPECT_EQ(OpenFdCount(), fdsBefore_) << "descriptors left open";
    EXPECT_TRUE(reported_.empty()) << "unexpected report: " << reported_.front();
  }

  // Turns the loop until `done` holds; false when the deadline passed first.
  bool PumpUntil(const std::function<bool()>& done, Clock::duration limit = kDeadline) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      loop_.RunOnce(20);
    }
    return true;
  }

  // The number of loop turns in `span`: an idle loop waits in each turn, a spinning one makes
  // hundreds.
  int TurnsDuring(Clock::duration span) {
    int turns = 0;
    for (auto end = Clock::now() + span; Clock::now() < end; ++turns) loop_.RunOnce(50);
    return turns;
  }
  // At most this many turns in 300 ms for a loop that has nothing to do (six at 50 ms).
  static constexpr int kIdleTurns = 30;

  // Listens on 127.0.0.1 at a free port and returns the port.
  uint16_t ListenOnFreePort(TServerSocket& server,
                            const SocketClass& cls = SocketClassOf<TStreamSocket>()) {
    server.SetAddress("127.0.0.1");
    server.SetPort("0");
    server.Listen(cls);
    return static_cast<uint16_t>(server.Socket().LocalPort());
  }

  // The messages reported by the socket layer since the last call.
  std::vector<std::string> TakeReports() { return std::exchange(reported_, {}); }

  EventLoop loop_;
  std::shared_ptr<FakeResolver> resolver_;
  std::vector<std::string> reported_;
  int fdsBefore_ = 0;
};

}  // namespace qftp::testing
