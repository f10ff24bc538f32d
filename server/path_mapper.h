#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Path mapping: how the paths a client names become local paths, and what the client is shown.
//
// Two kinds of path meet here.
//  - A local path is a real, absolute POSIX path: "/"-separated, normalised (no ".", "..", or
//    empty components), a directory always ending in "/". The session's current directory is a
//    local path, and so is every path this file hands to the file system.
//  - A client path is whatever the client typed: "/" or "\" as separator, relative to the current
//    directory or absolute. An absolute client path is read in the client's virtual tree:
//      * its first component may name an alias from the [Aliases] section (any user);
//      * otherwise it is taken from the user's root: the anonymous root for the anonymous user,
//        the home directory for a named user whose section says Confine=YES, "/" for the others.
//    ".." in an absolute client path works on the virtual tree first, so it cannot step out of
//    an alias or the root; ".." in a relative path works on the local current directory and
//    stops at the root.
//
// A user with a root other than "/" (anonymous, confined) sees it as "/": the visible path is the
// local path from the root's final "/" on. Everyone else sees the local path itself.
//
// Worked examples ("anon" is the anonymous user; root /srv/ftp/; aliases pub=/srv/ftp/public
// and etc=/etc):
//
//   user   current      argument        operation     local result
//   anon   /srv/ftp/    pub             ChangeDir     /srv/ftp/pub/  (shown as /pub/)
//   anon   /srv/ftp/    /pub/new        ChangeDir     /srv/ftp/public/new/
//   anon   /srv/ftp/    /docs           ChangeDir     /srv/ftp/docs/  (shown as /docs/)
//   anon   /srv/ftp/    ..              ChangeDir     /srv/ftp/  (unchanged)
//   anon   /srv/ftp/x/  ../../var       ChangeDir     /srv/ftp/var/  (".." stops at the root)
//   anon   /srv/ftp/    /etc            ChangeDir     /srv/ftp/  (alias outside the root)
//   anon   /srv/ftp/    /../var/log     RetrievePath  /srv/ftp/var/log
//   anon   /srv/ftp/    /etc/passwd     RetrievePath  refused (alias outside the root)
//   bob    /home/bob/   /tmp            ChangeDir     /tmp/
//   bob    /home/bob/   docs\old        ChangeDir     /home/bob/docs/old/
//   bob    /home/bob/   /pub/a.txt      RetrievePath  /srv/ftp/public/a.txt
//   bob    /home/bob/   c:x             NewDirectory  /home/bob/c:x  (no drives)
//   bob    /home/bob/   /tmp/x          StorePath     /tmp/x
//   carol  /home/carol/ /docs           ChangeDir     /home/carol/docs/  (Confine=YES; shown as
//                                                     /docs/)
//
// NewDirectory and StorePath (MKD, RMD, DELE, RNFR, RNTO, STOR) consult no alias: their absolute
// paths are taken from "/" or the anonymous root only.
//
// A formed path is refused (nullopt) when the argument holds a NUL byte, when it would lie outside
// the user's root, or when it is longer than kMaxPathLength. Callers answer a refused path as they
// answer a missing file or directory. Paths are never shortened: a shortened path would name
// another file.
//
// Paths are compared with case (the file system tells case apart); user and alias names without.
// Nothing here touches the file system; the configuration is read at every call. What lies on
// disk is decided where the file system is reached: every operation on a path starts at the
// directory that grants the right over it (GrantFor) and cannot leave it through a link.

