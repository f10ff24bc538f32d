// The client's listing decoder: any bytes as a listing, cut into reads anywhere, with small
// bounds. Invariants: never more entries or bytes taken than the bounds; names hold no line end
// and begin with no blank or control byte (a link's name may end with a blank, the one before
// " -> "); cut into reads or fed at once, the same entries and the same reason for a cut come
// out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/dir_decoder.h"

namespace {

struct Result {
  std::vector<qftp::Entry> entries;
  qftp::ListingDecoder::Cut cut;
};

Result Decode(const qftp::ClientLimits& limits, std::string_view bytes, size_t chunk) {
  qftp::ListingDecoder decoder(limits);
  uint64_t taken = 0;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string_view piece = bytes.substr(at, chunk);
    const size_t took = decoder.Take(piece);
    if (took > piece.size()) abort();
    taken += took;
    if (took < piece.size()) break;  // the data channel cuts the transfer here
  }
  if (taken > limits.listingBytes) abort();
  if (decoder.WhyCut() == qftp::ListingDecoder::Cut::kNone) decoder.End();
  return {decoder.TakeEntries(), decoder.WhyCut()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  qftp::ClientLimits limits;
  limits.listingEntries = data[0] % 16;
  limits.listingBytes = 64 + data[1] * 8;
  limits.listingLineBytes = 8 + data[2];
  const size_t chunk = 1 + data[3] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

  const Result pieces = Decode(limits, bytes, chunk);
  const Result whole = Decode(limits, bytes, bytes.size() + 1);
  if (pieces.entries.size() > limits.listingEntries) abort();
  if (pieces.cut != whole.cut || pieces.entries != whole.entries) abort();
  for (const qftp::Entry& entry : pieces.entries) {
    if (entry.name.find('\n') != std::string::npos) abort();
    if (!entry.name.empty() && static_cast<unsigned char>(entry.name.front()) <= 32) abort();
  }
  return 0;
}
