// The client core against real servers on 127.0.0.1, started once for the suite: two of our own
// (quenlow-ftp --no-gui), pyftpdlib and vsftpd (where installed). Login, the pane operations with
// their refreshes, View, Close, Abort, and copies between the servers in both directions and both
// modes, compared byte for byte.
#include <sys/stat.h>

#include <random>

#include "client/client_fixture.h"
#include "client/server_process.h"
#include "platform/file_system.h"

namespace qftp::testing {
namespace {

struct Servers {
  std::string base;
  std::map<std::string, std::string> home;  // by site name
  ServerProcess ours1, ours2, peer, vsftpd;
};
Servers* servers = nullptr;

class RealServerTest : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qftp-client-XXXXXX";
    servers = new Servers;
    servers->base = ::mkdtemp(pattern);
    for (const char* site : {"ours", "ours2", "peer", "vsftpd"}) {
      std::string dir = servers->base + "/" + site;
      ::mkdir(dir.c_str(), 0700);
      ::mkdir((dir + "/home").c_str(), 0700);
      servers->home[site] = dir + "/home";
    }
    servers->ours1 = ServerProcess::Ours(servers->base + "/ours", servers->home["ours"]);
    servers->ours2 = ServerProcess::Ours(servers->base + "/ours2", servers->home["ours2"]);
    servers->peer = ServerProcess::Peer(servers->home["peer"]);
    // vsftpd serves what the anonymous user may read: its home must be readable to all.
    ::chmod(servers->home["vsftpd"].c_str(), 0755);
    ::chmod((servers->base + "/vsftpd").c_str(), 0755);
    ::chmod(servers->base.c_str(), 0755);
    servers->vsftpd = ServerProcess::Vsftpd(servers->base + "/vsftpd", servers->home["vsftpd"]);
  }
  static void TearDownTestSuite() {
    std::string base = servers->base;
    delete servers;
    servers = nullptr;
    std::system(("rm -rf '" + base + "'").c_str());
  }

  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(servers->ours1.Running() && servers->ours2.Running() && servers->peer.Running());
    auto site = [](const ServerProcess& p, const char* user, const char* password) {
      return std::map<std::string, std::string>{{"Address", "127.0.0.1"},
                                                {"Port", std::to_string(p.Port())},
                                                {"Username", user},
                                                {"Password", password}};
    };
    auto passive = [](std::map<std::string, std::string> keys, const char* address = nullptr) {
      keys["Passive"] = "YES";
      if (address) keys["Address"] = address;
      return keys;
    };
    Sites({{"ours", site(servers->ours1, "Bob", "Secret")},
           {"ours2", site(servers->ours2, "Bob", "Secret")},
           {"peer", site(servers->peer, "bob", "secret")},
           {"peer-asked", site(servers->peer, "bob", "")},
           {"ours-passive", passive(site(servers->ours1, "Bob", "Secret"))},
           {"peer-passive", passive(site(servers->peer, "bob", "secret"))},
           {"ours-v6", passive(site(servers->ours1, "Bob", "Secret"), "::1")},
           {"ours-v6-active",
            [&] {
              auto keys = site(servers->ours1, "Bob", "Secret");
              keys["Address"] = "::1";
              return keys;
            }()},
           {"vsftpd", site(servers->vsftpd, "anonymous", "")},
           {"vsftpd-passive", passive(site(servers->vsftpd, "anonymous", ""))}});
  }

  // The home directory of a site's server.
  static std::string Home(const std::string& site) {
    for (const char* server : {"ours", "peer", "vsftpd"}) {
      if (site.rfind(server, 0) == 0 && site != "ours2") return servers->home[server];
    }
    return servers->home[site];
  }

  // Waits for the refresh that the last step started: a new entry list, the listener closed and
  // the "257" that answers its PWD (a MKD's own "257" comes earlier).
  bool Refreshed(int pane, int listingsBefore, size_t logBefore) {
    return PumpUntil([&] {
      if (view_.listings[FakeView::Slot(pane)] <= listingsBefore || client().Data().Listening()) {
        return false;
      }
      bool pwd = false;
      for (const std::string& line : view_.LogFrom(pane, logBefore)) {
        if (line == "PWD") pwd = true;
        if (pwd && line.rfind("257", 0) == 0) return true;
      }
      return false;
    });
  }
  bool Login(int pane, const std::string& site) {
    int listings = view_.listings[FakeView::Slot(pane)];
    size_t log = view_.LogSize(pane);
    client().SiteChanged(pane, site);
    return Refreshed(pane, listings, log);
  }
  // Runs `action` on the pane and waits for the refresh it ends with.
  bool Step(int pane, const std::function<void()>& action) {
    int listings = view_.listings[FakeView::Slot(pane)];
    size_t log = view_.LogSize(pane);
    client().PaneFocused(pane);
    action();
    return Refreshed(pane, listings, log);
  }
  // Copies the pane's selected entries to the other pane and waits for the queue's end and the
  // destination's new listing.
  bool Copied(int from) {
    const int to = from == 1 ? 2 : 1;
    if (from == 1) {
      client().CopyLeftToRight();
    } else {
      client().CopyRightToLeft();
    }
    if (!PumpUntil([&] { return !client().Copying(); })) return false;
    // The refresh starts as the queue ends; its listing and PWD come later.
    return Refreshed(to, view_.listings[FakeView::Slot(to)], view_.LogSize(to));
  }
  void Select(int pane, const std::string& name) {
    view_.selected[FakeView::Slot(pane)] = view_.Find(pane, name);
    ASSERT_GE(view_.Find(pane, name), 0) << name;
  }
};

