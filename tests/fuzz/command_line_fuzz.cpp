// Command-line assembly, splitting and the data addresses of PORT and EPRT: any byte stream, cut
// into reads anywhere.
// Invariants: no line is longer than the limit, none holds a LF, a line refused as too long comes
// with no text; a split line gives an upper-case verb of at most four characters and an argument
// taken from the end of the line; a PORT address read is four numbers 0..255 and a port that fits
// two bytes, and reads back the same when written out again; an EPRT address accepted has a port
// 1..65535 and a numeric address of the family asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/address.h"
#include "server/command_line.h"
#include "server/data_address.h"

namespace {

void CheckPort(std::string_view argument) {
  auto address = qftp::ParsePortArgument(argument);
  if (!address) return;
  if (address->port < 0 || address->port > 65535) std::abort();
  if (!qftp::IsAddressOfFamily(address->host, false)) std::abort();
  std::string again = address->host;
  for (char& c : again) {
    if (c == '.') c = ',';
  }
  again += ',' + std::to_string(address->port / 256) + ',' + std::to_string(address->port % 256);
  auto reread = qftp::ParsePortArgument(again);
  if (!reread || reread->host != address->host || reread->port != address->port) std::abort();
}

void CheckEprt(std::string_view argument) {
  for (bool ipv6 : {false, true}) {
    qftp::EprtArgument eprt = qftp::ParseEprtArgument(argument, ipv6);
    if (eprt.verdict != qftp::EprtArgument::Verdict::kOk) continue;
    if (eprt.address.port < 1 || eprt.address.port > 65535) std::abort();
    if (!qftp::IsAddressOfFamily(eprt.address.host, ipv6)) std::abort();
  }
}

}  // namespace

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
      qftp::CommandWords words = qftp::SplitCommand(line);
      if (words.verb.size() > 4) std::abort();
      if (words.verb.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) std::abort();
      if (!line.ends_with(words.argument)) std::abort();
      if (words.verb == "PORT") CheckPort(words.argument);
      if (words.verb == "EPRT") CheckEprt(words.argument);
    }
  }
  return 0;
}
