/*
 * Answers the server's setting queries from one parsed copy of the ini file. Every reader goes
 * through Current(), which reloads the file when its stamp changed, except while a Hold is alive.
 * Numeric and port values are checked against fixed ranges and fall back to defaults when absent
 * or out of range. SettingProblems applies the same checks to report each bad value. The
 * user-section readers (Login, AllowFXP, ConfinedHome) first refuse the reserved section names.
 */
#include "server/server_config.h"

#include <algorithm>
#include <array>
#include <climits>

#include "net/address.h"
#include "platform/text.h"

namespace qftp {
namespace {

// Only spaces and tabs count as blanks; other whitespace such as a carriage return stays.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// SECURITY: these sections hold server settings, not accounts; a user of that name would read
// its password from whatever key happens to be called "Password" there.
bool IsUserSection(std::string_view user) {
  // Trimmed first, so " Security " is still recognised as a reserved section and refused.
  user = TrimBlanks(user);
  if (user.empty()) return false;
  return std::none_of(ftps_keys::kSettingsSections.begin(), ftps_keys::kSettingsSections.end(),
                      [&](std::string_view name) { return EqualsNoCase(user, name); });
}

std::string AsDirectory(const std::string& value) {
  std::string dir = Normalise(value);
  // Adds one slash only when missing, e.g. "/srv/ftp" becomes "/srv/ftp/" while "/srv/ftp/" is
  // left as Normalise returned it.
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

}  // namespace

ServerConfig::ServerConfig(std::string iniPath) : ini_(std::move(iniPath), 0600) {}

void ServerConfig::WriteDefaultsIfMissing() {
  // Only an absent file is written; an existing file keeps its contents, whatever they are.
  if (ini_.Exists()) return;
  ini_.WriteString(ftps_keys::kAnonymous, ftps_keys::kEnabled, "NO");
  ini_.WriteInteger(ftps_keys::kSecurity, ftps_keys::kMaxConns, 8);
  ini_.WriteString(ftps_keys::kSecurity, ftps_keys::kIPFilter, "0.0.0.0");
  ini_.WriteInteger(ftps_keys::kSecurity, ftps_keys::kTimeout, 300);
  ini_.WriteString(ftps_keys::kSecurity, ftps_keys::kListenPort, "21");
}

bool ServerConfig::Load() const {
  IniFile::Stamp now;
  // A failed stamp read returns false without touching snapshot_, so readers keep the last good
  // reading.
  if (!ini_.CurrentStamp(now)) return false;
  // An unchanged stamp after a successful load skips the read entirely; this keeps a large file
  // from being parsed for every key.
  if (loaded_ && now == stamp_) return true;
  IniFile::Snapshot fresh;
  IniFile::Stamp freshStamp;
  // The new reading goes into locals and replaces snapshot_ and stamp_ only on success, so a
  // failed read never leaves a partial snapshot.
  if (ini_.TryRead(fresh, freshStamp) != 0) return false;
  snapshot_ = std::move(fresh);
  stamp_ = freshStamp;
  loaded_ = true;
  return true;
}

const IniFile::Snapshot& ServerConfig::Current() const {
  // Load's result is ignored here. On failure snapshot_ is unchanged; under a Hold the file is not
  // looked at at all.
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

std::optional<ServerConfig::TlsMode> ReadTlsMode(std::string_view text) {
  using Mode = ServerConfig::TlsMode;
  // An empty value counts as Allow, so a missing key is not reported. Unknown text gives nullopt,
  // which SettingProblems reports and Tls() replaces with Allow.
  if (text.empty() || EqualsNoCase(text, "Allow")) return Mode::kAllow;
  if (EqualsNoCase(text, "Require")) return Mode::kRequire;
  if (EqualsNoCase(text, "Off")) return Mode::kOff;
  return std::nullopt;
}

bool ValidPort(std::string_view text) {
  // Digits only, at most five, so the value cannot overflow. For example, "00021" is 21 and valid,
  // "65536" fails, and "+21" or " 21" fails. "0" passes.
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
  // LONG_MIN is passed as the missing-key default to mark absence; a stored value equal to
  // LONG_MIN is therefore treated as absent too.
  constexpr long kAbsent = LONG_MIN;
  long value = ini.ReadInteger(ftps_keys::kSecurity, key, kAbsent);
  if (value == kAbsent) return std::nullopt;
  return value;
}

std::optional<ServerConfig::PortRange> ReadPortRange(std::string_view text) {
  // Splits at the first dash. "1380-1600" gives {1380, 1600}, while "-5" fails because its empty
  // low part is not a valid port.
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view low = text.substr(0, dash), high = text.substr(dash + 1);
  if (!ValidPort(low) || !ValidPort(high)) return std::nullopt;
  // std::stoi cannot throw here, because ValidPort allowed only up to five digits.
  ServerConfig::PortRange range{std::stoi(std::string(low)), std::stoi(std::string(high))};
  // Rejects a zero low port and reversed bounds. For example, "0-10" and "1600-1380" are both
  // refused.
  if (range.low < 1 || range.low > range.high) return std::nullopt;
  return range;
}

}  // namespace

std::vector<std::string> ServerConfig::SettingProblems() const {
  const IniFile::Snapshot& ini = Current();
  std::vector<std::string> problems;
  auto complain = [&](std::string_view key, std::string_view range, std::string_view def) {
    // Quotes the raw text as written, through Printable, so control bytes in the file cannot
    // garble the message.
    std::string value = ini.ReadString(ftps_keys::kSecurity, key, "");
    problems.push_back(Path() + ": [Security] " + std::string(key) + "=" + Printable(value) +
                       " is out of range (" + std::string(range) + "); using " + std::string(def));
  };
  const std::string maxConns = ini.ReadString(ftps_keys::kSecurity, ftps_keys::kMaxConns, "");
  std::optional<long> conns = NumberOf(ini, ftps_keys::kMaxConns);
  // An empty value counts as absent and is not reported. A present value must be a number from 1
  // to kMaxMaxConns, so "0" is reported and MaxConns() returns 8.
  if (!maxConns.empty() && (!conns || *conns < 1 || *conns > kMaxMaxConns)) {
    complain(ftps_keys::kMaxConns, "1 to 10000", "8");
  }
  const std::string timeout = ini.ReadString(ftps_keys::kSecurity, ftps_keys::kTimeout, "");
  std::optional<long> seconds = NumberOf(ini, ftps_keys::kTimeout);
  // Only the upper bound is checked: zero or negative timeouts are accepted and mean no timeout.
  if (!timeout.empty() && (!seconds || *seconds > kMaxTimeout)) {
    complain(ftps_keys::kTimeout, "at most 2147483 seconds, 0 for none", "300");
  }
  const std::string port = ini.ReadString(ftps_keys::kSecurity, ftps_keys::kListenPort, "");
  if (!port.empty() && !ValidPort(port))
    complain(ftps_keys::kListenPort, "0 to 65535", kDefaultListenPort);
  const std::string implicit = ini.ReadString(ftps_keys::kSecurity, ftps_keys::kImplicitPort, "");
  if (!implicit.empty() && !ValidPort(implicit)) {
    complain(ftps_keys::kImplicitPort, "1 to 65535, 0 for none", "0");
  }
  // Needs no empty check, because ReadTlsMode already accepts an empty value.
  if (!ReadTlsMode(ini.ReadString(ftps_keys::kSecurity, ftps_keys::kTls, ""))) {
    complain(ftps_keys::kTls, "Allow, Require or Off", "Allow");
  }
  const std::string ports = ini.ReadString(ftps_keys::kSecurity, ftps_keys::kPassivePorts, "");
  if (!ports.empty() && !ReadPortRange(ports)) {
    complain(ftps_keys::kPassivePorts, "LOW-HIGH, 1 <= LOW <= HIGH <= 65535", "1380-1600");
  }
  const std::string address = ini.ReadString(ftps_keys::kSecurity, ftps_keys::kPassiveAddress, "");
  if (!address.empty() && !IsAddressOfFamily(address, false)) {
    complain(ftps_keys::kPassiveAddress, "a dotted IPv4 address",
             "the control connection's address");
  }
  for (auto [key, def] : {std::pair{ftps_keys::kBanAfter, kDefaultBanAfter},
                          std::pair{ftps_keys::kBanMinutes, kDefaultBanMinutes},
                          std::pair{ftps_keys::kMaxConnsPerIP, kDefaultMaxConnsPerIP}}) {
    const std::string text = ini.ReadString(ftps_keys::kSecurity, key, "");
    std::optional<long> value = NumberOf(ini, key);
    // Uses the same bounds as GuardSetting, so each reported value is exactly one that the reader
    // replaces with its default.
    if (!text.empty() && (!value || *value < 0 || *value > kMaxGuardSetting)) {
      complain(key, "0 to 100000, 0 for off", std::to_string(def));
    }
  }
  return problems;
}

bool ServerConfig::AnonymousEnabled() const {
  // Only "NO", in any case, disables anonymous access; any other text, such as "false", enables
  // it.
  return !EqualsNoCase(Current().ReadString(ftps_keys::kAnonymous, ftps_keys::kEnabled, "NO"),
                       "NO");
}

long ServerConfig::MaxConns() const {
  std::optional<long> value = NumberOf(Current(), ftps_keys::kMaxConns);
  if (!value || *value < 1 || *value > kMaxMaxConns) return kDefaultMaxConns;
  return *value;
}

std::string ServerConfig::IPFilter() const {
  return Current().ReadString(ftps_keys::kSecurity, ftps_keys::kIPFilter, "0.0.0.0");
}

long ServerConfig::Timeout() const {
  std::optional<long> value = NumberOf(Current(), ftps_keys::kTimeout);
  if (!value || *value > kMaxTimeout) return kDefaultTimeout;
  return *value;
}

std::string ServerConfig::ListenPort() const {
  std::string port =
      Current().ReadString(ftps_keys::kSecurity, ftps_keys::kListenPort, kDefaultListenPort);
  // An invalid port such as "80a" falls back to "21", which is what SettingProblems reports.
  return ValidPort(port) ? port : kDefaultListenPort;
}

ServerConfig::PortRange ServerConfig::PassivePorts() const {
  return ReadPortRange(Current().ReadString(ftps_keys::kSecurity, ftps_keys::kPassivePorts, ""))
      .value_or(kDefaultPassivePorts);
}

std::string ServerConfig::PassiveAddress() const {
  std::string address = Current().ReadString(ftps_keys::kSecurity, ftps_keys::kPassiveAddress, "");
  // Any value that is not a dotted IPv4 address becomes "", which means the control connection's
  // own local address.
  return IsAddressOfFamily(address, false) ? address : "";
}

bool ServerConfig::AllowFXP(std::string_view user) const {
  // A reserved section name is never given server-to-server copies, whatever its AllowFXP key
  // says.
  if (!IsUserSection(user)) return false;
  return EqualsNoCase(Current().ReadString(user, ftps_keys::kAllowFxp, "NO"), "YES");
}

ServerConfig::TlsMode ServerConfig::Tls() const {
  return ReadTlsMode(Current().ReadString(ftps_keys::kSecurity, ftps_keys::kTls, ""))
      .value_or(TlsMode::kAllow);
}

bool ServerConfig::TlsRequiredFor(std::string_view user) const {
  if (Tls() != TlsMode::kRequire) return false;
  // Under Require, every named user needs TLS; only the anonymous user can be exempted, and only
  // when AnonymousTLS reads "NO".
  if (!IsAnonymous(user)) return true;
  return !EqualsNoCase(Current().ReadString(ftps_keys::kSecurity, ftps_keys::kAnonymousTls, "YES"),
                       "NO");
}

int ServerConfig::ImplicitPort() const {
  const std::string port =
      Current().ReadString(ftps_keys::kSecurity, ftps_keys::kImplicitPort, "0");
  // "0" passes ValidPort and yields 0, meaning no implicit port; invalid text also yields 0.
  return ValidPort(port) ? std::stoi(port) : 0;
}

std::string ServerConfig::CertFile() const {
  return Current().ReadString(ftps_keys::kSecurity, ftps_keys::kCertFile, "");
}

std::string ServerConfig::KeyFile() const {
  return Current().ReadString(ftps_keys::kSecurity, ftps_keys::kKeyFile, "");
}

long ServerConfig::LogLevel() const {
  // Returned as stored, without range checking.
  return Current().ReadInteger(ftps_keys::kSecurity, ftps_keys::kLogLevel, 0);
}

namespace {

long GuardSetting(const IniFile::Snapshot& ini, std::string_view key, long def) {
  std::optional<long> value = NumberOf(ini, key);
  // Zero is accepted and turns the guard off; negatives and values above kMaxGuardSetting fall
  // back to the default.
  if (!value || *value < 0 || *value > ServerConfig::kMaxGuardSetting) return def;
  return *value;
}

}  // namespace

long ServerConfig::BanAfter() const {
  return GuardSetting(Current(), ftps_keys::kBanAfter, kDefaultBanAfter);
}

long ServerConfig::BanMinutes() const {
  return GuardSetting(Current(), ftps_keys::kBanMinutes, kDefaultBanMinutes);
}

long ServerConfig::MaxConnsPerIP() const {
  return GuardSetting(Current(), ftps_keys::kMaxConnsPerIP, kDefaultMaxConnsPerIP);
}

std::string ServerConfig::RunAs() const {
  return std::string(TrimBlanks(Current().ReadString(ftps_keys::kSecurity, ftps_keys::kRunAs, "")));
}

std::optional<std::string> ServerConfig::Login(std::string_view user, std::string_view pass) const {
  if (!IsUserSection(user)) return std::nullopt;
  const IniFile::Snapshot& ini = Current();
  // "ERROR" stands for a missing key, so a stored password that is literally "ERROR" never admits.
  // The comparison ignores case.
  const std::string stored = ini.ReadString(user, ftps_keys::kPassword, "ERROR");
  if (stored == "ERROR" || !EqualsNoCase(stored, pass)) return std::nullopt;
  // The home directory comes from the same snapshot as the password, so one login sees one version
  // of the file.
  return AsDirectory(ini.ReadString(user, ftps_keys::kHomeDir, "/"));
}

PathConfig::DirectoryLists ServerConfig::Rights(std::string_view section) const {
  const IniFile::Snapshot& ini = Current();
  return {ini.ReadString(section, ftps_keys::kReadOnlyDirs, ""),
          ini.ReadString(section, ftps_keys::kReadWriteDirs, "")};
}

std::string ServerConfig::ConfinedHome(std::string_view user) const {
  if (!IsUserSection(user)) return "";
  const IniFile::Snapshot& ini = Current();
  // Confine is trimmed and compared without case, so " yes " confines the user.
  if (!EqualsNoCase(TrimBlanks(ini.ReadString(user, ftps_keys::kConfine, "")), "YES")) return "";
  return AsDirectory(ini.ReadString(user, ftps_keys::kHomeDir, "/"));
}

std::string ServerConfig::AnonymousRootDir() const {
  return AsDirectory(Current().ReadString(ftps_keys::kAnonymous, ftps_keys::kRootDir, "/"));
}

std::string ServerConfig::Alias(std::string_view name) const {
  // An empty name returns "" without any lookup in [Aliases].
  if (name.empty()) return "";
  return Current().ReadString(ftps_keys::kAliases, name, "");
}

std::string ServerConfig::ReadOnlyDirs(std::string_view section) const {
  return Current().ReadString(section, ftps_keys::kReadOnlyDirs, "");
}

std::string ServerConfig::ReadWriteDirs(std::string_view section) const {
  return Current().ReadString(section, ftps_keys::kReadWriteDirs, "");
}

}  // namespace qftp