TEST_F(RealServerTest, LoginWithTheStoredAndTheAskedPassword) {
  WriteFile(Home("ours") + "/login-ours.txt", "x");
  WriteFile(Home("peer") + "/login-peer.txt", "y");
  ASSERT_TRUE(Login(1, "ours"));
  view_.answers.push_back("secret");
  ASSERT_TRUE(Login(2, "peer-asked"));

  EXPECT_GE(view_.Find(1, "login-ours.txt"), 0);
  EXPECT_GE(view_.Find(2, "login-peer.txt"), 0);

  EXPECT_EQ(view_.directory[0], Home("ours") + "/");
  EXPECT_EQ(view_.directory[1], "/");
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(view_.asked[0].title, "PASSWORD");
  EXPECT_EQ(view_.asked[0].prompt, "Enter password:");
  EXPECT_TRUE(view_.asked[0].password);
  for (int pane : {1, 2}) {
    EXPECT_TRUE(view_.Logged(pane, "PASS *****"));
    EXPECT_FALSE(view_.Logged(pane, "PASS s"));
    EXPECT_FALSE(view_.Logged(pane, "TYPE")) << "the first listing goes without TYPE";
  }
  EXPECT_EQ(ReadFile(temp_.Path() + "/dlist2.tmp").find("login-peer.txt") != std::string::npos,
            true);
}

