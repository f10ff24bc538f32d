// What a pane does beyond the designed chain, against servers whose every byte the test writes on
// 127.0.0.2: listings in passive mode (and where its data connection goes), the fall-back from
// active mode, MLSD, a failed login, the reasons a connection ended, and typed addresses.
#include <fstream>

#include "client/client_fixture.h"
#include "client/site_file.h"

namespace qftp::testing {
namespace {

class PaneModesTest : public ScriptedPanesTest {
 protected:
  // Logs the pane in up to FEAT and answers it; `mlst` offers MLSD.
  void LoginToFeat(ScriptedServer& s, int pane, const std::string& site, bool mlst) {
    client().SiteChanged(pane, site);
    ASSERT_TRUE(s.Accept(pump()));
    s.Send("220 Hi\r\n");
    EXPECT_EQ(s.NextLine(pump()), "USER tester");
    s.Send("331 Password\r\n");
    EXPECT_EQ(s.NextLine(pump()), "PASS pw");
    s.Send("230 In\r\n");
    EXPECT_EQ(s.NextLine(pump()), "FEAT");
    s.Send(mlst ? "211-Features\r\n MLST type*;size*;modify*;\r\n EPSV\r\n211 End\r\n"
                : "211-Features\r\n SIZE\r\n211 End\r\n");
  }
  // Serves one listing on a passive data connection that the client must make to `listener`.
  void ServePassive(ScriptedServer& s, RawSocket& listener, const std::string& command,
                    const std::string& listing) {
    RawSocket data = ScriptedServer::AcceptData(listener, pump());
    ASSERT_GE(data.Fd(), 0) << "no data connection";
    EXPECT_EQ(s.NextLine(pump()), command);
    s.Send("150 Here it comes\r\n");
    data.SendAll(listing);
    data.Close();
    s.Send("226 Done\r\n");
    EXPECT_EQ(s.NextLine(pump()), "PWD");
    s.Send("257 \"/\" is cwd\r\n");
    ASSERT_TRUE(
        PumpUntil([&] { return !client().Data().DataActive() && view_.directory[0] == "/"; }));
  }
  void MakePassive(const std::string& site, int port) {
    Sites({{site,
            {{"Address", kServerHost},
             {"Port", std::to_string(port)},
             {"Username", "tester"},
             {"Password", "pw"},
             {"Passive", "yes"}}}});
  }
};

TEST_F(PaneModesTest, APassivePaneConnectsToItsServerWhateverTheReplyNames) {
  MakePassive("passive", left_->Port());
  RawSocket listener = left_->PassiveListener();
  const int port = listener.Port();
  LoginToFeat(*left_, 1, "passive", true);
  // EPSV first; the data connection goes to the control connection's peer.
  EXPECT_EQ(left_->NextLine(pump()), "EPSV");
  left_->Send("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
  ServePassive(*left_, listener, "MLSD",
               "type=cdir; /\r\ntype=dir;modify=20240105134500; sub\r\n"
               "type=file;size=1234;perm=r; a b.txt\r\n");
  EXPECT_EQ(KindsOf(view_.entries[0]), (Kinds{{"sub", true}, {"a b.txt", false}, {"..", true}}));
  EXPECT_EQ(view_.entries[0][1].size, 1234u);
  EXPECT_EQ(view_.entries[0][1].permissions, "r");
  EXPECT_EQ(view_.entries[0][0].timeKind, EntryTime::kUtc);

  // A server without EPSV: PASV, whose address is not used.
  client().PaneFocused(1);
  client().DirList();
  EXPECT_EQ(left_->NextLine(pump()), "TYPE A");
  left_->Send("200 Type set\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "EPSV");
  left_->Send("500 Unknown command\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "PASV");
  left_->Send("227 Entering Passive Mode (10,9,8,7," + std::to_string(port / 256) + "," +
              std::to_string(port % 256) + ")\r\n");
  ServePassive(*left_, listener, "MLSD", "type=file;size=1; only\r\n");
  EXPECT_EQ(KindsOf(view_.entries[0]), (Kinds{{"only", false}, {"..", true}}));
  // Once refused, EPSV is not asked again on this connection; View goes passive as well.
  view_.selected[0] = 0;
  client().View();
  EXPECT_EQ(left_->NextLine(pump()), "PASV");

  // SECURITY: a reply that names no port in its own form starts nothing.
  for (const char* reply : {"227 Entering Passive Mode (10,9,8,7,300,1)\r\n",
                            "227 Entering Passive Mode (10,9,8,7,0,0)\r\n"}) {
    left_->Send(reply);
    ASSERT_TRUE(PumpUntil([&] { return view_.reply[0].rfind("Not listed", 0) == 0; }));
    Settle();
    EXPECT_EQ(left_->Pending(), "");
    EXPECT_FALSE(client().Data().DataActive());
    client().View();
    EXPECT_EQ(left_->NextLine(pump()), "PASV");
  }
  left_->Send("229 Entering Extended Passive Mode (|||99999|)\r\n");
  ASSERT_TRUE(PumpUntil([&] { return view_.reply[0].rfind("Not listed", 0) == 0; }));
  Settle();
  EXPECT_EQ(left_->Pending(), "");
}

// An active listing whose data connection does not come is listed again in passive mode, once;
// the pane stays passive after that.
TEST_F(PaneModesTest, AnActiveListingWithoutItsConnectionFallsBackToPassiveMode) {
  ClientLimits limits;
  limits.activeDataWait = std::chrono::milliseconds(100);
  UseLimits(limits);
  RawSocket listener = left_->PassiveListener();
  const std::string epsv =
      "229 Entering Extended Passive Mode (|||" + std::to_string(listener.Port()) + "|)\r\n";
  LoginToFeat(*left_, 1, "left", false);
  ASSERT_GT(PortOf(left_->NextLine(pump())), 0);
  left_->Send("200 PORT ok\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "LIST");
  // No connection comes: the listing is abandoned, and nothing is acted on until the NOOP's
  // "200", however the server answers the LIST and the ABOR meanwhile.
  EXPECT_EQ(left_->NextLine(pump()), "ABOR");
  EXPECT_EQ(left_->NextLine(pump()), "NOOP");
  EXPECT_TRUE(view_.Logged(1, "No data connection in active mode"));
  EXPECT_FALSE(client().Data().Listening());
  left_->Send("425 Cannot open data connection\r\n226 ABOR successful\r\n");
  Settle();
  EXPECT_EQ(left_->Pending(), "");
  left_->Send("200 NOOP command successful\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "EPSV");
  left_->Send(epsv);
  ServePassive(*left_, listener, "LIST", "-rw-r--r-- 1 a b 5 Jan 1 10:00 late\r\n");
  EXPECT_GE(view_.Find(1, "late"), 0);
  EXPECT_TRUE(client().Session(1).passive);

  // Another pane, whose server answers 425 at once: passive mode at once.
  LoginToFeat(*right_, 2, "right", false);
  ASSERT_GT(PortOf(right_->NextLine(pump())), 0);
  right_->Send("200 PORT ok\r\n");
  EXPECT_EQ(right_->NextLine(pump()), "LIST");
  right_->Send("425 Cannot open data connection\r\n");
  EXPECT_EQ(right_->NextLine(pump()), "EPSV");
  EXPECT_TRUE(view_.Logged(2, "No data connection in active mode"));
}

// A refused login empties the pane and says so; choosing the same site again connects anew.
TEST_F(PaneModesTest, AFailedLoginEmptiesThePaneAndTheSameSiteConnectsAgain) {
  Login(*left_, 1, "-rw-r--r-- 1 a b 5 Jan 1 10:00 old\r\n");
  ASSERT_GE(view_.Find(1, "old"), 0);
  client().SiteChanged(1, "left");
  ASSERT_TRUE(left_->Accept(pump()));
  EXPECT_TRUE(view_.entries[0].empty()) << "the earlier listing goes at once";
  EXPECT_EQ(view_.directory[0], "");
  left_->Send("220 Hi\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "USER tester");
  left_->Send("331 Password\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "PASS pw");
  left_->Send("530 Login incorrect.\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "QUIT");
  ASSERT_TRUE(left_->ClientClosed(pump()));
  EXPECT_EQ(view_.PaneStatus(1), "Login failed");
  EXPECT_EQ(view_.reply[0], "530 Login incorrect.");
  EXPECT_FALSE(client().ClientSocket1().Connected());
}

TEST_F(PaneModesTest, AnEndedConnectionSaysWhyAndEmptiesThePane) {
  struct Case {
    const char* what;
    std::function<void(ScriptedServer&)> end;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"idle time-out",
       [](ScriptedServer& s) {
         s.Send("421 Server connection Timeout\r\n");
         s.CloseControl();
       },
       "Disconnected: 421 Server connection Timeout"},
      {"closed", [](ScriptedServer& s) { s.CloseControl(); },
       "Disconnected: the server closed the connection"},
      {"reset", [](ScriptedServer& s) { s.ResetControl(); },
       "Disconnected: Connection reset by peer"},
      // SECURITY: the server's words reach the status escaped and bounded.
      {"hostile reason",
       [](ScriptedServer& s) {
         s.Send("421 \x1b[2J" + std::string(300, 'x') + "\r\n");
         s.CloseControl();
       },
       "Disconnected: " + std::string("421 \\x1b[2J") + std::string(149, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Login(*left_, 1, "-rw-r--r-- 1 a b 5 Jan 1 10:00 f\r\n");
    ASSERT_FALSE(view_.entries[0].empty());
    c.end(*left_);
    ASSERT_TRUE(PumpUntil([&] { return !client().ClientSocket1().Connected(); }));
    EXPECT_EQ(view_.PaneStatus(1), c.status);
    EXPECT_TRUE(view_.entries[0].empty());
    EXPECT_EQ(view_.directory[0], "");
  }
}

TEST_F(PaneModesTest, ATypedAddressAsksThePasswordAndCanBeSavedAsASite) {
  const std::string typed =
      "tester@" + std::string(kServerHost) + ":" + std::to_string(left_->Port());
  view_.answers = {std::string("typed pw")};
  client().SiteChanged(1, typed);
  ASSERT_TRUE(left_->Accept(pump()));
  left_->Send("220 Hi\r\n");
  // A typed address asks for TLS, and goes on in plain where the server has none.
  EXPECT_EQ(left_->NextLine(pump()), "AUTH TLS");
  left_->Send("502 No\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "USER tester");
  EXPECT_FALSE(view_.saveOffered[0]);
  left_->Send("331 Password\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "PASS typed pw");
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(view_.asked[0].title, "PASSWORD");
  EXPECT_TRUE(view_.asked[0].password);
  left_->Send("230 In\r\n");
  EXPECT_EQ(left_->NextLine(pump()), "FEAT");
  EXPECT_TRUE(view_.saveOffered[0]);
  left_->Send("502 No\r\n");
  // A typed address lists in passive mode, as a new site does.
  EXPECT_EQ(left_->NextLine(pump()), "EPSV");

  view_.answers = {std::string("Typed site")};
  client().SaveAsSite(1);
  EXPECT_EQ(view_.asked.back().def, kServerHost);
  EXPECT_EQ(view_.saved, std::vector<std::string>{"Typed site"});
  EXPECT_FALSE(view_.saveOffered[0]);
  SiteFile sites(config_.Path());
  EXPECT_EQ(sites.Address("Typed site"), kServerHost);
  EXPECT_EQ(sites.Port("Typed site"), std::to_string(left_->Port()));
  EXPECT_EQ(sites.Username("Typed site"), "tester");
  EXPECT_EQ(sites.Password("Typed site"), "typed pw");
  EXPECT_TRUE(sites.Passive("Typed site"));

  // A malformed address is told, and nothing connects.
  client().SiteChanged(2, "tester@host:99999");
  EXPECT_EQ(view_.PaneStatus(2),
            "Not an address (user@host[:port] or ftp://host[:port]): the port must be a number "
            "from 1 to 65535.");
  EXPECT_EQ(client().ClientSocket2().SocketIfAny(), nullptr);
}

}  // namespace
}  // namespace qftp::testing
