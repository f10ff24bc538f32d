// The look-up operations of a control. Host look-ups start a request on the resolver thread and
// wait modally for it, running the loop, while socket notifications are queued; service look-ups
// read the local services database and complete at once.
#include <arpa/inet.h>
#include <unistd.h>

#include "net/address.h"
#include "net/lookup.h"
#include "net/sock_ctrl.h"
#include "net/sock_error.h"
#include "net/winsock_api.h"

namespace qftp {
namespace {

// Inputs are handed to the resolver at most this long; longer ones are cut.
constexpr size_t kMaxHostName = 64;
constexpr size_t kMaxServiceName = 64;

struct TimeOutScope {
  TSockCtrl& ctrl;
  explicit TimeOutScope(TSockCtrl& c) : ctrl(c) { ctrl.StartTimeOut(); }
  ~TimeOutScope() { ctrl.StopTimeOut(); }
};

}  // namespace

int TSockCtrl::WaitForAsync(LookupTask& task) {
  SocketLayer& layer = SocketLayer::Instance();
  layer.EnterWait();
  lookupRecord_ = {};
  // Waits for this task's own completion: a completion of another task only overwrites the
  // record, and the wait goes on.
  while (!task.done && !abort_) {
    loop_.Pump();
    if (layer.Terminating()) abort_ = true;
  }
  layer.LeaveWait(*this);
  if (!task.done) return sockerr::kTimedOut;
  return task.result.error;
}

namespace {

// Runs one look-up for `ctrl`: start, modal wait, and the result (error code in `error`).
LookupResult RunLookup(TSockCtrl& ctrl, std::function<LookupResult(ResolverBackend&)> job,
                       int& error) {
  TimeOutScope timeout(ctrl);
  uint64_t id = ctrl.Id();
  EventLoop& loop = ctrl.Loop();
  auto task = StartLookup(loop, id, std::move(job), [id, &loop](LookupTask& t) {
    SocketLayer::Instance().Handle(loop, [&] {
      if (TSockCtrl* c = SocketLayer::Instance().Find(id)) {
        c->LookupDone(t.handle, t.result.error, static_cast<int>(t.result.name.size()));
      }
    });
  });
  error = ctrl.WaitForAsync(*task);
  return task->done ? task->result : LookupResult{};
}

}  // namespace

uint32_t TSockCtrl::LookupHostByName(const std::string& name) {
  std::string host = name.substr(0, kMaxHostName);
  int error;
  LookupResult r = RunLookup(
      *this, [host](ResolverBackend& b) { return b.HostByName(host); }, error);
  if (error != 0) RaiseSockError(error, sockmsg::kFindingAddress);
  // A resolver may report success with no IPv4 address at all (a name with IPv6 only).
  if (r.addresses.empty()) RaiseSockError(sockerr::kNoData, sockmsg::kFindingAddress);
  return r.addresses.front();
}

std::string TSockCtrl::LookupHostAddress(const std::string& name) {
  return DottedText(LookupHostByName(name));
}

std::string TSockCtrl::LookupHostName(const std::string& dotted) {
  uint32_t address = InetAddr(dotted.substr(0, 31));
  if (address == 0) throw ESockError(ErrorText(sockmsg::kReverseZero));
  int error;
  LookupResult r = RunLookup(
      *this, [address](ResolverBackend& b) { return b.HostByAddress(address); }, error);
  if (error != 0) RaiseSockError(error, sockmsg::kFindingHost);
  return r.name;
}

uint16_t TSockCtrl::LookupService(const std::string& service) {
  std::string name = service.substr(0, kMaxServiceName), protocol = protocolName_.substr(0, 32);
  LookupResult r = LookupNow([&](ResolverBackend& b) { return b.ServiceByName(name, protocol); });
  return r.error == 0 ? r.port : 0;
}

std::string TSockCtrl::LookupServiceName(uint16_t port) {
  std::string protocol = protocolName_.substr(0, 32);
  LookupResult r = LookupNow([&](ResolverBackend& b) { return b.ServiceByPort(port, protocol); });
  return r.error == 0 ? r.name : "";
}

std::string TSockCtrl::LocalHostName() {
  if (!SocketsStarted()) return "";
  char name[256] = {};
  if (gethostname(name, 255) != 0) return "";
  return name;
}

}  // namespace qftp
