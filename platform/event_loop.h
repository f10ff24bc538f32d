// The program's one event loop: file descriptor watches, timers and posted calls, all run on the
// thread that runs the loop.
//
// One turn (RunOnce / DispatchReady):
//   1. wait on the epoll set (RunOnce: up to a time-out; DispatchReady: not at all),
//   2. call the callbacks of the ready descriptors,
//   3. run the timers that are due,
//   4. run the posted calls: the queue is swapped out first, so a call that posts again is run on
//      the next turn and cannot starve the loop.
//
// Timers live in one timerfd in the epoll set, armed for the earliest deadline; posted calls wake
// the loop through an eventfd. Post() is the only call that other threads may make (the resolver
// thread posts its completions); everything else belongs to the loop's thread.
//
// A GUI drives the loop by watching Fd() for readability and calling DispatchReady(). Nested
// modal waits call Pump(), which runs one blocking turn unless a pump hook (the GUI's
// processEvents) is installed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qftp {

class EventLoop {
 public:
  // Interest and readiness bits for Watch(); Error is always reported while an fd is in the set.
  static constexpr uint32_t kReadable = 1;
  static constexpr uint32_t kWritable = 2;
  static constexpr uint32_t kPeerClosed = 4;  // the peer shut down its side (EPOLLRDHUP)
  static constexpr uint32_t kError = 8;       // error or hang-up (EPOLLERR, EPOLLHUP)

  using FdCallback = std::function<void(uint32_t ready)>;
  using TimerId = uint64_t;
  using Clock = std::chrono::steady_clock;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts watching fd with the given interest (0 keeps it registered with the loop but out of
  // the epoll set, so not even errors are reported). Replaces an earlier watch of the same fd.
  void Watch(int fd, uint32_t interest, FdCallback callback);
  // Changes the interest of a watched fd; costs a system call only when it changes.
  void SetInterest(int fd, uint32_t interest);
  // Stops watching fd. Safe from inside any callback, also the fd's own; an event of the same
  // turn for an fd that was unwatched (or watched anew) is not delivered.
  void Unwatch(int fd);
  // Identifies the current watch of fd; it changes whenever fd is unwatched or watched again, so
  // a caller can tell after a callback whether "its" watch still exists.
  uint64_t WatchGeneration(int fd) const;

  // Runs callback once after delay, or every delay when periodic. Returns an id for CancelTimer.
  TimerId AddTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                   bool periodic = false);
  // Cancels a timer; unknown or finished ids are ignored. Safe from inside timer callbacks.
  void CancelTimer(TimerId id);

  // Queues fn to run on the loop's thread in a later step 4, in posting order. Thread-safe.
  void Post(std::function<void()> fn);

  // One turn without waiting.
  void DispatchReady() { Turn(0); }
  // One turn waiting up to timeoutMs for something to happen (-1: no limit).
  void RunOnce(int timeoutMs = -1) { Turn(timeoutMs); }
  // Turns until Stop() is called.
  void Run();
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }

  // The epoll descriptor: readable whenever a turn has something to do.
  int Fd() const { return epollFd_; }

  // Where an exception escaping a timer callback or a posted call goes (standard error by
  // default; the GUI shows it in a message box). The loop goes on with the next callback, as it
  // does after a socket notification's handler threw.
  void SetExceptionReporter(std::function<void(const std::string&)> reporter) {
    reporter_ = std::move(reporter);
  }

  // What nested modal waits call to let the program go on; by default one blocking turn.
  void SetPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }
  void Pump();

  // Counts, for tests that check nothing was left behind.
  size_t WatchCount() const;
  size_t TimerCount() const { return timers_.size(); }

 private:
  struct FdWatch {
    FdCallback callback;
    uint32_t interest = 0;
    bool inEpoll = false;
    uint64_t generation = 0;
  };
  struct Timer {
    std::function<void()> callback;
    std::chrono::milliseconds period{0};
    bool periodic = false;
  };
  using TimerKey = std::pair<Clock::time_point, TimerId>;

  void Turn(int timeoutMs);
  void ApplyInterest(int fd, FdWatch& watch, uint32_t interest);
  void RunDueTimers();
  void ArmTimerFd();
  void RunPosted();
  void Guarded(const std::function<void()>& fn);
  void ReportException(const std::string& message);

  int epollFd_ = -1;
  int timerFd_ = -1;
  int wakeFd_ = -1;
  bool stopped_ = false;
  uint64_t nextGeneration_ = 1;
  std::vector<std::unique_ptr<FdWatch>> watches_;  // indexed by fd
  // Unwatched watches, kept until the outermost turn ends (a callback may unwatch itself).
  std::vector<std::unique_ptr<FdWatch>> graveyard_;
  int depth_ = 0;  // turns running, nested ones included

  TimerId nextTimerId_ = 1;
  std::map<TimerKey, Timer> timers_;
  std::map<TimerId, Clock::time_point> timerDeadlines_;
  Clock::time_point armedFor_{};

  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;
  bool wakePending_ = false;   // the eventfd has been written and not read yet
  bool drainPending_ = false;  // the current turn has yet to take its posted calls
  std::thread::id loopThread_ = std::this_thread::get_id();

  std::function<void()> pumpHook_;
  std::function<void(const std::string&)> reporter_;
};

}  // namespace qftp
