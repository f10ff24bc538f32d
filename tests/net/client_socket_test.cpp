// The client control: its properties, connecting, its failures and the shared time-out chain.
#include "tests/net/net_fixture.h"

namespace qftp::testing {
namespace {

// Fixture on NetTest, which provides loop_ and resolver_ to every test here.
class ClientSocketTest : public NetTest {
 protected:
  // Points `client` at 127.0.0.1:port.
  static void Target(TClientSocket& client, uint16_t port) {
    // Address and port are both given as text, the form the control's properties take.
    client.SetAddress("127.0.0.1");
    client.SetPort(std::to_string(port));
  }
};

// Runs once against a listening socket and once against a socket that is bound but not listening;
// in each case OnConnect must fire exactly once, and a write event must follow only when the
// connection succeeds.
TEST_F(ClientSocketTest, ConnectIsRaisedExactlyOnceWithItsOutcome) {
  struct Case {
    bool listening;
    std::vector<std::string> events;
    bool connected;
  };
  for (const Case& c :
       {Case{true, {"connect 0", "write"}, true}, Case{false, {"connect 10061"}, false}}) {
    SCOPED_TRACE(c.listening ? "accepted" : "refused");
    RawSocket peer = RawSocket::Listen();
    if (!c.listening) {
      // Bound but not listening: the port stays taken, and a connect to it is refused.
      RawSocket bound(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      // Port 0 lets the system choose a free port.
      sockaddr_in at = RawSocket::Loopback(0);
      ASSERT_EQ(bind(bound.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
      // peer now stands for the bound socket, so Target below aims at its port.
      peer = std::move(bound);
    }
    std::vector<std::string> events;
    TClientSocket client(loop_);
    client.OnConnect = [&](TSockCtrl&, TSocketBase& s) {
      events.push_back("connect " + std::to_string(s.LastError()));
    };
    client.OnWrite = [&](TSockCtrl&, TSocketBase&) { events.push_back("write"); };
    client.OnDisconnect = [&](TSockCtrl&, TSocketBase&) { events.push_back("disconnect"); };
    Target(client, peer.Port());
    client.Open();
    // After the expected number of events arrives, the idle check below confirms that nothing more
    // keeps the loop busy for 300 ms.
    ASSERT_TRUE(PumpUntil([&] { return events.size() == c.events.size(); }));
    EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(client.Connected(), c.connected);
    // An unconnected socket reports "?" as its peer address.
    EXPECT_EQ(client.Socket().PeerAddress(), c.connected ? "127.0.0.1" : "?");
    client.Socket().Close();
  }
}

TEST_F(ClientSocketTest, PropertiesFollowTheirTexts) {
  TClientSocket client(loop_);
  struct AddressCase {
    const char* text;
    const char* dotted;
    const char* host;
  };
  // Each case gives the text, the expected dotted address and the expected host name: a dotted
  // text leaves the host name empty, and a name leaves the dotted address empty.
  for (const AddressCase& c : {AddressCase{"10.0.0.5", "10.0.0.5", ""},
                               AddressCase{"ftp.example.org", "", "ftp.example.org"},
                               // the value that means "not an address" is taken as a name
                               AddressCase{"255.255.255.255", "", "255.255.255.255"}}) {
    client.SetAddress(c.text);
    EXPECT_EQ(client.DottedAddress(), c.dotted) << c.text;
    EXPECT_EQ(client.HostName(), c.host) << c.text;
  }

  struct ProtocolCase {
    const char* text;
    int number;
    const char* name;
  };
  // "17" gives the name "UDP" from the lookup, "udp" keeps the text as given, an unknown name
  // gives -1, and the unknown number 99 gives an empty name.
  for (const ProtocolCase& c : {ProtocolCase{"17", 17, "UDP"}, ProtocolCase{"udp", 17, "udp"},
                                ProtocolCase{"xyz", -1, "xyz"}, ProtocolCase{"99", 99, ""}}) {
    client.SetProtocol(c.text);
    EXPECT_EQ(client.ProtocolNumber(), c.number) << c.text;
    EXPECT_EQ(client.ProtocolName(), c.name) << c.text;
  }
  // The protocol is set back to tcp because the port lookups below are made with it, as in
  // "21/tcp".
  client.SetProtocol("tcp");

  // The services come from the resolver, asked with the control's protocol name.
  struct PortCase {
    const char* text;
    uint16_t number;
    const char* service;
    const char* asked;
  };
  for (const PortCase& c :
       {PortCase{"21", 21, "ftp", "21/tcp"}, PortCase{"ftp", 21, "ftp", "ftp/tcp"},
        PortCase{"-1", 0, "-1", "-1/tcp"}, PortCase{"4444", 4444, "", "4444/tcp"}}) {
    client.SetPort(c.text);
    EXPECT_EQ(client.PortNumber(), c.number) << c.text;
    EXPECT_EQ(client.ServiceName(), c.service) << c.text;
    // The resolver records each call it gets, and the last call must name the port text and the
    // protocol.
    EXPECT_EQ(resolver_->Calls().back(), c.asked);
  }

  // A negative time-out is stored as 0.
  client.SetTimeOut(-5);
  EXPECT_EQ(client.TimeOut(), 0);
}

// Each case uses a fresh control and an action that must throw ESockError with exactly the given
// message; a control left connected is closed afterwards.
TEST_F(ClientSocketTest, FailuresRaiseTheirMessagesAndLeaveNothingOpen) {
  RawSocket listener = RawSocket::Listen();
  auto connected = [&](TClientSocket& client) {
    Target(client, listener.Port());
    client.Open();
    // ASSERT_TRUE inside the lambda returns from the lambda only, and the case then goes on.
    ASSERT_TRUE(PumpUntil([&] { return client.Connected(); }));
  };
  struct Case {
    const char* name;
    std::function<void(TClientSocket&)> act;
    const char* message;
  };
  const Case cases[] = {
      {"open while connected",
       [&](TClientSocket& client) {
         connected(client);
         client.Open();
       },
       "Socket Already opened"},
      {"connect on a connected socket",
       [&](TClientSocket& client) {
         connected(client);
         std::string host, service, address = "127.0.0.1";
         client.Socket().Connect(host, csoRead, listener.Port(), service, address);
       },
       "Socket is already connected"},
      {"close before open", [](TClientSocket& client) { client.Close(); }, "Socket not open"},
      {"recv before open",
       [](TClientSocket& client) {
         char buffer[8];
         client.Socket().Recv(buffer, sizeof buffer);
       },
       "Socket not open"},
      {"no address",
       [](TClientSocket& client) {
         client.SetAddress("");
         client.Open();
       },
       "No address specified"},
      {"unknown host",
       [](TClientSocket& client) {
         client.SetAddress("no.such.host");
         client.Open();
       },
       "Error 11001 (Host not found) finding address for host"},
      {"address that does not parse",
       [](TClientSocket& client) {
         // 300 does not fit in one part of a dotted address, so the text fails the same way as an
         // unknown host.
         client.SetAddress("10.0.0.300");
         client.Open();
       },
       "Error 11001 (Host not found) finding address for host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TClientSocket client(loop_);
    try {
      c.act(client);
      // Reached only when the action did not throw.
      ADD_FAILURE() << "no exception";
    } catch (const ESockError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    if (client.Connected()) client.Close();
  }
  // A send on a socket that is not open takes nothing, silently.
  TClientSocket idle(loop_);
  // Returns 0 and throws nothing.
  EXPECT_EQ(idle.Socket().Send("x", 1), 0);
}

// Both controls count down from 2 on one shared timer and fire in the order they were started.
TEST_F(ClientSocketTest, SharedTimerServesTheEarliestStartedFirst) {
  TClientSocket first(loop_), second(loop_);
  std::vector<std::string> fired;
  for (TClientSocket* c : {&first, &second}) {
    c->SetTimeOut(2);
    c->OnTimeOut = [&, c](TSockCtrl&, TSocketBase&) {
      fired.push_back(c == &first ? "first" : "second");
    };
  }
  first.StartTimeOut();
  second.StartTimeOut();
  EXPECT_EQ(SocketLayer::Instance().TimingCount(), 2);
  EXPECT_EQ(loop_.TimerCount(), 1u);  // one timer for all
  // Each tick lowers every count by one: after this one both have 1 left, and after the next both
  // reach 0 and fire.
  SocketLayer::Instance().Tick();
  EXPECT_TRUE(fired.empty());
  SocketLayer::Instance().Tick();
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
  // A control that times out is left with its abort flag set.
  EXPECT_TRUE(first.AbortFlag() && second.AbortFlag());
  // The shared timer is removed once no control is left counting.
  EXPECT_EQ(loop_.TimerCount(), 0u);
}

TEST_F(ClientSocketTest, StoppingOneTimeOutLeavesTheOtherCounting) {
  TClientSocket first(loop_), second(loop_);
  int fired = 0;
  for (TClientSocket* c : {&first, &second}) {
    c->SetTimeOut(3);
    // Only the second control may fire, because the first is stopped before its count runs out.
    c->OnTimeOut = [&](TSockCtrl& sender, TSocketBase&) {
      EXPECT_EQ(&sender, &second);
      ++fired;
    };
  }
  // The first control goes from 3 to 2 and is then stopped, while the second starts at 3.
  first.StartTimeOut();
  SocketLayer::Instance().Tick();
  second.StartTimeOut();
  first.StopTimeOut();
  EXPECT_FALSE(first.Timing());
  EXPECT_EQ(loop_.TimerCount(), 1u);  // still needed by the second
  // These two ticks take the second control from 3 to 1.
  SocketLayer::Instance().Tick();
  SocketLayer::Instance().Tick();
  // Starting again only resets the countdown; the control is never in the chain twice.
  second.StartTimeOut();
  // The restart sets its count back to 3, and the next two ticks leave it at 1, not yet fired.
  EXPECT_EQ(SocketLayer::Instance().TimingCount(), 1);
  SocketLayer::Instance().Tick();
  SocketLayer::Instance().Tick();
  EXPECT_EQ(fired, 0);
  // The third tick brings it to 0, and it fires once.
  SocketLayer::Instance().Tick();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(loop_.TimerCount(), 0u);

  // No time-out without a positive TimeOut and a handler.
  TClientSocket zero(loop_), unhandled(loop_);
  // zero gets a handler but keeps its default time-out; unhandled gets a time-out of 5 but no
  // handler, and neither joins the chain.
  zero.OnTimeOut = first.OnTimeOut;
  unhandled.SetTimeOut(5);
  zero.StartTimeOut();
  unhandled.StartTimeOut();
  EXPECT_EQ(SocketLayer::Instance().TimingCount(), 0);
}

// A connect that is never accepted must end through the time-out after two ticks.
TEST_F(ClientSocketTest, ConnectThatNeverCompletesTimesOut) {
  // A listener with a full backlog drops further connection requests: the connect stays open.
  RawSocket hole = RawSocket::Listen(0);
  // The filler connection takes the listener's backlog, so the client's request gets no answer.
  RawSocket filler = RawSocket::Connect(hole.Port());
  TClientSocket client(loop_);
  std::vector<std::string> log;
  client.OnConnect = [&](TSockCtrl&, TSocketBase&) { log.push_back("connect"); };
  client.OnInfo = [&](TSockCtrl&, TSockInfo code, TSocketBase*) {
    if (code == siTimedOut) log.push_back("timed out");
  };
  client.OnTimeOut = [&](TSockCtrl&, TSocketBase& s) {
    log.push_back("OnTimeOut");
    s.Close();  // as the application's handler does
  };
  client.SetTimeOut(2);
  Target(client, hole.Port());
  client.Open();
  // Open starts the countdown while the connect is still pending.
  EXPECT_TRUE(client.Timing());
  SocketLayer::Instance().Tick();
  EXPECT_TRUE(log.empty());
  SocketLayer::Instance().Tick();
  // The siTimedOut info comes before the OnTimeOut handler.
  EXPECT_EQ(log, (std::vector<std::string>{"timed out", "OnTimeOut"}));
  EXPECT_FALSE(client.Timing());
  EXPECT_FALSE(client.Connected());
  // After the handler closes the socket, the loop must stay idle and no further events may be
  // logged.
  EXPECT_LE(TurnsDuring(300ms), kIdleTurns);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace qftp::testing
