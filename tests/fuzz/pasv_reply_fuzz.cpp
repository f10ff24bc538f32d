// What the client takes from a reply into a command, and what it lets go out: the port of a
// "227" or "229" line, and the rules for command lines and copied names. Invariants: a port is a
// number 0-65535 and the PORT text made from it holds only digits and commas; a command that passes
// has no CR, LF or NUL and is within its bound; a copied name that passes is one entry's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/command_rules.h"
#include "client/reply_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<int> port = qftp::PasvPort(text);
  if (port) {
    if (*port < 0 || *port > 65535 || text.substr(0, 4) != "227 ") abort();
    const std::string address = qftp::MakeSAddr("10.0.0.5", *port);
    if (address.find_first_not_of("0123456789,") != std::string::npos) abort();
  }

  const std::optional<int> extended = qftp::EpsvPort(text);
  if (extended && (*extended < 1 || *extended > 65535 || text.substr(0, 4) != "229 ")) abort();

  const std::string line = "DELE " + std::string(text);
  if (qftp::CommandRefusal(line, 64).empty()) {
    if (line.size() > 64 ||
        line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      abort();
    }
  }
  if (qftp::CopyNameRefusal(text).empty()) {
    if (text.empty() || text == "." || text == ".." ||
        text.find_first_of("/\\") != std::string_view::npos) {
      abort();
    }
  }
  return 0;
}
