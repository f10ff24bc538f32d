// A session's idle timer. It is restarted for every command line and every data-connection
// event, which during a fast transfer means thousands of times a second; so a restart only
// moves a deadline, and the loop's timer, when it fires early, sleeps again for the rest.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace qftp {

class IdleTimer {
 public:
  IdleTimer(EventLoop& loop, std::function<void()> onTimeout);
  ~IdleTimer() { Disable(); }
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  // Milliseconds; 0 or less: the timer never fires.
  void SetInterval(long milliseconds) { interval_ = std::chrono::milliseconds(milliseconds); }
  void Enable();  // starts (or restarts) the interval now
  void Disable();
  void Restart() {
    if (enabled_) deadline_ = EventLoop::Clock::now() + interval_;
  }
  bool Enabled() const { return enabled_; }

 private:
  void Arm(std::chrono::milliseconds delay);
  void Fire();

  EventLoop& loop_;
  std::function<void()> onTimeout_;
  std::chrono::milliseconds interval_{0};
  EventLoop::Clock::time_point deadline_{};
  EventLoop::TimerId timer_ = 0;
  bool enabled_ = false;
};

}  // namespace qftp
