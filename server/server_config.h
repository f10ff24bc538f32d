#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "server/ftps_keys.h"
#include "server/path_mapper.h"

namespace qftp {

// The server's settings in FTPS.INI. The parsed file is kept and read again whenever it changed
// (another inode, size or modification time), so a change saved by the configuration dialog
// reaches the next command at once while a large file is not read for every key. A missing key,
// or a missing file, gives the default named at each reader; so does a value out of its range.
//
// SECURITY: a file that exists but cannot be read (no descriptors left, permissions, a file being
// rewritten in place) must never be taken for a missing one: its defaults (anonymous root "/")
// would open the whole disk. Load() says so, and the server refuses the command.
class ServerConfig : public PathConfig {
 public:
  // The file is created with mode 0600: it holds passwords in plain text.
  explicit ServerConfig(std::string iniPath);

  const std::string& Path() const { return ini_.Path(); }

  // On first start (no file yet) writes [Anonymous] Enabled=NO and [Security] MaxConns=8,
  // IPFilter=0.0.0.0, Timeout=300, ListenPort=21, and nothing else. Throws IniWriteError when the
  // file cannot be written.
  void WriteDefaultsIfMissing();

  // Brings the parsed file up to date; false when the file exists but cannot be read. Readers
  // then keep answering from the last good reading, never from the defaults.
  bool Load() const;
  // One message per setting whose value is out of its range, naming the key; empty when all fit.
  std::vector<std::string> SettingProblems() const;

  bool AnonymousEnabled() const;   // denied only by "NO" in any case; default "NO"
  long MaxConns() const;           // 1 to kMaxMaxConns, default 8
  std::string IPFilter() const;    // default "0.0.0.0"
  long Timeout() const;            // seconds, at most kMaxTimeout (0 or less: none), default 300
  std::string ListenPort() const;  // decimal 0 to 65535, default "21"

  // The data connections' settings: [Security] PassivePorts and PassiveAddress, and a user's
  // AllowFXP.
  struct PortRange {
    int low, high;
  };
  // "LOW-HIGH", 1 <= LOW <= HIGH <= 65535; default 1380-1600.
  PortRange PassivePorts() const;
  // The IPv4 address announced in the reply to PASV (behind NAT); "" (the default, or a value
  // that is no dotted IPv4 address): the control connection's own local address.
  std::string PassiveAddress() const;
  // SECURITY: whether a named user may have data connections with other hosts than its own
  // (server-to-server copies): "YES" in its section, without regard to case; default no.
  bool AllowFXP(std::string_view user) const;

  // FTPS: [Security] TLS, AnonymousTLS, ImplicitPort, CertFile and KeyFile.
  enum class TlsMode { kAllow, kRequire, kOff };
  // "Allow" (offered, not required), "Require" or "Off", without regard to case; default Allow.
  TlsMode Tls() const;
  // Under Require, whether `user` must have secured the control connection before USER and
  // PASS: everybody, except the anonymous user when AnonymousTLS is "NO" (default "YES").
  bool TlsRequiredFor(std::string_view user) const;
  // The port of TLS from the first byte, 1 to 65535; 0 (the default) for none.
  int ImplicitPort() const;
  // The server's certificate and key files; both empty (the default): the pair the server makes
  // for itself in its configuration directory.
  std::string CertFile() const;
  std::string KeyFile() const;

  static constexpr long kMaxMaxConns = 10000;
  static constexpr long kMaxTimeout = 2147483;  // its milliseconds fit an int
  long LogLevel() const;  // 0 none, 1 logins, 2 logins and file operations; default 0

  // Against guessing and crowding out, read at start (0 turns each off): failed logins within ten
  // minutes that ban an address (default 5), the minutes of a ban (default 10), and connections
  // of one address not logged in yet (default 3); each 0 to kMaxGuardSetting.
  long BanAfter() const;
  long BanMinutes() const;
  long MaxConnsPerIP() const;
  static constexpr long kMaxGuardSetting = 100000;
  // The user the server runs as once its ports are bound, when started as root; "" for none.
  std::string RunAs() const;

  // The anonymous root, normalised and ending in "/"; default "/".
  std::string AnonymousRootDir() const;

  std::string AnonymousRoot() const override { return AnonymousRootDir(); }
  std::string Alias(std::string_view name) const override;
  std::string ReadOnlyDirs(std::string_view section) const override;
  std::string ReadWriteDirs(std::string_view section) const override;
  DirectoryLists Rights(std::string_view section) const override;
  // A named user's home when its section says Confine=YES (in any case), normalised and ending in
  // "/"; "" otherwise.
  std::string ConfinedHome(std::string_view user) const override;

  // A named user's login, from one read of the file: the home directory (normalised, ending in
  // "/", default "/") when the stored password is not exactly "ERROR" and equals `pass` without
  // regard to case; nullopt otherwise. A missing section or key never admits; nor do the
  // reserved section names (Anonymous, Security, Messages, Aliases), which are not user sections.
  std::optional<std::string> Login(std::string_view user, std::string_view pass) const;

  // While one lives, readers answer from the file as last loaded, without looking at it again:
  // one command then sees one version of the settings, and looks at the file once.
  class Hold {
   public:
    explicit Hold(const ServerConfig& config) : config_(config), was_(config.held_) {
      config_.held_ = true;
    }
    ~Hold() { config_.held_ = was_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    const ServerConfig& config_;
    bool was_;
  };

 private:
  const IniFile::Snapshot& Current() const;

  IniFile ini_;
  mutable IniFile::Snapshot snapshot_;
  mutable IniFile::Stamp stamp_;
  mutable bool loaded_ = false;
  mutable bool held_ = false;
};

}  // namespace qftp
