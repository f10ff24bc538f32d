#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "server/path_mapper.h"

namespace qftp {

// The server's settings in FTPS.INI. Every call reads the file afresh, so a change saved by the
// configuration dialog reaches the next command at once. A missing key, or a missing file, gives
// the default named at each reader.
class ServerConfig : public PathConfig {
 public:
  // The file is created with mode 0600: it holds passwords in plain text.
  explicit ServerConfig(std::string iniPath);

  const std::string& Path() const { return ini_.Path(); }

  // On first start (no file yet) writes [Anonymous] Enabled=NO and [Security] MaxConns=8,
  // IPFilter=0.0.0.0, Timeout=300, ListenPort=21, and nothing else. Throws IniWriteError when the
  // file cannot be written.
  void WriteDefaultsIfMissing();

  bool AnonymousEnabled() const;   // denied only by "NO" in any case; default "NO"
  long MaxConns() const;           // default 8
  std::string IPFilter() const;    // default "0.0.0.0"
  long Timeout() const;            // seconds, default 300
  std::string ListenPort() const;  // default "21"
  long LogLevel() const;           // 0 none, 1 logins, 2 logins and file operations; default 0

  // The anonymous root, normalised and ending in "/"; default "/".
  std::string AnonymousRootDir() const;

  std::string AnonymousRoot() const override { return AnonymousRootDir(); }
  std::string Alias(std::string_view name) const override;
  std::string ReadOnlyDirs(std::string_view section) const override;
  std::string ReadWriteDirs(std::string_view section) const override;
  DirectoryLists Rights(std::string_view section) const override;

  // A named user's login, from one read of the file: the home directory (normalised, ending in
  // "/", default "/") when the stored password is not exactly "ERROR" and equals `pass` without
  // regard to case; nullopt otherwise. A missing section or key never admits; nor do the
  // reserved section names (Anonymous, Security, Messages, Aliases), which are not user sections.
  std::optional<std::string> Login(std::string_view user, std::string_view pass) const;

 private:
  IniFile ini_;
};

}  // namespace qftp
