// When each notification is raised and re-armed, seen through real connections on 127.0.0.1.
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <optional>

#include "tests/net/net_fixture.h"

namespace qftp::testing {
namespace {

// Listening sockets of these classes pass their buffer sizes on to the connections they accept.
struct SmallSendBuffer : TStreamSocket {
  using TStreamSocket::TStreamSocket;
  void BeforeBind() override {
    int size = 4096;
    setsockopt(Handle(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
};
struct LargeReceiveBuffer : TStreamSocket {
  using TStreamSocket::TStreamSocket;
  void BeforeBind() override {
    int size = 1 << 20;
    setsockopt(Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
};

int Pending(const TSocketBase& socket) {
  int n = 0;
  ioctl(socket.Handle(), FIONREAD, &n);
  return n;
}

class ReadinessTest : public NetTest {
 protected:
  // A server control with one accepted connection from `peer_`, its first FD_WRITE passed.
  void Accept(const SocketClass& cls = SocketClassOf<TStreamSocket>()) {
    server_->OnWrite = [this](TSockCtrl&, TSocketBase&) { ++writes_; };
    uint16_t port = ListenOnFreePort(*server_, cls);
    peer_ = RawSocket::Connect(port);
    ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 1 && writes_ == 1; }));
  }
  TSocketBase& Connection() { return server_->Connections(0); }
  void CloseAll() {
    server_->Close();
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
    peer_.Close();
  }

  void TearDown() override {
    // The handlers may refer to the finished test's locals.
    server_->OnRead = server_->OnWrite = server_->OnDisconnect = nullptr;
    server_->OnInfo = nullptr;
    CloseAll();
    server_.reset();
    NetTest::TearDown();
  }

  void SetUp() override {
    NetTest::SetUp();
    server_.emplace(loop_);
  }

  std::optional<TServerSocket> server_;
  RawSocket peer_;
  int writes_ = 0;
};

TEST_F(ReadinessTest, ReadIsRaisedAgainOnlyAfterARecv) {
  int reads = 0, readSize = 0;
  std::string got;
  server_->OnRead = [&](TSockCtrl&, TSocketBase& s) {
    ++reads;
    if (readSize == 0) return;
    char buffer[16];
    got.append(buffer, s.Recv(buffer, readSize));
  };
  ASSERT_NO_FATAL_FAILURE(Accept());
  peer_.SendAll("0123456789");
  ASSERT_TRUE(PumpUntil([&] { return reads == 1; }));
  // The handler read nothing: more data raises nothing, and the loop does not spin on it.
  peer_.SendAll("abcdefghij");
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(reads, 1);

  // A Recv re-arms; a handler that reads part is called again until all is read.
  char first[4];
  ASSERT_EQ(static_cast<TStreamSocket&>(Connection()).Recv(first, 4), 4);
  got.assign(first, 4);
  readSize = 4;
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 20; }));
  EXPECT_EQ(got, "0123456789abcdefghij");
  const int afterAll = reads;
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(reads, afterAll);
}

TEST_F(ReadinessTest, WriteIsRaisedOnceAfterAcceptAndThenOnlyAfterAShortSend) {
  ASSERT_NO_FATAL_FAILURE(Accept(SocketClassOf<SmallSendBuffer>()));
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(writes_, 1);

  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 251);
  size_t sent = 0;
  int shortSends = 0;
  // Sends blocks until one falls short; the rest waits for the next FD_WRITE.
  auto sendMore = [&](TSocketBase& s) {
    while (sent < payload.size()) {
      int block = static_cast<int>(std::min<size_t>(65536, payload.size() - sent));
      int taken = s.Send(payload.data() + sent, block);
      sent += static_cast<size_t>(taken);
      if (taken < block) {
        ++shortSends;
        return;
      }
    }
  };
  server_->OnWrite = [&](TSockCtrl&, TSocketBase& s) {
    ++writes_;
    sendMore(s);
  };
  sendMore(Connection());
  std::string received;
  EXPECT_TRUE(PumpUntil([&] {
    received += peer_.ReadAvailable();
    return received.size() >= payload.size();
  }));
  EXPECT_TRUE(received == payload) << "bytes lost, repeated or out of order";
  EXPECT_GT(shortSends, 2);
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  // One FD_WRITE for each short send, and none besides the one after the accept.
  EXPECT_EQ(writes_ - 1, shortSends);
}

