// The server control: accepting up to its limit, routing, closing and freeing its connections.
#include <sys/resource.h>

#include <optional>

#include "tests/net/net_fixture.h"

namespace qftp::testing {
namespace {

class ServerSocketTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    server_.emplace(loop_);
    server_->OnAccept = [this](TSockCtrl&, TSocketBase&) { ++accepts_; };
    server_->OnDisconnect = [this](TSockCtrl&, TSocketBase& s) { disconnects_.push_back(&s); };
  }
  void TearDown() override {
    // Handlers a test installs may capture that test's locals, which are gone by now; they are
    // cleared before Close so the closes it raises cannot reach them.
    server_->OnAccept = server_->OnDisconnect = server_->OnRead = nullptr;
    server_->OnInfo = nullptr;
    server_->Close();
    // Closed connections are freed on later loop passes, not inside Close, so the loop is pumped
    // until none is left before the control is destroyed.
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
    server_.reset();
    // The peers close only after the server side is gone, and before the base fixture counts open
    // descriptors.
    peers_.clear();
    NetTest::TearDown();
  }

  // Listens, connects `n` peers and waits until they are all accepted.
  void ListenAndConnect(int n) {
    port_ = ListenOnFreePort(*server_);
    for (int i = 0; i < n; ++i) peers_.push_back(RawSocket::Connect(port_));
    // A failure here only ends this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(PumpUntil([&] { return accepts_ == n; }));
  }

  std::optional<TServerSocket> server_;
  std::vector<RawSocket> peers_;
  uint16_t port_ = 0;
  int accepts_ = 0;
  std::vector<TSocketBase*> disconnects_;
};

TEST_F(ServerSocketTest, AcceptsEveryWaitingConnection) {
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(3));
  EXPECT_EQ(server_->ConnectionCount(), 3);
}

TEST_F(ServerSocketTest, AtTheLimitAConnectionWaitsUntilAPlaceFrees) {
  server_->MaxConnections = 1;
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(1));
  // At the limit, the listener still has a pending connection; an idle turn count shows the loop
  // neither accepts it nor spins on it.
  peers_.push_back(RawSocket::Connect(port_));  // completes in the listener's backlog
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(accepts_, 1);
  EXPECT_EQ(server_->ConnectionCount(), 1);

  // Freeing the one place lets the waiting connection be accepted on a later pass, not inside this
  // Close.
  server_->Connections(0).Close();
  ASSERT_TRUE(PumpUntil([&] { return accepts_ == 2; }));
  EXPECT_EQ(server_->ConnectionCount(), 1);
  // The one accepted now is the waiting peer: what it sends arrives.
  std::string got;
  server_->OnRead = [&](TSockCtrl&, TSocketBase& s) {
    got += static_cast<TStreamSocket&>(s).ReadString();
  };
  peers_[1].SendAll("second");
  EXPECT_TRUE(PumpUntil([&] { return got == "second"; }));
}

TEST_F(ServerSocketTest, OutOfDescriptorsTheConnectionWaitsWithoutSpinning) {
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(0));
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  peers_.push_back(RawSocket::Connect(port_));  // opened before the limit is lowered
  int lowestFree = dup(0);  // accept would take this number: below the limit, none is free
  close(lowestFree);
  // dup returns the lowest unused number. If descriptors 0 to 6 are open, dup gives 7 and the
  // limit becomes 7, so accept finds no free number below the limit.
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The limit is restored straight after the measurement, before any check that could end the
  // test. Otherwise the base fixture's descriptor count, which opens a directory, would run under
  // the low limit.
  int turns = TurnsDuring(300ms);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(accepts_, 0);
  // With kIdleTurns at 30, this allows 100 turns in 300 ms.
  EXPECT_LE(turns, 3 * kIdleTurns + 10);  // a retry now and then, never a spin
  // Once descriptors are available again, the waiting connection is accepted without a new
  // connect.
  ASSERT_TRUE(PumpUntil([&] { return accepts_ == 1; }));
}

TEST_F(ServerSocketTest, ConnectionsClosedInOnePassAreFreedOnLaterPasses) {
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(3));
  // The third connection's address is kept so that, after the first two are freed, the check can
  // show it moved to index 0.
  TSocketBase* third = &server_->Connections(2);
  server_->Connections(0).Close();
  server_->Connections(1).Close();
  EXPECT_EQ(server_->ConnectionCount(), 3);  // nothing dies inside the caller's own pass
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 1; }));
  EXPECT_EQ(&server_->Connections(0), third);
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(server_->ConnectionCount(), 1);
  EXPECT_TRUE(disconnects_.empty());  // the application's own closes are no disconnects
}

