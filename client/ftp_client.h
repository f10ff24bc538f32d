// The two-pane FTP client without its window. It owns the panes' control connections
// (ClientSocket1, ClientSocket2), the data channel with its listener ServerSocket2, the protocol
// log and the client state that both panes share. The window owns one FtpClient, forwards the
// user's actions to it and shows what it is told through ClientView.
//
// Every operation is a chain of replies: ClientCommand sends the first command and records it in
// LastCmd/LastPane; each reply then decides the next step from that record (reply_handler.cpp).
// The record is shared by both panes, so an operation started while another runs takes over the
// chain. Files copied between the panes go from one server to the other directly.
//
// SECURITY: both servers are hostile. What they send is bounded (ClientLimits); no text from a
// reply or a listing goes into a command except a listed name, and that only as the argument of
// a command on the server that listed it or, for a copy, as a name of one entry. Every command
// line passes one gate, SendCommand, that sends it whole and alone or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/cl_socket.h"
#include "client/client_limits.h"
#include "client/client_view.h"
#include "client/copy_engine.h"
#include "client/copy_link.h"
#include "client/data_channel.h"
#include "client/data_sink.h"
#include "client/dir_decoder.h"
#include "client/pane_session.h"
#include "client/protocol_log.h"
#include "client/reply_assembler.h"
#include "client/site_file.h"
#include "client/this_computer.h"
#include "net/data_port.h"
#include "net/sock_ctrl.h"
#include "net/tls_context.h"
#include "platform/event_loop.h"

namespace qftp {

enum TClientCmd {
  cmdNone,
  cmdListPort,
  cmdMkDir,
  cmdRenameFrom,
  cmdUser,
  cmdDele,
  cmdRmDir,
  cmdChDir,
  cmdAbortAll,
  cmdViewPort,
  cmdQuit,
  cmdListType,
  // The first listing's FEAT (does the server list with MLSD?), and the passive-mode steps of a
  // listing and a View (EPSV or PASV, then the data connection to the server).
  cmdFeat,
  cmdListPasv,
  cmdViewPasv,
};

class FtpClient : private CopyLink {
 public:
  static constexpr int kConnectTimeOut = 40;  // seconds

  // configDir holds FTPC.INI; tempDir is the program's private temporary directory.
  FtpClient(EventLoop& loop, const std::string& configDir, const std::string& tempDir,
            DataPortCounter& ports, ClientView& view, const ClientLimits& limits = {});
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // The user's actions.
  // A site was chosen in the pane's site box (also the one shown), or text typed there ended with
  // Enter: connect anew to that site of FTPC.INI or, for "user@host[:port]" or "ftp://...", to that
  // address, asking for the password.
  void SiteChanged(int pane, const std::string& text);
  // The pane's site box or entry list got the focus: the toolbar acts on it.
  void PaneFocused(int pane);
  // Double click (or Enter) on an entry: CWD into a directory, View of a file.
  void EntryActivated(int pane, int index);
  // Backspace: CWD to the parent directory.
  void GoUp(int pane);
  // Enter in the directory box: CWD to what it holds.
  void ChangeDirectory(int pane, const std::string& path);
  // "Save as site": the pane's typed address becomes a site of FTPC.INI, under a name asked for.
  void SaveAsSite(int pane);
  void Rename();
  void MkDir();
  void Delete();
  void ChDir();
  void DirList();
  void View();
  void Close();
  void Abort();
  void SetBinaryMode(bool binary) { binaryMode_ = binary; }
  bool BinaryMode() const { return binaryMode_; }
  // The arrow buttons: copy the selected entries of the left pane to the right pane's server, and
  // the other way round (copy_link.cpp).
  void CopyLeftToRight();
  void CopyRightToLeft();
  // "This computer" in the site boxes: connects to the program's own server with `account`.
  void SetThisComputer(LocalAccount account) { thisComputer_ = std::move(account); }
  // The queue of the last copy or folder delete, which the window's transfer queue shows.
  const CopyQueue& Queue() const { return engine_.Queue(); }
  bool Copying() const { return engine_.Running(); }

  // Composes, logs and sends the first command of an operation for `pane`.
  void ClientCommand(int pane, TClientCmd cmd, const std::string& name = {},
                     const std::string& extra = {});

  // The left pane's control; the DNS tool runs its look-ups on it.
  TClientSocket& ClientSocket1() { return clientSocket1_; }
  TClientSocket& ClientSocket2() { return clientSocket2_; }
  DataChannel& Data() { return data_; }
  SiteFile& Sites() { return sites_; }
  // The panes' protocol log: every command sent and every reply line received, per pane.
  ProtocolLog& Log() { return log_; }

