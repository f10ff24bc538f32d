/*
 * Implements ConfinedDir on one O_PATH directory descriptor. Open resolves each relative path with
 * openat2 under RESOLVE_BENEATH or RESOLVE_IN_ROOT. After the kernel answers ENOSYS (remembered
 * process-wide), or when tests turn openat2 off, Open walks the components itself with O_NOFOLLOW.
 * Name operations go through OpenParent, which opens the parent with Open and then acts on the
 * last component with *at calls. Describe gates deletion, renaming and time changes to directories
 * and regular files.
 */
#include "platform/confined_dir.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

namespace qftp::fs {
namespace {

// openat2 answers EAGAIN when a rename elsewhere raced a lookup of ".."; resolving again is safe.
constexpr int kRaceRetries = 8;

// Shared by every instance and thread; once set, every later Open goes straight to the component
// walk.
std::atomic<bool> openat2Missing{false};  // the kernel said ENOSYS
std::atomic<bool> openat2Refused{false};  // tests asked for the fall-back

// Lets a caller close a descriptor after a failed call without the close replacing the errno it
// reports.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

long Openat2(int dirFd, const char* path, int flags, unsigned mode, LinkRule rule) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  // openat2, unlike openat, fails with EINVAL when mode is non-zero without O_CREAT, so mode is
  // cleared otherwise.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve =
      RESOLVE_NO_MAGICLINKS | (rule == LinkRule::kInRoot ? RESOLVE_IN_ROOT : RESOLVE_BENEATH);
  long fd = -1;
  for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
    fd = ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
    // EINTR is retried too; after kRaceRetries attempts the last -1 and its errno are returned.
    if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  return fd;
}

// The fall-back: one component at a time, none of them a link.
int OpenEachComponent(int dirFd, std::string_view rel, int flags, unsigned mode) {
  std::vector<std::string> parts;
  // Empty and "." components are dropped, so "a//./b/" gives {"a","b"}. Any ".." fails with EXDEV,
  // the error openat2 gives for leaving the directory.
  for (size_t pos = 0; pos <= rel.size();) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view part = rel.substr(pos, slash - pos);
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = slash + 1;
  }
  if (parts.empty()) return ::openat(dirFd, ".", flags, mode);
  int current = dirFd;
  // Each component but the last is opened as a directory without following links; each
  // intermediate descriptor is closed once the next one is open.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH | O_NOFOLLOW | O_DIRECTORY on a link fails with ENOTDIR.
    int next = ::openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (current != dirFd) CloseKeepingErrno(current);
    if (next < 0) return -1;
    current = next;
  }
  // A trailing slash means the name must be a directory, so O_DIRECTORY is added unless the caller
  // is creating.
  if (!rel.empty() && rel.back() == '/' && !(flags & O_CREAT)) flags |= O_DIRECTORY;
  // O_NOFOLLOW makes a link as the last name fail with ELOOP, except under O_PATH, which is
  // handled below.
  int fd = ::openat(current, parts.back().c_str(), flags | O_NOFOLLOW, mode);
  if (current != dirFd) CloseKeepingErrno(current);
  if (fd >= 0 && (flags & O_PATH)) {
    // O_PATH | O_NOFOLLOW opens a link itself instead of refusing it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
      ::close(fd);
      errno = ELOOP;
      return -1;
    }
  }
  return fd;
}

// mtime keeps whole seconds only; device and inode let a caller recognise the same file on a later
// look.
DirEntry EntryOf(const struct stat& st, std::string name) {
  DirEntry entry;
  entry.name = std::move(name);
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.size = static_cast<unsigned long long>(st.st_size);
  entry.mtime = static_cast<long long>(st.st_mtim.tv_sec);
  entry.device = st.st_dev;
  entry.inode = st.st_ino;
  return entry;
}

// Trailing slashes are ignored: "a/b/" gives "b", and "" gives "".
std::string LastComponent(std::string_view rel) {
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

}  // namespace

bool Openat2InUse() {
  return !openat2Missing && !openat2Refused;
}

void UseOpenat2(bool use) {
  openat2Refused = !use;
}

