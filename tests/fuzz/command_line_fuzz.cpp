// Command-line assembly and parsing: any byte stream, cut into reads anywhere.
// Invariants: no line is longer than the limit, none holds a LF, a line refused as too long
// comes with no text, and parsing any line gives a verb of the table with an argument taken from
// the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the reads the stream is cut into.
  const size_t chunk = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  qftp::CommandAssembler assembler;
  std::string line;
  bool tooLong = false;
  while (left > 0) {
    const size_t n = left < chunk ? left : chunk;
    assembler.Feed(bytes, n);
    bytes += n;
    left -= n;
    while (assembler.NextLine(line, &tooLong)) {
      if (line.size() > qftp::CommandAssembler::kMaxCommandLine) std::abort();
      if (line.find('\n') != std::string::npos) std::abort();
      if (tooLong && !line.empty()) std::abort();
      qftp::ParsedCommand parsed = qftp::ParseCommand(line);
      if (parsed.code < 0 || parsed.code > qftp::verb::UNKNOWN) std::abort();
      if (parsed.argument.size() > line.size()) std::abort();
      if (!line.ends_with(parsed.argument)) std::abort();
    }
  }
  return 0;
}
