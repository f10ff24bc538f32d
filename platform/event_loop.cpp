#include "platform/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qftp {
namespace {

constexpr int kMaxEvents = 64;

uint32_t ToEpoll(uint32_t interest) {
  uint32_t events = 0;
  if (interest & EventLoop::kReadable) events |= EPOLLIN;
  if (interest & EventLoop::kWritable) events |= EPOLLOUT;
  if (interest & EventLoop::kPeerClosed) events |= EPOLLRDHUP;
  return events;
}

uint32_t FromEpoll(uint32_t events) {
  uint32_t ready = 0;
  if (events & EPOLLIN) ready |= EventLoop::kReadable;
  if (events & EPOLLOUT) ready |= EventLoop::kWritable;
  if (events & EPOLLRDHUP) ready |= EventLoop::kPeerClosed;
  if (events & (EPOLLERR | EPOLLHUP)) ready |= EventLoop::kError;
  return ready;
}

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// epoll_event.data carries the fd and the low bits of its watch generation, so that an event
// collected for a watch that has since been replaced is recognised and dropped.
uint64_t Tag(int fd, uint64_t generation) {
  return (generation << 32) | static_cast<uint32_t>(fd);
}

}  // namespace

EventLoop::EventLoop() {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) Fail("epoll_create1");
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (timerFd_ < 0 || wakeFd_ < 0) Fail("timerfd/eventfd");
  for (int fd : {timerFd_, wakeFd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = Tag(fd, 0);
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) < 0) Fail("epoll_ctl");
  }
}

EventLoop::~EventLoop() {
  close(wakeFd_);
  close(timerFd_);
  close(epollFd_);
}

void EventLoop::Watch(int fd, uint32_t interest, FdCallback callback) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= watches_.size()) watches_.resize(fd + 1);
  if (watches_[fd]) Unwatch(fd);
  auto watch = std::make_unique<FdWatch>();
  watch->callback = std::move(callback);
  watch->generation = nextGeneration_++;
  FdWatch& w = *watch;
  watches_[fd] = std::move(watch);
  ApplyInterest(fd, w, interest);
}

void EventLoop::SetInterest(int fd, uint32_t interest) {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size() || !watches_[fd]) return;
  FdWatch& w = *watches_[fd];
  if (w.interest != interest || w.inEpoll != (interest != 0)) ApplyInterest(fd, w, interest);
}

void EventLoop::ApplyInterest(int fd, FdWatch& w, uint32_t interest) {
  w.interest = interest;
  if (interest == 0) {
    if (w.inEpoll) epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    w.inEpoll = false;
    return;
  }
  epoll_event ev{};
  ev.events = ToEpoll(interest);
  ev.data.u64 = Tag(fd, w.generation);
  if (epoll_ctl(epollFd_, w.inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) < 0) {
    Fail("epoll_ctl");
  }
  w.inEpoll = true;
}

void EventLoop::Unwatch(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size() || !watches_[fd]) return;
  if (watches_[fd]->inEpoll) epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
  // The watch may be the one whose callback is running: keep the object alive until the
  // callback returns by moving it into a graveyard emptied at the end of the turn.
  graveyard_.push_back(std::move(watches_[fd]));
}

uint64_t EventLoop::WatchGeneration(int fd) const {
  if (fd < 0 || static_cast<size_t>(fd) >= watches_.size() || !watches_[fd]) return 0;
  return watches_[fd]->generation;
}

size_t EventLoop::WatchCount() const {
  size_t n = 0;
  for (const auto& w : watches_) n += w ? 1 : 0;
  return n;
}

EventLoop::TimerId EventLoop::AddTimer(std::chrono::milliseconds delay,
                                       std::function<void()> callback, bool periodic) {
  TimerId id = nextTimerId_++;
  auto deadline = Clock::now() + delay;
  timers_.emplace(TimerKey{deadline, id}, Timer{std::move(callback), delay, periodic});
  timerDeadlines_.emplace(id, deadline);
  ArmTimerFd();
  return id;
}

void EventLoop::CancelTimer(TimerId id) {
  auto it = timerDeadlines_.find(id);
  if (it == timerDeadlines_.end()) return;
  timers_.erase(TimerKey{it->second, id});
  timerDeadlines_.erase(it);
}

