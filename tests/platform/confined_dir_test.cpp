#include "platform/confined_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/config_dir.h"
#include "platform/transfer_file.h"

namespace qftp::fs {
namespace {

// A directory "top" to confine to, beside "outside" that nothing may reach, with links of every
// kind inside top. Each test runs with openat2 and again with the fall-back that refuses links.
class ConfinedDirTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    UseOpenat2(GetParam());
    ASSERT_EQ(Openat2InUse(), GetParam()) << "the kernel has no openat2";
    for (const char* dir : {"top", "top/dir", "outside", "outside/sub", "outside/dir"}) {
      ASSERT_EQ(mkdir(P(dir).c_str(), 0755), 0);
    }
    File("top/file.txt", "12345");
    File("top/dir/inner.txt", "inner");
    File("outside/secret.txt", "outside the top directory");
    File("outside/dir/inner.txt", "outside the top directory");
    Link(P("outside"), "top/out");      // absolute, out
    Link("../outside", "top/up");       // relative, climbing out
    Link("dir", "top/in");              // relative, inside
    Link("/dir", "top/rooted");         // absolute: inside only when top is the root
    Link("file.txt", "top/file-link");  // a file inside
    Link("../outside/secret.txt", "top/secret-link");
    ASSERT_EQ(mkfifo(P("top/fifo").c_str(), 0644), 0);
  }
  void TearDown() override { UseOpenat2(true); }

  std::string P(const std::string& name) const { return tmp_.Path() + "/" + name; }
  void File(const std::string& name, const std::string& text) {
    std::ofstream(P(name), std::ios::binary) << text;
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), P(name).c_str()), 0);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(P(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Fallback() const { return !GetParam(); }
  static mode_t Umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }
  ConfinedDir Top(LinkRule rule = LinkRule::kBeneath) { return ConfinedDir(P("top"), rule); }
  // Everything below "outside", to show it untouched.
  std::set<std::string> Outside() {
    std::set<std::string> names;
    for (const char* name : {"secret.txt", "sub", "dir", "dir/inner.txt", "new", "new.txt", "x",
                             "stolen", "moved.txt"}) {
      struct stat st {};
      if (lstat(P(std::string("outside/") + name).c_str(), &st) == 0) names.insert(name);
    }
    return names;
  }

  PrivateTempDir tmp_;
};

TEST_P(ConfinedDirTest, LinksAreFollowedOnlyWhereTheyStayInside) {
  enum Kind { kNone, kFile, kDir };
  struct Case {
    const char* rel;
    Kind beneath, inRoot;  // with openat2; the fall-back refuses every link
    bool throughLink;
  };
  const Case cases[] = {
      {"", kDir, kDir, false},
      {"file.txt", kFile, kFile, false},
      {"dir/inner.txt", kFile, kFile, false},
      {"dir/", kDir, kDir, false},
      {"missing", kNone, kNone, false},
      {"fifo", kNone, kNone, false},
      {"out/secret.txt", kNone, kNone, true},
      {"out", kNone, kNone, true},
      {"up/secret.txt", kNone, kNone, true},
      {"secret-link", kNone, kNone, true},
      {"in/inner.txt", kFile, kFile, true},
      {"file-link", kFile, kFile, true},
      {"rooted/inner.txt", kNone, kFile, true},
      {"../outside/secret.txt", kNone, kNone, false},
  };
  for (LinkRule rule : {LinkRule::kBeneath, LinkRule::kInRoot}) {
    ConfinedDir top = Top(rule);
    ASSERT_TRUE(top.Ok());
    for (const Case& c : cases) {
      Kind expected = rule == LinkRule::kBeneath ? c.beneath : c.inRoot;
      if (Fallback() && c.throughLink) expected = kNone;
      std::optional<DirEntry> entry = top.Describe(c.rel);
      Kind found = !entry ? kNone : entry->isDirectory ? kDir : kFile;
      EXPECT_EQ(found, expected) << c.rel << (rule == LinkRule::kInRoot ? " in root" : "");
      EXPECT_EQ(top.IsRegularFile(c.rel), expected == kFile) << c.rel;
      EXPECT_EQ(top.IsDirectory(c.rel), expected == kDir) << c.rel;
    }
  }
}

