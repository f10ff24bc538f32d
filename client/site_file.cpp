#include "client/site_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace qftp {
namespace {

constexpr size_t kShortText = 255;

}  // namespace

SiteFile::SiteFile(const std::string& configDir) : ini_(configDir + "/FTPC.INI", 0600) {}

std::string SiteFile::Read(const std::string& site, const char* key, const char* def) const {
  // Whole: the user name and the password go into commands, and a cut one would not log in.
  return ini_.ReadString(site, key, def);
}

std::string SiteFile::Address(const std::string& site) const {
  return Read(site, "Address", "ERROR");
}

std::string SiteFile::Port(const std::string& site) const {
  return Read(site, "Port", "21");
}

std::string SiteFile::Username(const std::string& site) const {
  return Read(site, "Username", "anonymous");
}

std::string SiteFile::Password(const std::string& site) const {
  return Read(site, "Password", "");
}

SiteFile::Names SiteFile::ScanNames() const {
  Names result;
  std::ifstream file(ini_.Path(), std::ios::binary);
  if (!file) {
    result.error = "Cannot read " + ini_.Path() + ": " + std::strerror(errno);
    return result;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(std::min(line.size(), kShortText));
    if (line.empty() || line[0] != '[') continue;
    size_t close = line.find(']');
    result.names.push_back(close == std::string::npos ? std::string() : line.substr(1, close - 1));
  }
  return result;
}

}  // namespace qftp
