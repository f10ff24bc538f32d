// Runs the program's event loop inside Qt's: one QSocketNotifier on the loop's epoll descriptor
// dispatches whatever is ready without blocking, and nested modal waits (name look-ups) pump
// through Qt so that timers, sockets and user input go on. No polling timer, no second thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>

#include "platform/event_loop.h"

namespace qftp {

class QtLoopBridge : public QObject {
  Q_OBJECT

 public:
  // The loop must outlive the bridge. Exceptions that escape a socket handler are passed to
  // report (a message box in the window), and the program goes on.
  QtLoopBridge(EventLoop& loop, std::function<void(const std::string&)> report,
               QObject* parent = nullptr);
  ~QtLoopBridge() override;

 private:
  void Dispatch();

  EventLoop& loop_;
  std::function<void(const std::string&)> report_;
  QSocketNotifier notifier_;
};

}  // namespace qftp
