/*
 * Keeps a session's idle deadline on one loop timer: Fire re-arms the timer for whatever time
 * Restart has added since it was armed, and calls onTimeout_ only once the deadline has passed.
 */
#include "server/idle_timer.h"

namespace qftp {

IdleTimer::IdleTimer(EventLoop& loop, std::function<void()> onTimeout)
    : loop_(loop), onTimeout_(std::move(onTimeout)) {}

void IdleTimer::Enable() {
  Disable();
  if (interval_.count() <= 0) return;
  enabled_ = true;
  deadline_ = EventLoop::Clock::now() + interval_;
  Arm(interval_);
}

void IdleTimer::Disable() {
  if (timer_) loop_.CancelTimer(timer_);
  timer_ = 0;
  enabled_ = false;
}

void IdleTimer::Arm(std::chrono::milliseconds delay) {
  timer_ = loop_.AddTimer(delay, [this] { Fire(); });
}

void IdleTimer::Fire() {
  timer_ = 0;
  auto now = EventLoop::Clock::now();
  if (now < deadline_) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
    // The cast truncates, so 2.7 ms left becomes 2 ms; the extra millisecond keeps the timer from
    // waking early once more.
    Arm(rest + std::chrono::milliseconds(1));
    return;
  }
  enabled_ = false;
  onTimeout_();
}

}  // namespace qftp
