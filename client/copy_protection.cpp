// How a copy's data is protected when the panes are on TLS. A data connection between two servers
// has one TLS client and one TLS server, and each server takes its role from what it is told:
// by default it is the TLS server; CPSV (a PASV for one connection) or SSCN ON (every connection
// until SSCN OFF) make it the TLS client.
//
// The listening side (PASV) takes the client role where it can: a server that listens and is the
// TLS server may demand that the connection resume its own control connection's session (ours
// does for a connection from another host, vsftpd does for all), which the other server cannot.
// The server that connects knows whom it connects to and asks no such proof of it. So: CPSV on
// the listening side, which leaves nothing to undo afterwards; else SSCN ON on the listening side;
// else SSCN ON on the side that connects. SSCN is turned off when the queue ends, as the panes'
// own listings want their server as the TLS server.
//
// When neither server can be the TLS client, or the first protected transfer is refused as a
// data connection refused for its TLS is, the data goes with PROT C (the file tried once more in
// clear), and the destination pane says so when the queue ends.
#include <utility>

#include "client/copy_engine.h"

namespace qftp {
namespace {

const char* const kClearNote =
    "Copied without encryption: the servers cannot protect a copy between them.";

bool Positive(const FtpReply& reply) {
  return !reply.code.empty() && reply.code[0] == '2';
}

}  // namespace

void CopyEngine::Protect(std::function<void()> then) {
  const bool secure[2] = {link_.Secure(1), link_.Secure(2)};
  if (!secure[0] && !secure[1]) {
    protection_ = Protection::kPlain;
    return then();
  }
  if (!secure[0] || !secure[1] || !ChooseTlsClient()) return ProtectNothing(std::move(then));
  protection_ = Protection::kPrivate;
  protectRefused_ = false;
  pending_ = sscnPane_ != 0 ? 3 : 2;
  afterAll_ = [this, then] {
    if (protectRefused_) return ProtectNothing(then);
    then();
  };
  for (int pane : {from_, to_}) {
    Prot(pane, 'P', [this](bool taken) {
      if (!taken) protectRefused_ = true;
      Arrived();
    });
  }
  if (sscnPane_ == 0) return;
  const int pane = sscnPane_;
  // Counted as on from the start: when Abort drops the reply, SSCN OFF still follows at the end.
  sscnOn_[pane - 1] = true;
  Ask(pane, "SSCN ON", [this, pane](const FtpReply& reply) {
    if (!Positive(reply)) {
      sscnOn_[pane - 1] = false;
      protectRefused_ = true;
    }
    Arrived();
  });
}

bool CopyEngine::ChooseTlsClient() {
  const int listening = Listening(), connecting = Other(listening);
  if (offers_[listening - 1].cpsv) {
    cpsv_ = true;
  } else if (offers_[listening - 1].sscn) {
    sscnPane_ = listening;
  } else if (offers_[connecting - 1].sscn) {
    sscnPane_ = connecting;
  } else {
    return false;
  }
  return true;
}

void CopyEngine::ProtectNothing(std::function<void()> then) {
  protection_ = Protection::kClear;
  cpsv_ = false;
  sscnPane_ = 0;
  // One count of its own, so that a PROT already set does not end the step before the others.
  pending_ = 1;
  afterAll_ = std::move(then);
  for (int pane : {from_, to_}) {
    if (sscnOn_[pane - 1]) {
      sscnOn_[pane - 1] = false;
      ++pending_;
      Ask(pane, "SSCN OFF", [this](const FtpReply&) { Arrived(); });
    }
    // A refused PROT C shows in the transfer's own failure.
    if (link_.Secure(pane)) {
      ++pending_;
      Prot(pane, 'C', [this](bool) { Arrived(); });
    }
  }
  Arrived();
}

void CopyEngine::Prot(int pane, char level, std::function<void(bool)> ok) {
  if (prot_[pane - 1] == level) return ok(true);
  // Counted as set from the start: when Abort drops the reply, PROT P still follows at the end.
  prot_[pane - 1] = level;
  Ask(pane, std::string("PROT ") + level, [this, pane, ok](const FtpReply& reply) {
    const bool taken = Positive(reply);
    if (!taken) prot_[pane - 1] = 0;
    ok(taken);
  });
}

std::string CopyEngine::PassiveCommand() const {
  return protection_ == Protection::kPrivate && cpsv_ ? "CPSV" : "PASV";
}

bool CopyEngine::RetryInClear() {
  // Once a protected transfer of the queue has worked, the servers can protect a copy: a later
  // failure is the file's own.
  if (protection_ != Protection::kPrivate || privateWorked_) return false;
  const uint64_t from = file_.from;
  const size_t index = file_.index;
  FileCopy retry;
  retry.index = index;
  retry.total = file_.total;
  retry.existing = file_.existing;
  retry.exists = file_.exists;
  retry.stored = file_.stored;
  retry.retried = file_.stored;  // the transfer commands had gone
  file_ = retry;
  ProtectNothing([this, from] { OpenPassive(from); });
  return true;
}

void CopyEngine::RestoreProtection() {
  for (int pane : {1, 2}) {
    if (closed_[pane - 1]) continue;
    if (std::exchange(sscnOn_[pane - 1], false)) {
      Channel(pane).Ask("SSCN OFF", [](const FtpReply&) {});
    }
    if (prot_[pane - 1] != 'C' || !link_.Secure(pane)) continue;
    prot_[pane - 1] = 'P';
    Channel(pane).Ask("PROT P", [this, pane](const FtpReply& reply) {
      if (!Positive(reply)) prot_[pane - 1] = 0;
    });
  }
}

std::string CopyEngine::ProtectionNote(const std::string& note) const {
  if (!clearCopied_) return note;
  return note.empty() ? kClearNote : std::string(kClearNote) + " " + note;
}

// SECURITY: a source whose protected transfer was aborted may send what it had already read of
// the file ahead of the file itself on the next data connection (pyftpdlib 1.5.7 does): both
// servers then answer 2xx over a file that is too long. The size tells.
void CopyEngine::CheckRetried(size_t index) {
  const std::string path = queue_[index].path;
  const uint64_t total = *file_.total;
  Ask(to_, "SIZE " + path, [this, index, total](const FtpReply& reply) {
    const std::optional<uint64_t> size = ReportedBytes(reply);
    if (!size || *size == total) return FileDone(index);
    FileFailed("Copy failed: after the retry in clear the " + Side(to_) + " server holds " +
                   std::to_string(*size) + " bytes, the source " + std::to_string(total) + ".",
               [this] { NextItem(); });
  });
}

}  // namespace qftp
