#include "net/kernel_tls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef TCP_ULP
#define TCP_ULP 31
#endif

namespace qftp {
namespace {

// The "tls" layer can only be attached to an established connection, so the probe makes one on
// loopback (it completes through the backlog without waiting on anybody).
bool Probe() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = listener >= 0 && client >= 0 &&
            bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            setsockopt(client, IPPROTO_TCP, TCP_ULP, "tls", sizeof "tls") == 0;
  if (client >= 0) close(client);
  if (listener >= 0) close(listener);
  return ok;
}

}  // namespace

bool KernelTlsAvailable() {
  static const bool available = Probe();
  return available;
}

}  // namespace qftp