TEST_F(ReadinessTest, CloseIsRaisedOnceWhileDataWaitsAndTheEndOfDataIsNoRead) {
  // With a handler that leaves the data unread, and with one that reads what comes.
  for (bool handlerReads : {false, true}) {
    SCOPED_TRACE(handlerReads ? "handler reads" : "handler reads nothing");
    int reads = 0, closes = 0;
    std::string got;
    server_->OnRead = [&](TSockCtrl&, TSocketBase& s) {
      ++reads;
      char buffer[64];
      if (handlerReads) got.append(buffer, s.Recv(buffer, sizeof buffer));
    };
    server_->OnDisconnect = [&](TSockCtrl&, TSocketBase& s) {
      ++closes;
      EXPECT_EQ(s.LastError(), 0);
    };
    ASSERT_NO_FATAL_FAILURE(Accept());
    peer_.SendAll("hello");
    peer_.Close();
    ASSERT_TRUE(PumpUntil([&] { return closes == 1 && reads == 1; }));
    if (!handlerReads) {
      // The data stays readable after the close notification; then Recv reports the end.
      char buffer[64];
      auto& stream = static_cast<TStreamSocket&>(Connection());
      got.append(buffer, stream.Recv(buffer, sizeof buffer));
      EXPECT_EQ(stream.Recv(buffer, sizeof buffer), 0);
      EXPECT_EQ(stream.LastError(), 0);
    }
    EXPECT_EQ(got, "hello");
    // The socket stays open at its end: that is no data, so no FD_READ and no spinning.
    EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(closes, 1);
    CloseAll();
    writes_ = 0;
  }
}

TEST_F(ReadinessTest, PeerResetRaisesCloseWithConnectionResetAndTheLoopStaysIdle) {
  std::vector<int> closeErrors;
  int reads = 0;
  server_->OnRead = [&](TSockCtrl&, TSocketBase&) { ++reads; };
  server_->OnDisconnect = [&](TSockCtrl&, TSocketBase& s) { closeErrors.push_back(s.LastError()); };
  ASSERT_NO_FATAL_FAILURE(Accept());
  peer_.Reset();
  ASSERT_TRUE(PumpUntil([&] { return !closeErrors.empty(); }));
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(closeErrors, std::vector<int>{sockerr::kConnReset});
  EXPECT_EQ(reads, 0);
}

struct DrainCase {
  int pending;  // bytes waiting when Close is called
  int perRead;  // bytes the OnRead handler reads per call (0: none)
  int reads;    // OnRead calls expected inside Close
};
std::ostream& operator<<(std::ostream& out, const DrainCase& c) {
  return out << c.pending << " bytes waiting, " << c.perRead << " read per call";
}

class CloseDrainTest : public ReadinessTest, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(CloseDrainTest, CloseHandsWaitingDataToOnReadFirst) {
  const DrainCase c = GetParam();
  bool draining = false;
  std::string got;
  std::vector<std::string> log;
  server_->OnRead = [&](TSockCtrl&, TSocketBase& s) {
    if (!draining) return;  // leaves the data waiting until Close
    log.push_back("read");
    std::vector<char> buffer(c.perRead + 1);
    if (c.perRead > 0) got.append(buffer.data(), s.Recv(buffer.data(), c.perRead));
  };
  server_->OnInfo = [&](TSockCtrl&, TSockInfo code, TSocketBase*) {
    if (code == siClosed) log.push_back("closed");
  };
  ASSERT_NO_FATAL_FAILURE(Accept(SocketClassOf<LargeReceiveBuffer>()));
  std::string data(c.pending, 'd');
  for (int i = 0; i < c.pending; ++i) data[i] = static_cast<char>('a' + i % 26);
  peer_.SendAll(data);
  ASSERT_TRUE(PumpUntil([&] { return Pending(Connection()) == c.pending; }));

  draining = true;
  Connection().Close();
  std::vector<std::string> expected(c.reads, "read");
  expected.push_back("closed");
  EXPECT_EQ(log, expected);
  if (c.perRead > 0) {
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes read";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDrainTest,
                         ::testing::Values(DrainCase{700, 255, 3},
                                           // a handler that reads nothing cannot hold Close
                                           DrainCase{700, 0, 1},
                                           // more than a 16-bit count can say
                                           DrainCase{300000, 4096, 74}));

TEST_F(ReadinessTest, SecondCloseDoesNothing) {
  int closed = 0;
  server_->OnInfo = [&](TSockCtrl&, TSockInfo code, TSocketBase*) { closed += code == siClosed; };
  ASSERT_NO_FATAL_FAILURE(Accept());
  Connection().Close();
  Connection().Close();
  EXPECT_EQ(closed, 1);
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
}

TEST_F(ReadinessTest, HandlerExceptionsAreReportedAndDeliveryGoesOn) {
  int reads = 0;
  server_->OnRead = [&](TSockCtrl&, TSocketBase& s) {
    char buffer[16];
    static_cast<void>(s.Recv(buffer, sizeof buffer));
    ++reads;
    if (reads == 1) throw std::runtime_error("handler failed");
    if (reads == 2) throw 42;
  };
  ASSERT_NO_FATAL_FAILURE(Accept());
  for (int i = 1; i <= 3; ++i) {
    peer_.SendAll("x");
    ASSERT_TRUE(PumpUntil([&] { return reads == i; })) << i;
  }
  std::vector<std::string> reports = TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "handler failed");
}

}  // namespace
}  // namespace qftp::testing
