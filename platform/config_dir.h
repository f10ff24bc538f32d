#pragma once

#include <string>

namespace qftp {

struct ConfigDirResult {
  std::string path;   // absolute, without a trailing '/'
  std::string error;  // empty on success
};

// Resolves the directory that holds the configuration files and the log. dirOption is the
// --config-dir argument, empty when not given; otherwise $XDG_CONFIG_HOME/quenlow-ftp, else
// $HOME/.config/quenlow-ftp. A missing directory is created (with missing parents, mode 0700).
// A path that exists but is not a directory, cannot be created, or is not readable and writable
// gives an error such as "Cannot use configuration directory /x: Permission denied".
ConfigDirResult ResolveConfigDir(const std::string& dirOption);

// A private temporary directory made with mkdtemp under $TMPDIR (default /tmp), mode 0700. The
// destructor removes it with everything in it.
class PrivateTempDir {
 public:
  PrivateTempDir();
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::string& Path() const;  // empty when !Ok()
  bool Ok() const;

 private:
  std::string path_;
};

}  // namespace qftp
