/*
 * Printable walks the text from the front. Printable ASCII is copied, bytes from 0x80 are copied
 * only as whole valid UTF-8 sequences of printable characters, and every other byte is written as
 * four characters, "\x" and two hex digits.
 */
#include "platform/text.h"

namespace qftp {
namespace {

void AppendEscaped(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  // High nibble then low: ESC, 0x1b, becomes "\x1B".
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// Length of the valid UTF-8 sequence of a printable character (U+00A0 and above) at the start
// of `s`; 0 when there is none.
size_t PrintableSequence(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t length;
  unsigned long code;
  // 0xc0, 0xc1 and bytes above 0xf4 never start a sequence, since they could only encode overlong
  // forms or code points beyond U+10FFFF.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
    code = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    code = b0 & 0x0f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    code = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not valid.
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3f);
  }
  // The least code point that needs each length. For example, E0 80 80 decodes to 0, below 0x800,
  // and is rejected as overlong.
  static constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10ffff) return 0;  // overlong or beyond Unicode
  if (code >= 0xd800 && code <= 0xdfff) return 0;          // surrogates
  // For example, C2 85 is valid UTF-8, but U+0085 is a C1 control, so both bytes get escaped.
  if (code < 0xa0) return 0;                               // C1 controls, U+0080..U+009F
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += static_cast<char>(b);
      ++i;
    } else if (b >= 0x80) {
      size_t length = PrintableSequence(text.substr(i));
      if (length == 0) {
        // Only the lead byte is escaped here; the continuation bytes after it are at least 0x80
        // and start no sequence, so each is escaped in turn.
        AppendEscaped(out, b);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    } else {
      AppendEscaped(out, b);
      ++i;
    }
  }
  return out;
}

}  // namespace qftp
