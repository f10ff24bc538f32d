/*
 * Tests ServerConfig against a real INI file that each test writes into its own temporary
 * directory, either whole through WriteFile or key by key through IniFile. Each test then builds a
 * ServerConfig on that path and checks its getters, its Load result, SettingProblems and, in
 * places, a PathMapper built over it.
 */
#include "server/server_config.h"

#include <fcntl.h>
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
    // mkdtemp replaces the trailing XXXXXX in the buffer in place and creates the directory with
    // mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / "qftp-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/FTPS.INI";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a whole file as a person would edit it.
  void WriteFile(const std::string& text) {
    // Mode "w" truncates, so each call replaces the whole file and every loop case starts from its
    // own text only.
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
  // The file already exists, so no default keys or sections are added, even though most of them
  // are absent.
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
  // With no account at all, Login answers nullopt, even for the password ERROR.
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
  // 0x3C is read as hexadecimal, giving 60; MaxConns=abc is not a number, so the default 8 holds.
  EXPECT_EQ(config.Timeout(), 60);
  EXPECT_EQ(config.MaxConns(), 8);
  EXPECT_EQ(config.LogLevel(), 2);
  // RootDir /srv//ftp/./pub/.. is normalised: the double slash collapses, "." is dropped, ".."
  // removes pub and a trailing slash is added, giving /srv/ftp/.
  EXPECT_EQ(config.AnonymousRootDir(), "/srv/ftp/");
  EXPECT_EQ(config.AnonymousRoot(), "/srv/ftp/");
  // User name and password match without regard to case, so BOB / X finds [Bob] with Password=x
  // and yields its HomeDir with a trailing slash.
  EXPECT_EQ(config.Login("BOB", "X"), "/home/bob/");
  EXPECT_EQ(config.Login("eve", "x"), "/");  // no HomeDir: the default
  EXPECT_EQ(config.Alias("PUB"), "/srv/ftp/public");
  EXPECT_EQ(config.ReadOnlyDirs("ANONYMOUS"), "/srv/ftp/");
  EXPECT_EQ(config.ReadWriteDirs("bob"), "/home/bob/");

  // Path mapping over the real file.
  PathMapper mapper(config);
  // The first component PUB matches the alias pub without regard to case and is replaced by
  // /srv/ftp/public, then x is appended with a trailing slash.
  EXPECT_EQ(mapper.ChangeDir("anonymous", "/srv/ftp/", "/PUB/x"), "/srv/ftp/public/x/");
  // /srv/ftp/public/ lies below the anonymous ReadOnlyDirs /srv/ftp/, so the anonymous user gets
  // only kReadOnly there.
  EXPECT_EQ(mapper.UsrRights("ANONYMOUS", "/srv/ftp/public/"), kReadOnly);
  EXPECT_EQ(mapper.UsrRights("bob", "/home/bob/"), kReadWrite);
}

TEST_F(ServerConfigTest, SettingsOutOfRangeGiveDefaultsAndAreNamed) {
  struct Case {
    std::string key, value;
    long maxConns, timeout;
    std::string port;
  };
  // Timeout=2147483 is the largest value accepted here and 9999999999 falls back to 300; Timeout=0
  // is accepted, MaxConns 0 or below is not, and ListenPort takes 0 to 65535.
  const std::vector<Case> cases = {
      {"Timeout", "9999999999", 8, 300, "21"},
      {"Timeout", "99999999999999999999999", 8, 300, "21"},
      {"Timeout", "2147483", 8, 2147483, "21"},
      {"Timeout", "0", 8, 0, "21"},
      {"MaxConns", "0", 8, 300, "21"},
      {"MaxConns", "-3", 8, 300, "21"},
      {"MaxConns", "12", 12, 300, "21"},
      {"ListenPort", "65536", 8, 300, "21"},
      {"ListenPort", "99999999999", 8, 300, "21"},
      {"ListenPort", "ftp", 8, 300, "21"},
      {"ListenPort", "-1", 8, 300, "21"},
      {"ListenPort", "65535", 8, 300, "65535"},
      {"ListenPort", "0", 8, 300, "0"},
  };
  for (const Case& c : cases) {
    WriteFile("[Security]\n" + c.key + "=" + c.value + "\n");
    ServerConfig config(path_);
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(config.MaxConns(), c.maxConns) << c.key << "=" << c.value;
    EXPECT_EQ(config.Timeout(), c.timeout) << c.key << "=" << c.value;
    EXPECT_EQ(config.ListenPort(), c.port) << c.key << "=" << c.value;
    std::vector<std::string> problems = config.SettingProblems();
    // No case sets a key to its own default, so a case is valid exactly when some expected value
    // differs from 8, 300 or "21": MaxConns=12 expects no problem, ListenPort=ftp expects one.
    const bool valid = c.maxConns != 8 || c.timeout != 300 || c.port != "21";
    if (valid) {
      EXPECT_TRUE(problems.empty()) << c.key << "=" << c.value;
    } else {
      ASSERT_EQ(problems.size(), 1u) << c.key << "=" << c.value;
      EXPECT_NE(problems[0].find("[Security] " + c.key + "="), std::string::npos) << problems[0];
    }
  }
}