// Links in the configured path itself are followed. If the open fails, fd_ is -1 and the object is
// not Ok().
ConfinedDir::ConfinedDir(const std::string& directory, LinkRule rule)
    : fd_(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), rule_(rule) {}

ConfinedDir::~ConfinedDir() {
  if (fd_ != -1) ::close(fd_);
}

// The moved-from object keeps -1, so its destructor closes nothing.
ConfinedDir::ConfinedDir(ConfinedDir&& other) noexcept : fd_(other.fd_), rule_(other.rule_) {
  other.fd_ = -1;
}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) ::close(fd_);
    fd_ = other.fd_;
    rule_ = other.rule_;
    other.fd_ = -1;
  }
  return *this;
}

ConfinedDir ConfinedDir::Duplicate() const {
  ConfinedDir copy;
  copy.rule_ = rule_;
  // Without a descriptor, or when the dup fails, the copy is not Ok().
  if (fd_ != -1) copy.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return copy;
}

ConfinedDir ConfinedDir::Subdirectory(const std::string& rel, LinkRule rule) const {
  ConfinedDir sub;
  sub.rule_ = rule;
  // Reached under this directory's rule; the new rule governs only paths opened from the result.
  sub.fd_ = Open(rel, O_PATH | O_DIRECTORY);
  return sub;
}

int ConfinedDir::Open(const std::string& rel, int flags, unsigned mode) const {
  if (fd_ == -1) {
    errno = EBADF;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (Openat2InUse()) {
    long fd = Openat2(fd_, rel.empty() ? "." : rel.c_str(), flags, mode, rule_);
    // Only ENOSYS falls through to the component walk; any other failure, such as EXDEV for a
    // refused link, is final.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    openat2Missing = true;
  }
  return OpenEachComponent(fd_, rel, flags, mode);
}

std::optional<DirEntry> ConfinedDir::Describe(const std::string& rel) const {
  // Under openat2 a final link is followed beneath the directory; the component walk refuses it
  // with ELOOP instead.
  const int fd = Open(rel, O_PATH);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool described = ::fstat(fd, &st) == 0;
  CloseKeepingErrno(fd);
  if (!described) return std::nullopt;
  // FIFOs, sockets and devices give EINVAL.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return EntryOf(st, LastComponent(rel));
}

bool ConfinedDir::IsDirectory(const std::string& rel) const {
  std::optional<DirEntry> entry = Describe(rel);
  return entry && entry->isDirectory;
}

bool ConfinedDir::IsRegularFile(const std::string& rel) const {
  std::optional<DirEntry> entry = Describe(rel);
  return entry && !entry->isDirectory;
}

bool ConfinedDir::Exists(const std::string& rel) const {
  std::string name;
  const int parent = OpenParent(rel, name);
  if (parent < 0) return false;
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW: a link counts as existing even when its target does not.
  const bool found = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  CloseKeepingErrno(parent);
  return found;
}

int ConfinedDir::OpenParent(const std::string& rel, std::string& name) const {
  std::string_view path = rel;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  name = LastComponent(path);
  // Callers act on this name inside the parent, so an empty name, "." or ".." gives EINVAL. For
  // example, "a/b/" gives parent "a" and name "b", while "b" gives parent "", the directory
  // itself.
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  std::string parent(slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash));
  return Open(parent, O_PATH | O_DIRECTORY);
}

bool ConfinedDir::MakeDirectories(const std::string& rel, unsigned mode) const {
  // Walk down from the top: each existing component is opened beneath the directory before
  // anything is made inside it, so a link met on the way is refused, never created through.
  for (size_t pos = 0; pos < rel.size();) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const std::string prefix = rel.substr(0, slash);
    pos = slash + 1;
    // Empty components from leading or doubled slashes are skipped: "a//b" checks "a" and then
    // "a//b".
    if (slash == 0 || rel[slash - 1] == '/') continue;
    const int fd = Open(prefix, O_PATH | O_DIRECTORY);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    // Only a missing component is made; any other failure, such as a refused link or a file in the
    // way, stops the walk.
    if (errno != ENOENT) return false;
    std::string name;
    const int parent = OpenParent(prefix, name);
    if (parent < 0) return false;
    // EEXIST counts as made, so a directory that appears in between is accepted; the final
    // IsDirectory rejects a non-directory.
    const bool made = ::mkdirat(parent, name.c_str(), mode) == 0 || errno == EEXIST;
    CloseKeepingErrno(parent);
    if (!made) return false;
  }
  return IsDirectory(rel);
}

