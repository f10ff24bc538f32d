/*
 * Routes each reply on a pane: Take looks first at a running resync, then at STAT replies, then
 * gives a final reply to the oldest callback Ask queued.
 */
#include "client/pane_channel.h"

#include <utility>

namespace qftp {

bool PaneChannel::Ask(const std::string& line, Then then) {
  if (!link_.SendLine(pane_, line)) return false;
  awaited_.push_back(std::move(then));
  return true;
}

void PaneChannel::Stat(Then onReply) {
  if (!link_.SendQuietly(pane_, "STAT")) return;
  ++stats_;
  onStat_ = std::move(onReply);
}

bool PaneChannel::Resync(std::function<void()> then) {
  awaited_.clear();
  stats_ = 0;
  if (!link_.SendLine(pane_, "PWD")) return false;
  ++resyncs_;
  afterResync_ = std::move(then);
  return true;
}

bool PaneChannel::Take(const FtpReply& reply) {
  const std::string& code = reply.code;
  if (resyncs_ > 0) {
    if (code == "257" && --resyncs_ == 0) {
      // Exchanged out before the call, so a callback that starts another resync keeps its new one.
      if (auto then = std::exchange(afterResync_, nullptr)) then();
    }
    return true;
  }
  if (AnswersStat(reply)) {
    --stats_;
    if (onStat_) onStat_(reply);
    return true;
  }
  if (awaited_.empty()) return false;
  if (!code.empty() && code[0] == '1') return true;
  Then then = std::move(awaited_.front());
  awaited_.pop_front();
  then(reply);
  return true;
}

void PaneChannel::Silence() {
  // Kept as no-ops, not removed, so each late reply still takes its place in the queue.
  for (Then& then : awaited_) then = [](const FtpReply&) {};
  onStat_ = nullptr;
  afterResync_ = nullptr;
}

void PaneChannel::Reset() {
  awaited_.clear();
  stats_ = 0;
  onStat_ = nullptr;
  resyncs_ = 0;
  afterResync_ = nullptr;
}

}  // namespace qftp
