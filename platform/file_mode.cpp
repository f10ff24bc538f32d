#include "platform/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace qftp::fs {

bool SetPermissions(const std::string& path, unsigned mode) {
  struct stat st;
  if (::lstat(path.c_str(), &st) < 0) return false;
  if ((!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) || mode > 0777) {
    errno = EINVAL;
    return false;
  }
  // AT_SYMLINK_NOFOLLOW: a link put in the name's place after the lstat is refused, not followed.
  return ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace qftp::fs