// SECURITY: a file that cannot be read is never taken for a missing one (whose defaults would
// give the anonymous user "/"): Load says so and readers keep the last good reading.
TEST_F(ServerConfigTest, UnreadableFileFailsClosed) {
  WriteFile("[Anonymous]\nEnabled=YES\nRootDir=/srv/ftp\n");
  ServerConfig config(path_);
  ASSERT_TRUE(config.Load());
  EXPECT_EQ(config.AnonymousRootDir(), "/srv/ftp/");
  const std::string aside = dir_ + "/aside";
  ASSERT_EQ(std::rename(path_.c_str(), aside.c_str()), 0);
  // A directory at the path exists but cannot be read as the file, so Load returns false and
  // AnonymousRootDir keeps /srv/ftp/ from the last good reading.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);  // something unreadable in its place
  EXPECT_FALSE(config.Load());
  EXPECT_EQ(config.AnonymousRootDir(), "/srv/ftp/");
  ASSERT_EQ(rmdir(path_.c_str()), 0);
  // A file that is really gone reads as missing: the defaults (anonymous access off) hold.
  EXPECT_TRUE(config.Load());
  EXPECT_FALSE(config.AnonymousEnabled());
  ASSERT_EQ(std::rename(aside.c_str(), path_.c_str()), 0);
  EXPECT_TRUE(config.Load());
  EXPECT_TRUE(config.AnonymousEnabled());
}

// The parsed file is reused while it is unchanged and read again as soon as it changes.
TEST_F(ServerConfigTest, ChangesAreSeenAtOnce) {
  WriteFile("[Security]\nMaxConns=3\n");
  ServerConfig config(path_);
  EXPECT_EQ(config.MaxConns(), 3);
  WriteFile("[Security]\nMaxConns=4\n");  // same size: the modification time or inode tells
  // times[0] sets the access time to now and times[1] sets the modification time to 12345 seconds
  // after the epoch, so it surely differs from the time seen at the first reading.
  struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  EXPECT_EQ(config.MaxConns(), 4);
  IniFile(path_).WriteString("Security", "MaxConns", "5");
  EXPECT_EQ(config.MaxConns(), 5);
  {
    // One command answers from the version it loaded; the next one sees the change.
    ServerConfig::Hold hold(config);
    IniFile(path_).WriteString("Security", "MaxConns", "6");
    EXPECT_EQ(config.MaxConns(), 5);
  }
  EXPECT_EQ(config.MaxConns(), 6);
}

// Only the value no, in any case, turns anonymous access off; any other value, empty included,
// turns it on.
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
  // The password match ignores case but not a trailing space. A section with no Password key
  // admits nobody, a stored ERROR in capitals admits no password, a stored lower-case error is an
  // ordinary password, and a stored empty one admits only the empty one.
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