std::string Unix(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Every pane operation on each kind of server, with names that are not plain ASCII.
TEST_F(RealServerTest, PaneOperationsWithTheirRefreshes) {
  for (const char* site : {"ours", "peer"}) {
    SCOPED_TRACE(site);
    const std::string home = Home(site);
    const std::string dir = std::string("dir ") + site,
                      file = "gr\xc3\xbc\xc3\x9f " + std::string(site);
    WriteFile(home + "/" + file, "hello\r\nworld\n");
    ASSERT_TRUE(Login(1, site));
    const std::string top = view_.directory[0];

    view_.answers.push_back(dir);
    ASSERT_TRUE(Step(1, [&] { client().MkDir(); }));
    EXPECT_EQ(view_.asked.back().title, "MAKE DIRECTORY");
    ASSERT_GE(view_.Find(1, dir), 0);
    EXPECT_TRUE(view_.entries[0][view_.Find(1, dir)].directory);
    EXPECT_TRUE(S_ISDIR([&] {
      struct stat st {};
      ::stat((home + "/" + dir).c_str(), &st);
      return st.st_mode;
    }()));

    ASSERT_TRUE(Step(1, [&] { client().EntryActivated(1, view_.Find(1, dir)); }));
    EXPECT_NE(view_.directory[0].find(top), std::string::npos);
    EXPECT_NE(view_.directory[0].find(dir), std::string::npos);
    view_.answers.push_back(std::nullopt);  // Cancel gives the default ".."
    ASSERT_TRUE(Step(1, [&] { client().ChDir(); }));
    EXPECT_EQ(view_.directory[0], top);
    EXPECT_EQ(client().ChDirName(), "..");

    Select(1, file);
    const std::string renamed = file + " \xe2\x86\x92 new";
    view_.answers.push_back(renamed);
    ASSERT_TRUE(Step(1, [&] { client().Rename(); }));
    EXPECT_EQ(view_.asked.back().prompt, "Rename " + file + " to:");
    EXPECT_GE(view_.Find(1, renamed), 0);
    EXPECT_EQ(ReadFile(home + "/" + renamed), "hello\r\nworld\n");

    Select(1, renamed);
    size_t viewed = view_.viewed.size();
    client().View();
    ASSERT_TRUE(PumpUntil([&] { return view_.viewed.size() > viewed; }));
    EXPECT_EQ(view_.viewed.back().title, renamed);
    // The view comes in ASCII mode (the listing's TYPE A): line ends are the server's choice.
    EXPECT_EQ(Unix(view_.viewed.back().contents), "hello\nworld\n");
    EXPECT_FALSE(fs::Exists(temp_.Path() + "/dview.txt"));

    Select(1, renamed);
    view_.confirmAnswers.push_back(true);
    ASSERT_TRUE(Step(1, [&] { client().Delete(); }));
    EXPECT_EQ(view_.confirmed.back(), "Are you sure you want to delete " + renamed + "?");
    EXPECT_LT(view_.Find(1, renamed), 0);
    EXPECT_FALSE(fs::Exists(home + "/" + renamed));

    Select(1, dir);
    view_.confirmAnswers.push_back(true);
    ASSERT_TRUE(Step(1, [&] { client().Delete(); }));
    EXPECT_TRUE(view_.Logged(1, "RMD " + dir));
    EXPECT_LT(view_.Find(1, dir), 0);

    size_t log = view_.LogSize(1);
    client().Close();
    ASSERT_TRUE(PumpUntil([&] { return view_.reply[0] == "Connection Closed"; }));
    EXPECT_TRUE(view_.Logged(1, "221", log));
    EXPECT_TRUE(view_.entries[0].empty());
    EXPECT_EQ(view_.directory[0], "");
    EXPECT_EQ(view_.PaneStatus(1), "Not connected");
    EXPECT_FALSE(client().ClientSocket1().Connected());
  }
}

std::string Bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes + "\r\n\n\r\0\xff";
}

