// A local path opened beneath the directory that grants the right over it (PathMapper::GrantFor,
// fs::ConfinedDir). The commands that reach the file system go through one, so that no symbolic
// link in any component of a client's path leads out of what the configuration grants, and what
// is checked is what is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/confined_dir.h"
#include "server/path_mapper.h"

namespace qftp {

struct GrantedPath {
  std::string path;        // the local path, for logs
  fs::ConfinedDir dir;     // not Ok() when the granting directory cannot be opened
  std::string rel;         // the path relative to it
  int rights = kNoAccess;  // what `section` may do in the directory the rights were asked of

  // `path` (a local path from the path mapper) beneath the directory that grants `section` its
  // right over `rightsDirectory`: the path's own directory, or the one that holds it.
  static GrantedPath Open(const PathMapper& paths, std::string_view user, std::string_view section,
                          const std::string& path, const std::string& rightsDirectory);

  std::optional<fs::DirEntry> Describe() const { return dir.Describe(rel); }
  bool IsDirectory() const { return dir.IsDirectory(rel); }
  bool IsRegularFile() const { return dir.IsRegularFile(rel); }
};

}  // namespace qftp
