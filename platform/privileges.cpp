/*
 * Wraps the system's user database and identity calls. FindAccount looks an account up, and
 * BecomeAccount switches to it and then reads the ids back, so a partial or reversible switch is
 * reported. The other functions ask about the current user and about file access. Failures come
 * back as text built from errno, never as exceptions.
 */
#include "platform/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qftp {
namespace {

// Joins the call's name with the text of the current errno, so errno must still hold the failure
// when this runs; FindAccount copies getpwnam_r's result into errno for that reason.
std::string Failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// For example "a/b" gives "a", "/x" gives "/" and a bare "x" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<Account> FindAccount(const std::string& name, std::string& error) {
  error.clear();
  std::vector<char> buffer(16384);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int result = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit in the buffer. The buffer doubles from 16 KiB and stops
    // growing at 1 MiB, after which ERANGE is reported as a failure.
    if (result == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (result != 0) {
      errno = result;
      error = Failed("getpwnam");
      return std::nullopt;
    }
    // No error and no entry means the name is unknown; error stays empty so the caller can tell
    // this from a failed lookup.
    if (!found) return std::nullopt;
    return Account{found->pw_name, found->pw_uid, found->pw_gid};
  }
}

std::string BecomeAccount(const Account& account) {
  // The groups first: once the user has changed, they could not be changed any more.
  if (::initgroups(account.name.c_str(), account.gid) != 0) return Failed("initgroups");
  if (::setgid(account.gid) != 0) return Failed("setgid");
  if (::setuid(account.uid) != 0) return Failed("setuid");
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  // All three ids are read back, since setuid changes the real and saved ids only for a privileged
  // caller.
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) {
    return Failed("getresuid");
  }
  if (ruid != account.uid || euid != account.uid || suid != account.uid || rgid != account.gid ||
      egid != account.gid || sgid != account.gid) {
    return "the user and group did not change everywhere";
  }
  // For a non-root account, taking root back must fail; if either call succeeds, the switch is
  // reported as incomplete.
  if (account.uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) {
    return "root could still be taken back";
  }
  return "";
}

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

bool IsCurrentUser(const Account& account) {
  return ::getuid() == account.uid;
}

std::string CurrentUserName() {
  const uid_t uid = ::getuid();
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // Makes one try with a fixed buffer; a failed or empty lookup falls back to the numeric uid.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

bool CanRead(const std::string& path, std::string& why) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  why = std::strerror(errno);
  return false;
}

bool CanWrite(const std::string& path, std::string& why) {
  if (::access(path.c_str(), W_OK) == 0) return true;
  // A missing file can still be created when its directory is writable and searchable. If that
  // check fails too, why then gives the directory's errno.
  if (errno == ENOENT && ::access(DirectoryOf(path).c_str(), W_OK | X_OK) == 0) return true;
  why = std::strerror(errno);
  return false;
}

bool GiveTo(const std::string& path, const Account& account) {
  return ::lchown(path.c_str(), account.uid, account.gid) == 0;  // never through a link
}

}  // namespace qftp
