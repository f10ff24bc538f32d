// File operations resolved beneath one directory, so that no symbolic link in any component of a
// path can lead out of it.
//
// The directory is opened once, by its path as configured: links in that path are followed, it
// is the administrator's. Every path given afterwards is relative to it and is resolved by the
// kernel in one step (openat2):
//  - kBeneath refuses any component that would leave the directory: an absolute link, a relative
//    link that climbs out, "..";
//  - kInRoot reads the directory as "/": absolute links and ".." resolve inside it, as in a chroot.
// Operations on a name (mkdir, rmdir, unlink, rename) act on that name inside its parent, which is
// itself opened beneath the directory. There is no check apart from the use: a directory swapped
// for a link between two commands, or during one, cannot lead anywhere else.
//
// Where the kernel has no openat2 (before Linux 5.6), every component is opened in turn with
// O_NOFOLLOW, so a link in any component is refused, whether it leads out or not.
//
// Paths given here are relative ("a/b.txt", "a/b/", "" for the directory itself), without "." or
// ".." components. Nothing throws; a failure leaves errno telling why (EXDEV or ELOOP for a link
// that was refused).
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace qftp::fs {

enum class LinkRule {
  kBeneath,  // nothing outside the directory is reached
  kInRoot,   // the directory is the root of every path and link
};

class ConfinedDir {
 public:
  ConfinedDir() = default;  // opens nothing: every operation fails
  ConfinedDir(const std::string& directory, LinkRule rule);
  ~ConfinedDir();
  ConfinedDir(ConfinedDir&& other) noexcept;
  ConfinedDir& operator=(ConfinedDir&& other) noexcept;
  ConfinedDir(const ConfinedDir&) = delete;
  ConfinedDir& operator=(const ConfinedDir&) = delete;

  bool Ok() const { return fd_ != -1; }
  // Another handle on the same directory, for a reader that outlives this one.
  ConfinedDir Duplicate() const;
  // The directory `rel`, reached beneath this one as its rule says, as a directory of its own
  // with `rule` for what lies below it. Not Ok() when `rel` cannot be reached.
  ConfinedDir Subdirectory(const std::string& rel, LinkRule rule) const;

  // open(2) of `rel` beneath the directory with `flags` (O_CLOEXEC added); the descriptor or -1.
  int Open(const std::string& rel, int flags, unsigned mode = 0) const;

  // A directory or regular file, links followed beneath the directory; nullopt for anything
  // else. The name is the last component of `rel` ("" for the directory itself).
  std::optional<DirEntry> Describe(const std::string& rel) const;
  bool IsDirectory(const std::string& rel) const;
  bool IsRegularFile(const std::string& rel) const;
  // Anything at all under the name `rel` (a link itself, a FIFO ...), its parent beneath the
  // directory.
  bool Exists(const std::string& rel) const;

  // Like mkdir -p below the directory: every missing component is made (mode before umask).
  // True when `rel` is a directory afterwards.
  bool MakeDirectories(const std::string& rel, unsigned mode = 0755) const;
  bool RemoveDirectory(const std::string& rel) const;  // an empty directory, never a link
  // Removes the name of a regular file, or of a link to one beneath the directory (the link
  // goes, its target stays); refuses anything else.
  bool DeleteFile(const std::string& rel) const;
  // Renames a regular file (or a link to one) to `toRel` beneath `to`; fails when the target
  // exists (EEXIST).
  bool RenameNoReplace(const std::string& rel, const ConfinedDir& to,
                       const std::string& toRel) const;
  // Sets the last-write time of a regular file or directory (seconds since the epoch).
  bool SetModificationTime(const std::string& rel, long long mtime) const;
  // Sets the permission bits (at most 0777) of a regular file or directory. A link as the last
  // component is never followed: its target's mode would change, a file the name does not stand
  // for. False, with errno telling why, for anything else.
  bool SetPermissions(const std::string& rel, unsigned mode) const;

 private:
  // The parent of `rel`, opened beneath the directory (O_PATH), and its last component.
  int OpenParent(const std::string& rel, std::string& name) const;

  int fd_ = -1;
  LinkRule rule_ = LinkRule::kBeneath;
};

// Whether paths are resolved with openat2: true unless the kernel lacks it or tests turned it
// off, in which case every link in a path is refused.
bool Openat2InUse();
void UseOpenat2(bool use);

}  // namespace qftp::fs
