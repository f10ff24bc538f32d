// The progress bar of a copy: while a transfer runs, twice a second (ClientLimits), the bytes
// moved so far are asked of a server that counts them (STAT to our own server), or else, once the
// transfer has run for a second, of the destination through the second connection (SIZE). A
// short file ends before either is asked, so a queue of small files costs no question.
#include <chrono>

#include "client/copy_engine.h"

namespace qftp {

void CopyEngine::StartProgress(uint64_t from) {
  transferStart_ = Clock::now();
  meter_.Start(file_.total, from, transferStart_);
  progress_ = CopyProgress{};
  progress_.active = true;
  progress_.name = queue_[file_.index].path;
  progress_.item = file_.index + 1;
  progress_.items = queue_.Size();
  meter_.Update(from, transferStart_, progress_);
  view_.ShowCopyProgress(progress_);
  statWaiting_ = false;
  StopTicking();
  tick_ = loop_.AddTimer(
      std::chrono::milliseconds(limits_.progressTickMs), [this] { Tick(); }, true);
}

void CopyEngine::StopTicking() {
  if (tick_ != 0) loop_.CancelTimer(tick_);
  tick_ = 0;
}

void CopyEngine::StopProgress() {
  StopTicking();
  if (!progress_.active) return;
  progress_ = CopyProgress{};
  view_.ShowCopyProgress(progress_);
}

void CopyEngine::Tick() {
  if (!file_.transferring || file_.aborted) return;
  for (int pane : {to_, from_}) {
    if (!link_.AnswersStat(pane)) continue;
    if (statWaiting_) return;
    statWaiting_ = true;
    Channel(pane).Stat([this](const FtpReply& reply) {
      statWaiting_ = false;
      // A reply that comes after the transfer's end counts nothing.
      if (!file_.transferring) return;
      if (std::optional<uint64_t> done = ReportedBytes(reply)) Learnt(*done);
    });
    return;
  }
  if (!poller_.Opened()) {
    const std::chrono::milliseconds after(limits_.secondConnectionAfterMs);
    if (pollerTried_ || Clock::now() - transferStart_ < after) return;
    pollerTried_ = true;  // one attempt per queue: a server that refuses it is not asked again
    // SECURITY: the second connection speaks plain FTP; it would send the password of a
    // secured pane in clear. Such a copy goes on without progress figures.
    std::optional<SecondLogin> login = link_.LoginFor(to_);
    if (login && !link_.Secure(to_)) poller_.Open(*login, destDirectory_);
    return;
  }
  const size_t index = file_.index;
  poller_.Poll(queue_[index].path, [this, run = run_, index](uint64_t done) {
    if (run == run_ && file_.transferring && file_.index == index) Learnt(done);
  });
}

void CopyEngine::Learnt(uint64_t done) {
  meter_.Update(done, Clock::now(), progress_);
  view_.ShowCopyProgress(progress_);
}

}  // namespace qftp
