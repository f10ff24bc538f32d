/*
 * Carries socket notifications to their controls through one program-wide instance. Deliver hands
 * an event to the socket's control at once, or queues it while a modal look-up waits or older
 * events are pending; Handle runs each handling, reports escaped exceptions and then drains one
 * queued event. Close notifications are posted to the loop, held back during a wait and released
 * by LeaveWait. Controls register for ids, so that late notifications for a departed control are
 * dropped through Find. A shared one-second timer counts down the chained controls whose time-out
 * runs; the first started creates it and the last stopped cancels it.
 */
#include "net/socket_layer.h"

#include <cstdio>
#include <exception>

#include "net/lookup.h"
#include "net/sock_ctrl.h"

namespace qftp {

SocketLayer& SocketLayer::Instance() {
  static SocketLayer layer;
  return layer;
}

void SocketLayer::Reset() {
  queue_.clear();
  closedDuringWait_.clear();
  waitDepth_ = 0;
  AbandonLookups();
}

uint64_t SocketLayer::Register(TSockCtrl& ctrl) {
  uint64_t id = nextId_++;
  controls_.emplace(id, &ctrl);
  return id;
}

void SocketLayer::Unregister(uint64_t id) {
  // The control's queued notifications went with its sockets (Withdraw).
  controls_.erase(id);
}

TSockCtrl* SocketLayer::Find(uint64_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void SocketLayer::Deliver(const SocketNotification& n) {
  if (terminating_) return;
  TSockCtrl& ctrl = n.socket->Owner();
  // A nonempty queue also forces queuing, so a new event never overtakes older ones; the empty
  // handling then lets a drain begin if no wait runs.
  if (waitDepth_ > 0 || !queue_.empty()) {
    queue_.push_back(n);
    Handle(ctrl.Loop(), [] {});
    return;
  }
  Handle(ctrl.Loop(), [&] { ctrl.SocketEvent(n); });
}

void SocketLayer::PostSocketClosed(TSockCtrl& ctrl, TSocketBase* socket) {
  uint64_t id = ctrl.Id();
  EventLoop& loop = ctrl.Loop();
  // The control is found again by id when the closure runs, so one unregistered in between is
  // skipped; the socket pointer is only compared.
  std::function<void()> closed = [this, id, socket, &loop] {
    Handle(loop, [&] {
      if (TSockCtrl* target = Find(id)) target->SocketClosed(socket);
    });
  };
  loop.Post([this, closed] {
    // Tested when the posted task runs rather than when it is posted, since a wait may have begun
    // in between.
    if (waitDepth_ > 0) {
      closedDuringWait_.push_back(closed);
    } else {
      closed();
    }
  });
}

void SocketLayer::Withdraw(const TSocketBase& socket) {
  for (SocketNotification& q : queue_) {
    if (q.socket == &socket) q.socket = nullptr;
  }
}

void SocketLayer::LeaveWait(TSockCtrl& ctrl) {
  waitDepth_ = 0;
  EventLoop& loop = ctrl.Loop();
  for (auto& closed : closedDuringWait_) loop.Post(std::move(closed));
  closedDuringWait_.clear();
  // Restarts delivery of the events queued during the wait, one per pass.
  loop.Post([this, &loop] { Handle(loop, [] {}); });
}

void SocketLayer::Handle(EventLoop& loop, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("Unknown exception");
  }
  // Only one queued event per handling; DrainOne posts a pass for the next.
  if (waitDepth_ == 0 && !queue_.empty()) DrainOne(loop);
}

void SocketLayer::DrainOne(EventLoop& loop) {
  SocketNotification q = queue_.front();
  queue_.pop_front();
  if (q.socket) {
    try {
      q.socket->Owner().SocketEvent(q);
    } catch (const std::exception& e) {
      Report(e.what());
    } catch (...) {
      Report("Unknown exception");
    }
  }
  // The rest follows one per pass of the loop, so that other events are not starved.
  if (!queue_.empty()) loop.Post([this, &loop] { Handle(loop, [] {}); });
}

void SocketLayer::SetExceptionReporter(std::function<void(const std::string&)> reporter) {
  reporter_ = std::move(reporter);
}

void SocketLayer::Report(const std::string& message) {
  if (reporter_) {
    reporter_(message);
  } else {
    std::fprintf(stderr, "Quenlow FTP: %s\n", message.c_str());
  }
}

void SocketLayer::StartTimeOut(TSockCtrl& ctrl) {
  if (ctrl.timeOut_ <= 0 || !ctrl.OnTimeOut) return;
  ctrl.abort_ = false;
  ctrl.countdown_ = ctrl.timeOut_;
  // A control already in the chain just gets its countdown reset, keeping its place.
  if (ctrl.timing_) return;
  ctrl.prev_ = nullptr;
  ctrl.next_ = chainHead_;
  if (chainHead_) chainHead_->prev_ = &ctrl;
  chainHead_ = &ctrl;
  ctrl.timing_ = true;
  // The first timing control starts the timer on its own loop; later ones share it.
  if (++timingCount_ == 1) {
    timerLoop_ = &ctrl.Loop();
    timer_ = timerLoop_->AddTimer(
        std::chrono::milliseconds(1000), [this] { Tick(); }, true);
  }
}

void SocketLayer::StopTimeOut(TSockCtrl& ctrl) {
  if (!ctrl.timing_) return;
  if (ctrl.prev_) ctrl.prev_->next_ = ctrl.next_;
  if (ctrl.next_) ctrl.next_->prev_ = ctrl.prev_;
  if (chainHead_ == &ctrl) chainHead_ = ctrl.next_;
  ctrl.prev_ = ctrl.next_ = nullptr;
  ctrl.timing_ = false;
  if (--timingCount_ == 0 && timerLoop_) {
    timerLoop_->CancelTimer(timer_);
    timerLoop_ = nullptr;
  }
}

void SocketLayer::Tick() {
  // Serve the chain from its tail (the earliest started) to its head. A control fired here may
  // stop or start time-outs of others, so collect the ids first and look each one up again.
  std::vector<uint64_t> order;
  for (TSockCtrl* c = chainHead_; c; c = c->next_) order.push_back(c->Id());
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TSockCtrl* c = Find(*it);
    if (!c || !c->timing_) continue;
    // With countdown 3, the control fires on the third tick; it is stopped first so its handler
    // may start it again.
    if (c->countdown_ > 0 && --c->countdown_ == 0) {
      EventLoop& loop = c->Loop();
      Handle(loop, [c] {
        c->StopTimeOut();
        TSocketBase& socket = c->Socket();
        c->DoInfo(&socket, siTimedOut);
        c->DoTimeOut(&socket);
      });
    }
  }
}

}  // namespace qftp
