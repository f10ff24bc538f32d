#include "server/granted_path.h"

namespace qftp {

GrantedPath GrantedPath::Open(const PathMapper& paths, std::string_view user,
                              std::string_view section, const std::string& path,
                              const std::string& rightsDirectory) {
  GrantedPath granted;
  PathMapper::Grant grant = paths.GrantFor(user, section, rightsDirectory);
  granted.rights = grant.rights;
  // The granting directory is a prefix of the directory asked about, which holds `path` or is it.
  if (path.starts_with(grant.directory)) {
    granted.rel = path.substr(grant.directory.size());
  } else if (path + "/" != grant.directory) {
    return granted;  // a path the grant does not cover: nothing is opened
  }
  granted.dir = fs::ConfinedDir(grant.directory,
                                grant.isRoot ? fs::LinkRule::kInRoot : fs::LinkRule::kBeneath);
  return granted;
}

}  // namespace qftp
