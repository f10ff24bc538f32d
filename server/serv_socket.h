// One FTP session: the accepted control connection itself, with everything the server knows of
// one client (login, current directory and rights, data connection, transfer, message file,
// status row, idle timer). Created by the listener for each connection; freed by it after the
// connection has been closed. Everything it owns ends with it.
//
// Control connection I/O: received bytes are assembled into lines, which are executed one by one
// and only while no earlier reply is still waiting to be sent; replies that the socket does not
// take at once are kept and sent on the next write event. A client that pipelines commands
// without reading its replies is therefore slowed down, never answered out of order or dropped.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/server_socket.h"
#include "platform/file_system.h"
#include "platform/transfer_file.h"
#include "server/address_guard.h"
#include "server/command_line.h"
#include "server/data_state.h"
#include "server/facts.h"
#include "server/granted_path.h"
#include "server/idle_timer.h"
#include "server/message_file.h"
#include "server/status_view.h"

namespace qftp {

class FtpServer;

class TServSocket : public TStreamSocket {
 public:
  TServSocket(TSockCtrl& owner, FtpServer& server);
  ~TServSocket() override;

  // Handlers the listener's events lead to.
  void Accepted();      // filter, greeting or refusal, status row, idle timer
  void ControlRead();   // assemble and execute command lines
  void ControlWrite();  // continue replies and message files
  void PeerClosed();    // clean-up without a reply

 private:
  enum LoginState { kAwaitingUser = 0, kLoggedIn = 1, kAwaitingPass = 2, kAwaitingRnto = 3 };
  using Transfer = DataState::Transfer;
  // SECURITY: password guessing costs a second per try and the connection after three; a
  // connection that does not log in at all gives its place back after a minute.
  static constexpr std::chrono::seconds kLoginTimeLimit{60};
  static constexpr std::chrono::seconds kLoginFailureDelay{1};
  static constexpr int kMaxLoginFailures = 3;
  static constexpr std::chrono::seconds kFinalReplyTimeLimit{10};

  // Control connection.
  void Reply(std::string_view text);
  int SendQuietly(const char* data, size_t size);
  bool OutputIdle() const { return output_.empty() && !message_.IsOpen(); }
  // Lines run only while earlier replies are out and no failed login is being answered.
  bool ReadyForLines() const {
    return !closing_ && Handle() != -1 && OutputIdle() && loginDelay_ == 0;
  }
  void RunLines();
  void NewState(const ParsedCommand& command);

  // The interpreter's table: one row per command code (server/verb_table.cpp).
  enum class Access {
    kLoginDialogue,  // USER, PASS: only while logging in; out of sequence once logged in
    kAnyTime,        // HELP, FEAT: also before login
    kLoggedIn,       // everything else
    kAfterRnfr,      // RNTO: only right after a successful RNFR
  };
  struct VerbRow {
    Access access;
    bool refusedWhileBusy;  // "425 Data connection busy" while a transfer runs or waits
    bool needsWrite;        // read-write rights in the directory holding the named path
    bool readsSettings;     // the configuration file is looked at before it runs
    bool keepsRestart;      // a REST offset given before it survives it
    void (*handler)(TServSocket& session, const std::string& argument);
  };
  static const VerbRow& Row(int code);
  void Dispatch(int code, const std::string& argument);
  // The checks of a verb's row (busy, write rights), then its handler.
  void RunChecked(int code, const std::string& argument);
  // The path whose directory a writing verb needs write rights in.
  std::optional<std::string> WriteTarget(int code, const std::string& argument) const;
  void ServerTimeout();
  void EndSession(bool timedOut);
  // Ends the session after `reply` (none when empty), closing once the reply has gone out.
  void EndSessionWith(std::string_view reply);
  void CloseControl();
  void SetStatusColumn(StatusView::Column column, const std::string& text);
  void RemoveStatusRow();
  // The user as logs and the status window show it: as sent, the anonymous user as ANONYMOUS.
  std::string LogName() const;
  // The configuration section whose directory lists decide this user's rights.
  std::string RightsSection() const { return LogName(); }
  int RightsIn(const std::string& directory) const;
  // Answers "550 Access denied" when the directory that holds `path` is not writable.
  bool DeniedWrite(const std::optional<std::string>& path);

  // Login and control-only commands.
  void StateAwaitingUser(const ParsedCommand& c);
  void StateAwaitingPass(const ParsedCommand& c);
  // The per-address limits at connect: false after the refusal has been sent.
  bool AddressAdmitted();
  void Login(const std::string& password);
  void LoginFailed();
  void LoginDelayOver();
  void LoginTimedOut();
  void CancelLoginTimers();
  void Quit();
  void Help();
  void Noop();
  void Unknown();

  // Standard extensions of the control connection.
  void Feat();
  void Opts(const std::string& argument);
  void Size(const std::string& argument);
  void Mdtm(const std::string& argument);
  void Mfmt(const std::string& argument);
  void Rest(const std::string& argument);
  void Mlst(const std::string& argument);
  // A regular file a client may read (confined, read rights); nullopt after the reply.
  std::optional<GrantedPath> ReadableFile(const std::string& argument,
                                          std::string_view missingReply);
  // With the message file `name` present: `first`, then the file's lines under `code`;
  // without it: `only`.
  void ReplyWithMessage(const char* name, std::string_view code, std::string_view first,
                        std::string_view only);
  void SendMsgFile(std::string_view code, const std::string& path);
  void ContinueMsgFile();

