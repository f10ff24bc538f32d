// The client's reply assembly: any bytes from a server, cut into reads anywhere, with a small
// bound. Invariants: never more held than the bound; each reply has lines without a line end and
// the code of its last line; cut into reads or fed at once, the same replies come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/reply_assembler.h"

namespace {

void Check(const qftp::FtpReply& reply) {
  if (reply.lines.empty() || reply.lines.back().substr(0, 3) != reply.code) abort();
  for (const std::string& line : reply.lines) {
    if (line.find('\n') != std::string::npos) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte sets the bound, the second the size of the reads.
  const size_t bound = 16 + data[0] * 4;
  const size_t chunk = 1 + data[1] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  qftp::ReplyAssembler pieces(bound);
  std::vector<qftp::FtpReply> byPieces;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    for (qftp::FtpReply& reply : pieces.Feed(bytes.substr(at, chunk))) {
      Check(reply);
      byPieces.push_back(std::move(reply));
    }
    if (pieces.Held() > bound) abort();
  }
  qftp::ReplyAssembler whole(bound);
  std::vector<qftp::FtpReply> atOnce = whole.Feed(bytes);
  if (whole.Overflowed() != pieces.Overflowed() || atOnce.size() != byPieces.size()) abort();
  for (size_t i = 0; i < atOnce.size(); ++i) {
    if (atOnce[i].code != byPieces[i].code || atOnce[i].lines != byPieces[i].lines) abort();
  }
  return 0;
}
