// SECURITY: the bounds on what a server can make the client hold, send or store. Every byte a
// server sends is hostile: its replies, listings and files are taken up to these sizes and no
// further. Each bound is set here and nowhere else; tests may pass smaller ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qftp {

struct ClientLimits {
  // One reply, all its lines: a longer one closes the connection.
  size_t replyBytes = 64 * 1024;
  // One command line without its CR LF: a longer one is refused, never cut (a cut name would
  // name another file). Our server takes lines of 4 KiB.
  size_t commandBytes = 4000;
  // A listing stops at so many entries, or at so many bytes; the pane says it was cut.
  size_t listingEntries = 1'000'000;
  uint64_t listingBytes = uint64_t{256} << 20;
  // A listing line longer than this is skipped whole: its name could never be sent back.
  size_t listingLineBytes = 64 * 1024;
  // View fetches the first so many bytes of a file and then ends the transfer.
  size_t viewBytes = 1024 * 1024;
  // A copy or delete of folders goes so many folders deep, and its queue holds at most
  // listingEntries items.
  int treeDepth = 64;
  // Not bounds, but a copy's pace: how often a running transfer is asked how far it has come,
  // and how long it runs before a second connection is opened to ask that.
  int progressTickMs = 500;
  int secondConnectionAfterMs = 1000;
  // An active-mode listing whose data connection has not come so long after its PORT is given
  // up and listed again in passive mode (a server behind which the client cannot be reached).
  std::chrono::milliseconds activeDataWait{10000};
  // A passive data connection that has not been made in so many seconds is given up.
  int dataConnectSeconds = 40;
};

}  // namespace qftp