  // File and directory commands.
  void Cwd(const std::string& argument);
  void Cdup();
  void Pwd();
  void Mkd(const std::string& argument);
  void Rmd(const std::string& argument);
  void Dele(const std::string& argument);
  void Rnfr(const std::string& argument);
  void Rnto(const std::string& argument);
  void ChangeDirectory(const std::string& directory);
  // SECURITY: the anonymous user's paths must really lie inside its root, links resolved.
  std::optional<std::string> Confined(std::optional<std::string> path) const;
  // `path` beneath the directory that grants this user's right over `rightsDir` (the path's own
  // directory, or the one holding it): no link in it leads out of that directory.
  GrantedPath Granted(const std::string& path, const std::string& rightsDir) const;
  // Answers "553" and returns true when a name to be created holds control bytes.
  bool RefusedName(const std::string& argument);

  // Data connection.
  void Port(const std::string& argument);
  void Pasv();
  void Eprt(const std::string& argument);
  void Epsv(const std::string& argument);
  // Opens the passive listener on the control connection's own address; the port, or 0 after
  // the refusal has been sent.
  int OpenPassive();
  // Takes a data address named by PORT or EPRT, after the checks every such address passes.
  void SetActiveAddress(const std::string& host, int port, std::string_view okReply);
  bool ControlIsIpv6();
  void Abor();
  void Stat();
  bool TransferBusy() const;
  bool DataPeerAllowed(const std::string& address) const;
  void StartTransfer(Transfer transfer);
  TSocketBase* DataConnection();
  void CloseClient1();
  void CloseDataConnection(bool closeListener);
  void EndTransfer(std::string_view reply, bool closeListener);
  void Client1Connect(TSockCtrl& sender, TSocketBase& socket);
  void Client1Accept(TSockCtrl& sender, TSocketBase& socket);
  void Client1Write(TSockCtrl& sender, TSocketBase& socket);
  void Client1Read(TSockCtrl& sender, TSocketBase& socket);
  void Client1Disconnect(TSockCtrl& sender, TSocketBase& socket);
  void Client1TimeOut(TSockCtrl& sender, TSocketBase& socket);

  // Transfers.
  void Retr(const std::string& argument);
  void Stor(const std::string& argument, bool append);
  enum class ListFormat { kLines, kNames, kFacts };
  void List(const std::string& argument, ListFormat format);
  void SendFileData(TStreamSocket& socket);
  void SendListing(TStreamSocket& socket);
  bool NextListEntry(fs::DirEntry& entry);
  Facts FactsOf(const fs::DirEntry& entry) const;
  bool ReceiveFileData(TStreamSocket& socket);
  void FinishUpload(TStreamSocket& socket);
  void FailUpload(int error);
  void CloseTransferFiles();

  FtpServer& server_;

  // Command and login.
  int loginState_ = kAwaitingUser;
  int failedLogins_ = 0;
  AddressGuard::Place waitingPlace_;     // counts this connection against its address until login
  EventLoop::TimerId loginDelay_ = 0;    // a failed login's reply waits for this
  EventLoop::TimerId loginTimeout_ = 0;  // runs from the greeting until a login succeeds
  std::string userName_;
  std::string currentDir_ = "/";
  int rights_ = 0;
  std::string renameSource_;

  // Data connection.
  std::string dataHost_;
  std::string dataPort_ = "20";
  DataState data_;
  bool dataPeerClosed_ = false;  // the passive connection closed before its transfer command
  TClientSocket Client1;
  TServerSocket Server1;

  // Transfer.
  TransferFile file_;
  bool uploadClaimed_ = false;  // file_ is registered with the server as being written
  off_t fileOffset_ = 0;
  std::unique_ptr<fs::DirReader> listing_;
  ListFormat listFormat_ = ListFormat::kLines;
  std::string listPrefix_;     // NLST: what the client named, so each line is a usable path
  std::string listDirectory_;  // the local directory being listed
  std::optional<fs::DirEntry> listSingle_;  // a listing that names one file
  int listRights_ = 0;                      // MLSD: the rights in the listed directory
  off_t restartAt_ = 0;                     // REST: where the next RETR, STOR or APPE begins
  bool epsvAll_ = false;                    // EPSV ALL: no other data connection set-up from now on
  std::string listBuffer_;
  size_t listSent_ = 0;

  // Control connection.
  CommandAssembler input_;
  bool inputWaiting_ = false;  // a read event came while lines could not run
  int lastUnsent_ = -1;        // the data connection's unsent bytes at the last idle check
  bool closing_ = false;
  EventLoop::TimerId drainTimer_ = 0;  // bounds the wait for the last reply to go out
  bool linesPosted_ = false;  // a read event is posted to run the lines left from this turn
  std::string output_;
  MessageFile message_;
  std::string messageCode_;
  std::string peerAddress_;
  StatusView::RowId ConnInfo = 0;
  IdleTimer Timer1;
};

}  // namespace qftp
