// The session's life and the command interpreter's entry: each command line is parsed, shown in
// the status row and run according to the login state.
#include "server/serv_socket.h"

#include "net/address.h"
#include "net/sock_error.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"

namespace qftp {
namespace {

// SECURITY: the per-address limits at connect: a banned guesser is refused, and one host cannot
// hold every place with connections that never log in. Empty when the connection is admitted.
std::string_view GuardRefusal(AddressGuard::Admission admission) {
  switch (admission) {
    case AddressGuard::Admission::kBanned:
      return reply::kAddressBanned;
    case AddressGuard::Admission::kTooMany:
      return reply::kTooManyFromAddress;
    case AddressGuard::Admission::kAdmitted:
      break;
  }
  return {};
}

}  // namespace

TServSocket::TServSocket(TSockCtrl& owner, FtpServer& server)
    : ControlConnection(owner),
      server_(server),
      data_(server, *this),
      Timer1(server.Loop(), [this] {
        // A download into a slow client may go on for longer than the idle time without a single
        // write event, the socket's buffer being large: data still leaving it counts as activity.
        if (data_.StillMoving()) {
          Timer1.Enable();
          return;
        }
        EndSessionWith(reply::kIdleTimeout);
      }) {
  Timer1.SetInterval(server.Config().Timeout() * 1000);
}

TServSocket::~TServSocket() {
  CancelLoginTimers();
  RemoveStatusRow();
}

void TServSocket::AcceptEvent() {
  try {
    // One text per host, so that the data connections' peers compare equal to it.
    const std::string peer = PeerAddress();
    peerAddress_ = CanonicalAddress(peer).value_or(peer);
  } catch (const ESockError&) {
    EndSessionWith({});  // the client left before it was served
    return;
  }
  // The implicit port: TLS from the first byte, refusals included; replies wait for it.
  if (server_.IsImplicit(Owner())) {
    SecureNow(server_.Tls().ServerContext());
    data_.ProtectFromStart(SecuredTag());
  }
  if (!server_.IPFilterTest(peerAddress_)) {
    EndSessionWith(reply::kRefusedHost);
    return;
  }
  const std::string_view refusal =
      GuardRefusal(server_.Guard().Admit(peerAddress_, AddressGuard::Clock::now(), waitingPlace_));
  if (!refusal.empty()) {
    EndSessionWith(refusal);
    return;
  }
  if (server_.SessionCount() > server_.MaxSessions()) {
    EndSessionWith(reply::kTooManyConnections);
    return;
  }
  Reply(reply::kGreeting);
  data_.SetControlAddresses(LocalAddress(), peerAddress_);
  ConnInfo = server_.Status().AddRow("Logging in...", Printable(peerAddress_), "", "");
  server_.Status().Refresh();
  Timer1.Enable();
  StartLoginTimeout();
}

void TServSocket::Ending() {
  if (!TlsFailure().empty()) server_.Log().Write(1, LogName(), peerAddress_, TlsFailure());
  waitingPlace_.Release();
  Timer1.Disable();
  CancelLoginTimers();
  data_.Close();
  RemoveStatusRow();
}

// SECURITY: a data connection is made only with a host the IP filter admits, and only with the
// host of the session's own control connection: otherwise a client could make the server deliver
// data to a third host or reach its internal services (bounce), or a third host could connect to
// a session's passive port first and take its download or replace its upload (port stealing).
// Copies from server to server need another host: a named user whose section says AllowFXP=YES
// may have it, never the anonymous user, and each such peer is logged.
bool TServSocket::DataPeerAllowed(const std::string& address) {
  const bool admitted = server_.IPFilterTest(address);
  if (admitted && address == peerAddress_) return true;
  if (admitted &&
      (privateUser_ || (!IsAnonymous(userName_) && server_.Config().AllowFXP(userName_)))) {
    server_.Log().Write(1, LogName(), peerAddress_, "Data connection with another host ", address);
    return true;
  }
  server_.Log().Write(1, LogName(), peerAddress_, "Data connection refused from ", address);
  return false;
}

void TServSocket::DataLog(std::string_view what, const std::string& address) {
  server_.Log().Write(1, LogName(), peerAddress_, what, address);
}

void TServSocket::SetStatusColumn(StatusView::Column column, const std::string& text) {
  if (!ConnInfo) return;
  server_.Status().SetColumn(ConnInfo, column, Printable(text));
  server_.Status().Refresh();
}

void TServSocket::RemoveStatusRow() {
  if (!ConnInfo) return;
  server_.Status().RemoveRow(ConnInfo);
  server_.Status().Refresh();
  ConnInfo = 0;
}

std::string TServSocket::LogName() const {
  return privateUser_ ? privateName_ : Section();
}

std::string TServSocket::Section() const {
  return IsAnonymous(userName_) ? std::string("ANONYMOUS") : userName_;
}

void TServSocket::NewState(const ParsedCommand& command) {
  Timer1.Restart();
  const VerbRow& row = Row(command.code);
  // SECURITY: a configuration that cannot be read is never replaced by its defaults (they would
  // give the anonymous user the whole disk): a command that needs it ends the session instead.
  if (row.readsSettings && !server_.Config().Load()) {
    EndSessionWith(reply::kServiceNotAvailable);
    return;
  }
  // Just loaded: the command's own reads of the settings need not look at the file again.
  std::optional<ServerConfig::Hold> hold;
  if (row.readsSettings) hold.emplace(server_.Config());
  std::string shown(VerbName(command.code));
  shown += ' ';
  shown += command.code == verb::PASS ? std::string("*****") : command.argument;
  SetStatusColumn(StatusView::kCommand, shown);
  switch (loginState_) {
    case kAwaitingUser:
      StateAwaitingUser(command);
      break;
    case kAwaitingPass:
      StateAwaitingPass(command);
      break;
    case kAwaitingRnto:
      loginState_ = kLoggedIn;
      data_.SetRestart(0);
      if (command.code == verb::RNTO) {
        Dispatch(row, command.argument);
      } else {
        Reply(reply::kOutOfSequence);  // the command is not executed; the rename is dropped
      }
      break;
    case kLoggedIn:
      if (!row.keepsRestart) data_.SetRestart(0);
      if (row.access == Access::kLoginDialogue || row.access == Access::kAfterRnfr) {
        Reply(reply::kOutOfSequence);
        break;
      }
      Dispatch(row, command.argument);
      break;
  }
}

void TServSocket::ReplyWithMessage(const char* name, std::string_view first,
                                   std::string_view only) {
  const std::string path = server_.MessageDir() + "/" + name;
  if (!fs::IsRegularFile(path)) {
    Reply(only);
    return;
  }
  Reply(first);
  SendMessageFile(first.substr(0, 3), path);  // under the code of the first line
}

}  // namespace qftp
