// One pane's conversation as the copy engine holds it. FTP answers a connection's commands in
// order, so each final reply (2xx to 5xx) belongs to the oldest command still waiting for one, and
// a command may be sent before the one before it is answered; preliminary replies (1xx) only say
// that a transfer is under way. Two replies are kept apart:
//  - STAT during a transfer: a server that counts the bytes answers it at once, before the
//    transfer's own reply. Its reply (211 to 213) is never a transfer's.
//  - after ABOR, servers answer once or twice, depending on how far the transfer had come:
//    everything is dropped until the reply to a PWD sent after it ("257", which neither ABOR nor
//    a transfer ever gives).
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "client/copy_link.h"
#include "client/reply_assembler.h"

namespace qftp {

class PaneChannel {
 public:
  using Then = std::function<void(const FtpReply&)>;

  PaneChannel(CopyLink& link, int pane) : link_(link), pane_(pane) {}

  int Pane() const { return pane_; }
  // Sends `line`; `then` gets its final reply. False (nothing awaited) when it could not be sent.
  bool Ask(const std::string& line, Then then);
  // STAT during a transfer, not logged; `onReply` gets its reply.
  void Stat(Then onReply);
  // Whether `reply` answers a STAT of this conversation.
  bool AnswersStat(const FtpReply& reply) const {
    return stats_ > 0 && (reply.code == "211" || reply.code == "212" || reply.code == "213");
  }
  // Forgets what is awaited and drops every reply until the server has answered a PWD sent now;
  // then calls `then`. False when nothing could be sent.
  bool Resync(std::function<void()> then);
  // A reply on the pane: true when it belonged to this conversation.
  bool Take(const FtpReply& reply);
  // The connection has gone: nothing more is awaited.
  void Reset();
  // The queue has ended: what is still awaited is taken and dropped when it comes, so that no
  // reply to the queue's commands reaches the panes' other operations.
  void Silence();
  bool Waiting() const { return !awaited_.empty() || resyncs_ > 0 || stats_ > 0; }
  size_t Awaited() const { return awaited_.size(); }

 private:
  CopyLink& link_;
  int pane_;
  std::deque<Then> awaited_;
  int stats_ = 0;
  Then onStat_;
  int resyncs_ = 0;  // PWDs sent to resynchronise, not yet answered
  std::function<void()> afterResync_;
};

}  // namespace qftp
