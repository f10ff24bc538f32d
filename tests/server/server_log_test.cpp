/*
 * Tests ServerLog writing into a PrivateTempDir: the mode a log file is created with or keeps, and
 * how Write cuts each argument to 256 bytes and escapes control bytes and backslashes.
 */
#include "server/server_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/config_dir.h"

namespace qftp {
namespace {

class ServerLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }
  std::string Path() const { return dir_.Path() + "/VIVIR.LOG"; }
  std::string Text() const {
    // Binary mode keeps the CR of each CRLF, so the checks can look for it.
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  unsigned Mode() const {
    struct stat st {};
    // 07777 keeps the special bits too; a missing file reads as mode 0 and fails any mode check.
    return stat(Path().c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  PrivateTempDir dir_;
};

TEST_F(ServerLogTest, CreatedPrivateAndAnExistingFileKeepsItsMode) {
  ServerLog log;
  log.Open(Path(), 1);
  EXPECT_EQ(Mode(), 0600u);
  log.Close();
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  log.Open(Path(), 1);
  EXPECT_TRUE(log.Reopen());
  log.Write(1, "bob", "127.0.0.1", "Login");
  EXPECT_EQ(Mode(), 0640u);
  EXPECT_NE(Text().find(" - bob(127.0.0.1) - Login\r\n"), std::string::npos);
}

// SECURITY: one failed login with a 4 KB name of control bytes once cost 16 KB of log.
TEST_F(ServerLogTest, ArgumentsAreCutAndEscapedOnce) {
  ServerLog log;
  log.Open(Path(), 2);
  // The 4090 ESC bytes are cut to 256 before escaping, each becoming \x1B, and 3834 are reported
  // as dropped, keeping the line under 1100 bytes.
  log.Write(1, std::string(4090, '\x1b'), "127.0.0.1", "Login failed");
  // Exactly 256 bytes fit without a marker; 300 bytes keep 256 and report +44.
  log.Write(2, "bob", "127.0.0.1", "Get ", std::string(300, 'a'));
  log.Write(2, "bob", "127.0.0.1", "Get ", std::string(256, 'b'));
  // The backslash becomes \x5C and CR LF become \x0D\x0A, so the entry stays on one line.
  log.Write(2, "b\\ob", "127.0.0.1", "Del ", "/x\r\ny");
  std::istringstream lines(Text());
  std::string line;
  std::vector<std::string> found;
  while (std::getline(lines, line)) found.push_back(line);
  ASSERT_EQ(found.size(), 4u);
  std::string escaped;
  for (int i = 0; i < 256; ++i) escaped += "\\x1B";
  EXPECT_NE(found[0].find(" - " + escaped + "[+3834 bytes](127.0.0.1) - Login failed\r"),
            std::string::npos);
  EXPECT_LT(found[0].size(), 1100u);
  EXPECT_NE(found[1].find("Get " + std::string(256, 'a') + "[+44 bytes]\r"), std::string::npos);
  EXPECT_NE(found[2].find("Get " + std::string(256, 'b') + "\r"), std::string::npos);
  EXPECT_NE(found[3].find(" - b\\x5Cob(127.0.0.1) - Del /x\\x0D\\x0Ay\r"), std::string::npos);
}

}  // namespace
}  // namespace qftp
