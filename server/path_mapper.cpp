/*
 * Turns client paths into normalised local paths held inside a user's root, and decides directory
 * rights from the configured prefix lists. Form is the one path builder behind ChangeDir,
 * NewDirectory, RetrievePath and StorePath: absolute arguments are resolved in the virtual tree,
 * through an alias where allowed, and relative ones against the current directory with the root as
 * the floor of "..". The result is then refused when it lies outside the root or is too long.
 * UsrRights and GrantFor both go through Decide, and the configuration is read on every call.
 */
#include "server/path_mapper.h"

#include <algorithm>

#include "platform/text.h"

namespace qftp {
namespace {

constexpr int kMaxRightsElements = 32;

// Length of the longest non-empty element of the ";"-list `list` that is a prefix of `path`,
// looking at the first kMaxRightsElements elements only; 0 when none matches.
size_t LongestPrefix(std::string_view list, std::string_view path) {
  size_t best = 0;
  for (int count = 0; count < kMaxRightsElements; ++count) {
    size_t semicolon = list.find(';');
    std::string_view element = list.substr(0, semicolon);
    if (!element.empty() && path.starts_with(element)) best = std::max(best, element.size());
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return best;
}

// The rights code and the length of the element that decides it (0 when none matches).
struct Decision {
  int rights;
  size_t length;
};

Decision Decide(const PathConfig::DirectoryLists& lists, std::string_view path) {
  size_t readOnly = LongestPrefix(lists.readOnly, path);
  size_t readWrite = LongestPrefix(lists.readWrite, path);
  // A tie goes to read-only: with "/srv/" in both lists both lengths are 5, so the result is
  // kReadOnly with length 5.
  if (readWrite > readOnly) return {kReadWrite, readWrite};
  if (readOnly > 0) return {kReadOnly, readOnly};
  return {kNoAccess, 0};
}

std::string AsDirectory(std::string_view path) {
  std::string dir = Normalise(path);
  // Normalise returns at least "/", so dir is never empty here; "a/b" becomes "/a/b/".
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

}  // namespace

bool IsAnonymous(std::string_view user) {
  return EqualsNoCase(user, "ANONYMOUS");
}

std::string Normalise(std::string_view path, std::string_view floor) {
  std::string out = "/";
  if (floor.size() > 1 && floor.front() == '/' && floor.back() == '/' && path.starts_with(floor)) {
    out = floor;
    path.remove_prefix(floor.size());
  }
  // ".." removes components only after the first `keep` characters.
  const size_t keep = out.size();
  bool endsAsDirectory = path.empty() || path.back() == '/';

  // Worked: "/srv/ftp/x/../../var" with floor "/srv/ftp/" starts from out "/srv/ftp/" and keep 9;
  // "x" gives "/srv/ftp/x/", the first ".." returns to "/srv/ftp/", the second finds out.size()
  // equal to keep and does nothing, "var" gives "/srv/ftp/var/", and the final pop leaves
  // "/srv/ftp/var".
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = (slash == std::string_view::npos) ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") {
      if (path.empty()) endsAsDirectory = true;
      continue;
    }
    if (part == "..") {
      if (out.size() > keep) {
        // pop_back drops the trailing "/", then the erase cuts back to just after the previous
        // "/", removing one component.
        out.pop_back();
        out.erase(out.rfind('/') + 1);
      }
      if (path.empty()) endsAsDirectory = true;
      continue;
    }
    out.append(part);
    out.push_back('/');
  }
  // Only a "/" the loop added is removed; when out is still the floor or "/", its slash stays.
  if (!endsAsDirectory && out.size() > keep) out.pop_back();
  return out;
}

std::string ParentDirectory(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return std::string(path.substr(0, slash + 1));
}

std::string PathMapper::AnonymousRoot() const {
  return AsDirectory(config_.AnonymousRoot());
}

std::string PathMapper::RootOf(std::string_view user) const {
  if (IsAnonymous(user)) return AnonymousRoot();
  const std::string home = config_.ConfinedHome(user);
  return home.empty() ? std::string("/") : AsDirectory(home);
}

std::optional<std::string> PathMapper::Form(std::string_view user, std::string_view current,
                                            std::string_view arg, AliasUse aliases) const {
  // SECURITY: a NUL would cut the path short where it reaches the file system.
  if (arg.find('\0') != std::string_view::npos) return std::nullopt;
  std::string argument(arg);
  std::replace(argument.begin(), argument.end(), '\\', '/');

  const std::string root = RootOf(user);

  std::string formed;
  if (!argument.empty() && argument.front() == '/') {
    // An absolute client path is resolved in the virtual tree first, so its ".." components
    // cannot step out of an alias or the user's root.
    const std::string virtualPath = Normalise(argument);
    std::string_view rest = std::string_view(virtualPath).substr(1);
    size_t slash = rest.find('/');
    std::string_view first = rest.substr(0, slash);
    std::string_view tail =
        (slash == std::string_view::npos) ? std::string_view{} : rest.substr(slash + 1);

    std::string alias;
    if (aliases == AliasUse::kYes && !first.empty()) alias = config_.Alias(first);
    if (!alias.empty()) {
      // The alias target is not bounded here; the root check below refuses one that lands outside
      // the root.
      formed = Normalise(alias + "/" + std::string(tail));
    } else {
      // root ends in "/" and rest has none in front, so root "/home/carol/" with "/docs" gives
      // "/home/carol/docs".
      formed = root + std::string(rest);
    }
  } else {
    std::string joined(current);
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined += argument;
    // With root as floor, ".." in a relative argument stops at the root; a joined path that does
    // not begin with the root is normalised from "/" instead, and the check below decides.
    formed = Normalise(joined, root);
  }

  // SECURITY: the anonymous user, and a confined one, never reach a path outside their root.
  if (!formed.starts_with(root)) return std::nullopt;
  if (formed.size() > kMaxPathLength) return std::nullopt;
  return formed;
}

std::optional<std::string> PathMapper::ChangeDir(std::string_view user, std::string_view current,
                                                 std::string_view arg) const {
  std::optional<std::string> formed = Form(user, current, arg, AliasUse::kYes);
  if (!formed) return std::nullopt;
  if (formed->back() != '/') {
    if (formed->size() + 1 > kMaxPathLength) return std::nullopt;
    formed->push_back('/');
  }
  return *formed;
}

std::string PathMapper::VirtualDir(std::string_view user, std::string_view local) const {
  const std::string root = RootOf(user);
  if (root == "/" || !local.starts_with(root)) return std::string(local);
  // The root's final "/" is kept: root "/srv/ftp/" (9 bytes) and local "/srv/ftp/pub/" give
  // substr(8), which is "/pub/".
  return std::string(local.substr(root.size() - 1));
}

int PathMapper::UsrRights(std::string_view section, std::string_view path) const {
  // An empty path gets no access rather than being read by Normalise as "/".
  if (path.empty()) return kNoAccess;
  return Decide(config_.Rights(section), Normalise(path)).rights;
}

PathMapper::Grant PathMapper::GrantFor(std::string_view user, std::string_view section,
                                       std::string_view directory) const {
  const std::string dir = AsDirectory(directory);
  Grant grant;
  grant.directory = RootOf(user);
  const Decision decision = Decide(config_.Rights(section), dir);
  grant.rights = decision.rights;
  if (decision.rights == kNoAccess) return grant;
  // The element is a prefix of `dir`, which ends in "/": the component it ends in ends there.
  std::string granting = dir.substr(0, dir.find('/', decision.length - 1) + 1);
  // A granting directory that is not deeper than the root, or lies outside it, leaves the root as
  // the grant with isRoot true.
  if (granting.size() > grant.directory.size() && granting.starts_with(grant.directory)) {
    grant.directory = std::move(granting);
    grant.isRoot = false;
  }
  return grant;
}

std::optional<std::string> PathMapper::NewDirectory(std::string_view user, std::string_view current,
                                                    std::string_view arg) const {
  return Form(user, current, arg, AliasUse::kNo);
}

std::optional<std::string> PathMapper::RetrievePath(std::string_view user, std::string_view current,
                                                    std::string_view arg) const {
  return Form(user, current, arg, AliasUse::kYes);
}

std::optional<std::string> PathMapper::StorePath(std::string_view user, std::string_view current,
                                                 std::string_view arg) const {
  // An empty argument would otherwise form the current directory itself.
  if (arg.empty()) return std::nullopt;
  return Form(user, current, arg, AliasUse::kNo);
}

}  // namespace qftp
