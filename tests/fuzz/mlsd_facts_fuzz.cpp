// The client's MLSD line reader: any bytes as one line, and as a listing of MLSD lines cut into
// reads anywhere. Invariants: an entry has a name that is not empty and not "."; a link is a
// directory; permissions are letters or digits, at most 16; cut into reads or fed at once, the
// same entries come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/dir_decoder.h"
#include "client/mlsd_facts.h"

namespace {

std::vector<qftp::Entry> Decode(std::string_view bytes, size_t chunk) {
  qftp::ListingDecoder decoder({}, qftp::ListingFormat::kMlsd);
  for (size_t at = 0; at < bytes.size(); at += chunk) decoder.Take(bytes.substr(at, chunk));
  decoder.End();
  return decoder.TakeEntries();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (std::optional<qftp::Entry> entry = qftp::DecodeMlsdLine(bytes)) {
    if (entry->name.empty() || entry->name == ".") abort();
    if (entry->link && !entry->directory) abort();
    if (entry->permissions.size() > 16) abort();
    for (char c : entry->permissions) {
      const bool letterOrDigit =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit) abort();
    }
  }
  if (Decode(bytes, chunk) != Decode(bytes, bytes.size() + 1)) abort();
  return 0;
}
