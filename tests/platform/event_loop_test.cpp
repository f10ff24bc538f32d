#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qftp {
namespace {

using namespace std::chrono_literals;

// A pipe whose read end is readable as soon as something has been written.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd != -1) close(fd);
    }
  }
  int ReadEnd() const { return fds[0]; }
  void MakeReadable() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
  void CloseWriteEnd() {
    close(fds[1]);
    fds[1] = -1;
  }
};

class EventLoopTest : public ::testing::Test {
 protected:
  // Nothing may stay registered once a test has cleaned up after itself.
  void TearDown() override {
    EXPECT_EQ(loop_.WatchCount(), 0u);
    EXPECT_EQ(loop_.TimerCount(), 0u);
  }

  // Turns the loop until `done` holds or a generous deadline passes.
  bool PumpUntil(const std::function<bool()>& done, EventLoop::Clock::duration limit = 10s) {
    auto deadline = EventLoop::Clock::now() + limit;
    while (!done()) {
      if (EventLoop::Clock::now() > deadline) return false;
      loop_.RunOnce(20);
    }
    return true;
  }

  // Lets the clock pass `t` without running the loop, so that several timers fall due together.
  static void SpinPast(EventLoop::Clock::time_point t) {
    while (EventLoop::Clock::now() <= t) {
    }
  }

  EventLoop loop_;
};

TEST_F(EventLoopTest, CallbackMayUnwatchItsOwnAndAnotherReadyFd) {
  Pipe a, b;
  a.MakeReadable();
  b.MakeReadable();
  int aCalls = 0, bCalls = 0;
  // Whichever of the two runs first removes both watches: the other, ready in the same turn,
  // must not be called.
  auto unwatchBoth = [&] {
    loop_.Unwatch(a.ReadEnd());
    loop_.Unwatch(b.ReadEnd());
  };
  loop_.Watch(a.ReadEnd(), EventLoop::kReadable, [&](uint32_t) {
    ++aCalls;
    unwatchBoth();
  });
  loop_.Watch(b.ReadEnd(), EventLoop::kReadable, [&](uint32_t) {
    ++bCalls;
    unwatchBoth();
  });
  loop_.RunOnce(1000);
  EXPECT_EQ(aCalls + bCalls, 1);
  loop_.RunOnce(0);
  EXPECT_EQ(aCalls + bCalls, 1);
  EXPECT_EQ(loop_.WatchCount(), 0u);
}

TEST_F(EventLoopTest, EventOfTheSameTurnDoesNotReachAWatchMadeAnew) {
  Pipe a, b;
  a.MakeReadable();
  b.MakeReadable();
  std::vector<std::string> calls;
  // Each callback ends its own watch and replaces the other fd's; the event collected for the
  // replaced watch in this turn belongs to the old one and is dropped, the new watch sees the fd
  // on the next turn.
  auto rewatch = [&](int fd, const std::string& name) {
    loop_.Watch(fd, EventLoop::kReadable, [&calls, name](uint32_t) { calls.push_back(name); });
  };
  loop_.Watch(a.ReadEnd(), EventLoop::kReadable, [&](uint32_t) {
    calls.push_back("a");
    loop_.Unwatch(a.ReadEnd());
    rewatch(b.ReadEnd(), "b2");
  });
  loop_.Watch(b.ReadEnd(), EventLoop::kReadable, [&](uint32_t) {
    calls.push_back("b");
    loop_.Unwatch(b.ReadEnd());
    rewatch(a.ReadEnd(), "a2");
  });
  loop_.RunOnce(1000);
  ASSERT_EQ(calls.size(), 1u);
  const bool aFirst = calls[0] == "a";
  calls.clear();
  loop_.RunOnce(1000);
  EXPECT_EQ(calls, std::vector<std::string>{aFirst ? "b2" : "a2"});
  loop_.Unwatch(a.ReadEnd());
  loop_.Unwatch(b.ReadEnd());
}