TEST_F(RealServerTest, CopiesGoServerToServerInBothDirectionsAndModes) {
  struct Pair {
    const char* left;
    const char* right;
  };
  int n = 0;
  for (Pair pair : {Pair{"ours", "peer"}, Pair{"ours", "ours2"}}) {
    ASSERT_TRUE(Login(1, pair.left));
    ASSERT_TRUE(Login(2, pair.right));
    for (int from : {1, 2}) {
      for (bool binary : {true, false}) {
        const int to = from == 1 ? 2 : 1;
        const std::string source = from == 1 ? pair.left : pair.right;
        const std::string dest = from == 1 ? pair.right : pair.left;
        const std::string name = "copy " + std::to_string(++n) + (binary ? ".bin" : ".txt");
        SCOPED_TRACE(source + " -> " + dest + " " + name);
        const std::string bytes = binary ? Bytes(300000, n) : std::string("one\ntwo\nthree\n", 14);
        WriteFile(Home(source) + "/" + name, bytes);
        ASSERT_TRUE(Step(from, [&] { client().DirList(); }));
        Select(from, name);

        size_t logFrom = view_.LogSize(from), logTo = view_.LogSize(to);
        client().SetBinaryMode(binary);
        ASSERT_TRUE(Copied(from));
        EXPECT_GE(view_.Find(to, name), 0) << "the destination is listed again";
        EXPECT_EQ(client().Queue()[0].state, QueueState::kDone);
        EXPECT_TRUE(view_.Logged(to, "PASV", logTo));
        EXPECT_TRUE(view_.Logged(to, "STOR " + name, logTo));
        EXPECT_TRUE(view_.Logged(from, "RETR " + name, logFrom));
        EXPECT_TRUE(view_.Logged(from, binary ? "TYPE I" : "TYPE A", logFrom));
        const std::string copied = ReadFile(Home(dest) + "/" + name);
        // pyftpdlib turns line ends into its own in ASCII mode; between ours nothing changes.
        if (binary || std::string(pair.right) == "ours2") {
          EXPECT_TRUE(copied == bytes) << copied.size() << " bytes of " << bytes.size();
        } else {
          EXPECT_EQ(Unix(copied), Unix(bytes));
        }
      }
    }
  }
}

// A source that is gone fails before anything is stored: no empty file of its name is left on the
// destination, and the destination pane says why.
TEST_F(RealServerTest, ACopyThatCannotBeReadStoresNothing) {
  const std::string name = "vanishing.bin";
  WriteFile(Home("ours") + "/" + name, "soon gone");
  ASSERT_TRUE(Login(1, "ours"));
  ASSERT_TRUE(Login(2, "peer"));
  Select(1, name);
  ::unlink((Home("ours") + "/" + name).c_str());
  size_t logTo = view_.LogSize(2);
  client().CopyLeftToRight();
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_FALSE(view_.Logged(2, "STOR", logTo));
  EXPECT_FALSE(fs::Exists(Home("peer") + "/" + name));
  EXPECT_EQ(client().Queue()[0].state, QueueState::kFailed);
  EXPECT_EQ(view_.reply[1].rfind("Copy failed: 550", 0), 0u) << view_.reply[1];
}

// Several entries at once, folders among them, between our server and pyftpdlib both ways: the
// tree is made on the destination, every file arrives byte for byte, and a file that is there
// in part is resumed on both servers after the question. Then the copied tree is deleted whole
// after one more question.
TEST_F(RealServerTest, FoldersAndSeveralFilesCopyAsAQueueAndATreeIsDeleted) {
  struct Pair {
    const char* source;
    const char* dest;
  };
  unsigned seed = 100;
  for (Pair pair : {Pair{"ours", "peer"}, Pair{"peer", "ours"}}) {
    SCOPED_TRACE(std::string(pair.source) + " -> " + pair.dest);
    const std::string from = Home(pair.source), to = Home(pair.dest);
    const std::string tree = std::string("my tree ") + pair.source;
    fs::MakeDirectories(from + "/" + tree + "/sub/deeper");
    fs::MakeDirectories(from + "/" + tree + "/empty");
    const std::map<std::string, std::string> files = {
        {tree + "/a.bin", Bytes(70000, ++seed)},
        {tree + "/sub/b.txt", "bee\n"},
        {tree + "/sub/deeper/c.bin", Bytes(1000, ++seed)},
        {"one " + std::string(pair.source) + ".bin", Bytes(5000, ++seed)},
        {"two " + std::string(pair.source) + ".bin", Bytes(90000, ++seed)},
    };
    for (const auto& [path, bytes] : files) WriteFile(from + "/" + path, bytes);
    const std::string two = "two " + std::string(pair.source) + ".bin";
    WriteFile(to + "/" + two, files.at(two).substr(0, 40000));  // a copy that broke off

    ASSERT_TRUE(Login(1, pair.source));
    ASSERT_TRUE(Login(2, pair.dest));
    view_.selection[0] = {view_.Find(1, tree),
                          view_.Find(1, "one " + std::string(pair.source) + ".bin"),
                          view_.Find(1, two)};
    view_.overwriteAsked.clear();
    view_.overwriteAnswers = {{OverwriteChoice::kResume, false}};
    const size_t logTo = view_.LogSize(2);
    ASSERT_TRUE(Copied(1));

    for (const auto& [path, bytes] : files) {
      EXPECT_TRUE(ReadFile(to + "/" + path) == bytes) << path;
    }
    EXPECT_TRUE(fs::IsDirectory(to + "/" + tree + "/empty"));
    ASSERT_EQ(view_.overwriteAsked.size(), 1u);
    EXPECT_EQ(view_.overwriteAsked[0].name, two);
    EXPECT_EQ(view_.overwriteAsked[0].existingSize, 40000u);
    EXPECT_TRUE(view_.Logged(2, "REST 40000", logTo));
    const CopyQueue& queue = client().Queue();
    EXPECT_EQ(queue.Size(), 9u);
    for (size_t i = 0; i < queue.Size(); ++i) {
      EXPECT_EQ(queue[i].state, QueueState::kDone) << queue[i].path << ": " << queue[i].note;
    }
    EXPECT_GE(view_.Find(2, tree), 0);

    Select(2, tree);
    view_.confirmAnswers = {true, true};
    const size_t asked = view_.confirmed.size();
    ASSERT_TRUE(Step(2, [&] { client().Delete(); }));
    ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
    ASSERT_EQ(view_.confirmed.size(), asked + 2);
    EXPECT_EQ(view_.confirmed.back(), tree + " is not empty. Delete it and everything in it?");
    EXPECT_FALSE(fs::Exists(to + "/" + tree));
    EXPECT_LT(view_.Find(2, tree), 0);
    EXPECT_TRUE(fs::IsDirectory(from + "/" + tree)) << "the source is left as it was";
  }
}

