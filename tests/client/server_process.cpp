/*
 * Launches FTP servers as child processes for the tests and learns the port each one listens on,
 * either by reading its stdout line by line through a caller-supplied parser (Start) or by probing
 * a fixed port with connects (StartOnPort). The static factories write a config file where the
 * server needs one, then pick one of these two starts. A ServerProcess owns its child's pid; moves
 * hand that pid over, and Stop or the destructor ends the child with SIGTERM, then SIGKILL after
 * kStopLimit.
 */
#include "client/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

namespace qftp::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr auto kStopLimit = std::chrono::seconds(10);

// Matches only the whole line our server prints once it has bound ListenPort=0; any other line
// yields 0, so Start keeps reading.
int ParseOurs(const std::string& line) {
  static const std::regex listening("^Quenlow FTP server listening on 0\\.0\\.0\\.0:(\\d+)$");
  std::smatch m;
  return std::regex_match(line, m, listening) ? std::stoi(m[1]) : 0;
}

// pyftpdlib's wrapper prints its port as a line of digits alone, such as "40123", which yields
// 40123.
int ParsePeer(const std::string& line) {
  static const std::regex number("^(\\d+)$");
  std::smatch m;
  return std::regex_match(line, m, number) ? std::stoi(m[1]) : 0;
}

// A port of 127.0.0.1 that was free a moment ago, for servers that cannot be asked for any free
// one.
int FreePort() {
  // Binding to port 0 makes the kernel choose a free port; getsockname reads back the one chosen,
  // and closing the socket frees it again for the server.
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length);
  ::close(probe);
  return ntohs(at.sin_port);
}

}  // namespace

ServerProcess ServerProcess::Ours(const std::string& base, const std::string& home) {
  // Without TLS: a FEAT reply short enough that a login stays on the protocol log's page.
  return StartOurs(base, home, "TLS=Off\n", ParseOurs);
}

ServerProcess ServerProcess::OursTls(const std::string& base, const std::string& home,
                                     const std::string& certFile, const std::string& keyFile,
                                     const std::string& userLines) {
  // The implicit port is one that was free a moment ago: another process may have taken it
  // meanwhile, and then the server says nothing of it. Such a start is tried again on another.
  ServerProcess p;
  // Each attempt asks for a fresh free port; a start whose parser returned -1 leaves port_ at -1,
  // so Running() is false and the loop tries again, at most five times.
  for (int attempt = 0; attempt < 5 && !p.Running(); ++attempt) {
    const int implicit = FreePort();
    int port = 0;
    const std::regex implicitLine(
        "^Quenlow FTP implicit TLS listening on 0\\.0\\.0\\.0:" + std::to_string(implicit) + "$");
    // Assigning swaps, so the failed earlier process moves into the temporary and is stopped when
    // that temporary is destroyed.
    p = StartOurs(
        base, home,
        "TLS=Allow\nImplicitPort=" + std::to_string(implicit) + "\nCertFile=" + certFile +
            "\nKeyFile=" + keyFile + "\n",
        [&](const std::string& line) {
          // The explicit port's line is remembered here, because the parser only reports it once
          // the implicit line has also come.
          if (const int listening = ParseOurs(line)) port = listening;
          if (std::regex_match(line, implicitLine)) return port;
          // The fingerprint follows the implicit port's line, which did not come.
          return line.rfind("TLS certificate SHA-256 fingerprint:", 0) == 0 ? -1 : 0;
        },
        userLines);
    p.implicitPort_ = implicit;
  }
  return p;
}

// securityLines are written before "[Bob]" and so land in the [Security] section; userLines come
// last and so land in Bob's section.
ServerProcess ServerProcess::StartOurs(const std::string& base, const std::string& home,
                                       const std::string& securityLines, const Parser& parse,
                                       const std::string& userLines) {
  std::string config = base + "/config";
  ::mkdir(config.c_str(), 0700);
  std::ofstream ini(config + "/FTPS.INI");
  ini << "[Anonymous]\nEnabled=NO\n"
      << "[Security]\nMaxConns=8\nIPFilter=0.0.0.0\nTimeout=300\nListenPort=0\nLogLevel=0\n"
      << securityLines << "[Bob]\nPassword=Secret\nHomeDir=" << home
      << "/\nReadOnlyDirs=\nReadWriteDirs=" << home << "/\n"
      << userLines;
  ini.close();
  ServerProcess p;
  // ListenPort=0 lets the server pick its port, which it announces on stdout for `parse`.
  p.Start({QFTP_BIN, "--no-gui", "--config-dir", config}, parse);
  return p;
}

