#include "server/server_config.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace qftp {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// SECURITY: these sections hold server settings, not accounts; a user of that name would read
// its password from whatever key happens to be called "Password" there.
bool IsUserSection(std::string_view user) {
  constexpr std::array<std::string_view, 4> kReserved = {"Anonymous", "Security", "Messages",
                                                         "Aliases"};
  user = TrimBlanks(user);
  if (user.empty()) return false;
  return std::none_of(kReserved.begin(), kReserved.end(),
                      [&](std::string_view name) { return EqualsNoCase(user, name); });
}

std::string AsDirectory(const std::string& value) {
  std::string dir = Normalise(value);
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

}  // namespace

ServerConfig::ServerConfig(std::string iniPath) : ini_(std::move(iniPath), 0600) {}

void ServerConfig::WriteDefaultsIfMissing() {
  if (ini_.Exists()) return;
  ini_.WriteString("Anonymous", "Enabled", "NO");
  ini_.WriteInteger("Security", "MaxConns", 8);
  ini_.WriteString("Security", "IPFilter", "0.0.0.0");
  ini_.WriteInteger("Security", "Timeout", 300);
  ini_.WriteString("Security", "ListenPort", "21");
}

bool ServerConfig::AnonymousEnabled() const {
  return !EqualsNoCase(ini_.ReadString("Anonymous", "Enabled", "NO"), "NO");
}

long ServerConfig::MaxConns() const {
  return ini_.ReadInteger("Security", "MaxConns", 8);
}

std::string ServerConfig::IPFilter() const {
  return ini_.ReadString("Security", "IPFilter", "0.0.0.0");
}

long ServerConfig::Timeout() const {
  return ini_.ReadInteger("Security", "Timeout", 300);
}

std::string ServerConfig::ListenPort() const {
  return ini_.ReadString("Security", "ListenPort", "21");
}

long ServerConfig::LogLevel() const {
  return ini_.ReadInteger("Security", "LogLevel", 0);
}

std::optional<std::string> ServerConfig::Login(std::string_view user, std::string_view pass) const {
  if (!IsUserSection(user)) return std::nullopt;
  const IniFile::Snapshot ini = ini_.Read();
  const std::string stored = ini.ReadString(user, "Password", "ERROR");
  if (stored == "ERROR" || !EqualsNoCase(stored, pass)) return std::nullopt;
  return AsDirectory(ini.ReadString(user, "HomeDir", "/"));
}

PathConfig::DirectoryLists ServerConfig::Rights(std::string_view section) const {
  const IniFile::Snapshot ini = ini_.Read();
  return {ini.ReadString(section, "ReadOnlyDirs", ""),
          ini.ReadString(section, "ReadWriteDirs", "")};
}

std::string ServerConfig::AnonymousRootDir() const {
  return AsDirectory(ini_.ReadString("Anonymous", "RootDir", "/"));
}

std::string ServerConfig::Alias(std::string_view name) const {
  if (name.empty()) return "";
  return ini_.ReadString("Aliases", name, "");
}

std::string ServerConfig::ReadOnlyDirs(std::string_view section) const {
  return ini_.ReadString(section, "ReadOnlyDirs", "");
}

std::string ServerConfig::ReadWriteDirs(std::string_view section) const {
  return ini_.ReadString(section, "ReadWriteDirs", "");
}

}  // namespace qftp
