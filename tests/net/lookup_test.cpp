// Host and service look-ups: modal waits that go on running the loop while socket notifications
// wait in the deferred queue.
#include "tests/net/net_fixture.h"

namespace qftp::testing {
namespace {

class LookupTest : public NetTest {
 protected:
  void TearDown() override {
    loop_.SetPumpHook(nullptr);
    NetTest::TearDown();
  }

  // Makes every pump of a modal wait one bounded turn followed by `step`; gives the held look-up
  // up (releases it) once the deadline has passed, so that a broken wait cannot hang the test.
  void PumpWith(std::function<void()> step) {
    auto deadline = Clock::now() + kDeadline;
    loop_.SetPumpHook([this, step, deadline] {
      loop_.RunOnce(20);
      step();
      if (Clock::now() > deadline) resolver_->Release();
    });
  }
};

TEST_F(LookupTest, ReadsArrivingDuringALookUpAreDeliveredAfterItInArrivalOrder) {
  TServerSocket server(loop_);
  std::vector<std::string> log;
  int writes = 0;
  server.OnWrite = [&](TSockCtrl&, TSocketBase&) { ++writes; };
  server.OnRead = [&](TSockCtrl&, TSocketBase& s) {
    log.push_back("read " + static_cast<TStreamSocket&>(s).ReadString());
  };
  uint16_t port = ListenOnFreePort(server);
  RawSocket a = RawSocket::Connect(port), b = RawSocket::Connect(port);
  ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 2 && writes == 2; }));

  resolver_->AddHost("slow.example", Ip("10.1.2.3"));
  resolver_->Hold("slow.example");
  // While the look-up is held: a sends, its notification is queued, then b sends.
  int step = 0;
  PumpWith([&] {
    const size_t queued = SocketLayer::Instance().QueuedCount();
    if (step == 0 && resolver_->HeldLookupStarted()) {
      a.SendAll("A");
      ++step;
    } else if (step == 1 && queued == 1) {
      b.SendAll("B");
      ++step;
    } else if (step == 2 && queued == 2) {
      resolver_->Release();
      ++step;
    }
  });
  TClientSocket looker(loop_);
  log.push_back("look-up " + looker.LookupHostAddress("slow.example"));
  loop_.SetPumpHook(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (std::vector<std::string>{"look-up 10.1.2.3", "read A", "read B"}));
  server.OnRead = nullptr;
  server.Close();
  ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; }));
}

TEST_F(LookupTest, QueuedNotificationsOfAClosedSocketNeverReachTheNextOneOnItsHandle) {
  RawSocket listener = RawSocket::Listen();
  TClientSocket client(loop_);
  std::vector<std::string> log;
  int writes = 0;
  client.OnConnect = [&](TSockCtrl&, TSocketBase& s) {
    log.push_back("connect " + std::to_string(s.Handle()));
  };
  client.OnWrite = [&](TSockCtrl&, TSocketBase&) { ++writes; };
  client.OnDisconnect = [&](TSockCtrl&, TSocketBase&) { log.push_back("disconnect"); };
  // The application reads, closes and connects again at once: the new socket gets the handle
  // that the old one has just given up.
  client.OnRead = [&](TSockCtrl&, TSocketBase& s) {
    log.push_back("read " + static_cast<TStreamSocket&>(s).ReadString());
    client.Close();
    client.Open();
  };
  client.SetAddress("127.0.0.1");
  client.SetPort(std::to_string(listener.Port()));
  client.Open();
  ASSERT_TRUE(PumpUntil([&] { return writes == 1; }));
  const std::string first = "connect " + std::to_string(client.Socket().Handle());
  RawSocket peer = listener.Accept();

  // The peer sends and closes while a look-up waits: FD_READ and FD_CLOSE are both queued.
  resolver_->AddHost("slow.example", Ip("10.1.2.3"));
  resolver_->Hold("slow.example");
  PumpWith([&] {
    if (peer.Fd() != -1 && resolver_->HeldLookupStarted()) {
      peer.SendAll("x");
      peer.Close();
    } else if (SocketLayer::Instance().QueuedCount() == 2) {
      resolver_->Release();
    }
  });
  TClientSocket looker(loop_);
  looker.LookupHostAddress("slow.example");
  loop_.SetPumpHook(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return log.size() >= 3; }));
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  // The FD_CLOSE of the first connection is not the second's.
  EXPECT_EQ(log, (std::vector<std::string>{first, "read x", first}));
  client.Close();
}