bool ConfinedDir::RemoveDirectory(const std::string& rel) const {
  std::string name;
  const int parent = OpenParent(rel, name);
  if (parent < 0) return false;
  // AT_REMOVEDIR fails on a link (ENOTDIR), so only a real empty directory is removed.
  const bool removed = ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  CloseKeepingErrno(parent);
  return removed;
}

bool ConfinedDir::DeleteFile(const std::string& rel) const {
  // What the name leads to, beneath the directory: a link is removed only when it leads to a
  // regular file there.
  std::optional<DirEntry> target = Describe(rel);
  if (!target) return false;
  if (target->isDirectory) {
    errno = EISDIR;
    return false;
  }
  std::string name;
  const int parent = OpenParent(rel, name);
  if (parent < 0) return false;
  const bool removed = ::unlinkat(parent, name.c_str(), 0) == 0;
  CloseKeepingErrno(parent);
  return removed;
}

bool ConfinedDir::RenameNoReplace(const std::string& rel, const ConfinedDir& to,
                                  const std::string& toRel) const {
  std::optional<DirEntry> source = Describe(rel);
  if (!source) return false;
  if (source->isDirectory) {
    errno = EISDIR;
    return false;
  }
  std::string fromName, toName;
  const int fromParent = OpenParent(rel, fromName);
  if (fromParent < 0) return false;
  const int toParent = to.OpenParent(toRel, toName);
  if (toParent < 0) {
    CloseKeepingErrno(fromParent);
    return false;
  }
  // RENAME_NOREPLACE makes the kernel refuse an existing target with EEXIST in the same step as
  // the rename.
  bool renamed =
      ::renameat2(fromParent, fromName.c_str(), toParent, toName.c_str(), RENAME_NOREPLACE) == 0;
  if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
    // The file system does not know the flag; link() refuses an existing target just as well.
    renamed = ::linkat(fromParent, fromName.c_str(), toParent, toName.c_str(), 0) == 0;
    // If the old name cannot be removed, the new link is taken back and the unlink's errno is
    // kept, so both names end as before.
    if (renamed && ::unlinkat(fromParent, fromName.c_str(), 0) != 0) {
      const int err = errno;
      ::unlinkat(toParent, toName.c_str(), 0);
      errno = err;
      renamed = false;
    }
  }
  CloseKeepingErrno(fromParent);
  CloseKeepingErrno(toParent);
  return renamed;
}

bool ConfinedDir::SetModificationTime(const std::string& rel, long long mtime) const {
  // Looked at before it is opened for real: a device is never opened.
  std::optional<DirEntry> entry = Describe(rel);
  if (!entry) return false;
  // O_NONBLOCK and O_NOCTTY keep the open from blocking, or from taking a terminal, if a FIFO or
  // device took the name after Describe.
  const int fd = Open(rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool set = ::fstat(fd, &st) == 0 && st.st_dev == entry->device && st.st_ino == entry->inode;
  if (set) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    // tv_nsec 0: the new time has whole seconds only.
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    set = ::futimens(fd, times) == 0;
  } else {
    errno = EAGAIN;  // replaced between the two looks
  }
  CloseKeepingErrno(fd);
  return set;
}

bool ConfinedDir::SetPermissions(const std::string& rel, unsigned mode) const {
  std::string name;
  const int parent = OpenParent(rel, name);
  if (parent < 0) return false;
  struct stat st {};
  bool set = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // Checked on the name itself, not on a link's target: a link, FIFO or device, or a mode with
  // bits above 0777 such as 01777, gives EINVAL.
  if (set && ((!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) || mode > 0777)) {
    errno = EINVAL;
    set = false;
  }
  // AT_SYMLINK_NOFOLLOW: a link put in the name's place after the look is refused, not followed.
  if (set)
    set = ::fchmodat(parent, name.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) == 0;
  CloseKeepingErrno(parent);
  return set;
}

}  // namespace qftp::fs