// A folder whose name the destination holds as a file: the folder fails, what it holds is not
// copied, and the file stays as it was.
TEST_F(RealServerTest, AFolderNeverReplacesAFileOfItsName) {
  fs::MakeDirectories(Home("ours") + "/clash/inner");
  WriteFile(Home("ours") + "/clash/a.txt", "a");
  WriteFile(Home("ours") + "/clash/inner/b.txt", "b");
  WriteFile(Home("peer") + "/clash", "a file");
  ASSERT_TRUE(Login(1, "ours"));
  ASSERT_TRUE(Login(2, "peer"));
  Select(1, "clash");
  const size_t logTo = view_.LogSize(2);
  client().CopyLeftToRight();
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_FALSE(view_.Logged(2, "STOR", logTo));
  EXPECT_EQ(ReadFile(Home("peer") + "/clash"), "a file");
  const CopyQueue& queue = client().Queue();
  ASSERT_EQ(queue.Size(), 4u);
  EXPECT_EQ(queue[0].state, QueueState::kFailed);
  EXPECT_EQ(queue[0].note, "Copy failed: the destination has a file named clash.");
  for (size_t i = 1; i < queue.Size(); ++i) {
    EXPECT_EQ(queue[i].state, QueueState::kSkipped) << queue[i].path;
  }
  EXPECT_EQ(view_.reply[1], queue[0].note);
}

// Both panes in the same folder of the same server: each file would be emptied by its own STOR
// while its RETR reads it. Nothing is sent, whatever the user would answer.
TEST_F(RealServerTest, AFolderIsNeverCopiedOntoItself) {
  const std::string name = "itself.bin", bytes = Bytes(20000, 7);
  WriteFile(Home("ours") + "/" + name, bytes);
  ASSERT_TRUE(Login(1, "ours"));
  ASSERT_TRUE(Login(2, "ours"));
  Select(1, name);
  view_.overwriteAnswers = {{OverwriteChoice::kOverwrite, false}};
  const size_t logTo = view_.LogSize(2);
  client().CopyLeftToRight();
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_FALSE(view_.Logged(2, "STOR", logTo));
  EXPECT_TRUE(view_.overwriteAsked.empty());
  EXPECT_EQ(client().Queue()[0].note,
            "Not copied: both panes show the same folder of the same server.");
  EXPECT_EQ(view_.reply[0], client().Queue()[0].note);
  EXPECT_TRUE(ReadFile(Home("ours") + "/" + name) == bytes);
}

