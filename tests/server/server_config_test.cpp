#include "server/server_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace qftp {
namespace {

class ServerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qftp-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/FTPS.INI";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a whole file as a person would edit it.
  void WriteFile(const std::string& text) {
    FILE* f = std::fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ServerConfigTest, FirstStartWritesExactlyFiveKeys) {
  ServerConfig config(path_);
  config.WriteDefaultsIfMissing();

  IniFile ini(path_);
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Anonymous", "Security"}));
  EXPECT_EQ(ini.ReadSection("Anonymous"), (std::vector<std::string>{"Enabled"}));
  EXPECT_EQ(ini.ReadSection("Security"),
            (std::vector<std::string>{"MaxConns", "IPFilter", "Timeout", "ListenPort"}));
  EXPECT_EQ(ini.ReadString("Anonymous", "Enabled", ""), "NO");
  EXPECT_EQ(ini.ReadString("Security", "MaxConns", ""), "8");
  EXPECT_EQ(ini.ReadString("Security", "IPFilter", ""), "0.0.0.0");
  EXPECT_EQ(ini.ReadString("Security", "Timeout", ""), "300");
  EXPECT_EQ(ini.ReadString("Security", "ListenPort", ""), "21");

  // The file will hold passwords: nobody else may read it.
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServerConfigTest, ExistingFileIsLeftAlone) {
  WriteFile("[Security]\nMaxConns=3\n");
  ServerConfig config(path_);
  config.WriteDefaultsIfMissing();
  EXPECT_EQ(config.MaxConns(), 3);
  EXPECT_EQ(IniFile(path_).SectionNames(), (std::vector<std::string>{"Security"}));
}

TEST_F(ServerConfigTest, MissingFileGivesDefaults) {
  ServerConfig config(path_);
  EXPECT_FALSE(config.AnonymousEnabled());
  EXPECT_EQ(config.MaxConns(), 8);
  EXPECT_EQ(config.IPFilter(), "0.0.0.0");
  EXPECT_EQ(config.Timeout(), 300);
  EXPECT_EQ(config.ListenPort(), "21");
  EXPECT_EQ(config.LogLevel(), 0);
  EXPECT_EQ(config.AnonymousRootDir(), "/");
  EXPECT_EQ(config.Alias("pub"), "");
  EXPECT_EQ(config.ReadOnlyDirs("bob"), "");
  EXPECT_EQ(config.Login("bob", "ERROR"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path_));  // reading never creates the file
}

TEST_F(ServerConfigTest, ValuesAsRead) {
  WriteFile(
      "[Anonymous]\nEnabled=no\nRootDir=/srv//ftp/./pub/..\nReadOnlyDirs=/srv/ftp/\n"
      "[Security]\nTimeout=0x3C\nLogLevel=2\nMaxConns=abc\n"
      "[Aliases]\npub=/srv/ftp/public\n"
      "[Bob]\nPassword=x\nHomeDir=/home/bob\nReadWriteDirs=/home/bob/\n"
      "[Eve]\nPassword=x\n");
  ServerConfig config(path_);
  EXPECT_FALSE(config.AnonymousEnabled());
  EXPECT_EQ(config.Timeout(), 60);
  EXPECT_EQ(config.MaxConns(), 8);
  EXPECT_EQ(config.LogLevel(), 2);
  EXPECT_EQ(config.AnonymousRootDir(), "/srv/ftp/");
  EXPECT_EQ(config.AnonymousRoot(), "/srv/ftp/");
  EXPECT_EQ(config.Login("BOB", "X"), "/home/bob/");
  EXPECT_EQ(config.Login("eve", "x"), "/");  // no HomeDir: the default
  EXPECT_EQ(config.Alias("PUB"), "/srv/ftp/public");
  EXPECT_EQ(config.ReadOnlyDirs("ANONYMOUS"), "/srv/ftp/");
  EXPECT_EQ(config.ReadWriteDirs("bob"), "/home/bob/");

  // Path mapping over the real file.
  PathMapper mapper(config);
  EXPECT_EQ(mapper.ChangeDir("anonymous", "/srv/ftp/", "/PUB/x"), "/srv/ftp/public/x/");
  EXPECT_EQ(mapper.UsrRights("ANONYMOUS", "/srv/ftp/public/"), kReadOnly);
  EXPECT_EQ(mapper.UsrRights("bob", "/home/bob/"), kReadWrite);
}

TEST_F(ServerConfigTest, AnonymousDeniedOnlyByNo) {
  struct Case {
    std::string value;
    bool enabled;
  };
  for (const Case& c : std::vector<Case>{{"NO", false},
                                         {"no", false},
                                         {"No", false},
                                         {"YES", true},
                                         {"1", true},
                                         {"", true},
                                         {"NOPE", true}}) {
    WriteFile("[Anonymous]\nEnabled=" + c.value + "\n");
    EXPECT_EQ(ServerConfig(path_).AnonymousEnabled(), c.enabled) << "\"" << c.value << "\"";
  }
}

TEST_F(ServerConfigTest, LoginChecksThePassword) {
  WriteFile(
      "[Bob]\nPassword=Secret\n"
      "[NoPass]\nHomeDir=/\n"
      "[Err]\nPassword=ERROR\n"
      "[Lower]\nPassword=error\n"
      "[Empty]\nPassword=\n"
      "[Security]\nPassword=x\n"
      "[Aliases]\nPassword=/tmp\n");
  struct Case {
    std::string user, pass;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"bob", "Secret", true},
      {"BOB", "sECRET", true},
      {"bob", "Secret ", false},
      {"bob", "", false},
      {"alice", "", false},
      {"alice", "ERROR", false},
      {"nopass", "", false},
      {"nopass", "ERROR", false},
      {"err", "ERROR", false},
      {"err", "error", false},
      {"lower", "ERROR", true},
      {"empty", "", true},
      {"empty", "x", false},
      // Settings sections are not accounts.
      {"security", "x", false},
      {"Aliases", "/tmp", false},
      {"", "", false},
  };
  ServerConfig config(path_);
  for (const Case& c : cases) {
    EXPECT_EQ(config.Login(c.user, c.pass).has_value(), c.admitted)
        << "\"" << c.user << "\" / \"" << c.pass << "\"";
  }
}

}  // namespace
}  // namespace qftp
