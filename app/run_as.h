// Running the server as an unprivileged user: [Security] RunAs names the user that the program,
// started as root, becomes for good once its ports are bound. Without it, a program started as
// root says that every file operation of its FTP users runs with root's rights.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/privileges.h"

namespace qftp {

class FtpServer;
class ServerConfig;

struct RunAsPlan {
  std::optional<Account> account;     // the user to become; none when there is nothing to change
  std::string error;                  // set: the start stops with this message
  std::vector<std::string> warnings;  // for standard error
  // The files of the configuration directory that do not exist yet: the start makes them as
  // root, and they are handed to the user with the change.
  std::vector<std::string> handOver;
};

// Read before anything is bound, so that a user that does not exist stops the start.
RunAsPlan PlanRunAs(const ServerConfig& config);

struct RunAsResult {
  bool ok = true;                     // false: the start stops (the change of user failed)
  std::vector<std::string> said;      // for standard output
  std::vector<std::string> warnings;  // for standard error: what the user cannot do
};

// Once the ports are bound: hands `ownDir` (the program's own temporary directory, "" for none)
// and the files the start made to the user, becomes it, then says when it cannot read the
// configuration or write the log (the log is opened again as that user; without the right it is
// off).
RunAsResult ApplyRunAs(const RunAsPlan& plan, FtpServer& server, const std::string& ownDir);

}  // namespace qftp