TEST_F(ServerConfigTest, ConfinementAddressLimitsAndRunAs) {
  ServerConfig missing(path_);
  // Without a file the defaults are BanAfter 5, BanMinutes 10, MaxConnsPerIP 3 and an empty RunAs.
  EXPECT_EQ(missing.BanAfter(), 5);
  EXPECT_EQ(missing.BanMinutes(), 10);
  EXPECT_EQ(missing.MaxConnsPerIP(), 3);
  EXPECT_EQ(missing.RunAs(), "");

  WriteFile(
      "[Security]\nBanAfter=0\nBanMinutes=abc\nMaxConnsPerIP=7\nRunAs= ftp \n"
      "[Carol]\nPassword=x\nHomeDir=/home//carol\nConfine=yes\n"
      "[Dave]\nPassword=x\nHomeDir=/home/dave\nConfine=NO\n"
      "[Eve]\nPassword=x\nHomeDir=/home/eve\n"
      "[Anonymous]\nConfine=YES\nHomeDir=/x\n");
  ServerConfig config(path_);
  // BanAfter=0 is accepted, BanMinutes=abc falls back to 10 as the only problem reported, and
  // RunAs loses its surrounding spaces.
  EXPECT_EQ(config.BanAfter(), 0);
  EXPECT_EQ(config.BanMinutes(), 10);
  EXPECT_EQ(config.MaxConnsPerIP(), 7);
  EXPECT_EQ(config.RunAs(), "ftp");
  const std::vector<std::string> problems = config.SettingProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("[Security] BanMinutes=abc"), std::string::npos) << problems[0];
  // Only Confine=yes, in any case, confines, with the home normalised from /home//carol to
  // /home/carol/; a missing or NO Confine and the Anonymous section give an empty result.
  EXPECT_EQ(config.ConfinedHome("CAROL"), "/home/carol/");
  EXPECT_EQ(config.ConfinedHome("dave"), "");
  EXPECT_EQ(config.ConfinedHome("eve"), "");        // no key: as before, "/" is the root
  EXPECT_EQ(config.ConfinedHome("anonymous"), "");  // not a user section
  EXPECT_EQ(PathMapper(config).VirtualDir("carol", "/home/carol/docs/"), "/docs/");
}

}  // namespace
}  // namespace qftp

namespace qftp {
namespace {

TEST_F(ServerConfigTest, DataConnectionSettings) {
  struct Case {
    std::string security;  // lines of [Security]
    int low, high;
    std::string passiveAddress;
    size_t problems;
  };
  // The defaults are ports 1380 to 1600 with no passive address; a reversed range, port 0, a port
  // above 65535, a lone number, a host name or an IPv6 address keeps them and adds one problem.
  const std::vector<Case> cases = {
      {"", 1380, 1600, "", 0},
      {"PassivePorts=50000-50009\nPassiveAddress=203.0.113.7\n", 50000, 50009, "203.0.113.7", 0},
      {"PassivePorts=2121-2121\n", 2121, 2121, "", 0},
      {"PassivePorts=1-65535\n", 1, 65535, "", 0},
      {"PassivePorts=1600-1380\n", 1380, 1600, "", 1},
      {"PassivePorts=0-10\n", 1380, 1600, "", 1},
      {"PassivePorts=50000-70000\n", 1380, 1600, "", 1},
      {"PassivePorts=50000\n", 1380, 1600, "", 1},
      {"PassiveAddress=ftp.example.org\n", 1380, 1600, "", 1},
      {"PassiveAddress=2001:db8::1\n", 1380, 1600, "", 1},
  };
  for (const Case& c : cases) {
    WriteFile("[Security]\n" + c.security);
    ServerConfig config(path_);
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(config.PassivePorts().low, c.low) << c.security;
    EXPECT_EQ(config.PassivePorts().high, c.high) << c.security;
    EXPECT_EQ(config.PassiveAddress(), c.passiveAddress) << c.security;
    EXPECT_EQ(config.SettingProblems().size(), c.problems) << c.security;
  }
}

TEST_F(ServerConfigTest, ServerToServerCopiesOnlyForNamedUsersWhoMayMakeThem) {
  WriteFile(
      "[Bob]\nPassword=x\nAllowFXP=yes\n[Carol]\nPassword=x\nAllowFXP=NO\n[Dave]\nPassword=x\n"
      "[Anonymous]\nEnabled=YES\nAllowFXP=YES\n[Security]\nAllowFXP=YES\n");
  ServerConfig config(path_);
  // Only a user section with AllowFXP=yes, in any case, allows it; a missing key, the Anonymous
  // and Security sections and an unknown name all refuse.
  EXPECT_TRUE(config.AllowFXP("bob"));
  EXPECT_FALSE(config.AllowFXP("carol"));
  EXPECT_FALSE(config.AllowFXP("dave"));
  EXPECT_FALSE(config.AllowFXP("anonymous"));
  EXPECT_FALSE(config.AllowFXP("Security"));
  EXPECT_FALSE(config.AllowFXP("nobody"));
}

}  // namespace
}  // namespace qftp
