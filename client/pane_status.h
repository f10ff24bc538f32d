// The texts of a pane's part of the status bar, which tells the state of the pane's connection,
// and the one way a server's words get into it.
#pragma once

#include <string>
#include <string_view>

namespace qftp::pane_status {

inline constexpr const char* kWaiting = "Waiting for reply...";
inline constexpr const char* kConnected = "Connected";
inline constexpr const char* kAddressBlank = "Address is blank for Host";
inline constexpr const char* kTimedOut = "Connection timed out";
inline constexpr const char* kNotConnected = "Not connected";
inline constexpr const char* kLoginFailed = "Login failed";
inline constexpr const char* kDisconnected = "Disconnected: ";
// Why a connection ended when the server said nothing about it.
inline constexpr const char* kServerClosed = "the server closed the connection";

// The pane's security, shown beside its status: the TLS version negotiated and ", verified"
// ("TLS 1.3, verified"), or a certificate accepted by the user or by its stored fingerprint.
inline constexpr const char* kNotEncrypted = "not encrypted";
inline constexpr const char* kVerified = ", verified";
inline constexpr const char* kTrustedFingerprint = "TLS, trusted fingerprint";

// Longest reason shown, in bytes.
inline constexpr size_t kReasonBytes = 160;

// SECURITY: a reason taken from a server's reply (its "421" line) or from its listing: control
// bytes become "\xHH", and a text longer than kReasonBytes is cut (never inside a UTF-8
// sequence) and ends in "...".
std::string Reason(std::string_view text);

}  // namespace qftp::pane_status