TEST_P(ConfinedDirTest, ChangesNeverReachThroughALinkThatLeadsOut) {
  const std::set<std::string> before = Outside();
  struct timespec ts[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, P("outside/secret.txt").c_str(), ts, 0), 0);
  ConfinedDir top = Top();
  EXPECT_FALSE(top.MakeDirectories("out/new"));
  EXPECT_FALSE(top.MakeDirectories("up/new"));
  EXPECT_FALSE(top.RemoveDirectory("out/sub"));
  EXPECT_FALSE(top.RemoveDirectory("out"));  // a link is not a directory to remove
  EXPECT_FALSE(top.DeleteFile("out/secret.txt"));
  EXPECT_FALSE(top.DeleteFile("secret-link"));
  EXPECT_FALSE(top.RenameNoReplace("out/secret.txt", top, "stolen"));
  EXPECT_FALSE(top.RenameNoReplace("file.txt", top, "out/moved.txt"));
  EXPECT_FALSE(top.SetModificationTime("out/secret.txt", 5000));
  EXPECT_FALSE(top.SetPermissions("out/secret.txt", 0600));
  EXPECT_FALSE(top.SetPermissions("secret-link", 0600));
  EXPECT_FALSE(top.Exists("out/secret.txt"));
  TransferFile file;
  EXPECT_FALSE(file.OpenRead(top, "out/secret.txt"));
  EXPECT_FALSE(file.OpenRead(top, "secret-link"));
  EXPECT_FALSE(file.OpenWrite(top, "out/new.txt"));
  EXPECT_FALSE(file.OpenWrite(top, "secret-link"));
  EXPECT_FALSE(file.CreateNew(top, "out/new.txt"));
  EXPECT_FALSE(file.CreateNew(top, "up/x"));
  EXPECT_EQ(top.Open("up/x", O_WRONLY | O_CREAT, 0644), -1);

  EXPECT_EQ(Outside(), before);
  EXPECT_EQ(Read("outside/secret.txt"), "outside the top directory");
  struct stat st {};
  ASSERT_EQ(stat(P("outside/secret.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~Umask());
  EXPECT_TRUE(S_ISLNK((lstat(P("top/out").c_str(), &st), st.st_mode)));
  EXPECT_TRUE(S_ISLNK((lstat(P("top/secret-link").c_str(), &st), st.st_mode)));
}

TEST_P(ConfinedDirTest, ChangesInsideWork) {
  ConfinedDir top = Top();
  EXPECT_TRUE(top.MakeDirectories("a/b/c"));
  EXPECT_TRUE(top.MakeDirectories("a/b/c/"));  // there already
  EXPECT_FALSE(top.MakeDirectories("file.txt/x"));
  EXPECT_TRUE(top.RemoveDirectory("a/b/c"));
  EXPECT_FALSE(top.RemoveDirectory("a"));  // not empty
  EXPECT_FALSE(top.RemoveDirectory(""));
  EXPECT_TRUE(top.RenameNoReplace("file.txt", top, "dir/moved.txt"));
  EXPECT_FALSE(top.RenameNoReplace("dir/moved.txt", top, "dir/inner.txt"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read("top/dir/inner.txt"), "inner");
  EXPECT_FALSE(top.RenameNoReplace("dir", top, "dir2"));  // files only
  EXPECT_TRUE(top.SetModificationTime("dir/moved.txt", 1234567890));
  EXPECT_EQ(top.Describe("dir/moved.txt")->mtime, 1234567890);
  EXPECT_FALSE(top.DeleteFile("dir"));
  EXPECT_FALSE(top.DeleteFile("fifo"));
  EXPECT_TRUE(top.DeleteFile("dir/moved.txt"));
  EXPECT_FALSE(top.IsRegularFile("dir/moved.txt"));

  // A link to a file inside: removing it removes the link, never its target.
  File("top/target.txt", "kept");
  Link("target.txt", "top/to-target");
  EXPECT_EQ(top.DeleteFile("to-target"), !Fallback());
  EXPECT_EQ(Read("top/target.txt"), "kept");

  TransferFile file;
  ASSERT_TRUE(file.OpenWrite(top, "dir/new.txt"));
  EXPECT_EQ(file.WriteAll("data", 4), 0);
  file.Close();
  EXPECT_EQ(Read("top/dir/new.txt"), "data");
  ASSERT_TRUE(file.OpenRead(top, "dir/new.txt"));
  EXPECT_EQ(file.SizeAtOpen(), 4);
  file.Close();
  EXPECT_FALSE(file.OpenWrite(top, "file-link"));  // never written through a link
  EXPECT_FALSE(file.OpenWrite(top, "dir"));
  EXPECT_FALSE(file.OpenRead(top, "fifo"));

  // A new name: every form of an existing one counts, a link or a FIFO included.
  EXPECT_FALSE(file.CreateNew(top, "dir/new.txt"));
  EXPECT_EQ(file.LastErrno(), EEXIST);
  for (const char* rel : {"dir/new.txt", "fifo", "file-link", "secret-link", "dir"}) {
    EXPECT_TRUE(top.Exists(rel)) << rel;
    EXPECT_FALSE(file.CreateNew(top, rel)) << rel;
  }
  EXPECT_FALSE(top.Exists("dir/missing.txt"));
  ASSERT_TRUE(file.CreateNew(top, "dir/fresh.txt"));
  EXPECT_EQ(file.WriteAll("new", 3), 0);
  file.Close();
  EXPECT_EQ(Read("top/dir/fresh.txt"), "new");

  // Permission bits of files and directories, never of a link's target or of a FIFO.
  struct stat st {};
  EXPECT_TRUE(top.SetPermissions("dir/fresh.txt", 0600));
  EXPECT_TRUE(top.SetPermissions("dir", 0700));
  Link("target.txt", "top/target-link");
  EXPECT_FALSE(top.SetPermissions("target-link", 0600));
  EXPECT_FALSE(top.SetPermissions("fifo", 0600));
  EXPECT_FALSE(top.SetPermissions("dir/fresh.txt", 01777));
  ASSERT_EQ(stat(P("top/dir/fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(P("top/dir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(P("top/target.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~Umask());
}

// A directory reached beneath another keeps to it, whatever its own rule for what lies below.
TEST_P(ConfinedDirTest, ASubdirectoryIsReachedBeneathItsParent) {
  ConfinedDir inRoot = Top(LinkRule::kInRoot);
  ConfinedDir dir = inRoot.Subdirectory("dir", LinkRule::kBeneath);
  ASSERT_TRUE(dir.Ok());
  EXPECT_TRUE(dir.IsRegularFile("inner.txt"));
  EXPECT_FALSE(dir.IsRegularFile("../file.txt"));  // beneath: no way up
  // "rooted" -> "/dir" leads to top/dir from a root, nowhere from a plain directory; "out" and
  // "up" lead outside, which a root never reaches.
  EXPECT_EQ(inRoot.Subdirectory("rooted", LinkRule::kBeneath).IsRegularFile("inner.txt"),
            !Fallback());
  EXPECT_FALSE(Top().Subdirectory("rooted", LinkRule::kBeneath).Ok());
  for (const char* rel : {"out", "up", "file.txt", "missing"}) {
    EXPECT_FALSE(inRoot.Subdirectory(rel, LinkRule::kBeneath).Ok()) << rel;
    EXPECT_FALSE(Top().Subdirectory(rel, LinkRule::kBeneath).Ok()) << rel;
  }
}

TEST_P(ConfinedDirTest, ListingSkipsLinksThatLeadOut) {
  for (LinkRule rule : {LinkRule::kBeneath, LinkRule::kInRoot}) {
    DirReader reader(Top(rule), "", false);
    ASSERT_TRUE(reader.Ok());
    std::set<std::string> names;
    DirEntry entry;
    while (reader.Next(entry)) names.insert(entry.name + (entry.isDirectory ? "/" : ""));
    std::set<std::string> expected = {"dir/", "file.txt"};
    if (!Fallback()) {
      expected.insert({"in/", "file-link"});
      if (rule == LinkRule::kInRoot) expected.insert("rooted/");
    }
    EXPECT_EQ(names, expected);
  }
  DirReader inner(Top(), "dir/", true);
  std::set<std::string> names;
  DirEntry entry;
  while (inner.Next(entry)) names.insert(entry.name);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "inner.txt"}));
  EXPECT_FALSE(DirReader(Top(), "out", true).Ok());
  EXPECT_FALSE(DirReader(Top(), "file.txt", true).Ok());
}

// A directory swapped for a link to outside, over and over, while it is read: what is opened is
// what was resolved, so the outside file never comes back.
TEST_P(ConfinedDirTest, SwappingADirectoryForALinkNeverLeaks) {
  ASSERT_EQ(mkdir(P("top/swap").c_str(), 0755), 0);
  File("top/swap/inner.txt", "inner");
  Link(P("outside/dir"), "top/link");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; i < 100000000 && !stop; ++i) {
      renameat2(AT_FDCWD, P("top/swap").c_str(), AT_FDCWD, P("top/link").c_str(), RENAME_EXCHANGE);
    }
  });
  ConfinedDir top = Top();
  int inside = 0, leaked = 0;
  // 20,000 opens at least, and on until one has found the directory in place: on a loaded machine
  // the swapper may be preempted with the link in place for longer than the 20,000 take.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 10000000 && (i < 20000 || inside == 0); ++i) {
    if (i % 1000 == 0 && std::chrono::steady_clock::now() > deadline) break;
    TransferFile file;
    if (!file.OpenRead(top, "swap/inner.txt")) continue;
    char buffer[64];
    ssize_t n = file.Read(buffer, sizeof buffer);
    if (std::string(buffer, n > 0 ? n : 0) == "inner") {
      ++inside;
    } else {
      ++leaked;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedDirTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "NoLinks"; });

}  // namespace
}  // namespace qftp::fs
