// The fixture of the client core tests: a loop, a fake window, a site file and a private
// temporary directory, and the FtpClient under test. A test fails when it leaves descriptors,
// watches, timers or controls behind. ScriptedServer plays a server whose every byte the test
// writes, for the cases a real server cannot be made to show; ScriptedPanesTest logs both panes
// in to two of them on 127.0.0.2.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/fake_view.h"
#include "client/ftp_client.h"
#include "net/net_fixture.h"
#include "net/winsock_api.h"
#include "platform/config_dir.h"

namespace qftp::testing {

using Pump = std::function<bool(const std::function<bool()>&)>;

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

class ScriptedServer {
 public:
  explicit ScriptedServer(const char* address) : address_(address) {
    listener_ = RawSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = At(address_, 0);
    EXPECT_EQ(bind(listener_.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(listener_.Fd(), 4), 0);
  }
  uint16_t Port() const { return listener_.Port(); }

  // Takes the client's control connection once it has come.
  bool Accept(const Pump& pump) {
    bool waiting = pump([&] {
      pollfd p{listener_.Fd(), POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    });
    if (waiting) control_ = listener_.Accept();
    return waiting;
  }
  // Takes a further connection to the same listener (a client's second connection), as its own.
  RawSocket AcceptAnother(const Pump& pump) {
    bool waiting = pump([&] {
      pollfd p{listener_.Fd(), POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    });
    return waiting ? listener_.Accept() : RawSocket();
  }
  void Send(const std::string& bytes) { control_.SendAll(bytes); }
  // The next line the client sent, without CR LF; empty when none came in time.
  std::string NextLine(const Pump& pump) {
    std::string line;
    pump([&] {
      input_ += control_.ReadAvailable();
      size_t end = input_.find("\r\n");
      if (end == std::string::npos) return false;
      line = input_.substr(0, end);
      input_.erase(0, end + 2);
      return true;
    });
    return line;
  }
  // Whatever the client sent that has not been read as a line.
  std::string Pending() { return input_ += control_.ReadAvailable(); }
  // Whether the client has closed the control connection (what it sent first is kept).
  bool ClientClosed(const Pump& pump) {
    return pump([&] {
      char buffer[4096];
      for (;;) {
        ssize_t n = recv(control_.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          input_.append(buffer, static_cast<size_t>(n));
          continue;
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      }
    });
  }
  // A data connection to the client's port from `from`: sends `data`, then closes.
  static void SendData(const char* from, int port, const std::string& data) {
    RawSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in source = At(from, 0), to = At("127.0.0.1", port);
    ASSERT_EQ(bind(s.Fd(), reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    ASSERT_EQ(connect(s.Fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << errno;
    s.SendAll(data);
  }
  void CloseControl() { control_.Close(); }
  // Closes the control connection with a reset (RST) instead of an orderly close.
  void ResetControl() {
    linger abrupt{1, 0};
    setsockopt(control_.Fd(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    control_.Close();
  }
  // A passive data listener on the server's own address.
  RawSocket PassiveListener() const {
    RawSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = At(address_, 0);
    EXPECT_EQ(bind(s.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(s.Fd(), 4), 0);
    return s;
  }
  // The client's connection to a passive listener, once it has come.
  static RawSocket AcceptData(RawSocket& listener, const Pump& pump) {
    const bool waiting = pump([&] {
      pollfd p{listener.Fd(), POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    });
    return waiting ? listener.Accept() : RawSocket();
  }

  static sockaddr_in At(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = inet_addr(address.c_str());
    return a;
  }

 private:
  std::string address_;
  RawSocket listener_, control_;
  std::string input_;
};

// The names and kinds (directory or not) of entries, without their details.
using Kinds = std::vector<std::pair<std::string, bool>>;
inline Kinds KindsOf(const std::vector<Entry>& entries) {
  Kinds kinds;
  for (const Entry& e : entries) kinds.emplace_back(e.name, e.directory);
  return kinds;
}

// The port of a "PORT h1,h2,h3,h4,p1,p2" line; 0 when it is none.
inline int PortOf(const std::string& line) {
  int h[4], p1 = -1, p2 = -1;
  if (std::sscanf(line.c_str(), "PORT %d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p1, &p2) !=
      6) {
    return 0;
  }
  return p1 * 256 + p2;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LiveControlCount(), 0) << "a control outlived an earlier test";
    fdsBefore_ = OpenFdCount();
    SocketLayer::Instance().SetExceptionReporter(
        [this](const std::string& message) { reported_.push_back(message); });
    ASSERT_TRUE(config_.Ok() && temp_.Ok());
    client_ = std::make_unique<FtpClient>(loop_, config_.Path(), temp_.Path(), ports_, view_);
    view_.Follow(client_->Log());
  }

  void TearDown() override {
    client_.reset();
    for (int i = 0; i < 5; ++i) loop_.RunOnce(5);
    SocketLayer::Instance().SetExceptionReporter(nullptr);
    EXPECT_EQ(LiveControlCount(), 0);
    EXPECT_EQ(loop_.WatchCount(), 0u);
    EXPECT_EQ(loop_.TimerCount(), 0u);
    EXPECT_EQ(SocketLayer::Instance().TimingCount(), 0);
    EXPECT_EQ(OpenFdCount(), fdsBefore_) << "descriptors left open";
    EXPECT_TRUE(reported_.empty()) << "unexpected report: " << reported_.front();
  }

  // Writes the site sections into FTPC.INI: {site: {key: value}}.
  void Sites(const std::map<std::string, std::map<std::string, std::string>>& sites) {
    std::ofstream ini(config_.Path() + "/FTPC.INI", std::ios::app);
    for (const auto& [site, keys] : sites) {
      ini << "[" << site << "]\n";
      for (const auto& [key, value] : keys) ini << key << "=" << value << "\n";
    }
  }

  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::steady_clock::duration limit = kDeadline) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop_.RunOnce(20);
    }
    return true;
  }
  Pump pump() {
    return [this](const std::function<bool()>& done) { return PumpUntil(done); };
  }
  // A few turns for things that must NOT happen.
  void Settle() {
    for (int i = 0; i < 10; ++i) loop_.RunOnce(10);
  }

  FtpClient& client() { return *client_; }
  // Replaces the client under test by one with these bounds.
  void UseLimits(const ClientLimits& limits) {
    client_.reset();
    client_ =
        std::make_unique<FtpClient>(loop_, config_.Path(), temp_.Path(), ports_, view_, limits);
    view_.Follow(client_->Log());
  }

  EventLoop loop_;
  FakeView view_;
  DataPortCounter ports_;
  PrivateTempDir config_;
  PrivateTempDir temp_;
  std::unique_ptr<FtpClient> client_;
  std::vector<std::string> reported_;
  int fdsBefore_ = 0;
};

constexpr const char* kServerHost = "127.0.0.2";

// Two scripted servers on 127.0.0.2, the sites "left" and "right" of FTPC.INI.
class ScriptedPanesTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    left_ = std::make_unique<ScriptedServer>(kServerHost);
    right_ = std::make_unique<ScriptedServer>(kServerHost);
    Sites({{"left",
            {{"Address", kServerHost},
             {"Port", std::to_string(left_->Port())},
             {"Username", "tester"},
             {"Password", "pw"}}},
           {"right",
            {{"Address", kServerHost},
             {"Port", std::to_string(right_->Port())},
             {"Username", "tester"},
             {"Password", "pw"}}}});
  }
  void TearDown() override {
    left_.reset();
    right_.reset();
    ClientTest::TearDown();
  }

  // A whole login with a listing of `listing`, one reply per chunk; FEAT offers no MLSD.
  void Login(ScriptedServer& s, int pane, const std::string& listing) {
    client().SiteChanged(pane, pane == 1 ? "left" : "right");
    ASSERT_TRUE(s.Accept(pump()));
    s.Send("220 Hi\r\n");
    EXPECT_EQ(s.NextLine(pump()), "USER tester");
    s.Send("331 Password\r\n");
    EXPECT_EQ(s.NextLine(pump()), "PASS pw");
    s.Send("230 In\r\n");
    EXPECT_EQ(s.NextLine(pump()), "FEAT");
    s.Send("211-Features:\r\n SIZE\r\n211 End\r\n");
    int port = PortOf(s.NextLine(pump()));
    ASSERT_GT(port, 0);
    s.Send("200 PORT ok\r\n");
    EXPECT_EQ(s.NextLine(pump()), "LIST");
    ScriptedServer::SendData(kServerHost, port, listing);
    s.Send("150 Opening\r\n");
    s.Send("226 Done\r\n");
    EXPECT_EQ(s.NextLine(pump()), "PWD");
    s.Send("257 \"/\" is cwd\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !client().Data().Listening(); }));
  }

  std::unique_ptr<ScriptedServer> left_, right_;
};

}  // namespace qftp::testing
