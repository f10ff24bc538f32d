// "This computer": the server's in-memory account for the program's own client. Who it admits and
// where it may go, then a session through a real socket: the login, the home directory it is
// confined to, data connections with other hosts, and nothing of it in FTPS.INI.
#include "server/private_account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "net/net_fixture.h"
#include "server/ftp_server.h"
#include "server/path_mapper.h"

namespace qftp {
namespace {

using testing::RawSocket;

TEST(PrivateAccountTest, AdmitsItsUserWithItsPasswordFromThisHostOnly) {
  const PrivateAccount account("alice", "/home/alice");
  const std::string& password = account.Password();
  ASSERT_EQ(password.size(), 32u);
  EXPECT_NE(PrivateAccount("alice", "/home/alice").Password(), password) << "drawn anew";
  struct Case {
    std::string user, password, peer;
    bool admitted;
  };
  const Case cases[] = {
      {"alice", password, "127.0.0.1", true},
      {"ALICE", password, "::1", true},
      {"alice", password, "127.1.2.3", true},
      {"alice", password, "10.0.0.7", false},
      {"alice", password, "192.168.1.2", false},
      {"alice", password, "::ffff:10.0.0.7", false},
      {"alice", password, "fe80::1", false},
      {"alice", password, "127.0.0.1.evil", false},
      {"bob", password, "127.0.0.1", false},
      {"alice", password.substr(1), "127.0.0.1", false},
      {"alice", password + "x", "127.0.0.1", false},
      {"alice", "", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account.Admits(c.user, c.password, c.peer), c.admitted) << c.user << " " << c.peer;
  }
  // Its password is case-sensitive, unlike the passwords of FTPS.INI.
  std::string other = password;
  for (char& ch : other) ch = static_cast<char>(std::islower(ch) ? std::toupper(ch) : ch);
  if (other != password) {
    EXPECT_FALSE(account.Admits("alice", other, "127.0.0.1"));
  }
}

// The paths of its key: confined to the home (its root), read-write there, nothing elsewhere;
// every other section is the file's.
TEST(PrivateAccountTest, ItsKeyIsConfinedToTheHomeAndOtherSectionsAreTheFiles) {
  struct File : PathConfig {
    std::string AnonymousRoot() const override { return "/srv/ftp/"; }
    std::string Alias(std::string_view) const override { return ""; }
    std::string ReadOnlyDirs(std::string_view) const override { return "/pub/"; }
    std::string ReadWriteDirs(std::string_view) const override { return "/home/"; }
  } file;
  PrivatePaths paths(file);
  const PathMapper mapper(paths);
  const std::string key(PrivateAccount::kKey);
  EXPECT_EQ(mapper.RootOf(key), "/");  // no account yet: the key is nobody
  EXPECT_EQ(mapper.UsrRights(key, "/home/alice/"), kReadWrite) << "as the file says";
  const PrivateAccount account("alice", "/home/alice/");
  paths.SetAccount(&account);
  EXPECT_EQ(mapper.RootOf(key), "/home/alice/");
  const std::pair<const char*, int> rights[] = {
      {"/home/alice/", kReadWrite}, {"/home/alice/docs/x/", kReadWrite},
      {"/home/alicex/", kNoAccess}, {"/home/", kNoAccess},
      {"/pub/", kNoAccess},         {"/etc/", kNoAccess},
  };
  for (const auto& [path, right] : rights) EXPECT_EQ(mapper.UsrRights(key, path), right) << path;
  EXPECT_EQ(mapper.ChangeDir(key, "/home/alice/", "/etc"), "/home/alice/etc/");
  EXPECT_EQ(mapper.ChangeDir(key, "/home/alice/", "../.."), "/home/alice/");
  EXPECT_EQ(mapper.UsrRights("alice", "/pub/"), kReadOnly) << "a user of the file named alike";
  EXPECT_EQ(mapper.RootOf("alice"), "/");
}

class NoStatus : public StatusView {
 public:
  RowId AddRow(const std::string& user, const std::string&, const std::string&,
               const std::string&) override {
    users[++last] = user;
    return last;
  }
  void SetColumn(RowId row, Column column, const std::string& text) override {
    if (column == kUserName) users[row] = text;
  }
  void RemoveRow(RowId row) override { users.erase(row); }
  std::map<RowId, std::string> users;
  RowId last = 0;
};

class PrivateSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() / ("qftp-private-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base_ / "home" / "docs");
    std::filesystem::create_directories(base_ / "config");
    std::ofstream(base_ / "config" / "FTPS.INI")
        << "[Security]\nListenPort=0\nMaxConns=8\n[bob]\nPassword=pw\nHomeDir="
        << (base_ / "home").string() << "/\nReadWriteDirs=" << (base_ / "home").string() << "/\n";
    server_ = std::make_unique<FtpServer>(loop_, (base_ / "config").string(), status_, ports_);
    server_->Start();
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    std::filesystem::remove_all(base_);
  }
  // A control connection from 127.0.0.1, its greeting read.
  RawSocket Connect() {
    RawSocket s = RawSocket::Connect(static_cast<uint16_t>(server_->ListeningPort()));
    input_.clear();
    Reply(s);
    return s;
  }
  // The next reply's last line, the loop turning meanwhile (bounded in time).
  std::string Reply(RawSocket& s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      input_ += s.ReadAvailable();
      for (size_t end; (end = input_.find("\r\n")) != std::string::npos;) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 2);
        if (line.size() >= 4 && line[3] == ' ') return line;
      }
      loop_.RunOnce(10);
    }
    return {};
  }
  std::string Command(RawSocket& s, const std::string& line) {
    s.SendAll(line + "\r\n");
    return Reply(s);
  }

  std::filesystem::path base_;
  EventLoop loop_;
  NoStatus status_;
  DataPortCounter ports_;
  std::unique_ptr<FtpServer> server_;
  std::string input_;
};

