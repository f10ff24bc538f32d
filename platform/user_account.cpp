#include "platform/user_account.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qftp {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The real user's entry of the password database; the two fields asked for, or empty texts.
struct PasswdFields {
  std::string name, dir;
};
PasswdFields OwnEntry() {
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return {found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

}  // namespace

std::string HomeDirectory() {
  std::string home = Env("HOME");
  return home.empty() ? OwnEntry().dir : home;
}

std::string LoginName() {
  std::string name = OwnEntry().name;
  return name.empty() ? Env("USER") : name;
}

}  // namespace qftp
