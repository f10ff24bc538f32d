/*
 * Runs blocking look-ups on one detached resolver thread that is fed from a queue under a
 * process-wide mutex. StartLookup queues a Job stamped with the current epoch and starts the
 * thread on first use. The thread runs each job outside the lock and posts its result to the job's
 * loop, where onDone fills the shared LookupTask. AbandonLookups moves the epoch on, so jobs
 * queued before it post nothing. LookupNow bypasses the queue.
 */
#include "net/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "net/sock_error.h"
#include "platform/event_loop.h"

namespace qftp {
namespace {

struct Job {
  std::shared_ptr<LookupTask> task;
  std::function<LookupResult(ResolverBackend&)> work;
  std::function<void(LookupTask&)> onDone;
  EventLoop* loop;  // null once abandoned
  uint64_t epoch;
};

// Shared with the detached resolver thread; never freed, so the thread can never outlive it.
struct ResolverState {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::shared_ptr<ResolverBackend> backend = std::make_shared<ResolverBackend>();
  bool threadRunning = false;
  uint64_t epoch = 1;  // AbandonLookups moves it on; older jobs post nothing
  long nextHandle = 1;
};

ResolverState& State() {
  // Allocated with new and never deleted, so no static destructor can run while the detached
  // thread still waits on the mutex.
  static ResolverState* state = new ResolverState;
  return *state;
}

void ResolverThread() {
  // Signals belong to the loop's thread (which may read them from a signalfd).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  ResolverState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    // The predicate guards against spurious wake-ups; the thread never exits and sleeps here while
    // the queue is empty.
    s.wake.wait(lock, [&] { return !s.jobs.empty(); });
    Job job = std::move(s.jobs.front());
    s.jobs.pop_front();
    // Copying the shared_ptr keeps the backend alive while the job runs unlocked, even if
    // SetResolverBackend swaps it meanwhile.
    std::shared_ptr<ResolverBackend> backend = s.backend;
    lock.unlock();
    LookupResult result = job.work(*backend);
    lock.lock();
    // The epoch is compared after the work, under the lock, so a job already running when
    // AbandonLookups is called is dropped too: queued at epoch 1, abandoned to 2, nothing posted.
    if (job.epoch == s.epoch && job.loop) {
      auto task = job.task;
      auto onDone = std::move(job.onDone);
      job.loop->Post([task, onDone, result = std::move(result)]() mutable {
        task->result = std::move(result);
        task->done = true;
        onDone(*task);
      });
    }
  }
}

}  // namespace

void SetResolverBackend(std::shared_ptr<ResolverBackend> backend) {
  ResolverState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A null argument installs a fresh system resolver, so the stored backend is never null.
  s.backend = backend ? std::move(backend) : std::make_shared<ResolverBackend>();
}

LookupResult LookupNow(const std::function<LookupResult(ResolverBackend&)>& work) {
  std::shared_ptr<ResolverBackend> backend;
  {
    ResolverState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    backend = s.backend;
  }
  return work(*backend);
}

std::shared_ptr<LookupTask> StartLookup(EventLoop& loop, uint64_t ctrlId,
                                        std::function<LookupResult(ResolverBackend&)> work,
                                        std::function<void(LookupTask&)> onDone) {
  ResolverState& s = State();
  auto task = std::make_shared<LookupTask>();
  task->ctrlId = ctrlId;
  std::lock_guard<std::mutex> lock(s.mutex);
  task->handle = s.nextHandle++;
  s.jobs.push_back(Job{task, std::move(work), std::move(onDone), &loop, s.epoch});
  // The first look-up starts the thread under the lock, so at most one is ever created.
  if (!s.threadRunning) {
    std::thread(ResolverThread).detach();
    s.threadRunning = true;
  }
  s.wake.notify_one();
  return task;
}

void AbandonLookups() {
  ResolverState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.epoch;
}

LookupResult ResolverBackend::HostByName(const std::string& name) {
  LookupResult r;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    r.error = SockErrorFromGai(rc);
    return r;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    r.addresses.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
  }
  if (list && list->ai_canonname) r.name = list->ai_canonname;
  freeaddrinfo(list);
  // A successful call with no entries still reports kNoData, so an error of 0 comes with at least
  // one address.
  if (r.addresses.empty()) r.error = sockerr::kNoData;
  return r;
}

LookupResult ResolverBackend::HostByAddress(uint32_t address) {
  LookupResult r;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                       NI_NAMEREQD);
  if (rc != 0) {
    r.error = SockErrorFromGai(rc);
    return r;
  }
  r.name = host;
  r.addresses.push_back(address);
  return r;
}

LookupResult ResolverBackend::ServiceByName(const std::string& name, const std::string& protocol) {
  LookupResult r;
  servent entry{}, *found = nullptr;
  char buffer[1024];
  // A null protocol matches any protocol; a failure is seen only as found staying null.
  getservbyname_r(name.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &entry, buffer,
                  sizeof buffer, &found);
  if (!found) {
    r.error = sockerr::kNoData;
    return r;
  }
  r.name = found->s_name;
  // s_port is in network order: port 21 stored as 0x1500 on a little-endian host comes back as 21.
  r.port = ntohs(static_cast<uint16_t>(found->s_port));
  return r;
}

LookupResult ResolverBackend::ServiceByPort(uint16_t port, const std::string& protocol) {
  LookupResult r;
  servent entry{}, *found = nullptr;
  char buffer[1024];
  getservbyport_r(htons(port), protocol.empty() ? nullptr : protocol.c_str(), &entry, buffer,
                  sizeof buffer, &found);
  if (!found) {
    r.error = sockerr::kNoData;
    return r;
  }
  r.name = found->s_name;
  r.port = port;
  return r;
}

}  // namespace qftp