TEST_F(EventLoopTest, InterestZeroReportsNothingNotEvenHangUp) {
  Pipe p;
  p.CloseWriteEnd();  // the read end now reports hang-up for ever
  std::vector<uint32_t> reports;
  loop_.Watch(p.ReadEnd(), 0, [&](uint32_t ready) { reports.push_back(ready); });
  loop_.RunOnce(50);
  EXPECT_TRUE(reports.empty());
  loop_.SetInterest(p.ReadEnd(), EventLoop::kReadable);
  loop_.RunOnce(1000);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0] & EventLoop::kError);
  loop_.Unwatch(p.ReadEnd());
}

TEST_F(EventLoopTest, OneShotAndPeriodicTimersAndCancelFromInside) {
  int oneShot = 0, periodic = 0;
  loop_.AddTimer(30ms, [&] { ++oneShot; });
  EventLoop::TimerId tick = 0;
  tick = loop_.AddTimer(
      5ms,
      [&] {
        if (++periodic == 3) loop_.CancelTimer(tick);  // cancels itself from its own callback
      },
      true);
  ASSERT_TRUE(PumpUntil([&] { return oneShot == 1 && periodic == 3; }));
  loop_.RunOnce(30);
  loop_.RunOnce(30);
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(periodic, 3);
  EXPECT_EQ(loop_.TimerCount(), 0u);
}

TEST_F(EventLoopTest, TimerCancelledByAnotherDueInTheSameTurnDoesNotRun) {
  std::vector<int> ran;
  EventLoop::TimerId second = 0;
  loop_.AddTimer(1ms, [&] {
    ran.push_back(1);
    loop_.CancelTimer(second);
  });
  second = loop_.AddTimer(1ms, [&] { ran.push_back(2); });
  SpinPast(EventLoop::Clock::now() + 5ms);  // both fall due before the loop looks at them
  loop_.RunOnce(1000);
  loop_.RunOnce(0);
  EXPECT_EQ(ran, std::vector<int>{1});
}

TEST_F(EventLoopTest, TimersFireInsideATurnNestedInATimerCallback) {
  // A timer callback may run the loop nested (a modal look-up started from a time-out handler);
  // later timers must go on firing meanwhile.
  bool inner = false, gaveUp = false;
  loop_.AddTimer(60ms, [&] { inner = true; });
  loop_.AddTimer(1ms, [&] {
    auto deadline = EventLoop::Clock::now() + 5s;
    while (!inner && EventLoop::Clock::now() < deadline) loop_.RunOnce(20);
    gaveUp = !inner;
  });
  ASSERT_TRUE(PumpUntil([&] { return inner || gaveUp; }));
  EXPECT_FALSE(gaveUp);
}

TEST_F(EventLoopTest, PeriodicTimerRunByANestedTurnIsNotRunAgainByTheOuterOne) {
  using Clock = EventLoop::Clock;
  std::vector<Clock::time_point> periodicRuns;
  size_t runsWhileNested = 0;
  // Both timers fall due in the same turn; the first nests until the second has run twice.
  loop_.AddTimer(30ms, [&] {
    size_t before = periodicRuns.size();
    auto deadline = Clock::now() + 5s;
    while (periodicRuns.size() < before + 2 && Clock::now() < deadline) loop_.RunOnce(10);
    runsWhileNested = periodicRuns.size() - before;
  });
  EventLoop::TimerId periodic = loop_.AddTimer(
      30ms, [&] { periodicRuns.push_back(Clock::now()); }, true);
  SpinPast(Clock::now() + 40ms);
  loop_.RunOnce(1000);
  loop_.CancelTimer(periodic);
  EXPECT_EQ(runsWhileNested, 2u);
  // Every run keeps its period from the one before (a second run right after the nested one
  // would come a few microseconds later).
  for (size_t i = 1; i < periodicRuns.size(); ++i) {
    EXPECT_GE(periodicRuns[i] - periodicRuns[i - 1], 10ms) << "run " << i;
  }
}

