/*
 * Tests how the configuration directory is chosen from an explicit option, then XDG_CONFIG_HOME,
 * then HOME, that it and any missing parents are created with mode 0700, that an existing
 * directory keeps its mode, and that a file in the way gives an error message. It also tests that
 * PrivateTempDir makes a uniquely named 0700 directory under TMPDIR and removes it with its
 * contents without following links. The fixture replaces HOME, XDG_CONFIG_HOME and TMPDIR for each
 * test and restores them in TearDown, so a test sets what it needs only after SetUp has run.
 */
#include "platform/config_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

namespace qftp {
namespace {

// Runs each test with its own HOME, XDG_CONFIG_HOME and TMPDIR and puts the old values back.
class ConfigDirTest : public ::testing::Test {
 protected:
  // Each variable's value, if set, is saved before being replaced; HOME then points below the
  // private root, so every created directory lands inside it.
  void SetUp() override {
    ASSERT_TRUE(root_.Ok());
    for (Saved& s : saved_) {
      const char* value = getenv(s.name);
      if (value) s.value = value;
    }
    setenv("HOME", (root_.Path() + "/home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TMPDIR");
  }

  // A variable that was unset before the test is unset again rather than left with the test's
  // value.
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.value) {
        setenv(s.name, s.value->c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
  }

  // Masking with 07777 keeps the setuid, setgid and sticky bits as well; a failed stat gives 0, so
  // a missing path never compares equal to 0700.
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  Saved saved_[3] = {{"HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"TMPDIR", {}}};
  PrivateTempDir root_;
};

TEST_F(ConfigDirTest, ChoosesOptionThenXdgThenHomeAndCreatesPrivately) {
  const std::string r = root_.Path();
  struct Case {
    std::optional<std::string> xdg;  // none: unset
    std::string option;
    std::string expected;
  };
  // Unset, empty and relative XDG values all fall back to HOME/.config; an absolute one loses its
  // trailing slash; an option wins over both, with doubled and trailing slashes dropped.
  const Case cases[] = {
      {std::nullopt, "", r + "/home/.config/quenlow-ftp"},
      {"", "", r + "/home/.config/quenlow-ftp"},
      {"relative/xdg", "", r + "/home/.config/quenlow-ftp"},  // ignored, as XDG requires
      {r + "/xdg/", "", r + "/xdg/quenlow-ftp"},
      {r + "/xdg", r + "/opt/given//", r + "/opt/given"},
  };
  for (const Case& c : cases) {
    if (c.xdg) {
      setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    const ConfigDirResult result = ResolveConfigDir(c.option);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.path, c.expected);
    // Each chosen directory is created with mode 0700, whatever the umask.
    EXPECT_EQ(ModeOf(c.expected), 0700u) << c.expected;
  }
  // Missing parents are private too.
  EXPECT_EQ(ModeOf(r + "/home"), 0700u);
  EXPECT_EQ(ModeOf(r + "/home/.config"), 0700u);
}

TEST_F(ConfigDirTest, ExistingDirectoryIsUsedAsItIs) {
  const std::string dir = root_.Path() + "/shared";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::ofstream(dir + "/FTPS.INI") << "[Security]\n";
  const ConfigDirResult result = ResolveConfigDir(dir);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.path, dir);
  // A directory that already exists is used as it is, its 0755 mode unchanged.
  EXPECT_EQ(ModeOf(dir), 0755u);
}

TEST_F(ConfigDirTest, RelativeOptionBecomesAbsolute) {
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(root_.Path().c_str()), 0);
  const ConfigDirResult result = ResolveConfigDir("conf/");
  // The working directory is put back before any check, so a failure below cannot leave later
  // tests running elsewhere.
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.path, root_.Path() + "/conf");
}

TEST_F(ConfigDirTest, FileInTheWayIsAnError) {
  const std::string file = root_.Path() + "/plain";
  std::ofstream(file) << "x";
  // Both a plain file and a path through it fail with ENOTDIR's text, and no path is returned.
  for (const std::string& dir : {file, file + "/sub"}) {
    const ConfigDirResult result = ResolveConfigDir(dir);
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(result.error, "Cannot use configuration directory " + dir + ": Not a directory");
  }
  setenv("XDG_CONFIG_HOME", file.c_str(), 1);
  // The failing path here is the one built from XDG_CONFIG_HOME, so the message names it with
  // quenlow-ftp appended.
  EXPECT_EQ(ResolveConfigDir("").error,
            "Cannot use configuration directory " + file + "/quenlow-ftp: Not a directory");
}

TEST_F(ConfigDirTest, PrivateTempDirIsPrivateAndRemovedWithItsContents) {
  // The trailing slash in TMPDIR must not double up: the checked prefix has a single slash before
  // quenlow-ftp.
  setenv("TMPDIR", (root_.Path() + "/").c_str(), 1);
  std::string path;
  {
    PrivateTempDir a;
    PrivateTempDir b;
    ASSERT_TRUE(a.Ok());
    path = a.Path();
    EXPECT_EQ(path.rfind(root_.Path() + "/quenlow-ftp.", 0), 0u) << path;
    EXPECT_NE(path, b.Path());
    EXPECT_EQ(ModeOf(path), 0700u);
    std::ofstream(path + "/dlist1.tmp") << "listing";
    ASSERT_EQ(mkdir((path + "/sub").c_str(), 0500), 0);
    ASSERT_EQ(mkdir((root_.Path() + "/outside").c_str(), 0700), 0);
    // A link inside points out; removal must not follow it.
    ASSERT_EQ(symlink((root_.Path() + "/outside").c_str(), (path + "/link").c_str()), 0);
  }
  struct stat st {};
  // lstat failing shows the directory itself is gone, not only its contents.
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  // The link's target outside keeps its mode, so removal went no further than the link.
  EXPECT_EQ(ModeOf(root_.Path() + "/outside"), 0700u);

  // With TMPDIR pointing to a directory that does not exist, creation fails and Path() is empty.
  setenv("TMPDIR", (root_.Path() + "/missing").c_str(), 1);
  PrivateTempDir failed;
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Path(), "");
}

}  // namespace
}  // namespace qftp
