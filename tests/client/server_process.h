// FTP servers for the client tests, each a real process on 127.0.0.1: our own quenlow-ftp
// (--no-gui, ListenPort=0), pyftpdlib and vsftpd (anonymous, read-only). Each gets a home directory
// of its own; the process is stopped (SIGTERM, then SIGKILL) when the object goes. Every wait is
// bounded.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qftp::testing {

class ServerProcess {
 public:
  // Our server with the user Bob (password "Secret") at home in `home`.
  static ServerProcess Ours(const std::string& base, const std::string& home);
  // The same with TLS offered (explicit, and implicit on ImplicitPort()) with this certificate;
  // `userLines` go into Bob's section (such as "AllowFXP=YES\n").
  static ServerProcess OursTls(const std::string& base, const std::string& home,
                               const std::string& certFile, const std::string& keyFile,
                               const std::string& userLines = "");
  // pyftpdlib with the user bob (password "secret") at home in `home`.
  static ServerProcess Peer(const std::string& home);
  // The same offering explicit TLS with this certificate.
  static ServerProcess PeerTls(const std::string& home, const std::string& certFile,
                               const std::string& keyFile);
  // vsftpd serving `home` to the anonymous user, who logs in without a password; not Running()
  // where vsftpd is not installed.
  static ServerProcess Vsftpd(const std::string& base, const std::string& home);
  // vsftpd offering explicit TLS with this certificate, and requiring that data connections
  // resume the control connection's session (its default).
  static ServerProcess VsftpdTls(const std::string& base, const std::string& home,
                                 const std::string& certFile, const std::string& keyFile);

  ServerProcess() = default;
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ~ServerProcess();

  int Port() const { return port_; }
  int ImplicitPort() const { return implicitPort_; }
  bool Running() const { return pid_ > 0 && port_ > 0; }
  void Stop();

 private:
  // The port a line of a server's output names; 0 for a line that names none, and -1 for a
  // line that says the server will not name it.
  using Parser = std::function<int(const std::string& line)>;
  // Starts argv with stdout on a pipe and reads the port from the first line that `parse` knows.
  void Start(const std::vector<std::string>& argv, const Parser& parse);
  // Starts argv and waits until `port` on 127.0.0.1 takes connections.
  void StartOnPort(const std::vector<std::string>& argv, int port);

  static ServerProcess StartVsftpd(const std::string& base, const std::string& home,
                                   const std::string& tlsLines);
  static ServerProcess StartOurs(const std::string& base, const std::string& home,
                                 const std::string& securityLines, const Parser& parse,
                                 const std::string& userLines = "");

  int pid_ = -1;
  int port_ = 0;
  int implicitPort_ = 0;
};

}  // namespace qftp::testing
