#include "server/granted_path.h"

namespace qftp {

GrantedPath GrantedPath::Open(const PathMapper& paths, std::string_view user,
                              std::string_view section, const std::string& path,
                              const std::string& rightsDirectory) {
  GrantedPath granted;
  granted.path = path;
  PathMapper::Grant grant = paths.GrantFor(user, section, rightsDirectory);
  granted.rights = grant.rights;
  // The granting directory is a prefix of the directory asked about, which holds `path` or is it.
  if (path.starts_with(grant.directory)) {
    granted.rel = path.substr(grant.directory.size());
  } else if (path + "/" != grant.directory) {
    return granted;  // a path the grant does not cover: nothing is opened
  }
  const std::string root = paths.RootOf(user);
  if (grant.isRoot || root == "/") {
    granted.dir = fs::ConfinedDir(grant.directory,
                                  grant.isRoot ? fs::LinkRule::kInRoot : fs::LinkRule::kBeneath);
    return granted;
  }
  // SECURITY: a rights element inside a user's root (the anonymous root, a confined home) is
  // reached from that root, never by its own path: a directory on the way replaced by a link
  // leads no further than the root.
  granted.dir = fs::ConfinedDir(root, fs::LinkRule::kInRoot)
                    .Subdirectory(grant.directory.substr(root.size()), fs::LinkRule::kBeneath);
  return granted;
}

}  // namespace qftp