TEST_F(PrivateSessionTest, LogsInConfinedToItsHomeAndMayCopyWithOtherHosts) {
  const std::string home = (base_ / "home").string();
  const PrivateAccount& account = server_->OpenPrivateAccount("alice", home);
  RawSocket s = Connect();
  EXPECT_EQ(Command(s, "USER Alice").substr(0, 3), "331");
  EXPECT_EQ(Command(s, "PASS " + account.Password()).substr(0, 3), "230");
  // Its home is its root, as the anonymous root is the anonymous user's.
  EXPECT_EQ(Command(s, "PWD"), "257 \"/\" is directory");
  EXPECT_EQ(Command(s, "CWD docs").substr(0, 3), "250");
  EXPECT_EQ(Command(s, "CWD /etc").substr(0, 3), "550");
  EXPECT_EQ(Command(s, "CWD ../../..").substr(0, 3), "250");
  EXPECT_EQ(Command(s, "PWD"), "257 \"/\" is directory");
  EXPECT_EQ(Command(s, "SIZE ../../etc/passwd").substr(0, 1), "5");
  EXPECT_EQ(Command(s, "CWD docs").substr(0, 3), "250");
  EXPECT_EQ(Command(s, "MKD new").substr(0, 3), "257");
  EXPECT_TRUE(std::filesystem::is_directory(base_ / "home" / "docs" / "new"));
  // A server-to-server copy: the data peer is another host than the control connection's.
  EXPECT_EQ(Command(s, "PORT 127,0,0,2,4,1").substr(0, 3), "200");
  // The status window shows the user as it logged in.
  ASSERT_EQ(status_.users.size(), 1u);
  EXPECT_EQ(status_.users.begin()->second, "Alice");
  // Nothing of it is written anywhere.
  std::ifstream ini(base_ / "config" / "FTPS.INI");
  const std::string text((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_EQ(text.find("alice"), std::string::npos);
  EXPECT_EQ(text.find(account.Password()), std::string::npos);

  // A user of FTPS.INI keeps its own rules: no data peer of another host without AllowFXP.
  RawSocket b = Connect();
  Command(b, "USER bob");
  EXPECT_EQ(Command(b, "PASS pw").substr(0, 3), "230");
  EXPECT_EQ(Command(b, "PORT 127,0,0,2,4,1").substr(0, 3), "501");
}

}  // namespace
}  // namespace qftp