void EventLoop::ArmTimerFd() {
  // The timerfd is moved only to an earlier deadline. A later one waits for the armed one to
  // fire, and a cancelled one costs one empty wake-up: adding and cancelling timers (an idle
  // timer per session) then costs no system call.
  if (timers_.empty()) return;
  Clock::time_point next = timers_.begin()->first.first;
  if (armedFor_ != Clock::time_point{} && next >= armedFor_) return;
  armedFor_ = next;
  itimerspec when{};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
  // steady_clock is CLOCK_MONOTONIC on Linux; a deadline already passed still needs a non-zero
  // value, since zero would disarm the timer.
  if (ns <= 0) ns = 1;
  when.it_value.tv_sec = ns / 1000000000;
  when.it_value.tv_nsec = ns % 1000000000;
  timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void EventLoop::RunDueTimers() {
  uint64_t expirations;
  [[maybe_unused]] ssize_t n = read(timerFd_, &expirations, sizeof expirations);
  armedFor_ = {};
  auto now = Clock::now();
  // Only timers due now run; one that a callback adds for "now" waits for the next turn.
  std::vector<TimerId> due;
  for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= now; ++it) {
    due.push_back(it->first.second);
  }
  for (TimerId id : due) {
    auto d = timerDeadlines_.find(id);
    // Cancelled by an earlier callback, or already run (and rescheduled) by a turn nested in one.
    if (d == timerDeadlines_.end() || d->second > now) continue;
    auto node = timers_.extract(TimerKey{d->second, id});
    timerDeadlines_.erase(d);
    Timer timer = std::move(node.mapped());
    if (timer.periodic) {
      auto next = now + timer.period;
      timers_.emplace(TimerKey{next, id}, Timer{timer.callback, timer.period, true});
      timerDeadlines_.emplace(id, next);
    }
    // Armed before the callback runs: a callback may run the loop nested (a modal wait), where
    // the other timers must go on firing; and a callback that throws leaves them armed.
    ArmTimerFd();
    Guarded(timer.callback);
  }
  ArmTimerFd();
}

void EventLoop::Guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ReportException(e.what());
  } catch (...) {
    ReportException("Unknown exception");
  }
}

void EventLoop::ReportException(const std::string& message) {
  if (reporter_) {
    reporter_(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

void EventLoop::Post(std::function<void()> fn) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(fn));
    // A call posted by the loop's own thread during a turn, before the turn's posted calls are
    // taken, runs in that step without waking anyone.
    wake = !wakePending_ && !(drainPending_ && std::this_thread::get_id() == loopThread_);
    wakePending_ = wakePending_ || wake;
  }
  if (wake) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  }
}

void EventLoop::RunPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    drainPending_ = false;
    if (posted_.empty()) return;
    batch.swap(posted_);
    if (wakePending_) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    wakePending_ = false;
  }
  for (auto& fn : batch) Guarded(fn);
}

void EventLoop::Turn(int timeoutMs) {
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    if (!posted_.empty()) timeoutMs = 0;
    drainPending_ = true;
  }
  // When the outermost turn ends, also by a throwing callback, the graveyard is emptied and
  // posts wake the loop again.
  struct DepthGuard {
    EventLoop& loop;
    ~DepthGuard() {
      if (--loop.depth_ > 0) return;
      loop.graveyard_.clear();
      std::lock_guard<std::mutex> lock(loop.postMutex_);
      loop.drainPending_ = false;
    }
  } guard{*this};
  ++depth_;
  epoll_event events[kMaxEvents];
  int n = epoll_wait(epollFd_, events, kMaxEvents, timeoutMs);
  if (n < 0 && errno != EINTR) Fail("epoll_wait");
  bool timersDue = false;
  for (int i = 0; i < n; ++i) {
    int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
    uint32_t generation = static_cast<uint32_t>(events[i].data.u64 >> 32);
    if (fd == timerFd_ && generation == 0) {
      timersDue = true;
      continue;
    }
    if (fd == wakeFd_ && generation == 0) continue;  // posted calls run in step 4
    if (static_cast<size_t>(fd) >= watches_.size() || !watches_[fd]) continue;
    FdWatch& w = *watches_[fd];
    if (static_cast<uint32_t>(w.generation) != generation) continue;
    w.callback(FromEpoll(events[i].events));
  }
  if (timersDue) RunDueTimers();
  RunPosted();
}

void EventLoop::Run() {
  stopped_ = false;
  while (!stopped_) Turn(-1);
}

void EventLoop::Pump() {
  if (pumpHook_) {
    pumpHook_();
  } else {
    Turn(-1);
  }
}

}  // namespace qftp
