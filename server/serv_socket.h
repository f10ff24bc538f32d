// One FTP session: the accepted control connection itself (its bytes in ControlConnection), with
// the command interpreter and the login (user, current directory and rights, status row, idle
// timer). Its data connection and transfers are a DataConnection of its own. Created by the
// listener for each connection, freed by it after the connection has been closed; everything it
// owns ends with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/address_guard.h"
#include "server/control_connection.h"
#include "server/data_connection.h"
#include "server/granted_path.h"
#include "server/idle_timer.h"
#include "server/status_view.h"

namespace qftp {

class FtpServer;

class TServSocket : public ControlConnection, private DataConnection::Session {
 public:
  TServSocket(TSockCtrl& owner, FtpServer& server);
  ~TServSocket() override;

  void AcceptEvent() override;  // filter, address limits, greeting or refusal, status row, timers

 private:
  friend struct VerbTable;  // the rows call the handlers below
  enum class LoginState { kAwaitingUser, kLoggedIn, kAwaitingPass, kAwaitingRnto };
  using enum LoginState;

  // Lines, the data connection's reports and the interpreter (serv_socket.cpp, verb_table.cpp).
  void Reply(std::string_view text) override { ControlConnection::Reply(text); }
  void DataActivity() override { Timer1.Restart(); }
  bool DataPeerAllowed(const std::string& address) override;
  void DataLog(std::string_view what, const std::string& address) override;
  void RunLine(const std::string& line) override { NewState(ParseCommand(line)); }
  bool LinesHeld() const override { return loginDelay_ != 0 || data_.Aborting(); }
  void Ending() override;
  void NewState(const ParsedCommand& command);
  void Dispatch(const VerbRow& row, const std::string& argument);  // the row's checks, then it
  std::optional<std::string> WriteTarget(verb::Code code, const std::string& argument) const;
  void EndSessionWith(std::string_view reply) { CloseAfter(reply); }
  void SetStatusColumn(StatusView::Column column, const std::string& text);
  void RemoveStatusRow();
  // The user as logs and the status window show it: as sent, the anonymous user as ANONYMOUS.
  std::string LogName() const;
  // The configuration section the session's rights come from: the user, "ANONYMOUS", or the
  // private account's own key (private_account.h).
  std::string Section() const;
  // `first` and the lines of the message file `name` under its code; without the file, `only`.
  void ReplyWithMessage(const char* name, std::string_view first, std::string_view only);

  // Login (login.cpp).
  void StateAwaitingUser(const ParsedCommand& c);
  void StateAwaitingPass(const ParsedCommand& c);
  void Login(const std::string& password);
  void LoginFailed();
  void LoginDelayOver();
  void StartLoginTimeout();  // from the greeting until a login succeeds
  void CancelLoginTimers();
  void Quit();
  void Help();

  // Paths, rights, commands on files (dir_commands.cpp, extensions.cpp, site_commands.cpp).
  // SECURITY: the paths of a user with a root (the anonymous user, a confined user, "This
  // computer") must really lie inside it, links resolved.
  std::optional<std::string> Confined(std::optional<std::string> path) const;
  // `path` beneath the directory granting this user's right over `rightsDir` (its own or its
  // parent): no link leads out of that directory.
  GrantedPath Granted(const std::string& path, const std::string& rightsDir) const;
  int RightsIn(const std::string& directory) const;
  // Answers "550 Access denied" when the directory that holds `path` is not writable.
  bool DeniedWrite(const std::optional<std::string>& path);
  bool RefusedName(const std::string& argument);  // "553" for a name with control bytes
  void ChangeDirectory(const std::string& directory);
  void Cwd(const std::string& argument);
  void Cdup();
  void Pwd();
  void Mkd(const std::string& argument);
  void Rmd(const std::string& argument);
  void Dele(const std::string& argument);
  void Rnfr(const std::string& argument);
  void Rnto(const std::string& argument);
  void Feat();
  void Opts(const std::string& argument);
  void Size(const std::string& argument);
  void Mdtm(const std::string& argument);
  void Mfmt(const std::string& argument);
  void Rest(const std::string& argument);
  void Mlst(const std::string& argument);
  // A regular file a client may read (confined, read rights); nullopt after the reply.
  std::optional<GrantedPath> ReadableFile(const std::string& argument, std::string_view missing);
  void Site(const std::string& argument);

  // Transfers: the path mapped and checked here, then handed to data_ (transfers.cpp).
  void Retr(const std::string& argument);
  void Stor(const std::string& argument, DataConnection::StoreMode mode);
  void Stou(const std::string& argument);
  void List(const std::string& argument, Listing::Format format);

  FtpServer& server_;
  LoginState loginState_ = kAwaitingUser;
  int failedLogins_ = 0;
  AddressGuard::Place waitingPlace_;     // counts this connection against its address until login
  EventLoop::TimerId loginDelay_ = 0;    // a failed login's reply waits for this
  EventLoop::TimerId loginTimeout_ = 0;  // runs from the greeting until a login succeeds
  std::string userName_;
  // Logged in as "This computer": userName_ is then the account's key, and the name as the
  // client sent it is kept for the logs and the status window.
  bool privateUser_ = false;
  std::string privateName_;
  std::string currentDir_ = "/";
  int rights_ = 0;
  std::string renameSource_;
  FactSet facts_ = kAllFacts;  // the facts MLST and MLSD show (OPTS MLST)
  DataConnection data_;
  std::string peerAddress_;
  StatusView::RowId ConnInfo = 0;
  IdleTimer Timer1;
};

}  // namespace qftp
