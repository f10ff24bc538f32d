// A session's data connection and the transfer it carries. The session (TServSocket) keeps the
// control connection, the interpreter and the login; it maps paths and checks rights, then hands
// the file (beneath its granting directory) or the listing to this class, which owns everything of
// the data side: the address a transfer connects to (PORT, EPRT) or the listener it waits on (PASV,
// EPSV), the connection itself (Client1 active, Server1 passive with one connection), the open file
// and its upload claim, the listing being sent, the offsets and the restart marker. It reports back
// through DataConnection::Session.
//
// Where it stands is DataState: idle -> port given or passive offered -> a transfer command:
// connecting (active) or transferring (passive at once, active once connected) -> the transfer
// ends by itself (RETR, listings), by the peer's close (STOR), by ABOR, or by the connect
// time-out, and the next transfer uses the same mode.
//
// The bytes of a transfer move in data_transfer.cpp alone (file to socket, socket to file,
// listing to socket); data_connection.cpp makes and ends connections.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "net/server_socket.h"
#include "platform/transfer_file.h"
#include "server/data_state.h"
#include "server/granted_path.h"
#include "server/listing.h"

namespace qftp {

class FtpServer;

class DataConnection {
 public:
  // What the data connection needs of its session.
  class Session {
   public:
    virtual void Reply(std::string_view text) = 0;
    // Something happened on the data connection: the idle timer starts again.
    virtual void DataActivity() = 0;
    // SECURITY: whether a data connection with `address` may be made (as PORT or EPRT target,
    // or as the peer of a passive connection); a refusal is logged by the session.
    virtual bool DataPeerAllowed(const std::string& address) = 0;

   protected:
    ~Session() = default;
  };
  enum class StoreMode {
    kReplace,  // STOR: the file is emptied, or written from the restart marker on
    kAppend,   // APPE: written after its end
    kNew,      // STOU: a name that does not exist yet
  };

  DataConnection(FtpServer& server, Session& session);
  ~DataConnection();
  DataConnection(const DataConnection&) = delete;
  DataConnection& operator=(const DataConnection&) = delete;

  // The control connection's addresses: without PORT, a transfer connects to the peer's port 20;
  // a passive listener takes the local address, the one the client is sure to reach.
  void SetControlAddresses(const std::string& local, const std::string& peer);

  // Commands that set up, abort or report on the data connection; each sends its reply.
  void Port(const std::string& argument);
  void Eprt(const std::string& argument);
  void Pasv();
  void Epsv(const std::string& argument);
  void Abor();
  void Stat();

  // REST: where the next RETR, STOR or APPE begins; Take gives it and drops it.
  void SetRestart(off_t offset) { restartAt_ = offset; }
  off_t TakeRestart() { return std::exchange(restartAt_, 0); }

  // Transfers of a file the session has mapped and checked; each answers its own failures. The
  // file is opened beneath the directory that grants the right over it.
  void Retrieve(const GrantedPath& file, off_t restartAt);
  // `opening` is the "150" reply that announces the transfer.
  void Store(GrantedPath file, StoreMode mode, off_t restartAt, std::string opening);
  void SendListing(std::unique_ptr<Listing> listing);

  // A transfer runs or waits for its connection: no other may start, the address may not change.
  bool TransferPending() const { return state_.TransferPending(); }
  // True while a running transfer's data still leaves the socket (its unsent count changed since
  // the last call): a slow download with a large socket buffer is not idle.
  bool StillMoving();
  // The session ends: connection, listener and transfer file closed, without a reply.
  void Close();

 private:
  using Transfer = DataState::Transfer;

  // Connections (data_connection.cpp).
  void SetActiveAddress(const std::string& host, int port, std::string_view okReply);
  int OpenPassive();
  bool ControlIsIpv6() const { return controlLocal_.find(':') != std::string::npos; }
  void StartTransfer(Transfer transfer);
  TSocketBase* Connection();
  void CloseClient1();
  void CloseConnection(bool closeListener);
  void EndTransfer(std::string_view reply, bool closeListener);
  void CloseTransferFiles();
  void Client1Connect(TSockCtrl& sender, TSocketBase& socket);
  void Client1Accept(TSockCtrl& sender, TSocketBase& socket);
  void Client1Write(TSockCtrl& sender, TSocketBase& socket);
  void Client1Read(TSockCtrl& sender, TSocketBase& socket);
  void Client1Disconnect(TSockCtrl& sender, TSocketBase& socket);
  void Client1TimeOut(TSockCtrl& sender, TSocketBase& socket);

  // Transfers (data_transfer.cpp). The data connection of a pending upload is up: STOR's file
  // is emptied now; false after a failure has been answered.
  bool UploadConnected();
  // An upload that never got its connection: the file STOU made for it is removed.
  void RemoveUnusedUpload();
  // Moving the bytes.
  void SendFileData(TStreamSocket& socket);
  void SendListingData(TStreamSocket& socket);
  bool ReceiveFileData(TStreamSocket& socket);
  void FinishUpload(TStreamSocket& socket);

  FtpServer& server_;
  Session& session_;
  std::string controlLocal_;

  // The connection.
  std::string dataHost_;
  std::string dataPort_ = "20";
  DataState state_;
  bool peerClosed_ = false;  // the passive connection closed before its transfer command
  bool epsvAll_ = false;     // EPSV ALL: no other data connection set-up from now on
  int lastUnsent_ = -1;      // the connection's unsent bytes at the last StillMoving
  bool refusing_ = false;    // a passive connection from a refused peer is being closed
  TClientSocket Client1;
  TServerSocket Server1;

  // The transfer.
  std::string opening_;  // the "150" reply of the pending transfer
  TransferFile file_;
  bool uploadClaimed_ = false;  // file_ is registered with the server as being written
  // What waits for an upload's data connection: nothing, emptying the file (STOR), or, when no
  // connection comes, removing the file made for it (STOU).
  enum class UntilConnected { kNothing, kEmptyThen, kRemoveIfUnused };
  UntilConnected untilConnected_ = UntilConnected::kNothing;
  GrantedPath upload_;    // the name the upload writes, until it ends
  off_t fileOffset_ = 0;  // RETR: the next byte to send
  off_t restartAt_ = 0;
  std::unique_ptr<Listing> listing_;
  std::string listBuffer_;
  size_t listSent_ = 0;
};

}  // namespace qftp