ServerProcess ServerProcess::Peer(const std::string& home) {
  ServerProcess p;
  p.Start({"/usr/bin/python3", QFTP_PEER_FTPD, home, "bob", "secret"}, ParsePeer);
  return p;
}

ServerProcess ServerProcess::PeerTls(const std::string& home, const std::string& certFile,
                                     const std::string& keyFile) {
  ServerProcess p;
  p.Start({"/usr/bin/python3", QFTP_PEER_FTPD, home, "bob", "secret", certFile, keyFile},
          ParsePeer);
  return p;
}

ServerProcess ServerProcess::Vsftpd(const std::string& base, const std::string& home) {
  return StartVsftpd(base, home, "");
}

ServerProcess ServerProcess::VsftpdTls(const std::string& base, const std::string& home,
                                       const std::string& certFile, const std::string& keyFile) {
  return StartVsftpd(base, home,
                     "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\n"
                     "force_anon_data_ssl=NO\nrequire_ssl_reuse=YES\nrsa_cert_file=" +
                         certFile + "\nrsa_private_key_file=" + keyFile + "\n");
}

ServerProcess ServerProcess::StartVsftpd(const std::string& base, const std::string& home,
                                         const std::string& tlsLines) {
  ServerProcess p;
  const char* vsftpd = "/usr/sbin/vsftpd";
  // Without an executable vsftpd the process is returned unstarted: pid_ -1 and port_ 0, so
  // Running() is false.
  if (::access(vsftpd, X_OK) != 0) return p;
  // vsftpd is given a fixed port, so readiness is found by connecting to it rather than by reading
  // its output.
  const int port = FreePort();
  const std::string empty = base + "/vsftpd-empty", config = base + "/vsftpd.conf";
  ::mkdir(empty.c_str(), 0755);
  std::ofstream conf(config);
  conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
       << "\nbackground=NO\nanonymous_enable=YES\nanon_root=" << home
       << "\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=NO\nrun_as_launching_user=YES"
       << "\nconnect_from_port_20=NO\nseccomp_sandbox=NO\nsecure_chroot_dir=" << empty
       << "\nxferlog_enable=NO\ndirmessage_enable=NO\n"
       << tlsLines;
  conf.close();
  p.StartOnPort({vsftpd, config}, port);
  return p;
}

void ServerProcess::StartOnPort(const std::vector<std::string>& argv, int port) {
  pid_ = ::fork();
  // In the child: stdout and stderr go to /dev/null; if execv fails the child exits with 127 and
  // the probes below never succeed.
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Probes every 50 ms; if nothing accepts before kStartLimit, port_ stays 0 and Running() is
  // false while the child is still stopped by Stop.
  for (auto deadline = Clock::now() + kStartLimit; Clock::now() < deadline;) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(s);
    if (up) {
      port_ = port;
      return;
    }
    ::poll(nullptr, 0, 50);
  }
}

void ServerProcess::Start(const std::vector<std::string>& argv, const Parser& parse) {
  int out[2];
  // The parent's read end is closed below; O_CLOEXEC keeps both ends out of the exec'd program
  // except the dup2'd stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  auto deadline = Clock::now() + kStartLimit;
  // Stops once the parser returns anything nonzero, including -1, or at EOF (n <= 0) when the
  // child has closed stdout or exited.
  while (port_ == 0 && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, n);
    // Complete lines are parsed in order; a partial line waits in `text` for the next read, and
    // lines after the port's line are discarded.
    for (size_t lf; port_ == 0 && (lf = text.find('\n')) != std::string::npos;) {
      port_ = parse(text.substr(0, lf));
      text.erase(0, lf + 1);
    }
  }
  // The server's later output goes nowhere: a full pipe must not stop it.
  ::close(out[0]);
}

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(other.pid_), port_(other.port_), implicitPort_(other.implicitPort_) {
  // Only the pid is cleared, so the moved-from object's Running() is false and its destructor
  // stops nothing.
  other.pid_ = -1;
}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  std::swap(pid_, other.pid_);
  std::swap(port_, other.port_);
  std::swap(implicitPort_, other.implicitPort_);
  return *this;
}

ServerProcess::~ServerProcess() {
  Stop();
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = Clock::now() + kStopLimit;
  int status;
  // WNOHANG returns 0 while the child still runs; once it has been reaped, or waitpid fails, the
  // loop ends.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::poll(nullptr, 0, 20);
  }
  // Reset so that a second Stop, or the destructor after Stop, does nothing.
  pid_ = -1;
}

}  // namespace qftp::testing
