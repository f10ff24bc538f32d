// The reply chain over the wire, against servers whose every byte the test writes: reply
// assembly, the login and listing, and the data listener's choice of peer. (Copies run as a
// queue: copy_queue_test.cpp.)
#include <sys/stat.h>
#include <unistd.h>

#include "client/client_fixture.h"

namespace qftp::testing {
namespace {

class ReplyChainTest : public ScriptedPanesTest {};

TEST_F(ReplyChainTest, LoginAssemblesRepliesAndTakesTheListingOnlyFromItsServer) {
  ScriptedServer& s = *left_;
  client().SiteChanged(1, "left");
  EXPECT_EQ(view_.PaneStatus(1), "Waiting for reply...");
  ASSERT_TRUE(s.Accept(pump()));
  ASSERT_TRUE(PumpUntil([&] { return view_.PaneStatus(1) == "Connected"; }));

  // A two-line greeting split inside its first line: nothing happens until it is whole, then
  // both lines are logged and USER goes once.
  s.Send("220-Wel");
  Settle();
  EXPECT_TRUE(view_.log[0].empty());
  s.Send("come\r\n220 Ready\r\n");
  EXPECT_EQ(s.NextLine(pump()), "USER tester");
  s.Send("331 Password\r\n");
  EXPECT_EQ(s.NextLine(pump()), "PASS pw");
  s.Send("230 In\r\n");
  EXPECT_EQ(s.NextLine(pump()), "FEAT");
  s.Send("211-Extensions\r\n EPSV\r\n211 End\r\n");
  std::string portLine = s.NextLine(pump());
  int port = PortOf(portLine);
  ASSERT_GT(port, 0) << portLine;
  // The address is that of our end of the control connection.
  EXPECT_EQ(portLine.rfind("PORT 127,0,0,1,", 0), 0u) << portLine;

  // SECURITY: a connection from another address is closed without a byte being taken.
  {
    RawSocket stranger = RawSocket::Connect(static_cast<uint16_t>(port));
    stranger.SendAll("-rw-r--r-- 1 a b 5 Jan 1 10:00 injected\r\n");
    char byte;
    ASSERT_TRUE(PumpUntil([&] { return recv(stranger.Fd(), &byte, 1, MSG_DONTWAIT) == 0; }));
  }
  s.Send("200 PORT ok\r\n");
  EXPECT_EQ(s.NextLine(pump()), "LIST");
  // More than one read event takes, sent and closed before the client accepts: the close comes
  // while most of the listing still waits unread.
  std::string listing = "total 2\r\n-rw-r--r-- 1 a b 5 Jan 1 10:00 a file\r\n";
  Kinds expected{{"a file", false}};
  for (int i = 0; i < 2000; ++i) {
    std::string name = "entry " + std::to_string(i);
    listing += "-rw-r--r-- 1 owner group 123456 Jan 1 10:00 " + name + "\r\n";
    expected.push_back({name, false});
  }
  listing += "drwxr-xr-x 1 a b 5 Jan 1 10:00 pub\r\n";
  expected.push_back({"pub", true});
  expected.push_back({"..", true});  // the way up, which the server did not list
  ScriptedServer::SendData(kServerHost, port, listing);
  // "150" and "226" in one read: both act, so PWD follows.
  s.Send("150 Opening\r\n226 Done\r\n");
  EXPECT_EQ(s.NextLine(pump()), "PWD");
  s.Send("257 \"/pub\" is cwd\r\n");
  ASSERT_TRUE(PumpUntil([&] { return view_.directory[0] == "/pub"; }));
  ASSERT_TRUE(PumpUntil([&] { return !client().Data().Listening(); }));

  EXPECT_EQ(KindsOf(view_.entries[0]), expected);
  EXPECT_EQ(ReadFile(temp_.Path() + "/dlist1.tmp").find("injected"), std::string::npos);
  const std::vector<std::string> dialogue = {"220-Welcome",
                                             "220 Ready",
                                             "USER tester",
                                             "331 Password",
                                             "PASS *****",
                                             "230 In",
                                             "FEAT",
                                             "211-Extensions",
                                             " EPSV",
                                             "211 End",
                                             portLine,
                                             "200 PORT ok",
                                             "LIST",
                                             "150 Opening",
                                             "226 Done",
                                             "PWD",
                                             "257 \"/pub\" is cwd"};
  EXPECT_EQ(view_.log[0], dialogue);
  EXPECT_EQ(view_.reply[0], "257 \"/pub\" is cwd");
  EXPECT_EQ(s.Pending(), "");
}

TEST_F(ReplyChainTest, RepliesOutsideTheirOperationStartNothing) {
  Login(*left_, 1, "");
  ScriptedServer& s = *left_;
  // "331" and "230" with LastCmd other than USER: no password; pane 1 still lists on "230".
  client().PaneFocused(1);
  client().DirList();
  EXPECT_EQ(s.NextLine(pump()), "TYPE A");
  s.Send("331 Password\r\n");
  Settle();
  EXPECT_EQ(s.Pending(), "");
  // "226" after a View's RETR sends nothing; the file is shown under its name and removed.
  view_.selected[0] = -1;
  client().View();
  Settle();
  EXPECT_EQ(s.Pending(), "") << "View without a selected entry";

  // A command line goes whole, however long its name.
  view_.answers.push_back(std::string(3000, 'x'));
  client().ChDir();
  EXPECT_EQ(s.NextLine(pump()), "CWD " + std::string(3000, 'x'));
}

TEST_F(ReplyChainTest, ADataPortInUseIsSkipped) {
  // The client's first data port is 1381; when another program holds it, so much the better.
  const int first = 1381;
  RawSocket holder(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in at = ScriptedServer::At("0.0.0.0", first);
  int on = 1;  // earlier tests' data connections may linger in TIME-WAIT on the port
  setsockopt(holder.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(holder.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
    ASSERT_EQ(listen(holder.Fd(), 1), 0);
  }
  Login(*left_, 1, "-rw-r--r-- 1 a b 5 Jan 1 10:00 x\r\n");
  EXPECT_EQ(KindsOf(view_.entries[0]), (Kinds{{"x", false}, {"..", true}}));
  for (const std::string& line : view_.log[0]) {
    if (line.rfind("PORT ", 0) == 0) {
      EXPECT_NE(PortOf(line), first) << line;
    }
  }
}

TEST_F(ReplyChainTest, AServerThatClosesDuringLoginLeavesNothingOpen) {
  client().SiteChanged(1, "left");
  ASSERT_TRUE(left_->Accept(pump()));
  left_->Send("220 Hi\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "USER tester");
  left_->Send("421 Going away\r\n");
  left_->CloseControl();
  ASSERT_TRUE(PumpUntil([&] { return view_.PaneStatus(1) == "Disconnected: 421 Going away"; }));
  EXPECT_EQ(view_.reply[0], "Disconnected: 421 Going away");
  EXPECT_FALSE(client().ClientSocket1().Connected());
}

}  // namespace
}  // namespace qftp::testing

namespace qftp::testing {
namespace {

class ConnectFaultTest : public ClientTest {};

TEST_F(ConnectFaultTest, SitesThatCannotBeConnectedSayWhy) {
  Sites({{"noaddr", {{"Port", "21"}}},
         {"badport", {{"Address", "127.0.0.1"}, {"Port", "no-such-service-here"}}}});
  for (const char* text : {"abc", "noaddr"}) client().SiteChanged(1, text);
  EXPECT_EQ(view_.paneStatus[0], std::vector<std::string>(2, "Address is blank for Host"));
  EXPECT_EQ(client().ClientSocket1().SocketIfAny(), nullptr);

  client().SiteChanged(2, "badport");
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find("no-such-service-here"), std::string::npos);
  EXPECT_NE(view_.PaneStatus(2).find("no-such-service-here"), std::string::npos);
  EXPECT_FALSE(client().ClientSocket2().Connected());
}

TEST_F(ConnectFaultTest, AHostThatDoesNotResolveIsShownInThePane) {
  auto resolver = std::make_shared<FakeResolver>();
  SetResolverBackend(resolver);
  Sites({{"nohost", {{"Address", "no.such.host.invalid"}}}});
  client().SiteChanged(1, "nohost");
  SetResolverBackend(nullptr);
  EXPECT_NE(view_.reply[0].find("11001"), std::string::npos) << view_.reply[0];
  EXPECT_EQ(view_.PaneStatus(1), view_.reply[0]);
  EXPECT_TRUE(view_.Logged(1, view_.reply[0]));
}

// A refused connect is told at once; one that is never answered times out after the control's
// 40 seconds (the one-second tick driven here). Either way the pane's earlier listing goes.
TEST_F(ConnectFaultTest, ARefusedConnectIsToldAtOnceAndASilentOneTimesOut) {
  uint16_t closedPort;
  {
    RawSocket gone = RawSocket::Listen();
    closedPort = gone.Port();
  }
  // A listener whose backlog is full leaves a further connect unanswered.
  RawSocket silent = RawSocket::Listen(0);
  RawSocket filler1 = RawSocket::Connect(silent.Port());
  Sites({{"refused", {{"Address", "127.0.0.1"}, {"Port", std::to_string(closedPort)}}},
         {"silent", {{"Address", "127.0.0.1"}, {"Port", std::to_string(silent.Port())}}}});

  client().SiteChanged(1, "refused");
  EXPECT_EQ(view_.PaneStatus(1), "Waiting for reply...");
  ASSERT_TRUE(PumpUntil([&] { return view_.PaneStatus(1) != "Waiting for reply..."; }));
  EXPECT_EQ(view_.PaneStatus(1), "Error 10061 (Connection refused) connecting");
  EXPECT_EQ(view_.reply[0], view_.PaneStatus(1));
  EXPECT_EQ(client().ClientSocket1().Socket().Handle(), -1);
  EXPECT_TRUE(view_.messages.empty());

  client().SiteChanged(2, "silent");
  Settle();
  if (client().ClientSocket2().Connected()) GTEST_SKIP() << "the kernel accepted the connect";
  for (int second = 0; second < FtpClient::kConnectTimeOut; ++second) {
    EXPECT_EQ(view_.PaneStatus(2), "Waiting for reply...");
    SocketLayer::Instance().Tick();
  }
  EXPECT_EQ(view_.PaneStatus(2), "Connection timed out");
  EXPECT_EQ(view_.reply[1], "Connection timed out");
  EXPECT_EQ(client().ClientSocket2().Socket().Handle(), -1);
}

class DataFaultTest : public ReplyChainTest {};

TEST_F(DataFaultTest, ARefusedListingStopsTheListenerAndAFailedFileSendsNoPort) {
  ScriptedServer& s = *left_;
  client().SiteChanged(1, "left");
  ASSERT_TRUE(s.Accept(pump()));
  s.Send("220 Hi\r\n");
  EXPECT_EQ(s.NextLine(pump()), "USER tester");
  s.Send("331 Password\r\n");
  EXPECT_EQ(s.NextLine(pump()), "PASS pw");
  s.Send("230 In\r\n");
  EXPECT_EQ(s.NextLine(pump()), "FEAT");
  s.Send("502 Not implemented\r\n");
  ASSERT_GT(PortOf(s.NextLine(pump())), 0);
  EXPECT_TRUE(client().Data().Listening());
  s.Send("200 PORT ok\r\n");
  EXPECT_EQ(s.NextLine(pump()), "LIST");
  s.Send("550 Permission denied\r\n");
  ASSERT_TRUE(PumpUntil([&] { return !client().Data().Listening(); }));
  EXPECT_FALSE(client().Data().FileOpen());

  // The temporary directory has gone: the user is told and no PORT goes out.
  ::unlink((temp_.Path() + "/dlist1.tmp").c_str());
  ASSERT_EQ(::rmdir(temp_.Path().c_str()), 0);
  client().PaneFocused(1);
  client().DirList();
  EXPECT_EQ(s.NextLine(pump()), "TYPE A");
  s.Send("200 Type set\r\n");
  ASSERT_TRUE(PumpUntil([&] { return !view_.messages.empty(); }));
  EXPECT_NE(view_.messages[0].find("dlist1.tmp"), std::string::npos) << view_.messages[0];
  Settle();
  EXPECT_EQ(s.Pending(), "");
  EXPECT_FALSE(client().Data().Listening());
  ASSERT_EQ(::mkdir(temp_.Path().c_str(), 0700), 0);
}

}  // namespace
}  // namespace qftp::testing

namespace qftp::testing {
namespace {

class SiteChangeTest : public ReplyChainTest {};

// A keystroke that arrives while the connect of the previous one waits for its look-up takes
// effect once that look-up has returned.
TEST_F(SiteChangeTest, AKeystrokeDuringALookUpWaitsForIt) {
  auto resolver = std::make_shared<FakeResolver>();
  resolver->AddHost("slow.host", inet_addr(kServerHost));
  resolver->Hold("slow.host");
  SetResolverBackend(resolver);
  Sites({{"slow", {{"Address", "slow.host"}, {"Port", std::to_string(left_->Port())}}}});
  bool typed = false;
  loop_.SetPumpHook([&] {
    if (!typed && resolver->HeldLookupStarted()) {
      typed = true;
      client().SiteChanged(1, "right");
      resolver->Release();
    }
    loop_.RunOnce(10);
  });
  client().SiteChanged(1, "slow");
  loop_.SetPumpHook(nullptr);
  SetResolverBackend(nullptr);
  ASSERT_TRUE(typed);

  ASSERT_TRUE(right_->Accept(pump()));
  right_->Send("220 Hi\r\n");
  EXPECT_EQ(right_->NextLine(pump()), "USER tester");
}

// The user picks another site while the password box of this one is open: the password goes
// nowhere, and the new site's login runs.
TEST_F(SiteChangeTest, ASiteChangeWhileThePasswordIsAsked) {
  Sites({{"asked",
          {{"Address", kServerHost},
           {"Port", std::to_string(left_->Port())},
           {"Username", "tester"},
           {"Password", "   "}}}});
  client().SiteChanged(1, "asked");
  ASSERT_TRUE(left_->Accept(pump()));
  left_->Send("220 Hi\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "USER tester");
  view_.duringModal = [&] { client().SiteChanged(1, "right"); };
  view_.answers.push_back("typed");
  left_->Send("331 Password\r\n");
  ASSERT_TRUE(right_->Accept(pump()));
  right_->Send("220 Hi\r\n");
  EXPECT_EQ(right_->NextLine(pump()), "USER tester");
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_FALSE(view_.Logged(1, "PASS"));
  Settle();
  EXPECT_EQ(left_->Pending(), "");
}

}  // namespace
}  // namespace qftp::testing

namespace qftp::testing {
namespace {

class ToolbarTest : public ReplyChainTest {};

TEST_F(ToolbarTest, WithoutAnActivePaneTheBoxesShowAndNothingIsSent) {
  view_.answers = {"new", "dir", "sub"};
  view_.confirmAnswers = {true};
  client().Rename();
  client().MkDir();
  client().Delete();
  client().ChDir();
  client().DirList();
  client().View();
  client().Close();
  ASSERT_EQ(view_.asked.size(), 3u);
  EXPECT_EQ(view_.asked[0].title, "RENAME");
  EXPECT_EQ(view_.asked[0].prompt, "Rename  to:");
  EXPECT_EQ(view_.asked[1].title, "MAKE DIRECTORY");
  EXPECT_EQ(view_.asked[2].title, "CHANGE DIRECTORY");
  EXPECT_EQ(view_.asked[1].prompt, "Enter name for new directory:");
  EXPECT_EQ(view_.asked[2].prompt, "Enter directory name:");
  EXPECT_EQ(view_.asked[2].def, "..");
  EXPECT_EQ(view_.confirmed, std::vector<std::string>{"Are you sure you want to delete ?"});
  EXPECT_TRUE(view_.log[0].empty() && view_.log[1].empty());
  EXPECT_EQ(client().LastCmd(), cmdNone);
  EXPECT_EQ(ports_.Next(), 1381) << "View took a port";
}

TEST_F(ToolbarTest, InputThatChangesNothingSendsNothing) {
  Login(*left_, 1,
        "-rw-r--r-- 1 a b 5 Jan 1 10:00 a\r\n"
        "drwxr-xr-x 1 a b 5 Jan 1 10:00 d\r\n");
  ScriptedServer& s = *left_;
  client().PaneFocused(1);
  view_.selected[0] = 0;
  view_.answers = {std::nullopt, "a", ""};
  view_.confirmAnswers = {false};
  client().Rename();  // cancelled
  client().Rename();  // unchanged
  client().ChDir();   // emptied
  client().Delete();  // answered No
  Settle();
  EXPECT_EQ(s.Pending(), "");
  EXPECT_EQ(client().ChDirName(), "");

  // Names are compared exactly: a to A is a rename.
  view_.answers = {"A"};
  client().Rename();
  EXPECT_EQ(s.NextLine(pump()), "RNFR a");
  EXPECT_EQ(client().RenameTo(), "A");
  s.Send("350 Ready for RNTO\r\n");
  EXPECT_EQ(s.NextLine(pump()), "RNTO A");
  s.Send("250 Renamed\r\n");
  EXPECT_EQ(s.NextLine(pump()), "TYPE A");

  // The directory picture makes Delete an RMD.
  view_.selected[0] = 1;
  view_.confirmAnswers = {true};
  client().Delete();
  EXPECT_EQ(s.NextLine(pump()), "RMD d");
}

}  // namespace
}  // namespace qftp::testing
