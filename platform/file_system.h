#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// Small POSIX file system helpers for the FTP server. Paths are absolute POSIX paths. Nothing here
// throws: a function reports failure by its result and leaves errno telling why.
namespace qftp::fs {

bool IsDirectory(const std::string& path);    // stat (follows links); true only for a directory
bool IsRegularFile(const std::string& path);  // stat (follows links); true only for a regular file
bool Exists(const std::string& path);         // anything at all (lstat)

// Where `path` really lies: the symbolic links of its existing part resolved (realpath), the part
// that does not exist yet appended as it is, without a trailing "/" (except "/" itself). nullopt
// when the existing part cannot be resolved (a loop of links, no permission to search).
std::optional<std::string> RealLocation(const std::string& path);
// True when the real location of `path` is `realRoot` (a RealLocation result) or lies below it.
bool RealLocationWithin(const std::string& path, const std::string& realRoot);

// Like mkdir -p (mode 0755 before umask); a trailing "/" is ignored. True if the directory exists
// afterwards.
bool MakeDirectories(const std::string& path);
// The same, creating missing directories with `mode` (before umask).
bool MakeDirectoriesWithMode(const std::string& path, unsigned mode);

bool RemoveDirectory(const std::string& path);  // rmdir
// Removes the name of a regular file (a link to one included: the link goes, its target stays);
// refuses anything else.
bool DeleteFile(const std::string& path);
// Renames a regular file; fails when `to` exists (errno EEXIST) or `from` is not a regular file.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Opens `path` for appending, creating it with `mode` (before umask) when it is missing; an
// existing file keeps its mode. nullptr when it cannot be opened.
std::FILE* OpenForAppend(const std::string& path, unsigned mode);

struct DirEntry {
  std::string name;
  bool isDirectory = false;
  unsigned long long size = 0;
  long long mtime = 0;  // seconds since the epoch
  unsigned long long device = 0, inode = 0;
};

// A directory or regular file as stat sees it (links followed); nullopt for anything else.
std::optional<DirEntry> Describe(const std::string& path);
// Sets the last-write time of a regular file or directory (seconds since the epoch, UTC).
bool SetModificationTime(const std::string& path, long long mtime);

// Enumerates a directory one entry at a time, in the order the file system gives; nothing is
// sorted and nothing is held but the current entry. Entries are described as stat sees them,
// following symbolic links. Only directories and regular files are yielded: sockets, FIFOs,
// devices and broken links are skipped. Names beginning with "." are hidden and skipped, except
// "." and ".." which are yielded (as directories) unless includeDots is false.
class ConfinedDir;

class DirReader {
 public:
  explicit DirReader(const std::string& directory, bool includeDots = true);
  // The directory `rel` beneath `dir` (see confined_dir.h), opened as a whole beneath it; an entry
  // that is a link is followed beneath `dir` too, and one that leads out is skipped like a broken
  // link.
  DirReader(ConfinedDir dir, const std::string& rel, bool includeDots = true);
  ~DirReader();
  DirReader(DirReader&& other) noexcept;
  DirReader& operator=(DirReader&& other) noexcept;
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  bool Ok() const;  // the directory could be opened
  // Also yields the names beginning with "." (as "ls -a" does).
  void ShowHidden(bool show);
  // Yields only the names matching a shell pattern ("*", "?", "[...]"); empty: every name.
  void SetPattern(std::string pattern);
  bool Next(DirEntry& entry);  // false at the end

 private:
  struct Impl;  // keeps the system's directory stream out of this header
  std::unique_ptr<Impl> impl_;
};

}  // namespace qftp::fs