TEST_F(LookupTest, LookUpOutlastingTheTimeOutFailsAndItsLateAnswerIsIgnored) {
  TClientSocket client(loop_);
  std::vector<std::string> log;
  client.SetTimeOut(2);
  client.OnInfo = [&](TSockCtrl&, TSockInfo code, TSocketBase*) {
    if (code == siTimedOut) log.push_back("timed out");
  };
  client.OnTimeOut = [&](TSockCtrl&, TSocketBase&) { log.push_back("OnTimeOut"); };
  resolver_->AddHost("slow.example", Ip("10.9.9.9"));
  resolver_->AddHost("fast.example", Ip("10.1.1.1"));
  resolver_->Hold("slow.example");
  // Time passes only while the look-up is under way: one tick per turn of the wait.
  PumpWith([&] {
    if (resolver_->HeldLookupStarted()) SocketLayer::Instance().Tick();
  });
  client.SetAddress("slow.example");
  client.SetPort("21");
  try {
    client.Open();
    ADD_FAILURE() << "no exception";
  } catch (const ESockError& e) {
    EXPECT_STREQ(e.what(), "Error 10060 (Connection timed out) finding address for host");
  }
  loop_.SetPumpHook(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"timed out", "OnTimeOut"}));
  EXPECT_FALSE(client.Timing());
  EXPECT_EQ(client.LastLookup().task, 0);

  // The answer comes after all; it reaches the control's record and nothing else.
  resolver_->Release();
  ASSERT_TRUE(PumpUntil([&] { return client.LastLookup().task != 0; }));
  EXPECT_EQ(client.LastLookup().error, 0);
  EXPECT_EQ(client.LookupHostAddress("fast.example"), "10.1.1.1");
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(LookupTest, ReverseLookUpOfZeroNeverReachesTheResolver) {
  TClientSocket client(loop_);
  try {
    client.LookupHostName("0.0.0.0");
    ADD_FAILURE() << "no exception";
  } catch (const ESockError& e) {
    EXPECT_STREQ(e.what(), "Can't do reverse lookup on address 0.0.0.0");
  }
  EXPECT_TRUE(resolver_->Calls().empty());
  try {
    client.LookupHostName("10.0.0.1");
    ADD_FAILURE() << "no exception";
  } catch (const ESockError& e) {
    EXPECT_STREQ(e.what(), "Error 11001 (Host not found) finding host for address");
  }
}

TEST_F(LookupTest, AHostFoundWithoutAnyAddressIsAnError) {
  resolver_->AddHost("empty.example", 0);
  TClientSocket client(loop_);
  try {
    client.LookupHostAddress("empty.example");
    ADD_FAILURE() << "no exception";
  } catch (const ESockError& e) {
    EXPECT_STREQ(
        e.what(),
        "Error 11004 (Valid name, no data record of requested type) finding address for host");
  }
}

TEST_F(LookupTest, NestedLookUpsOnOneControlEachEndWithTheirOwnAnswer) {
  // The outer answer arrives while the inner look-up waits; the inner one's answer overwrites
  // the control's record, and the outer wait must still see that its own look-up is done.
  resolver_->AddHost("outer.example", Ip("10.0.0.1"));
  resolver_->AddHost("inner.example", Ip("10.0.0.2"));
  resolver_->Hold("outer.example");
  TClientSocket client(loop_);
  std::string inner;
  bool started = false;
  const auto deadline = Clock::now() + 5s;
  PumpWith([&] {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the outer wait missed its own answer";
      SocketLayer::Instance().SetTerminating(true);  // ends the wait
    }
    if (started || !resolver_->HeldLookupStarted()) return;
    started = true;
    resolver_->Release();
    inner = client.LookupHostAddress("inner.example");
  });
  std::string outer;
  try {
    outer = client.LookupHostAddress("outer.example");
  } catch (const ESockError&) {
  }
  SocketLayer::Instance().SetTerminating(false);
  EXPECT_EQ(outer, "10.0.0.1");
  EXPECT_EQ(inner, "10.0.0.2");
}

TEST_F(LookupTest, ConnectionsClosedDuringALookUpAreFreedOnlyAfterIt) {
  // A handler up the stack may belong to the connection: it must outlive the wait.
  TServerSocket server(loop_);
  uint16_t port = ListenOnFreePort(server);
  RawSocket peer = RawSocket::Connect(port);
  ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 1; }));
  resolver_->AddHost("slow.example", Ip("10.1.2.3"));
  resolver_->Hold("slow.example");
  int turns = 0;
  int countDuringWait = -1;
  PumpWith([&] {
    if (!resolver_->HeldLookupStarted()) return;
    if (turns == 0) server.Connections(0).Close();
    if (++turns == 10) {
      countDuringWait = server.ConnectionCount();
      resolver_->Release();
    }
  });
  TClientSocket looker(loop_);
  EXPECT_EQ(looker.LookupHostAddress("slow.example"), "10.1.2.3");
  loop_.SetPumpHook(nullptr);
  EXPECT_EQ(countDuringWait, 1);
  EXPECT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 0; }));
}

TEST_F(LookupTest, ServiceLookUpsGiveZeroOrEmptyForWhatIsUnknown) {
  TClientSocket client(loop_);
  EXPECT_EQ(client.LookupService("ftp"), 21);
  EXPECT_EQ(client.LookupService("no-such-service"), 0);
  EXPECT_EQ(client.LookupServiceName(21), "ftp");
  EXPECT_EQ(client.LookupServiceName(4444), "");
}

// A port set on a control (every PASV, every active transfer) must not run the loop nested inside
// the caller: the other sessions' events would wait for it.
TEST_F(LookupTest, ServiceLookUpsCompleteWithoutRunningTheLoop) {
  resolver_->AddService("ftp", 21);
  int pumps = 0;
  loop_.SetPumpHook([&] { ++pumps; });
  TClientSocket client(loop_);
  client.SetPort("21");
  EXPECT_EQ(client.ServiceName(), "ftp");
  client.SetPort("ftp");
  EXPECT_EQ(client.PortNumber(), 21);
  loop_.SetPumpHook(nullptr);
  EXPECT_EQ(pumps, 0);
}

TEST_F(LookupTest, SystemResolverGivesADottedAddressBackUnchanged) {
  SetResolverBackend(nullptr);
  TClientSocket client(loop_);
  EXPECT_EQ(client.LookupHostAddress("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace qftp::testing
