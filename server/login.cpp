// Login: USER and PASS before the session is logged in, the delay after a failed password, the
// limit of failures per connection and the time allowed to log in at all, and the limits per
// client address (bans after failed logins, connections not logged in yet).
#include <chrono>
#include <string>
#include <utility>

#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {
namespace {

// SECURITY: password guessing costs a second per try and the connection after three; a
// connection that does not log in at all gives its place back after a minute.
constexpr std::chrono::seconds kLoginTimeLimit{60};
constexpr std::chrono::seconds kLoginFailureDelay{1};
constexpr int kMaxLoginFailures = 3;

}  // namespace

void TServSocket::StateAwaitingUser(const ParsedCommand& c) {
  if (c.code == verb::USER) {
    // SECURITY: under TLS=Require no name (nor the password after it) goes in clear.
    if (const std::string refusal = server_.Tls().LoginRefusal(c.argument, Secured());
        !refusal.empty()) {
      Reply(refusal);
      return;
    }
    userName_ = c.argument;
    loginState_ = kAwaitingPass;
    Reply(reply::kUserOk);
  } else if (Row(c.code).access == Access::kAnyTime) {
    Row(c.code).handler(*this, c.argument);
  } else {
    Reply(reply::kNotLoggedIn);
  }
}

void TServSocket::StateAwaitingPass(const ParsedCommand& c) {
  if (c.code == verb::PASS) {
    // The setting may have changed since USER.
    if (const std::string refusal = server_.Tls().LoginRefusal(userName_, Secured());
        !refusal.empty()) {
      loginState_ = kAwaitingUser;
      Reply(refusal);
      return;
    }
    Login(c.argument);
  } else if (c.code == verb::QUIT) {
    loginState_ = kAwaitingUser;
    Reply(reply::kClose);
  } else if (c.code == verb::FEAT) {
    Feat();  // a client may ask what the server offers before it logs in
  } else {
    Reply(reply::kExpectingPass);
  }
}

void TServSocket::Login(const std::string& password) {
  const ServerConfig& config = server_.Config();
  const bool anonymous = IsAnonymous(userName_);
  privateUser_ = false;
  const std::string shownName = LogName();
  if (anonymous) {
    if (!config.AnonymousEnabled()) {
      loginState_ = kAwaitingUser;
      Reply(reply::kAnonymousDenied);
      return;
    }
    currentDir_ = config.AnonymousRootDir();
    rights_ = RightsIn(currentDir_);
  } else if (const PrivateAccount* own = server_.Private();
             own && own->Admits(userName_, password, peerAddress_)) {
    // Its paths and rights come from the account's key, which no section of FTPS.INI can be.
    privateUser_ = true;
    privateName_ = std::exchange(userName_, std::string(PrivateAccount::kKey));
    currentDir_ = own->Home();
    rights_ = RightsIn(currentDir_);
  } else {
    std::optional<std::string> home = config.Login(userName_, password);
    if (!home) {
      LoginFailed();
      return;
    }
    currentDir_ = *home;
    rights_ = RightsIn(currentDir_);
  }
  loginState_ = kLoggedIn;
  waitingPlace_.Release();
  CancelLoginTimers();
  SetStatusColumn(StatusView::kUserName, shownName);
  SetStatusColumn(StatusView::kDirectory, currentDir_);
  // The window and the log mark a session whose control connection runs TLS.
  if (Secured()) SetStatusColumn(StatusView::kFromAddress, peerAddress_ + " (TLS)");
  server_.Log().Write(1, shownName, peerAddress_, Secured() ? "Login (TLS)" : "Login");
  ReplyWithMessage("Welcome.FTP", reply::kLoggedInFirst, reply::kLoggedIn);
}

void TServSocket::Quit() {
  loginState_ = kAwaitingUser;
  ReplyWithMessage("Bye.FTP", reply::kCloseFirst, reply::kClose);
}

void TServSocket::Help() {
  if (loginState_ == kLoggedIn) {
    Reply(reply::kHelp);
    return;
  }
  Reply(reply::kHelpBeforeLogin);
  Reply(reply::kHelpLast);
}

void TServSocket::LoginFailed() {
  loginState_ = kAwaitingUser;
  ++failedLogins_;
  // Counted now, before the delay: a guesser that hangs up at the first moment of silence has
  // failed all the same.
  const AddressGuard::Failure failure =
      server_.Guard().Failed(peerAddress_, AddressGuard::Clock::now());
  if (failure.logLine) {
    std::string tag = "Login failed";
    if (failure.leftOut > 0) {
      tag += " (" + std::to_string(failure.leftOut) + " more from this address not logged)";
    }
    server_.Log().Write(1, LogName(), peerAddress_, tag);
  }
  if (failure.banStarted) {
    const AddressGuard::Limits& limits = server_.Guard().GetLimits();
    server_.Log().Write(1, LogName(), peerAddress_,
                        "Address refused for " + std::to_string(limits.banMinutes) +
                            " minutes after " + std::to_string(limits.banAfter) + " failed logins");
  }
  // The reply waits on a timer, never on a sleep: every other session goes on meanwhile, and no
  // line of this one runs until the reply has been given.
  loginDelay_ = server_.Loop().AddTimer(kLoginFailureDelay, [this] { LoginDelayOver(); });
}

void TServSocket::LoginDelayOver() {
  loginDelay_ = 0;
  // A banned address guesses no further on the connections it still holds.
  if (server_.Guard().Banned(peerAddress_, AddressGuard::Clock::now())) {
    EndSessionWith(reply::kAddressBanned);
    return;
  }
  if (failedLogins_ >= kMaxLoginFailures) {
    EndSessionWith(reply::kTooManyFailures);
    return;
  }
  Reply(reply::kInvalidLogin);
  RunLines();
}

void TServSocket::StartLoginTimeout() {
  loginTimeout_ = server_.Loop().AddTimer(kLoginTimeLimit, [this] {
    loginTimeout_ = 0;
    EndSessionWith(reply::kLoginTimeout);
  });
}

void TServSocket::CancelLoginTimers() {
  if (loginDelay_ != 0) server_.Loop().CancelTimer(loginDelay_);
  if (loginTimeout_ != 0) server_.Loop().CancelTimer(loginTimeout_);
  loginDelay_ = 0;
  loginTimeout_ = 0;
}

}  // namespace qftp