namespace qftp {

// What path mapping reads from the server configuration, at every call.
// clang-format off
class PathConfig {
 public:
  virtual ~PathConfig() = default;
  virtual std::string AnonymousRoot() const = 0;                       // [Anonymous] RootDir, default "/"
  virtual std::string Alias(std::string_view name) const = 0;          // [Aliases] name, "" when none (name compared without case)
  virtual std::string ReadOnlyDirs(std::string_view section) const = 0;   // "" when absent
  virtual std::string ReadWriteDirs(std::string_view section) const = 0;
  // The home directory of a named user whose section says Confine=YES ("" for anyone else): that
  // user's root, as the anonymous root is the anonymous user's.
  virtual std::string ConfinedHome(std::string_view) const { return ""; }
  // Both lists of a section; a configuration file answers them from one read.
  struct DirectoryLists {
    std::string readOnly, readWrite;
  };
  virtual DirectoryLists Rights(std::string_view section) const {
    return {ReadOnlyDirs(section), ReadWriteDirs(section)};
  }
};
bool IsAnonymous(std::string_view user);   // "ANONYMOUS" without regard to case
// clang-format on

// Longest local path accepted, in bytes (the file system's own limit less its terminating NUL).
inline constexpr size_t kMaxPathLength = 4095;

// Rights codes of a directory.
enum Rights : int { kNoAccess = 0, kReadOnly = 1, kReadWrite = 2 };

// Makes an absolute path canonical: "\" is not special here, "." and empty components are
// dropped and ".." removes the previous component. ".." never climbs above "/", nor above
// `floor` when the path lies inside it (floor: a normalised directory ending in "/"). The result
// begins with "/" and ends with "/" when the input did, when its last component was "." or "..",
// or when it is "/" itself. A path without a leading "/" is read from "/".
std::string Normalise(std::string_view path, std::string_view floor = "/");

// The directory (ending in "/") that holds a file or directory path: "/a/b.txt" and "/a/b/" give
// "/a/", "/b.txt" and "/" give "/".
std::string ParentDirectory(std::string_view path);

// The path operations of one server; reads `config` at every call and keeps no state.
class PathMapper {
 public:
  explicit PathMapper(const PathConfig& config) : config_(config) {}

  // The login directory of the anonymous user: the normalised root, ending in "/".
  std::string AnonymousRoot() const;
  // The top of `user`'s tree, normalised and ending in "/": the anonymous root, a confined user's
  // home, or "/".
  std::string RootOf(std::string_view user) const;

  // New current directory for CWD (or CDUP with ".."), ending in "/"; nullopt when refused (an
  // anonymous user who would leave the root, a NUL byte, an overlong path).
  std::optional<std::string> ChangeDir(std::string_view user, std::string_view current,
                                       std::string_view arg) const;

  // The path shown to the client for a local path.
  std::string VirtualDir(std::string_view user, std::string_view local) const;

  // Rights code (0, 1, 2) of `section` (a user name, or "ANONYMOUS") in directory `path`: the
  // longest matching element of ReadOnlyDirs / ReadWriteDirs decides, read-write only when
  // strictly longer. Elements are plain case-sensitive prefixes of the normalised path, at most 32
  // per list; an empty element never matches.
  int UsrRights(std::string_view section, std::string_view path) const;

  // The directory that grants `section` its right over `directory` (a directory path), where
  // every file operation below it starts: the deciding element of the rights lists, taken to the
  // end of the component it ends in ("/srv/ftp" grants "/srv/ftpdata/x/" from "/srv/ftpdata/"),
  // or the user's root when that lies deeper or no element matches.
  struct Grant {
    int rights = kNoAccess;
    std::string directory;  // normalised, ending in "/", a prefix of `directory`
    bool isRoot = true;     // the user's root: links and ".." resolve inside it as in a chroot
  };
  Grant GrantFor(std::string_view user, std::string_view section, std::string_view directory) const;

  // Local path of the object named by MKD, RMD, DELE, RNFR or RNTO; `current` for an empty
  // argument. No trailing "/" is added.
  std::optional<std::string> NewDirectory(std::string_view user, std::string_view current,
                                          std::string_view arg) const;

  // Local path of the file named by RETR (aliases apply to absolute arguments).
  std::optional<std::string> RetrievePath(std::string_view user, std::string_view current,
                                          std::string_view arg) const;

  // Local path of the file named by STOR; an empty argument names no file and is refused.
  std::optional<std::string> StorePath(std::string_view user, std::string_view current,
                                       std::string_view arg) const;

 private:
  enum class AliasUse { kNo, kYes };
  std::optional<std::string> Form(std::string_view user, std::string_view current,
                                  std::string_view arg, AliasUse aliases) const;

  const PathConfig& config_;
};

}  // namespace qftp
