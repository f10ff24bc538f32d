#pragma once

#include <string>

namespace qftp::fs {

// Sets the permission bits (at most 0777) of a regular file or directory. A symbolic link is
// never followed: changing its target's mode would reach a file the name does not stand for.
// False, with errno telling why, when `path` is anything else or the change fails.
bool SetPermissions(const std::string& path, unsigned mode);

}  // namespace qftp::fs
