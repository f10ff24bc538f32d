#include "app/qt_loop_bridge.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "net/socket_layer.h"

namespace qftp {

QtLoopBridge::QtLoopBridge(EventLoop& loop, std::function<void(const std::string&)> report,
                           QObject* parent)
    : QObject(parent),
      loop_(loop),
      report_(std::move(report)),
      notifier_(loop.Fd(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &QtLoopBridge::Dispatch);
  // A nested wait sleeps in Qt until something happens: a socket or timer of our loop (through
  // the notifier), or user input.
  loop_.SetPumpHook([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
  SocketLayer::Instance().SetExceptionReporter(report_);
  loop_.SetExceptionReporter(report_);
}

QtLoopBridge::~QtLoopBridge() {
  loop_.SetPumpHook({});
  SocketLayer::Instance().SetExceptionReporter({});
  loop_.SetExceptionReporter({});
}

void QtLoopBridge::Dispatch() {
  // Handlers, timers and posted calls report their own exceptions; this catches anything else
  // that would otherwise unwind through Qt.
  try {
    loop_.DispatchReady();
  } catch (const std::exception& e) {
    report_(e.what());
  } catch (...) {
    report_("Unknown exception");
  }
}

}  // namespace qftp
