#include "net/tls_transfer_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace qftp {
namespace {

using Clock = TlsTransfer::Clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(250);
// The epoll tag of a worker's eventfd; transfer ids start at 1.
constexpr uint64_t kWakeTag = 0;

uint32_t EpollEvents(uint32_t interest) {
  return ((interest & EventLoop::kReadable) ? EPOLLIN : 0u) |
         ((interest & EventLoop::kWritable) ? EPOLLOUT : 0u);
}

}  // namespace

// The loop's side of the pool: each transfer's callbacks, found by id when a posted result runs.
// Only the loop's thread touches it; workers hold a reference only to hand it to Post.
struct TlsTransferPool::Registry {
  struct Entry {
    Callbacks callbacks;
    size_t worker;
  };
  std::unordered_map<TransferId, Entry> entries;
  std::vector<int> load;  // transfers per worker
  bool alive = true;

  void Progress(TransferId id, int64_t bytes) {
    auto it = entries.find(id);
    if (!alive || it == entries.end() || !it->second.callbacks.progress) return;
    auto progress = it->second.callbacks.progress;  // the call may forget the transfer
    progress(bytes);
  }
  void Done(TransferId id, const TlsTransferResult& result) {
    auto it = entries.find(id);
    if (!alive || it == entries.end()) return;
    auto done = std::move(it->second.callbacks.done);
    Erase(it);
    if (done) done(result);
  }
  void Erase(std::unordered_map<TransferId, Entry>::iterator it) {
    --load[it->second.worker];
    entries.erase(it);
  }
};

