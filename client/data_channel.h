// The client's data channel: the one listener ServerSocket2 (one connection at a time) on which a
// pane's server delivers a listing or a viewed file, and the temporary file the data is written
// to as it arrives, byte for byte.
//
// Idle -> prepared (file created empty, listening) -> receiving (connection accepted) -> the
// server closes: the rest is drained, the file closed and OnComplete called; the owner then
// decodes, views and stops the listener. Stop() returns to idle from any state.
#pragma once

#include <functional>
#include <string>

#include "client/client_view.h"
#include "net/data_port.h"
#include "net/server_socket.h"

namespace qftp {

class DataChannel {
 public:
  // `tempDir` is the program's private temporary directory, without a trailing "/".
  DataChannel(EventLoop& loop, std::string tempDir, DataPortCounter& ports, ClientView& view);
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  // Creates `fileName` empty in the temporary directory and listens on 0.0.0.0:`port`; a port in
  // use is skipped for the next one of the counter. Only a connection from `peer` (the dotted
  // address of the pane's server) is taken. Returns the port listened on, or 0 after showing why
  // it failed (then neither file nor listener stays open).
  int Prepare(const std::string& fileName, int port, const std::string& peer);
  // Closes the file and the listener with its connection.
  void Stop();

  std::string TempPath(const std::string& fileName) const { return tempDir_ + "/" + fileName; }
  bool DataActive() const { return dataActive_; }
  bool Listening() const { return ServerSocket2.Listening(); }
  bool FileOpen() const { return fd_ != -1; }

  // The server has sent everything and closed; the file is closed.
  std::function<void()> OnComplete;

  TServerSocket ServerSocket2;

 private:
  void ServerSocket2Accept(TSockCtrl& sender, TSocketBase& socket);
  void ServerSocket2Read(TSockCtrl& sender, TSocketBase& socket);
  void ServerSocket2Disconnect(TSockCtrl& sender, TSocketBase& socket);
  enum class Received { kMore, kEnd, kFailed };
  // Moves what waits on the connection into the file: kEnd at the end of the stream (or a
  // reset), kFailed when the file could not be written. `all`: until nothing is left (the peer
  // has closed); otherwise a bounded number of reads.
  Received Receive(TSocketBase& socket, bool all);
  void CloseFile();
  void Finish();

  std::string tempDir_;
  DataPortCounter& ports_;
  ClientView& view_;
  std::string filePath_;
  std::string peer_;
  int fd_ = -1;
  bool dataActive_ = false;
};

}  // namespace qftp
