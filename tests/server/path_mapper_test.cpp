/*
 * Checks PathMapper, which resolves a client's argument against its current directory into a
 * server path, and the helpers Normalise, ParentDirectory and IsAnonymous. FakeConfig answers
 * PathConfig queries from in-memory maps keyed by upper-case names. The fixture fills the aliases
 * once and builds mapper_ on config_. A test that later edits config_ changes what the mapper
 * reports, because the mapper reads it on each query.
 */
#include "server/path_mapper.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qftp {
namespace {

// Configuration held in memory. Section and alias names are stored upper-case and looked up
// without case, as the INI accessor does.
class FakeConfig : public PathConfig {
 public:
  std::string root = "/";
  std::map<std::string, std::string> aliases;
  std::map<std::string, std::string> readOnly;
  std::map<std::string, std::string> readWrite;
  std::map<std::string, std::string> confined;  // user: home, for Confine=YES

  std::string AnonymousRoot() const override { return root; }
  std::string Alias(std::string_view name) const override { return Find(aliases, name); }
  std::string ReadOnlyDirs(std::string_view section) const override {
    return Find(readOnly, section);
  }
  std::string ReadWriteDirs(std::string_view section) const override {
    return Find(readWrite, section);
  }
  std::string ConfinedHome(std::string_view user) const override { return Find(confined, user); }

 private:
  // Upper-cases the queried name before the lookup, so every key must be stored upper-case. A
  // missing name gives an empty string.
  static std::string Find(const std::map<std::string, std::string>& map, std::string_view name) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = map.find(key);
    return it == map.end() ? "" : it->second;
  }
};

// ChangeDir and the path methods return an empty optional when they refuse an argument.
constexpr std::optional<std::string> kRefused = std::nullopt;