TEST_F(ServerSocketTest, CloseClosesEveryConnectionThenTheListener) {
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(3));
  std::vector<TSocketBase*> expected;
  // The expected order is the connections by index, then the listening socket last.
  for (int i = 0; i < 3; ++i) expected.push_back(&server_->Connections(i));
  expected.push_back(&server_->Socket());
  std::vector<TSocketBase*> closed;
  server_->OnInfo = [&](TSockCtrl&, TSockInfo code, TSocketBase* s) {
    if (code == siClosed) closed.push_back(s);
  };
  server_->Close();
  // siClosed is raised inside Close itself, not on a later pass.
  EXPECT_EQ(closed, expected);
  EXPECT_FALSE(server_->Listening());
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
  EXPECT_TRUE(disconnects_.empty());
}

TEST_F(ServerSocketTest, DisconnectIsRaisedOnlyForAPeerClose) {
  server_->OnDisconnect = [&](TSockCtrl&, TSocketBase& s) {
    disconnects_.push_back(&s);
    s.Close();  // as the application does
  };
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(2));
  TSocketBase* first = &server_->Connections(0);
  peers_[0].Close();
  // This close is the application's own, so only the first connection, whose peer closed, may
  // appear in disconnects_.
  server_->Connections(1).Close();
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(disconnects_, std::vector<TSocketBase*>{first});
}

TEST_F(ServerSocketTest, PeerAddressOfAConnectionAndOfTheListener) {
  ASSERT_NO_FATAL_FAILURE(ListenAndConnect(1));
  EXPECT_EQ(server_->Connections(0).PeerAddress(), "127.0.0.1");
  // A listening socket has no peer, so "?" is what it reports.
  EXPECT_EQ(server_->Socket().PeerAddress(), "?");
}

TEST_F(ServerSocketTest, PortInUseFailsToBindAndClosesTheNewSocket) {
  port_ = ListenOnFreePort(*server_);
  server_->SetPort(std::to_string(port_));
  TServerSocket other(loop_);
  int closed = 0;
  auto countClosed = [&](TSockCtrl&, TSockInfo code, TSocketBase*) { closed += code == siClosed; };
  other.OnInfo = server_->OnInfo = countClosed;
  other.SetAddress("127.0.0.1");
  other.SetPort(std::to_string(port_));
  // 10048 is the classic number that EADDRINUSE maps to.
  const std::string inUse = "Error 10048 (Address already in use) Binding Socket";
  for (TServerSocket* control : {&other, &*server_}) {  // another control, and this one again
    try {
      control->Listen();
      ADD_FAILURE() << "no exception";
    } catch (const ESockError& e) {
      EXPECT_EQ(e.what(), inUse);
    }
  }
  // Each Listen makes a new socket, and each one is closed on failure, giving two siClosed.
  EXPECT_EQ(closed, 2);  // each failed socket is closed before the exception passes on
  EXPECT_FALSE(other.Listening());
  EXPECT_FALSE(server_->Listening());
}

// A connection class that takes its own events, as the FTP session does.
class OwnEvents : public TStreamSocket {
 public:
  using TStreamSocket::TStreamSocket;
  // Each override appends to `events`, so a test can compare the whole order of calls as one
  // string.
  void AcceptEvent() override { events += "accept "; }
  void ReadEvent() override { events += "read:" + ReadString() + " "; }
  void WriteEvent() override { events += "write "; }
  void DisconnectEvent() override {
    events += "disconnect ";
    // Closing here is what lets the control free this connection, as the later count of two relies
    // on.
    Close();
  }
  std::string events;
};

TEST_F(ServerSocketTest, EachConnectionTakesItsOwnEventsAndTheControlsHandlersStaySilent) {
  int reads = 0;
  // Both control handlers share one counter, which must stay zero while the connection class takes
  // its own events.
  server_->OnRead = server_->OnWrite = [&](TSockCtrl&, TSocketBase&) { ++reads; };
  port_ = ListenOnFreePort(*server_, SocketClassOf<OwnEvents>());
  for (int i = 0; i < 3; ++i) peers_.push_back(RawSocket::Connect(port_));
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 3; }));
  std::vector<OwnEvents*> connection;
  for (int i = 0; i < 3; ++i)
    connection.push_back(&static_cast<OwnEvents&>(server_->Connections(i)));
  // The wait on the third connection ensures all three have had their accept and first write event
  // before the peers act.
  ASSERT_TRUE(PumpUntil([&] { return connection[2]->events == "accept write "; }));
  peers_[1].SendAll("b");
  peers_[0].Close();
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 2; }));  // the first is freed
  ASSERT_TRUE(PumpUntil([&] { return connection[1]->events == "accept write read:b "; }));
  EXPECT_EQ(connection[2]->events, "accept write ");
  EXPECT_EQ(accepts_ + reads, 0);
  EXPECT_TRUE(disconnects_.empty());
}

}  // namespace
}  // namespace qftp::testing
