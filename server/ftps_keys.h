// FTPS.INI, the server's configuration file: its name, its sections and its keys. The server reads
// the file through ServerConfig; the pages of the server configuration dialog edit it by these
// same names, so that a key renamed here is renamed for both. Names are matched without regard to
// case.
#pragma once

#include <array>
#include <string_view>

namespace qftp::ftps_keys {

inline constexpr const char* kFileName = "FTPS.INI";

// The sections that hold settings rather than accounts; every other section is a user.
inline constexpr std::string_view kAnonymous = "Anonymous";
inline constexpr std::string_view kSecurity = "Security";
inline constexpr std::string_view kMessages = "Messages";
inline constexpr std::string_view kAliases = "Aliases";  // alias name = directory
inline constexpr std::array<std::string_view, 4> kSettingsSections = {kAnonymous, kSecurity,
                                                                      kMessages, kAliases};

// [Anonymous] (besides the rights and MaxConns below).
inline constexpr std::string_view kEnabled = "Enabled";
inline constexpr std::string_view kForceFullPass = "ForceFullPass";
inline constexpr std::string_view kRootDir = "RootDir";

// [Security].
inline constexpr std::string_view kMaxConns = "MaxConns";
inline constexpr std::string_view kIPFilter = "IPFilter";
inline constexpr std::string_view kTimeout = "Timeout";
inline constexpr std::string_view kListenPort = "ListenPort";
inline constexpr std::string_view kLogLevel = "LogLevel";
inline constexpr std::string_view kRunAs = "RunAs";
inline constexpr std::string_view kBanAfter = "BanAfter";
inline constexpr std::string_view kBanMinutes = "BanMinutes";
inline constexpr std::string_view kMaxConnsPerIP = "MaxConnsPerIP";
inline constexpr std::string_view kPassivePorts = "PassivePorts";
inline constexpr std::string_view kPassiveAddress = "PassiveAddress";
inline constexpr std::string_view kTls = "TLS";
inline constexpr std::string_view kAnonymousTls = "AnonymousTLS";
inline constexpr std::string_view kImplicitPort = "ImplicitPort";
inline constexpr std::string_view kCertFile = "CertFile";
inline constexpr std::string_view kKeyFile = "KeyFile";

// A user's section; the rights keys also in [Anonymous].
inline constexpr std::string_view kPassword = "Password";
inline constexpr std::string_view kHomeDir = "HomeDir";
inline constexpr std::string_view kReadOnlyDirs = "ReadOnlyDirs";
inline constexpr std::string_view kReadWriteDirs = "ReadWriteDirs";
inline constexpr std::string_view kConfine = "Confine";
inline constexpr std::string_view kAllowFxp = "AllowFXP";

}  // namespace qftp::ftps_keys
