// The two-pane FTP client without its window. It owns the panes' control connections
// (ClientSocket1, ClientSocket2), the data channel with its listener ServerSocket2, and the
// client state that both panes share. The window owns one FtpClient, forwards the user's actions
// to it and shows what it is told through ClientView.
//
// Every operation is a chain of replies: ClientCommand sends the first command and records it in
// LastCmd/LastPane; each reply then decides the next step from that record (reply_handler.cpp).
// The record is shared by both panes, so an operation started while another runs takes over the
// chain. Files copied between the panes go from one server to the other directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cl_socket.h"
#include "client/client_view.h"
#include "client/data_channel.h"
#include "client/reply_assembler.h"
#include "client/site_file.h"
#include "net/data_port.h"
#include "net/sock_ctrl.h"
#include "platform/event_loop.h"

namespace qftp {

enum TClientCmd {
  cmdNone,
  cmdListPort,
  cmdPasv,
  cmdMkDir,
  cmdRenameFrom,
  cmdUser,
  cmdDele,
  cmdType,
  cmdRmDir,
  cmdChDir,
  cmdAbortAll,
  cmdViewPort,
  cmdQuit,
  cmdListType,
};

class FtpClient {
 public:
  static constexpr int kConnectTimeOut = 40;  // seconds

  // configDir holds FTPC.INI; tempDir is the program's private temporary directory.
  FtpClient(EventLoop& loop, const std::string& configDir, const std::string& tempDir,
            DataPortCounter& ports, ClientView& view);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // The user's actions.
  // The site box's text changed (each keystroke too): connect the pane to that site.
  void SiteChanged(int pane, const std::string& text);
  // The pane's site box or entry list got the focus: the toolbar acts on it.
  void PaneFocused(int pane);
  // Double click on an entry: CWD with its name.
  void EntryActivated(int pane, int index);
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
  // The arrow buttons: copy the selected file of the left pane to the right pane's server, and
  // the other way round.
  void CopyLeftToRight();
  void CopyRightToLeft();

  // Composes, logs and sends the first command of an operation for `pane`.
  void ClientCommand(int pane, TClientCmd cmd, const std::string& name = {},
                     const std::string& extra = {});

  // The left pane's control; the DNS tool runs its look-ups on it.
  TClientSocket& ClientSocket1() { return clientSocket1_; }
  TClientSocket& ClientSocket2() { return clientSocket2_; }
  DataChannel& Data() { return data_; }
  SiteFile& Sites() { return sites_; }

  TClientCmd LastCmd() const { return lastCmd_; }
  int LastPane() const { return lastPane_; }
  int ActivePane() const { return activePane_; }
  int DataPane() const { return dataPane_; }
  const std::string& ChDirName() const { return chDirName_; }
  const std::string& RenameTo() const { return renameTo_; }
  const std::string& TransferName() const { return transferName_; }
  const std::string& ViewName() const { return viewName_; }
  const std::vector<Entry>& Entries(int pane) const { return entries_[Index(pane)]; }

 private:
  static int Index(int pane) { return pane == 1 ? 0 : 1; }
  static int Other(int pane) { return pane == 1 ? 2 : 1; }
  TClientSocket& Control(int pane) { return pane == 1 ? clientSocket1_ : clientSocket2_; }
  // The pane's open control connection, or null.
  TClSocket* Conn(int pane);
  // Logs `line` on the pane's page and sends it on the pane's connection.
  void LogAndSend(int pane, const std::string& line);
  void PrepareData(int pane, const std::string& fileName, const std::string& portText);
  void CloseControl(int pane);
  void ConnectSite(int pane, const std::string& text);

  void ClientSocketConnect(TSocketBase& socket);
  void ClientSocketRead(int pane, TSocketBase& socket);
  void ClientSocketDisconnect(int pane, TSocketBase& socket);
  void ClientSocket1TimeOut(TSocketBase& socket);
  // Reads what waits on the connection and acts on every reply completed by it; false when
  // nothing was read.
  bool ReadReplies(int pane, TSocketBase& socket);
  void HandleReply(int pane, const FtpReply& reply);
  void SendPassword(int pane);
  void DataComplete();

  // The pane's selected entry; empty (and `selected` false) without one or for pane 0.
  std::string SelectedName(int pane, bool* directory = nullptr, bool* selected = nullptr) const;
  void Copy(int from);

  SiteFile sites_;
  DataPortCounter& ports_;
  ClientView& view_;
  TClientSocket clientSocket1_;
  TClientSocket clientSocket2_;
  DataChannel data_;

  TClientCmd lastCmd_ = cmdNone;
  int lastPane_ = 0;
  int activePane_ = 0;
  int dataPane_ = 0;
  bool binaryMode_ = true;
  std::string transferName_, chDirName_, renameTo_, viewName_;
  std::string siteText_[2];
  std::vector<Entry> entries_[2];
  // Changes whenever a pane's connection is opened or closed, so that a handler that showed a
  // modal box can tell whether the connection it was working for is still there.
  uint64_t generation_[2] = {0, 0};
  // A site change that came while the pane was connecting, and whether it is connecting.
  std::optional<std::string> pendingSite_[2];
  bool connecting_[2] = {false, false};
};

}  // namespace qftp
