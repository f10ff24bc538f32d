// FTP servers for the client tests, each a real process on 127.0.0.1: our own quenlow-ftp
// (--no-gui, ListenPort=0), pyftpdlib and vsftpd (anonymous, read-only). Each gets a home directory
// of its own; the process is stopped (SIGTERM, then SIGKILL) when the object goes. Every wait is
// bounded.
#pragma once

#include <string>
#include <vector>

namespace qftp::testing {

class ServerProcess {
 public:
  // Our server with the user Bob (password "Secret") at home in `home`.
  static ServerProcess Ours(const std::string& base, const std::string& home);
  // pyftpdlib with the user bob (password "secret") at home in `home`.
  static ServerProcess Peer(const std::string& home);
  // vsftpd serving `home` to the anonymous user, who logs in without a password; not Running()
  // where vsftpd is not installed.
  static ServerProcess Vsftpd(const std::string& base, const std::string& home);

  ServerProcess() = default;
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ~ServerProcess();

  int Port() const { return port_; }
  bool Running() const { return pid_ > 0 && port_ > 0; }
  void Stop();

 private:
  // Starts argv with stdout on a pipe and reads the port from the first line that `parse` knows.
  void Start(const std::vector<std::string>& argv, int (*parse)(const std::string& line));
  // Starts argv and waits until `port` on 127.0.0.1 takes connections.
  void StartOnPort(const std::vector<std::string>& argv, int port);

  int pid_ = -1;
  int port_ = 0;
};

}  // namespace qftp::testing