  TClientCmd LastCmd() const { return lastCmd_; }
  int LastPane() const { return lastPane_; }
  int ActivePane() const { return activePane_; }
  int DataPane() const { return dataPane_; }
  const std::string& ChDirName() const { return chDirName_; }
  const std::string& RenameTo() const { return renameTo_; }
  const std::string& ViewName() const { return viewName_; }
  const std::vector<Entry>& Entries(int pane) const { return entries_[Index(pane)]; }
  const PaneSession& Session(int pane) const { return session_[Index(pane)]; }
  // The pane's control connection is on TLS with PROT P set (pane_tls.cpp).
  bool Secure(int pane) override;

 private:
  static int Index(int pane) { return pane == 1 ? 0 : 1; }
  static int Other(int pane) { return pane == 1 ? 2 : 1; }
  TClientSocket& Control(int pane) { return pane == 1 ? clientSocket1_ : clientSocket2_; }
  // The pane's open control connection, or null.
  TClSocket* Conn(int pane);
  // The one gate of every command line: logs `logged` (unless empty) on the pane's page and
  // sends `line` on the pane's connection (nothing to send on without one), or, when `line` breaks
  // a command rule, shows why in the pane and stops the running operation. False when refused.
  bool SendCommand(int pane, const std::string& line, const std::string& logged);
  bool LogAndSend(int pane, const std::string& line) { return SendCommand(pane, line, line); }
  // Whether `line` could be sent; shows why not in the pane. For operations that check all
  // their commands before sending the first.
  bool Sendable(int pane, const std::string& line) override;
  // Shows why the client does not do something: in the pane's reply box and on its log page.
  void Refuse(int pane, const std::string& message) override;
  // While a copy's queue runs, the panes' other operations wait: false, and the pane says so.
  bool Free(int pane);
  bool IsThisComputer(int pane) const;
  std::string SiteUser(int pane) const;
  // Where a transfer's bytes go: the pane's listing, or the head of a viewed file.
  enum class DataUse { kNone, kListing, kView, kWalk };
  void PrepareData(int pane, DataUse use, const std::string& portText);
  // A fresh sink for a transfer of the pane, and the temporary file it is written to.
  DataSink& NewSink(int pane, DataUse use, std::string& fileName);
  void StopData();
  void CloseControl(int pane);
  // Closes the pane's connection because its server broke a bound; `why` is shown in the pane.
  void DropConnection(int pane, const std::string& why);
  // Empties the pane's entry list and gives its memory back.
  void ClearEntries(int pane);
  void ConnectSite(int pane, const std::string& text);

  // Connecting and the pane's state (pane_connect.cpp).
  // The one place a pane's control connection is opened.
  void OpenControl(int pane, const std::string& address, const std::string& port);
  void QuickConnect(int pane, const std::string& text);
  void SetPaneStatus(int pane, const std::string& text) { view_.SetPaneStatus(pane, text); }
  // A failure to connect: in the pane's reply box, its log page and its status.
  void ConnectFailed(int pane, const std::string& why);
  // The login was refused: the connection ends and the pane says so.
  void LoginFailed(int pane);
  // The server closed or reset the connection.
  void Disconnected(int pane, const std::string& reason);
  // The pane shows no site's listing or directory.
  void EmptyPane(int pane);
  // Follows the pane's login (and keeps a "421" as the reason of a close to come); true when the
  // reply refused the login, which ends the connection, false when the chain goes on with it.
  bool LoginStep(int p, const FtpReply& reply);

  // Listings and views (passive_data.cpp).
  // The listing after login: MLSD where FEAT offers it, in the pane's mode.
  void StartListing(int pane);
  TClientCmd ListCmd(int pane) const;
  // The listing's command: "MLSD" where FEAT offered it, else "LIST".
  void SendListCommand(int pane);
  // EPSV (or PASV) for a listing or a View.
  void SendPassive(int pane);
  // The server's "227" or "229" for a listing or a View: the data connection, then the command.
  void PassiveReply(int p, const FtpReply& reply);
  // A 4xx or 5xx during a passive listing or View: EPSV refused gives PASV; true when handled.
  bool PassiveRefused(int p, const FtpReply& reply);
  // The wait of an active listing for its data connection, from its PORT on.
  void StartActiveWait(int pane);
  void StopActiveWait(int pane);
  // An active listing got no data connection: listed again in passive mode. `waited`: no reply
  // has ended the listing yet, so it is aborted first.
  void FallBackToPassive(int pane, bool waited);
  void DataConnectFailed(const std::string& why);
  bool IsIpv6(int pane);

  void ClientSocketConnect(int pane, TSocketBase& socket);
  void ClientSocketRead(int pane, TSocketBase& socket);
  void ClientSocketDisconnect(int pane, TSocketBase& socket);
  void ClientSocket1TimeOut(TSocketBase& socket);
  // Reads what waits on the connection and acts on every reply completed by it; false when
  // nothing was read.
  bool ReadReplies(int pane, TSocketBase& socket);
  void HandleReply(int pane, const FtpReply& reply);
  // A 4xx or 5xx: the end of a listing or a View (after
  // which an active listing may go again in passive mode).
  void HandleRefusal(int p, const FtpReply& reply);
  // The steps of the pane's own state that come before the shared chain: the end of an
  // abandoned active listing, and FEAT's answer; true when the reply was theirs.
  bool PaneStep(int p, const FtpReply& reply);
  // The "200" steps: the next command of a listing or a View.
  void HandleOk(int p);
  void SendPassword(int pane);
  void DataComplete(bool cut);
  void ShowListing();
  void ShowView(bool cut);

