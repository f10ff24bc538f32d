// The program-wide part of the socket components: the path of notifications from the sockets to
// their controls, the deferred queue that holds socket notifications while a modal look-up waits,
// the wait depth, the chain of controls whose time-out runs, and the report of exceptions that
// escape an event handler.
//
// Notifications of a control (its "endpoint"):
//   socket event   raised by a socket's readiness, naming the socket object that raised it;
//                  queued while a look-up waits or while older queued notifications are still
//                  undelivered, else handed to the socket's control at once
//   socket closed  posted by Close; the server frees its connection object here
//   look-up done   posted by the resolver thread; never queued
//   drain          posted to deliver the next queued notification, one per pass of the loop
// An exception escaping any of them is reported and handling goes on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"

namespace qftp {

class TSockCtrl;
class TSocketBase;

// A socket event. The socket is never left dangling: a socket withdraws its queued
// notifications when its handle closes, which it always does before it is freed.
struct SocketNotification {
  TSocketBase* socket;  // null once withdrawn
  uint32_t bit;
  int error;  // socket library number, 0 for none
};

class SocketLayer {
 public:
  static SocketLayer& Instance();

  // Empties the deferred queue and sets the wait depth to 0 (library start-up and shut-down).
  void Reset();

  // Controls register themselves so that late notifications for a control that is gone are
  // recognised by its id and dropped.
  uint64_t Register(TSockCtrl& ctrl);
  void Unregister(uint64_t id);
  TSockCtrl* Find(uint64_t id) const;

  // A socket event raised by n.socket's readiness (or posted by PostEvent): handed to the
  // socket's control now, or queued behind a waiting look-up and older queued events.
  void Deliver(const SocketNotification& n);
  // Close posts the control's "socket closed" notification for `socket` (compared, never
  // dereferenced, by the control when it arrives).
  void PostSocketClosed(TSockCtrl& ctrl, TSocketBase* socket);
  // Withdraws the queued notifications of `socket`, whose handle is being closed: neither the
  // closed object nor the next socket given the same handle may receive them.
  void Withdraw(const TSocketBase& socket);

  // Modal look-up waits.
  unsigned WaitDepth() const { return waitDepth_; }
  void EnterWait() { ++waitDepth_; }
  // Ends a wait: the depth goes back to 0 and draining of the queue starts.
  void LeaveWait(TSockCtrl& ctrl);
  size_t QueuedCount() const { return queue_.size(); }

  // Runs `fn` as the handling of one notification: exceptions are reported, then the next
  // queued notification is delivered if no wait runs.
  void Handle(EventLoop& loop, const std::function<void()>& fn);

  // Where escaped exceptions go; standard error by default (the GUI shows a message box).
  void SetExceptionReporter(std::function<void(const std::string&)> reporter);
  void Report(const std::string& message);

  // Set when the program begins to terminate: waits give up and notifications are dropped.
  void SetTerminating(bool terminating) { terminating_ = terminating; }
  bool Terminating() const { return terminating_; }

  // The shared one-second time-out timer and its chain of controls.
  void StartTimeOut(TSockCtrl& ctrl);
  void StopTimeOut(TSockCtrl& ctrl);
  // One tick of the timer: counts down every timing control, earliest started first, and fires
  // those that reach 0. Public so that tests can drive time directly.
  void Tick();
  int TimingCount() const { return timingCount_; }

 private:
  void DrainOne(EventLoop& loop);

  unsigned waitDepth_ = 0;
  std::deque<SocketNotification> queue_;
  // Close notifications that arrived during a wait: objects are never freed while a wait may
  // still return into one of their handlers.
  std::vector<std::function<void()>> closedDuringWait_;
  bool terminating_ = false;
  uint64_t nextId_ = 1;
  std::unordered_map<uint64_t, TSockCtrl*> controls_;
  std::function<void(const std::string&)> reporter_;

  TSockCtrl* chainHead_ = nullptr;
  int timingCount_ = 0;
  EventLoop* timerLoop_ = nullptr;
  EventLoop::TimerId timer_ = 0;
};

}  // namespace qftp
