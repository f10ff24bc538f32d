#include "app/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace qftp {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects to a local stream socket (abstract when the path starts with '@'); true if accepted.
bool Answers(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  socklen_t length = sizeof(sa_family_t) + path.size();
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  close(fd);
  return ok;
}

bool X11Answers(const std::string& display) {
  // ":N" or ":N.S" is a local server; a host name before the colon goes over TCP, which Qt tries.
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  return Answers("/tmp/.X11-unix/X" + number) || Answers("@/tmp/.X11-unix/X" + number);
}

bool WaylandAnswers(const std::string& display) {
  if (display[0] == '/') return Answers(display);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && Answers(runtime + "/" + display);
}

}  // namespace

bool DisplayAvailable() {
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  const std::string x11 = Env("DISPLAY");
  if (!x11.empty() && X11Answers(x11)) return true;
  const std::string wayland = Env("WAYLAND_DISPLAY");
  return !wayland.empty() && WaylandAnswers(wayland);
}

}  // namespace qftp
