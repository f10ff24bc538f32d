// Throughput of the socket components against plain blocking sockets, over loopback.
//
//   net_throughput [MiB]        (default 1024)
//
// Each transfer runs between two processes forked from a parent that never creates a socket
// control (a forked child must not inherit the resolver thread's state):
//   ours   a TServerSocket connection sends 256 KiB blocks from OnWrite until a send falls short;
//          a TClientSocket receives with one Recv of 256 KiB per OnRead; each side runs its own
//          EventLoop.
//   plain  blocking send() and recv() of 256 KiB blocks.
// The receiver times from the start of its connect until the last byte has arrived. Rates are in
// MB/s (10^6 bytes per second).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "net/server_socket.h"
#include "net/sock_ctrl.h"
#include "net/sock_error.h"
#include "platform/event_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 256 * 1024;

// A pipe between the two children: the sender passes its port, the receiver its time.
struct Pipe {
  int fds[2];
  Pipe() {
    if (pipe(fds) != 0) std::exit(2);
  }
  ~Pipe() {
    close(fds[0]);
    CloseWriteEnd();
  }
  // A reader closes its copy of the write end first, so that it sees the end when the writer
  // dies instead of waiting for ever.
  void CloseWriteEnd() {
    if (fds[1] != -1) close(fds[1]);
    fds[1] = -1;
  }
  template <class T>
  void Put(const T& value) {
    if (write(fds[1], &value, sizeof value) != sizeof value) std::exit(2);
  }
  template <class T>
  bool Get(T& value) {
    return read(fds[0], &value, sizeof value) == sizeof value;
  }
};

// Runs `sender` and `receiver` in two child processes; returns the receiver's seconds, or a
// negative value when either side failed.
double RunPair(const std::function<int(Pipe& port)>& sender,
               const std::function<double(Pipe& port)>& receiver) {
  Pipe port, result;
  pid_t send = fork();
  if (send == 0) _exit(sender(port));
  pid_t receive = fork();
  if (receive == 0) {
    port.CloseWriteEnd();
    result.Put(receiver(port));
    _exit(0);
  }
  port.CloseWriteEnd();
  result.CloseWriteEnd();
  double seconds = -1;
  if (!result.Get(seconds)) seconds = -1;
  int sendStatus = 0, receiveStatus = 0;
  waitpid(send, &sendStatus, 0);
  waitpid(receive, &receiveStatus, 0);
  bool ok = WIFEXITED(sendStatus) && WEXITSTATUS(sendStatus) == 0 && WIFEXITED(receiveStatus) &&
            WEXITSTATUS(receiveStatus) == 0;
  return ok ? seconds : -1;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// --- ours ---

int OurSender(Pipe& port, uint64_t total) {
  using namespace qftp;
  EventLoop loop;
  TServerSocket server(loop);
  server.MaxConnections = 1;
  server.ClientOptions = csoWrite;
  std::vector<char> block(kBlock, 'q');
  uint64_t sent = 0;
  int status = 1;
  server.OnWrite = [&](TSockCtrl&, TSocketBase& s) {
    while (sent < total) {
      size_t offset = sent % kBlock;
      int want = static_cast<int>(std::min<uint64_t>(kBlock - offset, total - sent));
      int taken = s.Send(block.data() + offset, want);
      sent += static_cast<uint64_t>(taken);
      if (taken < want) return;  // the rest goes on the next OnWrite
    }
  };
  // The receiver closes once it has everything.
  server.OnDisconnect = [&](TSockCtrl&, TSocketBase& s) {
    status = sent == total ? 0 : 1;
    s.Close();
    loop.Stop();
  };
  try {
    server.SetAddress("127.0.0.1");
    server.SetPort("0");
    server.Listen();
    port.Put(static_cast<uint16_t>(server.Socket().LocalPort()));
    loop.Run();
    server.Close();
  } catch (const ESockError& e) {
    std::fprintf(stderr, "sender: %s\n", e.what());
    return 1;
  }
  return status;
}

double OurReceiver(Pipe& port, uint64_t total) {
  using namespace qftp;
  uint16_t number = 0;
  if (!port.Get(number)) return -1;
  EventLoop loop;
  TClientSocket client(loop);
  client.Options = csoRead;
  std::vector<char> buffer(kBlock);
  uint64_t received = 0;
  double seconds = -1;
  Clock::time_point start;
  client.OnConnect = [&](TSockCtrl&, TSocketBase& s) {
    if (s.LastError() != 0) loop.Stop();
  };
  client.OnRead = [&](TSockCtrl&, TSocketBase& s) {
    received += static_cast<uint64_t>(s.Recv(buffer.data(), kBlock));
    if (received < total) return;
    seconds = Seconds(start);
    client.Close();
    loop.Stop();
  };
  client.OnDisconnect = [&](TSockCtrl&, TSocketBase&) { loop.Stop(); };  // ended early
  try {
    client.SetAddress("127.0.0.1");
    client.SetPort(std::to_string(number));
    start = Clock::now();
    client.Open();
    loop.Run();
  } catch (const ESockError& e) {
    std::fprintf(stderr, "receiver: %s\n", e.what());
    return -1;
  }
  return seconds;
}

// --- plain ---

int PlainSender(Pipe& port, uint64_t total) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    return 1;
  }
  port.Put(ntohs(at.sin_port));
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return 1;
  std::vector<char> block(kBlock, 'q');
  uint64_t sent = 0;
  while (sent < total) {
    size_t offset = sent % kBlock;
    ssize_t n = send(fd, block.data() + offset, std::min<uint64_t>(kBlock - offset, total - sent),
                     MSG_NOSIGNAL);
    if (n <= 0) return 1;
    sent += static_cast<uint64_t>(n);
  }
  char byte;
  while (recv(fd, &byte, 1, 0) > 0) {  // until the receiver closes
  }
  close(fd);
  close(listener);
  return 0;
}

double PlainReceiver(Pipe& port, uint64_t total) {
  uint16_t number = 0;
  if (!port.Get(number)) return -1;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(number);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<char> buffer(kBlock);
  auto start = Clock::now();
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
  uint64_t received = 0;
  while (received < total) {
    ssize_t n = recv(fd, buffer.data(), kBlock, 0);
    if (n <= 0) return -1;
    received += static_cast<uint64_t>(n);
  }
  double seconds = Seconds(start);
  close(fd);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1024;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
    return 2;
  }
  const uint64_t total = static_cast<uint64_t>(mib) << 20;
  double ours = RunPair([&](Pipe& p) { return OurSender(p, total); },
                        [&](Pipe& p) { return OurReceiver(p, total); });
  double plain = RunPair([&](Pipe& p) { return PlainSender(p, total); },
                         [&](Pipe& p) { return PlainReceiver(p, total); });
  if (ours <= 0 || plain <= 0) {
    std::fprintf(stderr, "a transfer failed (ours %.3f s, plain %.3f s)\n", ours, plain);
    return 1;
  }
  auto rate = [&](double seconds) { return static_cast<double>(total) / 1e6 / seconds; };
  std::printf("%ld MiB over 127.0.0.1 in blocks of %d KiB\n", mib, kBlock / 1024);
  std::printf("event loop (TServerSocket -> TClientSocket): %9.1f MB/s  (%.3f s)\n", rate(ours),
              ours);
  std::printf("plain blocking send/recv:                    %9.1f MB/s  (%.3f s)\n", rate(plain),
              plain);
  std::printf("ratio ours/plain: %.2f  (goal >= 0.80)\n", rate(ours) / rate(plain));
  return 0;
}