  // The pane's selected entry; empty (and `selected` false) without one or for pane 0.
  std::string SelectedName(int pane, bool* directory = nullptr, bool* selected = nullptr) const;
  void Copy(int from);
  // The pane's selected entries, for a copy; empty after the pane has been told why not.
  std::vector<CopyEngine::Selected> CopySelection(int from);
  // Starts the copy asked for, once both panes' servers have answered what they were sent.
  void StartCopy();

  // What the copy engine needs of the client (copy_link.cpp).
  bool SendLine(int pane, const std::string& line) override;
  bool SendQuietly(int pane, const std::string& line) override;
  std::string PeerAddress(int pane) override;
  std::string LocalAddress(int pane) override;
  bool ThisComputer(int pane) override { return IsThisComputer(pane); }
  bool AnswersStat(int pane) override { return IsThisComputer(pane); }
  std::string PrepareListing(int pane, DataSink& sink) override;
  void StopListing() override { StopData(); }
  bool DataBusy() override { return dataUse_ != DataUse::kNone || data_.Listening(); }
  void ListAgain(int pane, const std::string& note) override;
  std::optional<SecondLogin> LoginFor(int pane) override;
  void ViewEntry(int pane, const std::string& name);

  // TLS on the panes' control connections (pane_tls.cpp).
  // The client's TLS settings, made at first use; null after the pane has been told why not.
  const TlsClientContext* ClientTls(int pane);
  // How the pane's data connections are protected: nullopt while its control is not Secure.
  std::optional<DataProtection> DataTls(int pane);
  // Tells the window the pane's security: "TLS 1.3, verified", "TLS, trusted fingerprint" or
  // "not encrypted".
  void ShowSecurity(int pane);
  // A secured connection could not be made: it ends and the pane says why.
  void TlsFailed(int pane, const std::string& why);
  void StartControlTls(int pane);
  // The steps of AUTH TLS, PBSZ and PROT P; true when the reply was theirs.
  bool TlsStep(int p, const FtpReply& reply);
  void AuthAnswered(int p, const FtpReply& reply);
  void SendPbsz(int pane);
  // The control's write event: sends what waits and notices the end of the handshake.
  void ControlWritable(int pane, TSocketBase& socket);
  // The handshake is done: the certificate is judged before anything else is sent.
  void ControlSecured(int pane, TClSocket& conn);
  // Asks the user about a certificate not trusted by the system; true when accepted (and the
  // connection is still there).
  bool TrustCertificate(int pane, const TlsPeerVerdict& verdict);

  SiteFile sites_;
  ProtocolLog log_;
  DataPortCounter& ports_;
  ClientView& view_;
  const ClientLimits limits_;
  TClientSocket clientSocket1_;
  TClientSocket clientSocket2_;
  DataChannel data_;
  DataUse dataUse_ = DataUse::kNone;
  ListingDecoder listing_;
  HeadSink viewHead_;
  int viewPane_ = 0;

  TClientCmd lastCmd_ = cmdNone;
  int lastPane_ = 0;
  int activePane_ = 0;
  int dataPane_ = 0;
  bool binaryMode_ = true;
  std::string chDirName_, renameTo_, viewName_;
  std::string siteText_[2];
  std::vector<Entry> entries_[2];
  PaneSession session_[2];
  // Changes whenever a pane's connection is opened or closed, so that a handler that showed a
  // modal box can tell whether the connection it was working for is still there.
  uint64_t generation_[2] = {0, 0};
  // A site change that came while the pane was connecting, and whether it is connecting.
  std::optional<std::string> pendingSite_[2];
  bool connecting_[2] = {false, false};
  std::optional<LocalAccount> thisComputer_;
  // Per pane, while connected: the password sent, and the CWD arguments that succeeded since
  // the login (a copy's second connection follows them to the same directory).
  std::vector<std::string> trail_[2];
  // Shown in the pane again once its listing has been refreshed (a copy's outcome).
  std::string afterListing_[2];
  // Commands sent on each pane whose final reply has not come yet. A copy starts only when both
  // are quiet: a reply still on its way to an earlier command would be taken for the copy's.
  int awaiting_[2] = {0, 0};
  struct DeferredCopy {
    int from;
    std::vector<CopyEngine::Selected> entries;
  };
  std::optional<DeferredCopy> deferredCopy_;
  std::unique_ptr<TlsClientContext> tls_;
  CopyEngine engine_;
};

}  // namespace qftp
