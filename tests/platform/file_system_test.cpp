/*
 * Tests the qftp::fs wrappers against entries made in a private temporary directory. Each test
 * builds its entries with raw POSIX calls (mkdir, symlink, mkfifo, bind on a Unix socket) and then
 * checks what the wrappers report or do to them. The fixture's MakeZoo lays out one entry of each
 * kind, so the kind checks, deletion, renaming and directory listing all face the same regular
 * file, directory, links, FIFO and socket. Where a failure's errno is checked, it is read right
 * after the failing call, before anything else can overwrite it.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/config_dir.h"

namespace qftp::fs {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test before its body runs, so no helper builds names under a
  // directory that was never made.
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // Every helper and case goes through P, so all test paths stay under the private directory; a
  // name may hold slashes to reach deeper, as "dir/inside".
  std::string P(const std::string& name) const { return dir_.Path() + "/" + name; }

  void File(const std::string& name, const std::string& text) {
    // The temporary ofstream is opened, written and closed within this one statement, so the text
    // is on disk before the next line runs; binary mode keeps the bytes unchanged.
    std::ofstream(P(name), std::ios::binary) << text;
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    std::ostringstream out;
    // Copies the whole file through its stream buffer; a file that cannot be opened gives an empty
    // string, not an error.
    out << in.rdbuf();
    return out.str();
  }

  // One of each kind of thing a directory can hold, all visible by name.
  void MakeZoo() {
    File("file", "12345");
    ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
    // The link targets are relative, so they resolve inside the temporary directory; "nowhere"
    // names nothing and so makes a dangling link.
    ASSERT_EQ(symlink("file", P("link-file").c_str()), 0);
    ASSERT_EQ(symlink("dir", P("link-dir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", P("link-broken").c_str()), 0);
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
    // Binding a Unix socket to a path is what leaves a socket entry in the directory, and closing
    // the socket does not remove that entry.
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array, so a long temporary path would overrun the strcpy below; the
    // assertion stops the test first.
    ASSERT_LT(P("sock").size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, P("sock").c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
  }

  PrivateTempDir dir_;
};

// Links to a file or directory count as that kind, but Exists is also true for a dangling link, so
// it looks at the link itself; a path below a regular file counts as nothing.
TEST_F(FileSystemTest, KindPredicatesFollowLinksExceptExists) {
  MakeZoo();
  struct Case {
    const char* name;
    bool directory, regular, exists;
  };
  const Case cases[] = {
      {"file", false, true, true},         {"dir", true, false, true},
      {"link-file", false, true, true},    {"link-dir", true, false, true},
      {"link-broken", false, false, true}, {"fifo", false, false, true},
      {"sock", false, false, true},        {"missing", false, false, false},
      {"file/below", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDirectory(P(c.name)), c.directory) << c.name;
    EXPECT_EQ(IsRegularFile(P(c.name)), c.regular) << c.name;
    EXPECT_EQ(Exists(P(c.name)), c.exists) << c.name;
  }
}

TEST_F(FileSystemTest, RealLocationResolvesLinksOfTheExistingPart) {
  MakeZoo();
  // The temporary directory's own path may pass through links, so every expected location is built
  // from its resolved form.
  const std::string real = *RealLocation(dir_.Path());
  // "escape" points outside the test directory, and "loop" points at itself, so resolving it can
  // never end.
  ASSERT_EQ(symlink("/etc", P("escape").c_str()), 0);
  ASSERT_EQ(symlink("loop", P("loop").c_str()), 0);
  struct Case {
    std::string path;
    std::optional<std::string> location;
  };
  // Only the leading part that exists is resolved and the rest is appended as given; a trailing
  // slash is dropped, a self-referencing link gives no location, and the root stays the root.
  const Case cases[] = {
      {P("file"), real + "/file"},
      {P("link-dir") + "/", real + "/dir"},
      {P("link-dir/new/deeper"), real + "/dir/new/deeper"},
      {P("missing/x"), real + "/missing/x"},
      {P("escape/passwd"), "/etc/passwd"},
      {P("escape/not-there"), "/etc/not-there"},
      {P("loop/x"), std::nullopt},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(RealLocation(c.path), c.location) << c.path;
  EXPECT_TRUE(RealLocationWithin(P("link-dir/new"), real));
  EXPECT_TRUE(RealLocationWithin(dir_.Path(), real));
  EXPECT_FALSE(RealLocationWithin(P("escape/passwd"), real));
  // real + "-sibling" starts with the same characters as real, so containment must be judged at a
  // path-component boundary.
  EXPECT_FALSE(RealLocationWithin(real + "-sibling/x", real));  // a prefix is not a parent
}

TEST_F(FileSystemTest, MakeDirectoriesLikeMkdirP) {
  // With umask 022 the intermediate directories should come out as 0755; the old mask is put back
  // straight away so no later step runs with it.
  const mode_t oldMask = umask(022);
  // The doubled and trailing slashes show that such paths are accepted.
  EXPECT_TRUE(MakeDirectories(P("a/b//c/")));
  umask(oldMask);
  EXPECT_TRUE(IsDirectory(P("a/b/c")));
  struct stat st {};
  ASSERT_EQ(stat(P("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(MakeDirectories(P("a/b/c")));  // already there

  File("plain", "x");
  // An existing non-directory at the path is a failure with ENOTDIR, not success, and nothing is
  // ever created below it.
  EXPECT_FALSE(MakeDirectories(P("plain")));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(MakeDirectories(P("plain/sub")));
  EXPECT_FALSE(Exists(P("plain/sub")));
}

TEST_F(FileSystemTest, RemoveDirectoryAndDeleteFileTakeOnlyTheirKind) {
  MakeZoo();
  File("dir/inside", "x");
  ASSERT_EQ(mkdir(P("empty").c_str(), 0755), 0);

  EXPECT_FALSE(RemoveDirectory(P("dir")));  // not empty
  EXPECT_FALSE(RemoveDirectory(P("file")));
  EXPECT_TRUE(RemoveDirectory(P("empty")));
  EXPECT_FALSE(Exists(P("empty")));

  // DeleteFile refuses anything but a regular file or a link to one, a dangling link included, and
  // leaves it in place; the missing entry just stays missing.
  for (const char* refused : {"dir", "link-dir", "link-broken", "fifo", "sock", "missing"}) {
    EXPECT_FALSE(DeleteFile(P(refused))) << refused;
    EXPECT_EQ(Exists(P(refused)), std::string(refused) != "missing") << refused;
  }
  EXPECT_TRUE(DeleteFile(P("link-file")));  // the link goes, its target stays
  EXPECT_FALSE(Exists(P("link-file")));
  EXPECT_EQ(Read("file"), "12345");
  EXPECT_TRUE(DeleteFile(P("file")));
  EXPECT_FALSE(Exists(P("file")));
}

TEST_F(FileSystemTest, RenameNoReplaceNeverOverwrites) {
  MakeZoo();
  File("other", "keep me");

  // An existing regular file as target fails with EEXIST; a directory, dangling link or FIFO as
  // target is refused as well, and both files keep their text.
  EXPECT_FALSE(RenameNoReplace(P("file"), P("other")));
  EXPECT_EQ(errno, EEXIST);
  for (const char* target : {"dir", "link-broken", "fifo"}) {
    EXPECT_FALSE(RenameNoReplace(P("file"), P(target))) << target;
  }
  EXPECT_EQ(Read("file"), "12345");
  EXPECT_EQ(Read("other"), "keep me");

  // Directories, FIFOs, sockets, dangling links and missing sources are all refused, and none of
  // them leaves anything at the target.
  for (const char* source : {"dir", "fifo", "sock", "link-broken", "missing"}) {
    EXPECT_FALSE(RenameNoReplace(P(source), P("new"))) << source;
    EXPECT_FALSE(Exists(P("new"))) << source;
  }

  EXPECT_TRUE(RenameNoReplace(P("file"), P("dir/moved")));
  EXPECT_FALSE(Exists(P("file")));
  EXPECT_EQ(Read("dir/moved"), "12345");
}

TEST_F(FileSystemTest, DirReaderYieldsOnlyVisibleFilesAndDirectories) {
  MakeZoo();
  File(".hidden", "h");
  ASSERT_EQ(mkdir(P(".hiddendir").c_str(), 0755), 0);
  // Access and modification times are both set to one fixed value so that the reader's mtime can
  // be compared exactly.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, P("file").c_str(), times, 0), 0);

  std::map<std::string, DirEntry> seen;
  DirReader reader(dir_.Path());
  ASSERT_TRUE(reader.Ok());
  DirEntry entry;
  while (reader.Next(entry)) {
    // Every name must come exactly once, and after the end Next goes on returning false.
    EXPECT_TRUE(seen.emplace(entry.name, entry).second) << "twice: " << entry.name;
  }
  EXPECT_FALSE(reader.Next(entry));

  std::map<std::string, bool> kinds;  // name -> isDirectory
  for (const auto& [name, e] : seen) kinds[name] = e.isDirectory;
  // "." and ".." are listed by default; the FIFO, socket, dangling link and dot-named entries are
  // not, and each link is classed by its target.
  const std::map<std::string, bool> expected = {{".", true},          {"..", true},
                                                {"file", false},      {"dir", true},
                                                {"link-file", false}, {"link-dir", true}};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(seen["file"].size, 5u);
  EXPECT_EQ(seen["file"].mtime, 1000000000);
  EXPECT_EQ(seen["link-file"].size, 5u);  // described by its target
  EXPECT_EQ(seen["link-file"].mtime, 1000000000);

  // With false as second argument every dot-named entry is left out, so only the four visible
  // files, directories and their links remain.
  DirReader noDots(dir_.Path(), false);
  std::size_t count = 0;
  while (noDots.Next(entry)) {
    EXPECT_NE(entry.name.front(), '.') << entry.name;
    ++count;
  }
  EXPECT_EQ(count, 4u);
}

TEST_F(FileSystemTest, DirReaderOnMissingDirectoryAndAfterMove) {
  DirEntry entry;
  for (const std::string& path : {P("missing"), P("file")}) {
    // The file is made before each pass, so the second path names a regular file: opening a
    // non-directory fails just as a missing one does, and Next then yields nothing.
    File("file", "x");
    DirReader reader(path);
    EXPECT_FALSE(reader.Ok()) << path;
    EXPECT_FALSE(reader.Next(entry)) << path;
  }

  DirReader first(dir_.Path(), false);
  // The moved-from reader is empty while the new one carries on; with dots left out, "file" is the
  // only entry it can yield first.
  DirReader second = std::move(first);
  EXPECT_FALSE(first.Ok());  // NOLINT(bugprone-use-after-move): a moved-from reader is empty
  EXPECT_FALSE(first.Next(entry));
  ASSERT_TRUE(second.Ok());
  ASSERT_TRUE(second.Next(entry));
  EXPECT_EQ(entry.name, "file");
}

}  // namespace
}  // namespace qftp::fs
