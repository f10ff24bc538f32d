/*
 * Escapes control bytes as \xHH and cuts the text at kReasonBytes bytes, checking the limit piece
 * by piece so no escape or UTF-8 sequence is split.
 */
#include "client/pane_status.h"

namespace qftp::pane_status {

std::string Reason(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string piece(1, text[i]);
    if (byte < 32 || byte == 127) {
      piece = std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    } else if (byte >= 0xc0) {
      // A whole UTF-8 sequence goes in or not at all.
      size_t end = i + 1;
      // A lead byte takes at most three continuation bytes, so a piece is at most 4 bytes.
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80 &&
             end - i < 4) {
        ++end;
      }
      piece = std::string(text.substr(i, end - i));
      i = end - 1;
    }
    if (out.size() + piece.size() > kReasonBytes) return out + "...";
    out += piece;
  }
  return out;
}

}  // namespace qftp::pane_status
