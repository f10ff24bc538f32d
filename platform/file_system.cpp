/*
 * Implements the file system helpers with direct POSIX calls; each reports failure by its result
 * and leaves errno from the failing call or sets it itself. The type checks follow links (stat),
 * but Exists uses lstat and so also sees a broken link. RealLocation resolves the longest existing
 * prefix with realpath and appends the missing tail as written, and RealLocationWithin compares
 * that result with a root by whole components. DirReader keeps its directory stream, filters and
 * optional confining directory in Impl; Next reads raw entries, filters them by name, then stats
 * each one and yields only directories and regular files.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/confined_dir.h"

namespace qftp::fs {
namespace {

bool StatIs(const std::string& path, mode_t type) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & S_IFMT) == type;
}

}  // namespace

bool IsDirectory(const std::string& path) {
  return StatIs(path, S_IFDIR);
}

bool IsRegularFile(const std::string& path) {
  return StatIs(path, S_IFREG);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Example: for "/srv/ftp/new/f" with only "/srv/ftp" existing, realpath fails twice with ENOENT,
// missing grows to "/f" and then "/new/f", and the result is the resolved "/srv/ftp" followed by
// "/new/f".
std::optional<std::string> RealLocation(const std::string& path) {
  std::string existing = path;
  while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
  std::string missing;  // the components that do not exist yet, each after a "/"
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(existing.c_str(), resolved)) {
      std::string real = resolved;
      // Keeps a missing part directly under the root from becoming "//new".
      if (real == "/" && !missing.empty()) return missing;
      return real + missing;
    }
    // Any error other than ENOENT means the existing part itself cannot be resolved, so no answer
    // is given.
    if (errno != ENOENT || existing.empty() || existing == "/") return std::nullopt;
    const std::size_t slash = existing.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    missing.insert(0, existing, slash, std::string::npos);
    // A slash at index 0 leaves "/" rather than an empty string, so the next realpath resolves the
    // root.
    existing.erase(slash == 0 ? 1 : slash);
  }
}

bool RealLocationWithin(const std::string& path, const std::string& realRoot) {
  std::optional<std::string> real = RealLocation(path);
  if (!real) return false;
  if (realRoot == "/") return true;
  // The component check keeps "/srv/ftp2" from counting as inside "/srv/ftp"; the index is valid
  // because a string that starts with realRoot and differs from it must be longer.
  return *real == realRoot || (real->starts_with(realRoot) && (*real)[realRoot.size()] == '/');
}

bool MakeDirectories(const std::string& path) {
  return MakeDirectoriesWithMode(path, 0755);
}

bool MakeDirectoriesWithMode(const std::string& path, unsigned mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Walk down from the top: an existing component is looked at before anything is created, so
  // an existing directory in an unwritable parent is never mistaken for a failure.
  std::string prefix;
  prefix.reserve(path.size());
  std::size_t pos = 0;
  if (path.front() == '/') prefix = "/";
  while (pos < path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    // Empty components, from "//" or a trailing "/", are skipped.
    if (end > pos) {
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      prefix.append(path, pos, end - pos);
      struct stat st {};
      if (::stat(prefix.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
          errno = ENOTDIR;
          return false;
        }
      } else if (errno != ENOENT || (::mkdir(prefix.c_str(), mode) != 0 &&
                                     !(errno == EEXIST && IsDirectory(prefix)))) {
        return false;
      }
    }
    pos = end + 1;
  }
  return true;
}

std::FILE* OpenForAppend(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "ab");
  // The descriptor is closed here only because fdopen did not take it; on success fclose closes
  // it.
  if (!file) ::close(fd);
  return file;
}

bool RemoveDirectory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
  struct stat st {};
  // stat follows a link, so a link to a regular file passes the check and unlink then removes the
  // link, not its target.
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    return false;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system does not know the flag. link() refuses an existing target just as well.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  // The file now has two names; if the old one cannot go, the new one is removed so only the
  // original name is left, and errno reports the first failure.
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    errno = err;
    return false;
  }
  return true;
}

struct DirReader::Impl {
  DIR* dir = nullptr;
  bool includeDots = true;
  bool showHidden = false;
  std::string pattern;
  std::optional<ConfinedDir> beneath;  // where links are followed, when the reader is confined
  std::string prefix;                  // the listed directory relative to it, ending in "/"
  ~Impl() {
    if (dir) ::closedir(dir);
  }
  // The entry `name` as stat sees it, links followed (beneath the confining directory).
  bool Stat(int fd, const char* name, struct stat& st) const;
};

bool DirReader::Impl::Stat(int fd, const char* name, struct stat& st) const {
  // Unconfined readers let fstatat follow links anywhere.
  if (!beneath) return ::fstatat(fd, name, &st, 0) == 0;
  if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  // A link is resolved through the confining directory by its path below it; if Open fails, the
  // entry is skipped.
  const int target = beneath->Open(prefix + name, O_PATH);
  if (target < 0) return false;
  const bool described = ::fstat(target, &st) == 0;
  ::close(target);
  return described;
}

DirReader::DirReader(const std::string& directory, bool includeDots) : impl_(new Impl) {
  impl_->dir = ::opendir(directory.c_str());
  impl_->includeDots = includeDots;
}

DirReader::DirReader(ConfinedDir dir, const std::string& rel, bool includeDots) : impl_(new Impl) {
  impl_->includeDots = includeDots;
  const int fd = dir.Open(rel, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  // On success the stream owns fd, and ~Impl closes both through closedir.
  impl_->dir = ::fdopendir(fd);
  if (!impl_->dir) {
    ::close(fd);
    return;
  }
  // prefix and beneath are set only once the stream exists, so a reader that is not Ok has no
  // confining directory.
  impl_->prefix = rel;
  if (!rel.empty() && rel.back() != '/') impl_->prefix += '/';
  impl_->beneath.emplace(std::move(dir));
}

DirReader::~DirReader() = default;
DirReader::DirReader(DirReader&& other) noexcept = default;
DirReader& DirReader::operator=(DirReader&& other) noexcept = default;

bool DirReader::Ok() const {
  return impl_ && impl_->dir;
}

void DirReader::ShowHidden(bool show) {
  impl_->showHidden = show;
}

void DirReader::SetPattern(std::string pattern) {
  impl_->pattern = std::move(pattern);
}

bool DirReader::Next(DirEntry& entry) {
  if (!Ok()) return false;
  const int fd = ::dirfd(impl_->dir);
  while (const struct dirent* d = ::readdir(impl_->dir)) {
    const char* name = d->d_name;
    if (name[0] == '.') {
      const bool dots = name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
      // "." and ".." depend on includeDots alone, and other dot names on showHidden alone.
      if (dots ? !impl_->includeDots : !impl_->showHidden) continue;
    }
    // FNM_PERIOD makes a leading "." match only a literal ".", so "*" does not match ".profile"
    // even when hidden names are shown.
    if (!impl_->pattern.empty() && ::fnmatch(impl_->pattern.c_str(), name, FNM_PERIOD) != 0) {
      continue;
    }
    struct stat st {};
    if (!impl_->Stat(fd, name, st)) continue;  // a broken link, one leading out, or gone meanwhile
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    entry.name.assign(name);
    entry.isDirectory = S_ISDIR(st.st_mode);
    entry.size = static_cast<unsigned long long>(st.st_size);
    entry.mtime = static_cast<long long>(st.st_mtim.tv_sec);
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    return true;
  }
  return false;
}

std::optional<DirEntry> Describe(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
  DirEntry entry;
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  // Trailing slashes are trimmed first: "/srv/dir/" gives "dir", and "/" gives an empty name. With
  // no slash, end - slash - 1 wraps around to end in unsigned arithmetic, so the whole name is
  // taken.
  entry.name = path.substr(slash == std::string::npos ? 0 : slash + 1, end - slash - 1);
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.size = static_cast<unsigned long long>(st.st_size);
  entry.mtime = static_cast<long long>(st.st_mtim.tv_sec);
  entry.device = st.st_dev;
  entry.inode = st.st_ino;
  return entry;
}

bool SetModificationTime(const std::string& path, long long mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  // Flags 0 make utimensat follow a link and set the time of its target.
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace qftp::fs
