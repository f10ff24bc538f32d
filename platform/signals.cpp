/*
 * Turns SIGINT and SIGTERM into readable events of the loop. Blocking them first makes them queue
 * on the signalfd instead of running their default action.
 */
#include "platform/signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace qftp {

TerminationSignals::TerminationSignals(EventLoop& loop, std::function<void(int)> onSignal)
    : loop_(loop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) return;
  // The descriptor is non-blocking, so each wake-up drains every queued signal and stops at the
  // first short read.
  loop_.Watch(fd_, EventLoop::kReadable, [this, onSignal](uint32_t) {
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof info) == sizeof info) onSignal(static_cast<int>(info.ssi_signo));
  });
}

TerminationSignals::~TerminationSignals() {
  if (fd_ < 0) return;
  loop_.Unwatch(fd_);
  close(fd_);
}

}  // namespace qftp
