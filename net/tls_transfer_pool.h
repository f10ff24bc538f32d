// TLS data transfers on worker threads.
//
// Encrypting or decrypting a file at hundreds of MB/s takes a whole core, and there is no kernel
// TLS to take it off our hands, so the event loop cannot do it for several clients and stay
// responsive. A data connection that runs TLS is therefore handed over whole to a worker thread
// when its transfer starts, and the loop only hears how it goes.
//
//   threads    one worker per core, started with the pool. Each runs its own epoll over the
//              connections it owns and serves them in turn, a few MiB at a time. A new transfer
//              goes to the worker that has the fewest. Workers are batch threads (SCHED_BATCH):
//              they keep their share of the processor but never preempt the event loop.
//   ownership  Start() moves the socket, its TLS stream and the file into the pool (a
//              TlsTransferJob). From then on only that worker touches them, and it closes all
//              three when the transfer ends. The loop keeps nothing but the transfer's id.
//   hand-over  the only state the threads share: each worker's mailbox (new transfers, aborts,
//              stop), a short critical section under a mutex, signalled through an eventfd in
//              the worker's epoll set. The loop's thread never waits on a worker.
//   results    a worker posts to the EventLoop (Post is thread-safe): progress (the bytes so
//              far, for STAT and for the session's idle timer; at most four times a second per
//              transfer) and one completion (TlsTransferResult). The posted calls run on the
//              loop's thread and look the owner's callbacks up there, by id; a transfer that was
//              forgotten, or a pool that is gone, makes them do nothing.
//   abort      Abort(id) puts an abort into the worker's mailbox and wakes it; the worker ends
//              the transfer at once (without close_notify, so the peer sees the stream cut
//              short, not complete) and posts the completion as kAborted.
//   kTLS       where the kernel offers it (KernelTlsAvailable), the contexts enable it and a
//              sending transfer uses SSL_sendfile; otherwise it reads the file in 128 KiB pieces
//              and encrypts them in 16 KiB records.
//
// Listings stay on the event loop: they are small, and each line comes from the live directory
// enumeration, which belongs to the loop's thread; the data socket's own TLS stream carries them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/tls_transfer.h"
#include "platform/event_loop.h"

namespace qftp {

class TlsTransferPool {
 public:
  using TransferId = uint64_t;

  // Called on the loop's thread. `done` comes exactly once per transfer that is not forgotten;
  // no progress follows it. Either may destroy the callbacks' owner (which then must not call
  // Forget for the finished id, though doing so is harmless).
  struct Callbacks {
    std::function<void(int64_t bytes)> progress;
    std::function<void(const TlsTransferResult& result)> done;
  };

  // `threads` 0: one per core. The pool must end before `loop` does.
  explicit TlsTransferPool(EventLoop& loop, int threads = 0);
  // Ends every transfer at once (sockets and files closed, no callbacks) and joins the workers.
  ~TlsTransferPool();
  TlsTransferPool(const TlsTransferPool&) = delete;
  TlsTransferPool& operator=(const TlsTransferPool&) = delete;

  TransferId Start(TlsTransferJob job, Callbacks callbacks);
  // Ends the transfer promptly; its `done` comes later with kAborted (or with the result that
  // was already on its way).
  void Abort(TransferId id);
  // Aborts, and no callback of the transfer is ever made again (its owner is going away).
  void Forget(TransferId id);

  // Transfers whose completion has not been delivered yet.
  size_t Running() const;
  int Threads() const { return static_cast<int>(workers_.size()); }

 private:
  class Worker;
  struct Registry;

  std::shared_ptr<Registry> registry_;
  std::vector<std::unique_ptr<Worker>> workers_;
  TransferId nextId_ = 1;
};

}  // namespace qftp
