// What the copy engine needs of the client it runs in (FtpClient implements it): the one gate of
// commands, the panes' connections and logins, the data channel for a folder's listing, and the
// panes' listings. Panes are 1 (left) and 2 (right).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/data_sink.h"

namespace qftp {

// How to log in to a pane's server a second time, and to reach the directory the pane is in:
// the CWD arguments the pane sent since its login, in order.
struct SecondLogin {
  std::string address;  // numeric, as the pane's connection reached the server
  int port = 0;
  std::string user, password;
  std::vector<std::string> trail;
};

class CopyLink {
 public:
  virtual ~CopyLink() = default;

  // Sends `line` through the client's command gate; false when it was refused (the pane says
  // why) or the pane has no connection.
  virtual bool SendLine(int pane, const std::string& line) = 0;
  // The same, without a line in the protocol log: the progress questions of a running copy,
  // which would fill it.
  virtual bool SendQuietly(int pane, const std::string& line) = 0;
  // The pane's control connection: the server's address as we reach it, and ours on it; empty
  // without a connection.
  virtual std::string PeerAddress(int pane) = 0;
  virtual std::string LocalAddress(int pane) = 0;
  // The pane is connected to "This computer", the program's own server.
  virtual bool ThisComputer(int pane) = 0;
  // The pane's server reports the bytes moved so far when asked STAT during a transfer.
  virtual bool AnswersStat(int pane) = 0;
  // The pane's control connection is on TLS with PROT P set.
  virtual bool Secure([[maybe_unused]] int pane) { return false; }
  // Prepares the data channel to take a listing of the pane's server into `sink` (kept until
  // StopListing or the engine's WalkDataDone); returns the command that tells the server where
  // to send it, or empty after the pane has been told why it cannot.
  virtual std::string PrepareListing(int pane, DataSink& sink) = 0;
  virtual void StopListing() = 0;
  // Whether the data channel is busy with a listing or a View of the panes.
  virtual bool DataBusy() = 0;
  // Lists the pane's directory again; `note`, when not empty, is then shown in the pane.
  virtual void ListAgain(int pane, const std::string& note) = 0;
  // Shows `text` in the pane's reply box and on its log page.
  virtual void Refuse(int pane, const std::string& text) = 0;
  virtual std::optional<SecondLogin> LoginFor(int pane) = 0;
  // Sends a line of a second connection through the client's command rules; false when refused.
  virtual bool Sendable(int pane, const std::string& line) = 0;
};

}  // namespace qftp
