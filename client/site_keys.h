// FTPC.INI, the client's site file: its name, its keys and what a missing key reads as. One
// section per site, named as the site boxes list it. The client core and the client
// configuration dialog both read and write the file by these names.
#pragma once

namespace qftp::site_keys {

inline constexpr const char* kFileName = "FTPC.INI";
// The file holds passwords: it is made readable by its owner alone.
inline constexpr unsigned kFileMode = 0600;

// Keys are matched without regard to case: a "UserName" written by hand is `kUsername`.
inline constexpr const char* kAddress = "Address";
inline constexpr const char* kPort = "Port";
inline constexpr const char* kUsername = "Username";
inline constexpr const char* kPassword = "Password";
// "YES": the pane's listings and views use passive mode (EPSV, PASV). The dialog checks it for a
// new site; a site without the key keeps active mode.
inline constexpr const char* kPassive = "Passive";
// How the control connection is secured: kEncryptionNone (plain, also without the key),
// kEncryptionExplicit (AUTH TLS, or no connection), kEncryptionIfAvailable (AUTH TLS, plain only
// when the server refuses it with 5xx) or kEncryptionImplicit (TLS from the first byte). The
// dialog offers kEncryptionIfAvailable for a new site.
inline constexpr const char* kEncryption = "Encryption";
inline constexpr const char* kEncryptionNone = "None";
inline constexpr const char* kEncryptionExplicit = "Explicit";
inline constexpr const char* kEncryptionIfAvailable = "IfAvailable";
inline constexpr const char* kEncryptionImplicit = "Implicit";
// The SHA-256 fingerprint (hex) of a server certificate the user chose to trust always.
inline constexpr const char* kFingerprint = "Fingerprint";

// A missing Address reads as kNoAddress to the core, which then does not connect ("Address is
// blank for Host"); the dialog shows it as an empty field.
inline constexpr const char* kNoAddress = "ERROR";
inline constexpr const char* kDefaultPort = "21";
inline constexpr const char* kDefaultUsername = "anonymous";
inline constexpr const char* kDefaultPassword = "";
inline constexpr const char* kDefaultPassive = "NO";
inline constexpr const char* kYes = "YES";
inline constexpr const char* kNo = "NO";

}  // namespace qftp::site_keys