// '.' and empty components are dropped, and '..' goes up a level but never above the floor when
// the path lies under it. A final directory step keeps a trailing '/', and a relative path is
// taken from '/'. Names that merely contain dots, such as "..b", are left as they are.
TEST(NormaliseTest, ResolvesDotsAndEmptyComponents) {
  struct Case {
    std::string path, floor, expected;
  };
  const std::vector<Case> cases = {
      {"/a/./b//c/", "/", "/a/b/c/"},
      {"/a/b/../c", "/", "/a/c"},
      {"/a/b/..", "/", "/a/"},
      {"/a/.", "/", "/a/"},
      {"/a/..", "/", "/"},
      {"/../../etc/passwd", "/", "/etc/passwd"},
      {"//", "/", "/"},
      {"", "/", "/"},
      {"relative/x", "/", "/relative/x"},
      {"/a/..b/c..", "/", "/a/..b/c.."},
      {"/srv/ftp/x/../../..", "/srv/ftp/", "/srv/ftp/"},
      {"/srv/ftp/../../etc", "/srv/ftp/", "/srv/ftp/etc"},
      // Outside the floor, ".." climbs as usual (a containment test then refuses the result).
      {"/srv/other/../x", "/srv/ftp/", "/srv/x"},
      {"/srv/ftpx/../y", "/srv/ftp/", "/srv/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalise(c.path, c.floor), c.expected) << c.path << " floor " << c.floor;
  }
}

// The result keeps its trailing '/'. For "/dir/sub/" it is the level above, and "/" is its own
// parent.
TEST(ParentDirectoryTest, DirectoryHoldingThePath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dir/a.txt", "/dir/"}, {"/a.txt", "/"}, {"/dir/sub/", "/dir/"},
      {"/dir/sub", "/dir/"},   {"/", "/"},      {"/srv/ftp/in/x", "/srv/ftp/in/"},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(ParentDirectory(path), parent) << path;
}

// Only "anonymous" in any case counts; an extra space or a shorter prefix does not.
TEST(IsAnonymousTest, NameWithoutCase) {
  EXPECT_TRUE(IsAnonymous("ANONYMOUS"));
  EXPECT_TRUE(IsAnonymous("anonymous"));
  EXPECT_TRUE(IsAnonymous("AnonYmous"));
  EXPECT_FALSE(IsAnonymous("anonymous "));
  EXPECT_FALSE(IsAnonymous("anon"));
  EXPECT_FALSE(IsAnonymous(""));
}

// The aliases cover cases the anonymous tests must refuse: targets outside the root, "/srv/ftpx",
// which only shares a prefix with it, a case variant, and one whose ".." leads out.
class PathMapperTest : public ::testing::Test {
 protected:
  PathMapperTest() {
    config_.root = "/srv/ftp";  // without its trailing "/", as a hand-edited file may hold it
    config_.aliases = {
        {"PUB", "/srv/ftp/public"}, {"DATA", "/data/"},           {"ETC", "/etc"},
        {"SIBLING", "/srv/ftpx"},   {"UPPER", "/SRV/FTP/public"}, {"SNEAKY", "/srv/ftp/../../etc"}};
  }

  FakeConfig config_;
  // Declared after config_, so config_ is built first and the mapper can be constructed from it.
  PathMapper mapper_{config_};
};

struct Case {
  std::string user, current, arg;
  std::optional<std::string> expected;
};

// The argument is resolved against the current directory, '\' becomes '/', the result ends in '/',
// and '..' stops at '/'. If the first component of an absolute path names an alias, matched
// without case, it is replaced by the alias target. "c:\x" is only a relative name.
TEST_F(PathMapperTest, ChangeDirNamedUser) {
  const std::vector<Case> cases = {
      {"bob", "/home/bob/", "/tmp", "/tmp/"},
      {"bob", "/home/bob/", "docs", "/home/bob/docs/"},
      {"bob", "/home/bob/", "docs/", "/home/bob/docs/"},
      {"bob", "/home/bob/", "Docs\\Old", "/home/bob/Docs/Old/"},
      {"bob", "/home/bob/", "", "/home/bob/"},
      {"bob", "/home/bob/", ".", "/home/bob/"},
      {"bob", "/home/bob/", "..", "/home/"},
      {"bob", "/home/bob/", "../..", "/"},
      {"bob", "/home/bob/", "../../../..", "/"},
      {"bob", "/", "..", "/"},
      {"bob", "/home/bob/", "//", "/"},
      {"bob", "/home/bob/", "docs//x/./", "/home/bob/docs/x/"},
      {"bob", "/home/bob/", "\\data\\x", "/data/x/"},
      {"bob", "/home/bob/", "c:\\x", "/home/bob/c:/x/"},
      {"bob", "/home/bob/", "/pub/new", "/srv/ftp/public/new/"},
      {"bob", "/home/bob/", "/Pub/New", "/srv/ftp/public/New/"},
      {"bob", "/home/bob/", "/pub", "/srv/ftp/public/"},
      {"bob", "/home/bob/", "//data", "/data/"},
      {"bob", "/home/bob/", "/./data/../etc", "/etc/"},
      // ".." in an absolute path works on the client's tree: it cannot climb out of an alias.
      {"bob", "/home/bob/", "/pub/../..", "/"},
      {"bob", "/home/bob/", "/pub/../tmp", "/tmp/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapper_.ChangeDir(c.user, c.current, c.arg), c.expected)
        << c.current << " + " << c.arg;
  }
}

// For the anonymous user an absolute path is taken under the root, and '..' stops there. An alias
// can still point elsewhere, so the result must lie inside the root, compared with case. Outside
// targets, look-alike prefixes, case variants and ".." tricks are all refused.
TEST_F(PathMapperTest, ChangeDirKeepsAnonymousInsideRoot) {
  const std::vector<Case> cases = {
      {"anonymous", "/srv/ftp/", "", "/srv/ftp/"},
      {"anonymous", "/srv/ftp/", "pub", "/srv/ftp/pub/"},
      {"anonymous", "/srv/ftp/", "/docs", "/srv/ftp/docs/"},
      {"anonymous", "/srv/ftp/", "/", "/srv/ftp/"},
      {"anonymous", "/srv/ftp/", "//", "/srv/ftp/"},
      {"anonymous", "/srv/ftp/", "/tmp", "/srv/ftp/tmp/"},
      {"anonymous", "/srv/ftp/", "/pub/new", "/srv/ftp/public/new/"},
      {"anonymous", "/srv/ftp/a/b/", "..", "/srv/ftp/a/"},
      // Attempts to leave the root end at the root, or are refused.
      {"ANONYMOUS", "/srv/ftp/", "..", "/srv/ftp/"},
      {"Anonymous", "/srv/ftp/", "../..", "/srv/ftp/"},
      {"anonymous", "/srv/ftp/a/b/", "../../../etc", "/srv/ftp/etc/"},
      {"anonymous", "/srv/ftp/", "/../home", "/srv/ftp/home/"},
      {"anonymous", "/srv/ftp/", "\\..\\..", "/srv/ftp/"},
      {"anonymous", "/srv/ftp/pub/", "/etc", kRefused},
      {"anonymous", "/srv/ftp/pub/", "/etc/ssh", kRefused},
      {"anonymous", "/srv/ftp/pub/", "/sibling", kRefused},
      {"anonymous", "/srv/ftp/pub/", "/upper", kRefused},
      {"anonymous", "/srv/ftp/pub/", "/sneaky", kRefused},
      {"anonymous", "/srv/ftp/pub/", "/data", kRefused},
      {"anonymous", "/srv/ftp/", "c:\\", "/srv/ftp/c:/"},
      // A current directory outside the root (the root was changed meanwhile) leads nowhere.
      {"anonymous", "/home/", "x", kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapper_.ChangeDir(c.user, c.current, c.arg), c.expected)
        << c.current << " + " << c.arg;
  }
}

// Strips the anonymous root and shows the rest from "/". The comparison keeps case, so
// "/SRV/FTP/pub/" is shown unchanged. Other users see the real path.
TEST_F(PathMapperTest, VirtualDirShowsRootAsSlashToAnonymous) {
  const std::vector<Case> cases = {
      {"anonymous", "", "/srv/ftp/", "/"},
      {"anonymous", "", "/srv/ftp/pub/", "/pub/"},
      {"anonymous", "", "/srv/ftp/New", "/New"},
      {"anonymous", "", "/SRV/FTP/pub/", "/SRV/FTP/pub/"},
      {"bob", "", "/srv/ftp/pub/", "/srv/ftp/pub/"},
      {"bob", "", "/home/Bob/", "/home/Bob/"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapper_.VirtualDir(c.user, c.arg), *c.expected) << c.arg;

  // The mapper sees the edit at once; with the root "/", nothing is stripped.
  config_.root = "/";
  EXPECT_EQ(mapper_.VirtualDir("anonymous", "/pub/"), "/pub/");
  EXPECT_EQ(mapper_.AnonymousRoot(), "/");
}

// The configured root is normalised and given a trailing '/'; an empty value becomes "/".
TEST_F(PathMapperTest, AnonymousRootIsNormalisedDirectory) {
  EXPECT_EQ(mapper_.AnonymousRoot(), "/srv/ftp/");
  config_.root = "/srv//ftp/./pub/..";
  EXPECT_EQ(mapper_.AnonymousRoot(), "/srv/ftp/");
  config_.root = "";
  EXPECT_EQ(mapper_.AnonymousRoot(), "/");
}

TEST_F(PathMapperTest, RetrievePath) {
  // Built with an explicit length because a literal passed as const char* would end at the NUL.
  const std::string nul("a\0/../../etc/passwd", 19);
  // File paths get no trailing '/', but an empty argument names the current directory. Any
  // argument holding a NUL byte is refused, for every user.
  const std::vector<Case> cases = {
      {"bob", "/home/bob/", "a.txt", "/home/bob/a.txt"},
      {"bob", "/home/bob/", "Sub\\B.TXT", "/home/bob/Sub/B.TXT"},
      {"bob", "/home/bob/", "/README", "/README"},
      {"bob", "/home/bob/", "../x", "/home/x"},
      {"bob", "/home/bob/", "c:x", "/home/bob/c:x"},
      {"bob", "/home/bob/", "/pub/a.txt", "/srv/ftp/public/a.txt"},
      {"bob", "/home/bob/", "", "/home/bob/"},
      {"bob", "/home/bob/", nul, kRefused},
      {"anonymous", "/srv/ftp/", "/README", "/srv/ftp/README"},
      {"anonymous", "/srv/ftp/pub/", "README", "/srv/ftp/pub/README"},
      {"anonymous", "/srv/ftp/", "/pub/a.txt", "/srv/ftp/public/a.txt"},
      {"anonymous", "/srv/ftp/", "../../etc/passwd", "/srv/ftp/etc/passwd"},
      {"anonymous", "/srv/ftp/", "/../home/bob/.ssh/id", "/srv/ftp/home/bob/.ssh/id"},
      {"anonymous", "/srv/ftp/", "\\..\\var\\log", "/srv/ftp/var/log"},
      {"anonymous", "/srv/ftp/", "/etc/passwd", kRefused},
      {"anonymous", "/srv/ftp/", "/sibling/x", kRefused},
      {"anonymous", "/srv/ftp/", "/sneaky/passwd", kRefused},
      {"anonymous", "/srv/ftp/", nul, kRefused},
      {"anonymous", "/home/", "x", kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapper_.RetrievePath(c.user, c.current, c.arg), c.expected)
        << c.user << ": " << c.current << " + " << c.arg;
  }
}

// Both resolve like RetrievePath but read "/pub/x" literally rather than through the PUB alias.
// For the anonymous user it therefore lands at /srv/ftp/pub/x.
TEST_F(PathMapperTest, NewDirectoryAndStorePathIgnoreAliases) {
  const std::vector<Case> cases = {
      {"bob", "/home/bob/", "New", "/home/bob/New"},
      {"bob", "/home/bob/", "new/", "/home/bob/new/"},
      {"bob", "/home/bob/", "/tmp/x", "/tmp/x"},
      {"bob", "/home/bob/", "/pub/x", "/pub/x"},
      {"bob", "/home/bob/", "a/../../b", "/home/b"},
      {"anonymous", "/srv/ftp/", "/x", "/srv/ftp/x"},
      {"anonymous", "/srv/ftp/", "/pub/x", "/srv/ftp/pub/x"},
      {"anonymous", "/srv/ftp/in/", "../../x", "/srv/ftp/x"},
      {"anonymous", "/srv/ftp/", "/../../etc/cron.d/job", "/srv/ftp/etc/cron.d/job"},
      {"anonymous", "/srv/ftp/", std::string("x\0y", 3), kRefused},
      {"anonymous", "/home/", "x", kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapper_.NewDirectory(c.user, c.current, c.arg), c.expected)
        << "MKD " << c.user << ": " << c.current << " + " << c.arg;
    EXPECT_EQ(mapper_.StorePath(c.user, c.current, c.arg), c.expected)
        << "STOR " << c.user << ": " << c.current << " + " << c.arg;
  }
  // An empty argument names the current directory for MKD and friends, but no file for STOR.
  EXPECT_EQ(mapper_.NewDirectory("bob", "/home/bob/", ""), "/home/bob/");
  EXPECT_EQ(mapper_.StorePath("bob", "/home/bob/", ""), kRefused);
}

// A path longer than kMaxPathLength is refused, not truncated. "/" plus kMaxPathLength-1
// characters is exactly the limit, so it passes as a file path. ChangeDir adds a trailing '/',
// which makes it one over.
TEST_F(PathMapperTest, OverlongPathIsRefusedNotCut) {
  const std::string fits(kMaxPathLength - 1, 'a');  // "/" + fits is exactly the limit
  const std::string tooLong(kMaxPathLength, 'a');
  EXPECT_EQ(mapper_.RetrievePath("bob", "/", fits), "/" + fits);
  EXPECT_EQ(mapper_.RetrievePath("bob", "/", tooLong), kRefused);
  EXPECT_EQ(mapper_.StorePath("bob", "/", tooLong), kRefused);
  EXPECT_EQ(mapper_.NewDirectory("bob", "/", tooLong), kRefused);
  EXPECT_EQ(mapper_.ChangeDir("bob", "/home/", tooLong), kRefused);
  // The directory form needs one byte more for its trailing "/".
  EXPECT_EQ(mapper_.ChangeDir("bob", "/", fits), kRefused);
  EXPECT_EQ(mapper_.ChangeDir("bob", "/", fits.substr(1)), "/" + fits.substr(1) + "/");
}

// Both lists of the section, found without case, are searched. The longest element that is a text
// prefix of the normalised path decides, and on a tie, as in SAME, read-only wins. "/ftp" thus
// covers "/ftpdata/", empty elements match nothing, and a path matched by no element gets
// kNoAccess.
TEST_F(PathMapperTest, UsrRightsLongestElementDecides) {
  config_.readOnly = {{"BOB", "/srv/ftp/"}, {"SAME", "/d/"},    {"SIB", "/ftp"},
                      {"TWO", "/a/;/b/"},   {"HOLES", ";/x/;"}, {"LONGER", "/srv/ftp/pub/"}};
  config_.readWrite = {
      {"BOB", "/srv/ftp/incoming/"}, {"SAME", "/d/"}, {"HOLES", ";;"}, {"LONGER", "/srv/"}};
  struct RightsCase {
    std::string section, path;
    int rights;
  };
  const std::vector<RightsCase> cases = {
      {"bob", "/srv/ftp/", kReadOnly},
      {"bob", "/srv/ftp/pub/", kReadOnly},
      {"bob", "/srv/ftp/incoming/", kReadWrite},
      {"bob", "/srv/ftp/incoming/deep/er/", kReadWrite},
      {"bob", "/other/", kNoAccess},
      {"bob", "/srv/", kNoAccess},
      {"bob", "", kNoAccess},
      // Paths are compared with case, after normalisation.
      {"bob", "/srv/ftp/INCOMING/", kReadOnly},
      {"bob", "/SRV/FTP/", kNoAccess},
      {"bob", "/srv/ftp/incoming/../", kReadOnly},
      {"bob", "/srv/ftp/incoming/../../../etc/", kNoAccess},
      {"bob", "/srv//ftp/./incoming/", kReadWrite},
      {"same", "/d/", kReadOnly},
      {"same", "/d/e/", kReadOnly},
      {"sib", "/ftp/", kReadOnly},
      {"sib", "/ftpdata/", kReadOnly},
      {"two", "/a/", kReadOnly},
      {"two", "/b/", kReadOnly},
      {"holes", "/x/", kReadOnly},
      {"holes", "/y/", kNoAccess},
      {"holes", "/", kNoAccess},
      {"longer", "/srv/ftp/pub/x/", kReadOnly},
      {"longer", "/srv/ftp/", kReadWrite},
      {"nobody", "/", kNoAccess},
  };
  for (const RightsCase& c : cases) {
    EXPECT_EQ(mapper_.UsrRights(c.section, c.path), c.rights) << c.section << " " << c.path;
  }
}

// 31 fillers put "/thirty-second/" in the 32nd slot, which is read; "/thirty-third/" lies past the
// limit and is ignored.
TEST_F(PathMapperTest, UsrRightsReadsAtMost32Elements) {
  std::string list;
  for (int i = 0; i < 31; ++i) list += "/unused" + std::to_string(i) + "/;";
  config_.readWrite = {{"BOB", list + "/thirty-second/;/thirty-third/"}};
  EXPECT_EQ(mapper_.UsrRights("bob", "/thirty-second/"), kReadWrite);
  EXPECT_EQ(mapper_.UsrRights("bob", "/thirty-third/"), kNoAccess);
}

TEST_F(PathMapperTest, RightsOfTargetDirectory) {
  // MKD, DELE, STOR and friends ask about the directory that holds the target.
  config_.readWrite = {{"ANONYMOUS", "/srv/ftp/incoming/"}};
  // A refusal gives -1, distinct from any rights value; otherwise the result is the rights of the
  // parent of the resolved path.
  auto rightsFor = [&](std::string_view arg) {
    std::optional<std::string> path = mapper_.StorePath("anonymous", "/srv/ftp/", arg);
    return path ? mapper_.UsrRights("ANONYMOUS", ParentDirectory(*path)) : -1;
  };
  EXPECT_EQ(rightsFor("incoming/a.txt"), kReadWrite);
  EXPECT_EQ(rightsFor("/incoming/sub/"), kReadWrite);
  EXPECT_EQ(rightsFor("a.txt"), kNoAccess);
  EXPECT_EQ(rightsFor("incoming"), kNoAccess);  // the directory itself lives in the root
  // '..' is resolved first, so the file's parent is /srv/ftp/, which has no write access.
  EXPECT_EQ(rightsFor("incoming/../a.txt"), kNoAccess);
}

// A confined user's home is its root, as the anonymous root is the anonymous user's.
TEST_F(PathMapperTest, ConfinedUserIsHeldInItsHome) {
  // RootOf gives the confined home with a trailing '/', and gives "/" to an unconfined named user.
  config_.confined = {{"CAROL", "/home/carol"}};
  EXPECT_EQ(mapper_.RootOf("carol"), "/home/carol/");
  EXPECT_EQ(mapper_.RootOf("bob"), "/");
  EXPECT_EQ(mapper_.RootOf("anonymous"), "/srv/ftp/");
  const std::string home = "/home/carol/";
  const std::vector<Case> cases = {
      {"carol", home, "/", home},
      {"carol", home, "/docs", home + "docs/"},
      {"carol", home + "docs/", "..", home},
      {"carol", home, "..", home},
      {"carol", home, "../..", home},
      {"carol", home, "/../docs", home + "docs/"},
      {"carol", home, "/pub", "/srv/ftp/public/"},  // an alias is outside: refused below
      {"carol", home, "/etc", kRefused},
      {"carol", home, "/home/carol/x", home + "home/carol/x/"},
  };
  for (const Case& c : cases) {
    // A row that expects a path outside the home is turned into a refusal, which is how the "/pub"
    // alias row expects kRefused.
    std::optional<std::string> expected = c.expected;
    if (expected && !expected->starts_with(home)) expected = kRefused;
    EXPECT_EQ(mapper_.ChangeDir(c.user, c.current, c.arg), expected) << c.arg;
  }
  EXPECT_EQ(mapper_.RetrievePath("carol", home, "/a.txt"), home + "a.txt");
  EXPECT_EQ(mapper_.NewDirectory("carol", home, "/new"), home + "new");
  EXPECT_EQ(mapper_.StorePath("carol", home + "docs/", "../../x"), home + "x");
  // VirtualDir shows the home as "/" only to its own user; bob sees the full path.
  EXPECT_EQ(mapper_.VirtualDir("carol", home), "/");
  EXPECT_EQ(mapper_.VirtualDir("carol", home + "docs/"), "/docs/");
  EXPECT_EQ(mapper_.VirtualDir("bob", home + "docs/"), home + "docs/");
}

// Where file operations start: the element that decides, to the end of its component, or the
// user's root when that lies deeper or nothing matches.
TEST_F(PathMapperTest, GrantForFindsTheGrantingDirectory) {
  // CAROL's read-only "/" is shallower than her confined root, so for her home the root is
  // reported as the granting directory, with isRoot set.
  config_.readOnly = {{"BOB", "/srv/ftp/;/pub"}, {"ANONYMOUS", "/srv/"}, {"CAROL", "/"}};
  config_.readWrite = {{"BOB", "/home/bob/;/srv/ftp/up/"},
                       {"ANONYMOUS", "/srv/ftp/incoming/"},
                       {"CAROL", "/home/carol/in/"}};
  config_.confined = {{"CAROL", "/home/carol/"}};
  struct GrantCase {
    std::string user, directory;
    int rights;
    std::string granting;
    bool isRoot;
  };
  const std::vector<GrantCase> cases = {
      {"bob", "/home/bob/", kReadWrite, "/home/bob/", false},
      {"bob", "/home/bob/lnk/deep/", kReadWrite, "/home/bob/", false},
      {"bob", "/srv/ftp/pub/", kReadOnly, "/srv/ftp/", false},
      {"bob", "/srv/ftp/up/x/", kReadWrite, "/srv/ftp/up/", false},
      {"bob", "/pub/", kReadOnly, "/pub/", false},
      {"bob", "/public/x/", kReadOnly, "/public/", false},  // "/pub" covers "/public" as text
      {"bob", "/etc/", kNoAccess, "/", true},
      {"bob", "/srv//ftp/./up/", kReadWrite, "/srv/ftp/up/", false},
      {"anonymous", "/srv/ftp/pub/", kReadOnly, "/srv/ftp/", true},  // the root lies deeper
      {"anonymous", "/srv/ftp/incoming/a/", kReadWrite, "/srv/ftp/incoming/", false},
      {"anonymous", "/srv/ftp/", kReadOnly, "/srv/ftp/", true},
      {"carol", "/home/carol/", kReadOnly, "/home/carol/", true},
      {"carol", "/home/carol/in/sub/", kReadWrite, "/home/carol/in/", false},
  };
  for (const GrantCase& c : cases) {
    // The user and section are passed separately, here under the same name. The rights must also
    // agree with UsrRights for each row.
    const PathMapper::Grant grant = mapper_.GrantFor(c.user, c.user, c.directory);
    EXPECT_EQ(grant.rights, c.rights) << c.user << " " << c.directory;
    EXPECT_EQ(grant.rights, mapper_.UsrRights(c.user, c.directory)) << c.directory;
    EXPECT_EQ(grant.directory, c.granting) << c.user << " " << c.directory;
    EXPECT_EQ(grant.isRoot, c.isRoot) << c.user << " " << c.directory;
  }
}

}  // namespace
}  // namespace qftp