// Each server, in both modes: the listing's details and a View. Ours and pyftpdlib list with
// MLSD, vsftpd with LIST; over IPv6, EPSV and EPRT.
TEST_F(RealServerTest, ListingsAndViewsInBothModesOnEachServer) {
  struct Case {
    const char* site;
    const char* dataCommand;  // the first word of the line that opens the data connection
    const char* listing;
  };
  std::vector<Case> cases = {{"ours", "PORT", "MLSD"},    {"ours-passive", "EPSV", "MLSD"},
                             {"peer", "PORT", "MLSD"},    {"peer-passive", "EPSV", "MLSD"},
                             {"ours-v6", "EPSV", "MLSD"}, {"ours-v6-active", "EPRT", "MLSD"},
                             {"vsftpd", "PORT", "LIST"},  {"vsftpd-passive", "EPSV", "LIST"}};
  const std::string contents(1234, 'x');
  for (const char* server : {"ours", "peer", "vsftpd"}) {
    WriteFile(servers->home[server] + "/detail.txt", contents);
    ::chmod((servers->home[server] + "/detail.txt").c_str(), 0644);
    ::mkdir((servers->home[server] + "/detail dir").c_str(), 0755);
  }
  const bool ipv6 = [] {
    RawSocket probe(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_addr = in6addr_loopback;
    return bind(probe.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }();
  for (const Case& c : cases) {
    const std::string site = c.site;
    if (site.rfind("vsftpd", 0) == 0 && !servers->vsftpd.Running()) continue;
    if (site.rfind("ours-v6", 0) == 0 && !ipv6) continue;
    SCOPED_TRACE(site);
    const size_t from = view_.LogSize(1);
    ASSERT_TRUE(Login(1, site));
    ASSERT_GE(view_.Find(1, "detail.txt"), 0);
    const Entry& file = view_.entries[0][view_.Find(1, "detail.txt")];
    EXPECT_TRUE(file.sizeKnown);
    EXPECT_EQ(file.size, 1234u);
    EXPECT_NE(file.timeKind, EntryTime::kNone);
    EXPECT_FALSE(file.permissions.empty());
    ASSERT_GE(view_.Find(1, "detail dir"), 0);
    EXPECT_TRUE(view_.entries[0][view_.Find(1, "detail dir")].directory);
    EXPECT_GE(view_.Find(1, ".."), 0);
    EXPECT_LT(view_.Find(1, "."), 0);
    EXPECT_TRUE(view_.Logged(1, c.dataCommand, from));
    EXPECT_TRUE(view_.Logged(1, c.listing, from));
    for (const char* other : {"PORT", "EPSV", "EPRT", "PASV"}) {
      if (std::string(other) != c.dataCommand) {
        EXPECT_FALSE(view_.Logged(1, other, from)) << other;
      }
    }

    Select(1, "detail.txt");
    client().PaneFocused(1);
    const size_t viewed = view_.viewed.size();
    client().View();
    ASSERT_TRUE(PumpUntil([&] { return view_.viewed.size() > viewed; }));
    EXPECT_EQ(view_.viewed.back().contents, contents);
  }
}

TEST_F(RealServerTest, AbortWithOnePaneConnected) {
  ASSERT_TRUE(Login(1, "ours"));
  size_t log = view_.LogSize(1);
  client().Abort();
  EXPECT_EQ(view_.log[0].back(), "ABOR");
  EXPECT_EQ(view_.log[1], std::vector<std::string>{"ABOR"});  // logged, but nothing to send on
  ASSERT_TRUE(PumpUntil([&] { return view_.LogSize(1) > log + 1; }));
  EXPECT_NE(view_.log[0].back().substr(0, 1), "5") << view_.log[0].back();
}

}  // namespace
}  // namespace qftp::testing
