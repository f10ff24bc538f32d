// Path mapping for any current directory and argument.
// Invariants: an anonymous or confined user's path never lies outside its root; every result is a
// normalised, absolute path no longer than the limit; a current directory stays a directory; the
// directory granting a right holds the directory asked about and lies within the user's root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/path_mapper.h"

namespace {

class FixedConfig : public qftp::PathConfig {
 public:
  std::string AnonymousRoot() const override { return "/srv/ftp"; }
  std::string Alias(std::string_view name) const override {
    if (name == "pub") return "/srv/ftp/public";
    if (name == "etc") return "/etc";
    if (name == "up") return "/srv/ftp/../..";
    return "";
  }
  std::string ReadOnlyDirs(std::string_view) const override { return "/srv/ftp/"; }
  std::string ReadWriteDirs(std::string_view) const override {
    return "/srv/ftp/incoming/;/home/carol/in;/";
  }
  std::string ConfinedHome(std::string_view user) const override {
    return user == "carol" ? "/home/carol" : "";
  }
};

void CheckFormed(const std::string& path) {
  if (path.empty() || path.front() != '/') std::abort();
  if (path.size() > qftp::kMaxPathLength) std::abort();
  if (path.find("//") != std::string::npos) std::abort();
  std::string_view rest(path);
  while (!rest.empty()) {
    rest.remove_prefix(1);
    std::string_view part = rest.substr(0, rest.find('/'));
    if (part == "." || part == "..") std::abort();
    rest.remove_prefix(part.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input: "<current>\n<argument>"; the current directory is made a valid one of each user.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  std::string_view current = input.substr(0, lf);
  std::string_view arg = lf == std::string_view::npos ? std::string_view{} : input.substr(lf + 1);

  static const FixedConfig config;
  const qftp::PathMapper mapper(config);
  const std::string root = mapper.AnonymousRoot();
  if (root != "/srv/ftp/") std::abort();

  for (std::string_view user : {"anonymous", "bob", "carol"}) {
    const std::string top = mapper.RootOf(user);
    std::string dir = qftp::Normalise(top + std::string(current), top);
    if (dir.back() != '/') dir.push_back('/');
    if (dir.size() > qftp::kMaxPathLength) continue;
    if (!dir.starts_with(top)) std::abort();

    auto check = [&](const std::optional<std::string>& formed) {
      if (!formed) return;
      CheckFormed(*formed);
      // SECURITY: the one rule that must never break.
      if (!formed->starts_with(top)) std::abort();
    };
    auto changed = mapper.ChangeDir(user, dir, arg);
    check(changed);
    if (changed && changed->back() != '/') std::abort();
    check(mapper.RetrievePath(user, dir, arg));
    check(mapper.NewDirectory(user, dir, arg));
    check(mapper.StorePath(user, dir, arg));
    const int rights = mapper.UsrRights(user, dir);
    if (rights < qftp::kNoAccess || rights > qftp::kReadWrite) std::abort();
    const qftp::PathMapper::Grant grant = mapper.GrantFor(user, user, dir);
    if (grant.rights != rights) std::abort();
    if (!dir.starts_with(grant.directory) || !grant.directory.starts_with(top)) std::abort();
    if (grant.directory.back() != '/' || grant.isRoot != (grant.directory == top)) std::abort();
  }
  return 0;
}
