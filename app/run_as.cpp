/*
 * Changes to an unprivileged user in two steps that must come in this order: PlanRunAs reads RunAs
 * from the server configuration before any port is bound and decides what is to be done, and
 * ApplyRunAs carries the plan out after binding. The plan holds an account only when the process
 * runs as root and the named user exists and is not uid 0; otherwise it holds just warnings or an
 * error. ApplyRunAs gives the temporary directory and the files the start created to that user,
 * switches to it, and then checks that the configuration is still readable and the log can be
 * reopened.
 */
#include "app/run_as.h"

#include "platform/file_system.h"
#include "server/ftp_server.h"
#include "server/server_config.h"

namespace qftp {

RunAsPlan PlanRunAs(const ServerConfig& config) {
  RunAsPlan plan;
  const std::string name = config.RunAs();
  const std::string where = "[Security] RunAs=" + name + " in " + config.Path();
  if (name.empty()) {
    if (RunningAsRoot()) {
      plan.warnings.push_back(
          "Running as root: every file operation of every FTP user runs with root's rights. "
          "Set RunAs in the [Security] section of " +
          config.Path() + " to run as an unprivileged user once the port is bound.");
    }
    return plan;
  }
  std::string error;
  std::optional<Account> account = FindAccount(name, error);
  if (!account) {
    // A look-up that fails without saying why is reported as "no such user".
    plan.error = where + ": " + (error.empty() ? "no such user" : error);
    return plan;
  }
  if (!RunningAsRoot()) {
    if (!IsCurrentUser(*account)) {
      plan.warnings.push_back(where + " is left aside: the program was not started as root and " +
                              "runs as " + CurrentUserName() + ".");
    }
    return plan;
  }
  // RunAs naming a uid 0 user leaves nothing to change, so no account is planned and nothing is
  // handed over.
  if (account->uid == 0) return plan;
  plan.account = std::move(account);
  const std::string& path = config.Path();
  // The directory part, up to and including the last '/': "conf/FTPS.INI" gives "conf/". A path
  // without '/' gives "", since rfind's npos plus 1 wraps to 0.
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  for (const char* name : {"FTPS.INI", "FTPC.INI", "VIVIR.LOG"}) {
    // Files that already exist keep their owner.
    if (!fs::Exists(dir + name)) plan.handOver.push_back(dir + name);
  }
  return plan;
}

RunAsResult ApplyRunAs(const RunAsPlan& plan, FtpServer& server, const std::string& ownDir) {
  RunAsResult result;
  if (!plan.account) return result;
  const Account& account = *plan.account;
  if (!ownDir.empty()) GiveTo(ownDir, account);
  for (const std::string& made : plan.handOver) {
    // Checked again, since a listed file may never have been created during the start.
    if (fs::Exists(made)) GiveTo(made, account);
  }
  // Ownership is given before the switch, because once the process is no longer root it cannot
  // change the owners.
  const std::string failure = BecomeAccount(account);
  if (!failure.empty()) {
    result.ok = false;
    result.warnings.push_back("Cannot run as " + account.name + ": " + failure);
    return result;
  }
  result.said.push_back("Quenlow FTP server runs as user " + account.name + " (uid " +
                        std::to_string(account.uid) + ", gid " + std::to_string(account.gid) + ")");
  std::string why;
  const std::string& config = server.Config().Path();
  if (!CanRead(config, why)) {
    result.warnings.push_back("User " + account.name + " cannot read " + config + " (" + why +
                              "): the server cannot follow changes to its settings. Give the " +
                              "user read access, for example: chown " + account.name + " " +
                              config);
  }
  ServerLog& log = server.Log();
  // Reopened as the new user only while logging is on (level above 0); after a failure, CanWrite
  // fills `why` for the message.
  if (log.Level() > 0 && !log.Reopen()) {
    CanWrite(log.Path(), why);
    result.warnings.push_back("User " + account.name + " cannot write the log " + log.Path() +
                              " (" + why + "): running without a log. Give the user write " +
                              "access, for example: chown " + account.name + " " + log.Path());
  }
  return result;
}

}  // namespace qftp
