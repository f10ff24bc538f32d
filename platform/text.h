// Small text helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>

namespace qftp {

// Equal without regard to ASCII case: verbs, keywords, user names, INI sections and keys.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// True for the bytes that may never appear in a name the server creates: C0 controls and DEL.
inline bool HasControlByte(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

// SECURITY: text from a client (names, paths, user names) on its way to the log, the status rows
// or a terminal. Control bytes (C0, DEL, and C1 whether raw or UTF-8 encoded), bytes that are not
// part of a valid UTF-8 sequence and the backslash itself become "\xHH", so a name can neither
// forge a log line (CR, LF) nor drive a terminal (ESC, CSI); printable UTF-8 stays as it is.
std::string Printable(std::string_view text);

}  // namespace qftp
