#include "server/server_config.h"

#include <algorithm>
#include <array>
#include <climits>

#include "net/address.h"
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

bool ServerConfig::Load() const {
  IniFile::Stamp now;
  if (!ini_.CurrentStamp(now)) return false;
  if (loaded_ && now == stamp_) return true;
  IniFile::Snapshot fresh;
  IniFile::Stamp freshStamp;
  if (ini_.TryRead(fresh, freshStamp) != 0) return false;
  snapshot_ = std::move(fresh);
  stamp_ = freshStamp;
  loaded_ = true;
  return true;
}

const IniFile::Snapshot& ServerConfig::Current() const {
  if (!held_) Load();
  return snapshot_;
}

namespace {

constexpr long kDefaultMaxConns = 8;
constexpr long kDefaultTimeout = 300;
constexpr long kDefaultBanAfter = 5;
constexpr long kDefaultBanMinutes = 10;
constexpr long kDefaultMaxConnsPerIP = 3;
constexpr const char* kDefaultListenPort = "21";
constexpr ServerConfig::PortRange kDefaultPassivePorts{1380, 1600};

bool ValidPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

// A setting as a whole number, when it is one that fits in a long.
std::optional<long> NumberOf(const IniFile::Snapshot& ini, std::string_view key) {
  constexpr long kAbsent = LONG_MIN;
  long value = ini.ReadInteger("Security", key, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

std::optional<ServerConfig::PortRange> ReadPortRange(std::string_view text) {
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view low = text.substr(0, dash), high = text.substr(dash + 1);
  if (!ValidPort(low) || !ValidPort(high)) return std::nullopt;
  ServerConfig::PortRange range{std::stoi(std::string(low)), std::stoi(std::string(high))};
  if (range.low < 1 || range.low > range.high) return std::nullopt;
  return range;
}

}  // namespace

std::vector<std::string> ServerConfig::SettingProblems() const {
  const IniFile::Snapshot& ini = Current();
  std::vector<std::string> problems;
  auto complain = [&](std::string_view key, std::string_view range, std::string_view def) {
    std::string value = ini.ReadString("Security", key, "");
    problems.push_back(Path() + ": [Security] " + std::string(key) + "=" + Printable(value) +
                       " is out of range (" + std::string(range) + "); using " + std::string(def));
  };
  const std::string maxConns = ini.ReadString("Security", "MaxConns", "");
  std::optional<long> conns = NumberOf(ini, "MaxConns");
  if (!maxConns.empty() && (!conns || *conns < 1 || *conns > kMaxMaxConns)) {
    complain("MaxConns", "1 to 10000", "8");
  }
  const std::string timeout = ini.ReadString("Security", "Timeout", "");
  std::optional<long> seconds = NumberOf(ini, "Timeout");
  if (!timeout.empty() && (!seconds || *seconds > kMaxTimeout)) {
    complain("Timeout", "at most 2147483 seconds, 0 for none", "300");
  }
  const std::string port = ini.ReadString("Security", "ListenPort", "");
  if (!port.empty() && !ValidPort(port)) complain("ListenPort", "0 to 65535", kDefaultListenPort);
  const std::string ports = ini.ReadString("Security", kPassivePortsKey, "");
  if (!ports.empty() && !ReadPortRange(ports)) {
    complain(kPassivePortsKey, "LOW-HIGH, 1 <= LOW <= HIGH <= 65535", "1380-1600");
  }
  const std::string address = ini.ReadString("Security", kPassiveAddressKey, "");
  if (!address.empty() && !IsAddressOfFamily(address, false)) {
    complain(kPassiveAddressKey, "a dotted IPv4 address", "the control connection's address");
  }
  for (auto [key, def] :
       {std::pair{"BanAfter", kDefaultBanAfter}, std::pair{"BanMinutes", kDefaultBanMinutes},
        std::pair{"MaxConnsPerIP", kDefaultMaxConnsPerIP}}) {
    const std::string text = ini.ReadString("Security", key, "");
    std::optional<long> value = NumberOf(ini, key);
    if (!text.empty() && (!value || *value < 0 || *value > kMaxGuardSetting)) {
      complain(key, "0 to 100000, 0 for off", std::to_string(def));
    }
  }
  return problems;
}

bool ServerConfig::AnonymousEnabled() const {
  return !EqualsNoCase(Current().ReadString("Anonymous", "Enabled", "NO"), "NO");
}

long ServerConfig::MaxConns() const {
  std::optional<long> value = NumberOf(Current(), "MaxConns");
  if (!value || *value < 1 || *value > kMaxMaxConns) return kDefaultMaxConns;
  return *value;
}

std::string ServerConfig::IPFilter() const {
  return Current().ReadString("Security", "IPFilter", "0.0.0.0");
}

long ServerConfig::Timeout() const {
  std::optional<long> value = NumberOf(Current(), "Timeout");
  if (!value || *value > kMaxTimeout) return kDefaultTimeout;
  return *value;
}

std::string ServerConfig::ListenPort() const {
  std::string port = Current().ReadString("Security", "ListenPort", kDefaultListenPort);
  return ValidPort(port) ? port : kDefaultListenPort;
}

ServerConfig::PortRange ServerConfig::PassivePorts() const {
  return ReadPortRange(Current().ReadString("Security", kPassivePortsKey, ""))
      .value_or(kDefaultPassivePorts);
}

std::string ServerConfig::PassiveAddress() const {
  std::string address = Current().ReadString("Security", kPassiveAddressKey, "");
  return IsAddressOfFamily(address, false) ? address : "";
}

bool ServerConfig::AllowFXP(std::string_view user) const {
  if (!IsUserSection(user)) return false;
  return EqualsNoCase(Current().ReadString(user, kAllowFxpKey, "NO"), "YES");
}

long ServerConfig::LogLevel() const {
  return Current().ReadInteger("Security", "LogLevel", 0);
}

namespace {

long GuardSetting(const IniFile::Snapshot& ini, std::string_view key, long def) {
  std::optional<long> value = NumberOf(ini, key);
  if (!value || *value < 0 || *value > ServerConfig::kMaxGuardSetting) return def;
  return *value;
}

}  // namespace

long ServerConfig::BanAfter() const {
  return GuardSetting(Current(), "BanAfter", kDefaultBanAfter);
}

long ServerConfig::BanMinutes() const {
  return GuardSetting(Current(), "BanMinutes", kDefaultBanMinutes);
}

long ServerConfig::MaxConnsPerIP() const {
  return GuardSetting(Current(), "MaxConnsPerIP", kDefaultMaxConnsPerIP);
}

std::string ServerConfig::RunAs() const {
  return std::string(TrimBlanks(Current().ReadString("Security", "RunAs", "")));
}

std::optional<std::string> ServerConfig::Login(std::string_view user, std::string_view pass) const {
  if (!IsUserSection(user)) return std::nullopt;
  const IniFile::Snapshot& ini = Current();
  const std::string stored = ini.ReadString(user, "Password", "ERROR");
  if (stored == "ERROR" || !EqualsNoCase(stored, pass)) return std::nullopt;
  return AsDirectory(ini.ReadString(user, "HomeDir", "/"));
}

PathConfig::DirectoryLists ServerConfig::Rights(std::string_view section) const {
  const IniFile::Snapshot& ini = Current();
  return {ini.ReadString(section, "ReadOnlyDirs", ""),
          ini.ReadString(section, "ReadWriteDirs", "")};
}

std::string ServerConfig::ConfinedHome(std::string_view user) const {
  if (!IsUserSection(user)) return "";
  const IniFile::Snapshot& ini = Current();
  if (!EqualsNoCase(TrimBlanks(ini.ReadString(user, "Confine", "")), "YES")) return "";
  return AsDirectory(ini.ReadString(user, "HomeDir", "/"));
}

std::string ServerConfig::AnonymousRootDir() const {
  return AsDirectory(Current().ReadString("Anonymous", "RootDir", "/"));
}

std::string ServerConfig::Alias(std::string_view name) const {
  if (name.empty()) return "";
  return Current().ReadString("Aliases", name, "");
}

std::string ServerConfig::ReadOnlyDirs(std::string_view section) const {
  return Current().ReadString(section, "ReadOnlyDirs", "");
}

std::string ServerConfig::ReadWriteDirs(std::string_view section) const {
  return Current().ReadString(section, "ReadWriteDirs", "");
}

}  // namespace qftp
