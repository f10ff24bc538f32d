// SIGINT and SIGTERM as events of the loop (a signalfd), so that the program shuts down from its
// own thread, between two handlers, never inside one.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace qftp {

class TerminationSignals {
 public:
  // Blocks SIGINT and SIGTERM for the thread and calls onSignal from the loop when one arrives.
  TerminationSignals(EventLoop& loop, std::function<void(int signal)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  EventLoop& loop_;
  int fd_ = -1;
};

}  // namespace qftp
