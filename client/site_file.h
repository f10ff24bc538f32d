// FTPC.INI, the client's sites: per section the server's Address and Port and the Username and
// Password to log in with. Every read goes to the file.
#pragma once

#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace qftp {

class SiteFile {
 public:
  // The file is FTPC.INI in `configDir`; it holds passwords, so it is created with mode 0600.
  explicit SiteFile(const std::string& configDir);

  const std::string& Path() const { return ini_.Path(); }
  IniFile& Ini() { return ini_; }

  // "ERROR" when the section has no Address: such a site cannot be connected.
  std::string Address(const std::string& site) const;
  std::string Port(const std::string& site) const;      // default "21"
  std::string Username(const std::string& site) const;  // default "anonymous"
  std::string Password(const std::string& site) const;  // default empty

  struct Names {
    std::vector<std::string> names;
    std::string error;  // the I/O error when the file could not be read
  };
  // The site names in file order: every line beginning with "[" gives the text up to its first
  // "]" (empty without one). Lines are read up to their first 255 characters.
  Names ScanNames() const;

 private:
  std::string Read(const std::string& site, const char* key, const char* def) const;

  IniFile ini_;
};

}  // namespace qftp