// One worker thread and the transfers it owns.
class TlsTransferPool::Worker {
 public:
  Worker(EventLoop& loop, std::shared_ptr<Registry> registry)
      : loop_(loop), registry_(std::move(registry)) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    if (epoll_ < 0 || wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
      Release();
      throw std::runtime_error("Cannot start a TLS worker");
    }
    thread_ = std::thread([this] {
      // OpenSSL writes to sockets with write(), which raises SIGPIPE when the peer has gone; the
      // worker wants EPIPE instead, whatever the program does with the signal.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      // A worker is busy for seconds at a time: as a batch thread it keeps its share of the
      // processor but never preempts the event loop when it wakes, so commands stay prompt.
      sched_param batch{};
      pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
      Run();
    });
  }

  ~Worker() {
    Send({Mail::kStop, 0, nullptr});
    thread_.join();
    transfers_.clear();  // closes what was still open (the thread has ended)
    Release();
  }

  void Add(TransferId id, std::unique_ptr<TlsTransfer> transfer) {
    Send({Mail::kAdd, id, std::move(transfer)});
  }
  void Abort(TransferId id) { Send({Mail::kAbort, id, nullptr}); }

 private:
  struct Mail {
    enum Kind { kAdd, kAbort, kStop } kind;
    TransferId id;
    std::unique_ptr<TlsTransfer> transfer;
  };
  struct Entry {
    std::unique_ptr<TlsTransfer> transfer;
    uint32_t events = 0;
    bool runnable = false;
    bool posted = false;  // the result has been posted
    int64_t reported = 0;
    Clock::time_point lastReport;
  };

  void Send(Mail mail) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      mailbox_.push_back(std::move(mail));
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }

  void Release() {
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
    epoll_ = wake_ = -1;
  }

  void Run() {
    std::vector<TransferId> ready;
    for (;;) {
      epoll_event events[64];
      int n = epoll_wait(epoll_, events, 64, Timeout(Clock::now()));
      ready.clear();
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 != kWakeTag) ready.push_back(events[i].data.u64);
      }
      if (!TakeMail()) return;
      for (const auto& [id, entry] : transfers_) {
        if (entry.runnable) ready.push_back(id);
      }
      for (TransferId id : ready) Serve(id);
      Housekeeping(Clock::now());
    }
  }

  // False when the worker is to stop.
  bool TakeMail() {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(wake_, &count, sizeof count);
    std::vector<Mail> mail;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      mail.swap(mailbox_);
    }
    for (Mail& m : mail) {
      if (m.kind == Mail::kStop) return false;
      if (m.kind == Mail::kAdd) {
        Entry& entry = transfers_[m.id];
        entry.transfer = std::move(m.transfer);
        entry.lastReport = Clock::now();
        epoll_event event{};
        event.data.u64 = m.id;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, entry.transfer->Socket(), &event);
        entry.runnable = true;  // served at once: a handshake may already be waiting
      } else if (auto it = transfers_.find(m.id); it != transfers_.end()) {
        it->second.transfer->Abort();
        Settle(it, {});
      }
    }
    return true;
  }

  void Serve(TransferId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    Settle(it, it->second.transfer->Step(Clock::now()));
  }

  // Posts a result that has become known and lets go of a transfer that has closed everything;
  // false when the transfer is gone.
  bool Conclude(std::unordered_map<TransferId, Entry>::iterator it) {
    Entry& entry = it->second;
    if (entry.transfer->HasResult() && !entry.posted) {
      entry.posted = true;
      loop_.Post([registry = registry_, id = it->first, result = entry.transfer->Result()] {
        registry->Done(id, result);
      });
    }
    if (!entry.transfer->Finished()) return true;
    transfers_.erase(it);  // its socket is closed, and so out of the epoll set
    return false;
  }

  // After a step: the result, if there is one, and the readiness the transfer waits for.
  void Settle(std::unordered_map<TransferId, Entry>::iterator it, TlsTransfer::Wait wait) {
    if (!Conclude(it)) return;
    Entry& entry = it->second;
    entry.runnable = wait.runnable;
    const uint32_t events = EpollEvents(wait.interest);
    if (events != entry.events) {
      epoll_event event{};
      event.events = events;
      event.data.u64 = it->first;
      epoll_ctl(epoll_, EPOLL_CTL_MOD, entry.transfer->Socket(), &event);
      entry.events = events;
    }
  }

  // Deadlines (handshakes, lingering closes) and progress reports.
  void Housekeeping(Clock::time_point now) {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      auto next = std::next(it);
      Entry& entry = it->second;
      entry.transfer->CheckDeadline(now);
      const int64_t bytes = entry.transfer->Bytes();
      if (!entry.posted && bytes != entry.reported && now - entry.lastReport >= kProgressInterval) {
        entry.reported = bytes;
        entry.lastReport = now;
        loop_.Post(
            [registry = registry_, id = it->first, bytes] { registry->Progress(id, bytes); });
      }
      Conclude(it);
      it = next;
    }
  }

  // Milliseconds until the next deadline or progress report; 0 while a transfer is runnable.
  int Timeout(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, entry] : transfers_) {
      if (entry.runnable) return 0;
      next = std::min(next, entry.transfer->Deadline());
      if (!entry.posted) next = std::min(next, entry.lastReport + kProgressInterval);
    }
    if (next == Clock::time_point::max()) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, 60000));
  }

  EventLoop& loop_;
  std::shared_ptr<Registry> registry_;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::vector<Mail> mailbox_;
  std::unordered_map<TransferId, Entry> transfers_;  // the worker thread's alone
  std::thread thread_;
};

// --- TlsTransferPool ---

TlsTransferPool::TlsTransferPool(EventLoop& loop, int threads)
    : registry_(std::make_shared<Registry>()) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  registry_->load.assign(threads, 0);
  for (int i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>(loop, registry_));
}

TlsTransferPool::~TlsTransferPool() {
  registry_->alive = false;
  workers_.clear();
}

TlsTransferPool::TransferId TlsTransferPool::Start(TlsTransferJob job, Callbacks callbacks) {
  const TransferId id = nextId_++;
  auto least = std::min_element(registry_->load.begin(), registry_->load.end());
  const size_t worker = static_cast<size_t>(least - registry_->load.begin());
  registry_->entries[id] = {std::move(callbacks), worker};
  ++registry_->load[worker];
  workers_[worker]->Add(id, std::make_unique<TlsTransfer>(std::move(job), Clock::now()));
  return id;
}

void TlsTransferPool::Abort(TransferId id) {
  auto it = registry_->entries.find(id);
  if (it != registry_->entries.end()) workers_[it->second.worker]->Abort(id);
}

void TlsTransferPool::Forget(TransferId id) {
  auto it = registry_->entries.find(id);
  if (it == registry_->entries.end()) return;
  workers_[it->second.worker]->Abort(id);
  registry_->Erase(it);
}

size_t TlsTransferPool::Running() const {
  return registry_->entries.size();
}

}  // namespace qftp
