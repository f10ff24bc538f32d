// Throughput of the TLS worker pool against itself, over loopback.
//
//   tls_throughput [MiB] [rounds] [files]       (default 1024 MiB, 5 rounds)
//
// Two pools of one worker per core run in one process on one event loop: the sending pool moves
// a file into TLS connections (as RETR does), the receiving pool moves the connections into
// /dev/null, or with "files" into new files (as STOR does; then the disk's write-back shows in
// the figure). Each pool also makes its side of the handshake. A round times from the hand-over
// of the connections until every receiving transfer has completed. With 1 connection the whole
// amount goes over it; with 8, each carries an eighth (every one sends the same file, read from
// the page cache after the warm-up round). Rates are in MB/s (10^6 bytes per second); the median
// of the rounds is printed with the range.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/kernel_tls.h"
#include "net/tls_certificate.h"
#include "net/tls_context.h"
#include "net/tls_transfer_pool.h"
#include "platform/event_loop.h"

namespace {

using namespace qftp;
using Clock = std::chrono::steady_clock;

// A connected loopback pair, both ends non-blocking.
bool ConnectPair(int& a, int& b) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  a = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) == 0 &&
            connect(a, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  b = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK) : -1;
  close(listener);
  fcntl(a, F_SETFL, O_NONBLOCK);
  return ok && b >= 0;
}

// A file of `size` bytes of pseudo-random data (so nothing along the way can shortcut zeros).
bool MakeFile(const std::string& path, int64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (int64_t done = 0; done < size;) {
    for (uint64_t& v : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = x;
    }
    size_t n = static_cast<size_t>(std::min<int64_t>(size - done, block.size() * 8));
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      close(fd);
      return false;
    }
    done += static_cast<int64_t>(n);
  }
  return close(fd) == 0;
}

struct Setup {
  std::string dir;
  bool toFiles = false;
  std::unique_ptr<TlsServerContext> server;
  std::unique_ptr<TlsClientContext> client;
};

// One round: `connections` transfers of `file` at once; the seconds, or a negative value when
// a transfer failed.
double Round(const Setup& setup, EventLoop& loop, TlsTransferPool& senders,
             TlsTransferPool& receivers, const std::string& file, int64_t fileSize,
             int connections) {
  int pending = connections;
  bool failed = false;
  std::vector<std::string> outputs;
  auto start = Clock::now();
  for (int i = 0; i < connections; ++i) {
    int a, b;
    if (!ConnectPair(a, b)) return -1;
    TlsTransferJob send;
    send.socket = b;
    send.tls = setup.server->NewStream(b);
    send.file = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    senders.Start(std::move(send), {nullptr, [&](const TlsTransferResult& r) {
                                      failed |= r.status != TlsTransferStatus::kDone;
                                    }});
    outputs.push_back(setup.toFiles ? setup.dir + "/received" + std::to_string(i) : "/dev/null");
    TlsTransferJob receive;
    receive.direction = TlsTransferJob::Direction::kReceive;
    receive.socket = a;
    receive.tls = setup.client->NewStream(a, "");
    receive.file = open(outputs.back().c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (setup.toFiles ? O_TRUNC : 0), 0600);
    receivers.Start(std::move(receive), {nullptr, [&](const TlsTransferResult& r) {
                                           failed |= r.status != TlsTransferStatus::kDone ||
                                                     r.bytes != fileSize;
                                           if (r.status != TlsTransferStatus::kDone) {
                                             std::fprintf(stderr, "receive: %s\n", r.error.c_str());
                                           }
                                           --pending;
                                         }});
  }
  while (pending > 0 || senders.Running() > 0) loop.RunOnce(100);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (setup.toFiles) {
    for (const std::string& output : outputs) unlink(output.c_str());
  }
  return failed ? -1 : seconds;
}

void Report(const char* name, std::vector<double> rates) {
  std::sort(rates.begin(), rates.end());
  std::printf("%-28s median %7.0f MB/s   [%.0f-%.0f]   rounds %zu\n", name, rates[rates.size() / 2],
              rates.front(), rates.back(), rates.size());
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int64_t total = (argc > 1 ? std::atoll(argv[1]) : 1024) << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qftp-tls-bench-XXXXXX";
  if (total <= 0 || rounds <= 0 || !mkdtemp(pattern.data())) return 2;
  Setup setup;
  setup.dir = pattern;
  setup.toFiles = argc > 3 && std::string(argv[3]) == "files";
  std::string error;
  ServerCertificate cert = PrepareServerCertificate("", "", setup.dir);
  setup.server = TlsServerContext::Create(cert.credentials, error);
  setup.client = TlsClientContext::Create(error);
  if (!setup.server || !setup.client) {
    std::fprintf(stderr, "%s %s\n", cert.message.c_str(), error.c_str());
    return 1;
  }
  EventLoop loop;
  TlsTransferPool senders(loop), receivers(loop);
  std::printf(
      "TLS pool against itself over loopback: %lld MiB per round into %s, %d worker(s) "
      "per pool, kTLS %s\n",
      static_cast<long long>(total >> 20), setup.toFiles ? "files" : "/dev/null", senders.Threads(),
      KernelTlsAvailable() ? "available" : "not available");
  int status = 0;
  for (int connections : {1, 8}) {
    const int64_t each = total / connections;
    const std::string file = setup.dir + "/source" + std::to_string(connections);
    if (!MakeFile(file, each)) return 1;
    std::vector<double> rates;
    Round(setup, loop, senders, receivers, file, each, connections);  // warm-up
    for (int i = 0; i < rounds; ++i) {
      double seconds = Round(setup, loop, senders, receivers, file, each, connections);
      if (seconds < 0) {
        std::fprintf(stderr, "a transfer failed\n");
        status = 1;
        continue;
      }
      rates.push_back(static_cast<double>(each) * connections / seconds / 1e6);
    }
    unlink(file.c_str());
    if (!rates.empty()) {
      Report(connections == 1 ? "1 connection" : "8 connections (aggregate)", rates);
    }
  }
  unlink((setup.dir + "/" + kGeneratedCertName).c_str());
  unlink((setup.dir + "/" + kGeneratedKeyName).c_str());
  rmdir(setup.dir.c_str());
  return status;
}
