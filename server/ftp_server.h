// The FTP server as the main window holds it: the listening control ServerSocket1 with the
// session class TServSocket (and ImplicitSocket1, the port of TLS from the first byte), the
// configuration, the TLS contexts and workers, the log, the IP filter read at start-up, the
// status rows and the shared data-port counter. ServerSocket1 raises each session's events on the
// session itself (TServSocket overrides the socket's events), so no handler of its own is set.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/data_port.h"
#include "net/server_socket.h"
#include "platform/event_loop.h"
#include "platform/transfer_file.h"
#include "server/address_guard.h"
#include "server/path_mapper.h"
#include "server/private_account.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "server/server_tls.h"
#include "server/status_view.h"

namespace qftp {

class FtpServer {
 public:
  // configDir holds FTPS.INI, FTPC.INI, Welcome.FTP, Bye.FTP and VIVIR.LOG.
  FtpServer(EventLoop& loop, std::string configDir, StatusView& status, DataPortCounter& ports);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // Start-up: creates FTPS.INI with its defaults and an empty FTPC.INI when missing, opens the
  // log, reads the connection limit and IP filter, prepares TLS, and listens on ListenPort (and
  // ImplicitPort). Throws ESockError (cannot listen on ListenPort), IniWriteError (cannot create
  // the files) or std::runtime_error (FTPS.INI exists but cannot be read). Settings out of range
  // are replaced by their defaults and reported by Warnings(), as are a certificate that cannot
  // be used and an implicit port that cannot be listened on (the server serves without them).
  void Start();
  // What the last Start found wrong with the settings, one message per key.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Switches the server off (every session closed without a reply, the listeners closed) or on
  // again (ListenPort and ImplicitPort read anew).
  void Disable();
  void Enable();
  // The end of the server when the program ends (its window closes, or SIGINT or SIGTERM stops
  // the headless program): the server is switched off, then the loop is turned a few times
  // without waiting, so that every session's close is handled and the session freed while the
  // loop still runs.
  void Stop();
  bool Listening() const { return ServerSocket1.Listening(); }
  // The port actually listened on (ListenPort 0 picks a free one).
  int ListeningPort();
  // The implicit TLS port listened on; 0 for none.
  int ImplicitListeningPort();
  int SessionCount() const {
    return ServerSocket1.ConnectionCount() + ImplicitSocket1.ConnectionCount();
  }
  // Whether a session was accepted on the implicit TLS port.
  bool IsImplicit(const TSockCtrl& listener) const { return &listener == &ImplicitSocket1; }

  // What sessions use.
  EventLoop& Loop() const { return loop_; }
  const ServerConfig& Config() const { return config_; }
  const PathMapper& Paths() const { return paths_; }
  ServerLog& Log() { return log_; }
  ServerTls& Tls() { return tls_; }
  // Failed logins, bans and connections not logged in yet, per client address.
  AddressGuard& Guard() { return guard_; }
  StatusView& Status() { return status_; }
  DataPortCounter& Ports() { return ports_; }
  const std::string& MessageDir() const { return configDir_; }
  bool IPFilterTest(const std::string& address) const;
  // Sessions beyond this many are answered "421" and closed.
  int MaxSessions() const { return maxSessions_; }

  // "This computer": opens the in-memory account `user` confined to `home` (replacing an earlier
  // one) and returns it, its password included, for the program's own client. It ends with the
  // server.
  const PrivateAccount& OpenPrivateAccount(std::string user, std::string_view home);
  const PrivateAccount* Private() const { return private_.get(); }

  // Files being written by an upload: a second upload to one of them is refused, since two
  // writers would interleave their data in one file.
  bool ClaimUpload(TransferFile::Identity file) { return uploads_.insert(file).second; }
  void ReleaseUpload(TransferFile::Identity file) { uploads_.erase(file); }

 private:
  void Listen();
  void ListenOnEveryAddress(TServerSocket& listener, const std::string& port);
  // Listens on ImplicitPort when it is set and TLS is available; a failure is a warning.
  void ListenImplicit();

  EventLoop& loop_;
  std::string configDir_;
  ServerConfig config_;
  ServerTls tls_;              // outlives the sessions, whose TLS transfers its workers carry
  PrivatePaths privatePaths_;  // FTPS.INI's paths, and those of "This computer"
  PathMapper paths_;
  ServerLog log_;
  StatusView& status_;
  DataPortCounter& ports_;
  std::string ipFilter_ = "0.0.0.0";
  int maxSessions_ = 8;
  std::vector<std::string> warnings_;
  std::set<TransferFile::Identity> uploads_;
  AddressGuard guard_;  // outlives the sessions, which hold places in it
  std::unique_ptr<PrivateAccount> private_;
  TServerSocket ServerSocket1;
  TServerSocket ImplicitSocket1;
};

}  // namespace qftp
