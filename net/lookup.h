// Host and service look-ups. Each runs on the resolver thread (getaddrinfo and its kin block) and
// its completion is posted back to the loop, where the control's modal wait (WaitForAsync) picks
// it up. A look-up abandoned by a time-out keeps its task alive until the late completion
// arrives, which is then ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qftp {

class EventLoop;

struct LookupResult {
  int error = 0;                    // socket library number, 0 on success
  std::vector<uint32_t> addresses;  // IPv4, network order (host look-ups)
  std::string name;                 // official host or service name
  uint16_t port = 0;                // host order (service look-ups)
};

// What answers the look-ups; the system's resolver by default. Tests install their own to make
// a look-up slow or fail without the network. Called on the resolver thread.
class ResolverBackend {
 public:
  virtual ~ResolverBackend() = default;
  virtual LookupResult HostByName(const std::string& name);
  virtual LookupResult HostByAddress(uint32_t address);  // network order
  virtual LookupResult ServiceByName(const std::string& name, const std::string& protocol);
  virtual LookupResult ServiceByPort(uint16_t port, const std::string& protocol);
};

// Installs a backend (null restores the system one).
void SetResolverBackend(std::shared_ptr<ResolverBackend> backend);

// One look-up, shared by the waiting control and the resolver thread.
struct LookupTask {
  long handle = 0;
  uint64_t ctrlId = 0;  // the control whose endpoint receives the completion
  bool done = false;    // set on the loop's thread when the completion arrives
  LookupResult result;
};

// Starts `job` on the resolver thread; its completion is posted to `loop`, where `onDone` runs
// with the finished task (unless the look-ups were abandoned meanwhile).
std::shared_ptr<LookupTask> StartLookup(EventLoop& loop, uint64_t ctrlId,
                                        std::function<LookupResult(ResolverBackend&)> job,
                                        std::function<void(LookupTask&)> onDone);

// Runs `job` at once on the calling thread. For service look-ups only: they read the local
// services database and never wait on the network, so a modal wait (which would run the loop
// nested inside a command handler) buys nothing.
LookupResult LookupNow(const std::function<LookupResult(ResolverBackend&)>& job);

// Drops the completions of every look-up still running (the socket library shuts down; the
// loop they would be posted to may go away).
void AbandonLookups();

}  // namespace qftp
