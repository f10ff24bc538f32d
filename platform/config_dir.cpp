/*
 * Resolves the configuration directory and manages a private temporary one. ResolveConfigDir takes
 * the option, else an absolute $XDG_CONFIG_HOME, else the home directory. It makes the result
 * absolute against the working directory, creates it with mode 0700 and checks access.
 * PrivateTempDir makes its directory with mkdtemp, and on destruction empties it through
 * RemoveContents, which descends by descriptor, before rmdir.
 */
#include "platform/config_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/user_account.h"

namespace qftp {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Keeps at least one character: "/" stays "/", while "/a//" becomes "/a".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Removes everything inside the directory `fd` (which it closes), without following links.
void RemoveContents(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const struct dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Unlink removes files and links themselves. Only EISDIR or EPERM, the errors unlink gives for
    // a directory, lead to descending; any other failure leaves the name in place.
    if (::unlinkat(::dirfd(dir), name, 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
    // O_NOFOLLOW with O_DIRECTORY: a link found under the name is not opened, so the descent stays
    // inside the tree.
    const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    ::fchmod(sub, 0700);  // a directory left read-only inside must still be emptied
    RemoveContents(sub);
    ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR);
  }
  ::closedir(dir);
}

}  // namespace

ConfigDirResult ResolveConfigDir(const std::string& dirOption) {
  std::string dir = dirOption;
  if (dir.empty()) {
    // A relative XDG_CONFIG_HOME is invalid by its own definition and is ignored.
    const std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') {
      dir = WithoutTrailingSlashes(xdg) + "/quenlow-ftp";
    } else {
      const std::string home = HomeDirectory();
      if (home.empty()) {
        return {"", "Cannot find the configuration directory: HOME is not set"};
      }
      dir = WithoutTrailingSlashes(home) + "/.config/quenlow-ftp";
    }
  }
  if (dir.front() != '/') {
    // Every file is opened by this path, so it must not depend on a later working directory.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
      return {"", "Cannot use configuration directory " + dir + ": " + std::strerror(errno)};
    }
    dir = std::string(cwd) + "/" + dir;
    std::free(cwd);
  }
  // A given option is never stripped before this step. For example, "cfg/" with working directory
  // /srv becomes "/srv/cfg/" and then "/srv/cfg".
  dir = WithoutTrailingSlashes(dir);

  if (!fs::MakeDirectoriesWithMode(dir, 0700) || ::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) {
    return {"", "Cannot use configuration directory " + dir + ": " + std::strerror(errno)};
  }
  return {dir, ""};
}

PrivateTempDir::PrivateTempDir() {
  std::string base = WithoutTrailingSlashes(Env("TMPDIR"));
  if (base.empty()) base = "/tmp";
  std::string pattern = base + "/quenlow-ftp.XXXXXX";
  // On failure path_ stays empty, which is what Ok() reports and what makes the destructor do
  // nothing.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveContents(fd);
  ::rmdir(path_.c_str());
}

const std::string& PrivateTempDir::Path() const {
  return path_;
}

bool PrivateTempDir::Ok() const {
  return !path_.empty();
}

}  // namespace qftp