TEST_F(EventLoopTest, PostedCallsRunInOrderAndAPostFromAPostedCallWaitsForTheNextTurn) {
  std::vector<int> ran;
  loop_.Post([&] {
    ran.push_back(1);
    loop_.Post([&] { ran.push_back(3); });
  });
  loop_.Post([&] { ran.push_back(2); });
  loop_.RunOnce(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  loop_.RunOnce(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoopTest, PostFromAnotherThreadWakesABlockedTurn) {
  bool ran = false;
  std::thread poster([&] { loop_.Post([&] { ran = true; }); });
  auto start = EventLoop::Clock::now();
  // The turn waits until the post wakes it; without the wake-up it would wait the full 10 s.
  while (!ran && EventLoop::Clock::now() - start < 10s) loop_.RunOnce(10000);
  poster.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(EventLoop::Clock::now() - start, 5s);
}

TEST_F(EventLoopTest, ThrowingCallbacksAreReportedAndTheLoopGoesOn) {
  std::vector<std::string> reports;
  loop_.SetExceptionReporter([&](const std::string& message) { reports.push_back(message); });
  std::vector<int> ran;
  loop_.Post([&] { throw std::runtime_error("posted"); });
  loop_.Post([&] { ran.push_back(1); });
  loop_.Post([&] { ran.push_back(2); });
  loop_.RunOnce(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  bool later = false;
  loop_.AddTimer(1ms, [] { throw 42; });
  loop_.AddTimer(40ms, [&] { later = true; });
  ASSERT_TRUE(PumpUntil([&] {
    loop_.RunOnce(20);
    return later;
  }));
  EXPECT_EQ(reports, (std::vector<std::string>{"posted", "Unknown exception"}));
}

TEST_F(EventLoopTest, DispatchReadyNeverBlocks) {
  Pipe idle;
  int calls = 0;
  loop_.Watch(idle.ReadEnd(), EventLoop::kReadable, [&](uint32_t) { ++calls; });
  EventLoop::TimerId far = loop_.AddTimer(10s, [&] { ++calls; });
  auto start = EventLoop::Clock::now();
  for (int i = 0; i < 20; ++i) loop_.DispatchReady();
  EXPECT_LT(EventLoop::Clock::now() - start, 2s);
  EXPECT_EQ(calls, 0);
  // And it does dispatch what is ready.
  idle.MakeReadable();
  loop_.DispatchReady();
  EXPECT_EQ(calls, 1);
  loop_.CancelTimer(far);
  loop_.Unwatch(idle.ReadEnd());
}

TEST_F(EventLoopTest, AnEarlierTimerAddedAfterALaterOneFiresOnTime) {
  // The timerfd is armed for the earliest deadline only; a later one must not delay it.
  bool fired = false;
  EventLoop::TimerId far = loop_.AddTimer(10s, [] {});
  loop_.AddTimer(20ms, [&] { fired = true; });
  auto start = EventLoop::Clock::now();
  while (!fired && EventLoop::Clock::now() - start < 5s) loop_.RunOnce(-1);
  EXPECT_TRUE(fired);
  EXPECT_LT(EventLoop::Clock::now() - start, 5s);
  loop_.CancelTimer(far);
}

TEST_F(EventLoopTest, APostOutsideATurnMakesTheLoopFdReadable) {
  // What a GUI watches: a call posted between turns must wake it, one posted by a callback
  // runs in that callback's turn.
  pollfd p{loop_.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 0), 0);
  int runs = 0;
  loop_.Post([&] { ++runs; });
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  loop_.DispatchReady();
  EXPECT_EQ(runs, 1);

  Pipe ready;
  ready.MakeReadable();
  loop_.Watch(ready.ReadEnd(), EventLoop::kReadable, [&](uint32_t) {
    loop_.Unwatch(ready.ReadEnd());
    loop_.Post([&] { ++runs; });
  });
  loop_.DispatchReady();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

}  // namespace
}  // namespace qftp
