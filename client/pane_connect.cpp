// Connecting a pane and telling what became of its connection. Each pane has its own part of the
// status bar: "Waiting for reply..." while it connects, "Connected", and at the end "Login failed",
// "Connection timed out", the error of a refused connect, or "Disconnected: <reason>" when the
// server closed or reset the connection. Whatever ends a connection also empties the pane, so a
// listing is never shown under another site's name.
#include "client/ftp_client.h"
#include "client/pane_status.h"
#include "net/sock_error.h"

namespace qftp {

void FtpClient::OpenControl(int pane, const std::string& address, const std::string& port) {
  TClientSocket& control = Control(pane);
  try {
    control.SetAddress(address);
    control.SetPort(port);
    // A service name that does not resolve leaves port 0, where no server can be.
    if (control.PortNumber() == 0) {
      const std::string why = "Port " + port + " of " + siteText_[Index(pane)] +
                              " is not a port number or a known service";
      view_.ShowMessage(why);
      ConnectFailed(pane, why);
      return;
    }
    ++generation_[Index(pane)];
    session_[Index(pane)].tlsHost = address;
    control.Open(SocketClassOf<TClSocket>());
    SetPaneStatus(pane, pane_status::kWaiting);
  } catch (const ESockError& e) {
    // A host that cannot be looked up, a network that cannot be reached.
    ConnectFailed(pane, e.what());
  }
}

void FtpClient::QuickConnect(int pane, const std::string& text) {
  QuickParse parsed = ParseQuickAddress(text);
  if (!parsed.address) return ConnectFailed(pane, parsed.error);
  PaneSession& session = session_[Index(pane)];
  session.quick = std::move(*parsed.address);
  // A typed address is listed in passive mode, as a new site is.
  session.passive = true;
  session.encryption = Encryption::kIfAvailable;
  OpenControl(pane, session.quick->host, session.quick->port);
}

void FtpClient::ConnectFailed(int pane, const std::string& why) {
  Refuse(pane, why);
  SetPaneStatus(pane, pane_status::Reason(why));
}

void FtpClient::EmptyPane(int pane) {
  ClearEntries(pane);
  view_.SetDirectoryText(pane, "");
  view_.OfferSaveSite(pane, false);
}

void FtpClient::LoginFailed(int pane) {
  // Nothing more can be done on this connection: it is left, politely.
  LogAndSend(pane, "QUIT");
  CloseControl(pane);
  EmptyPane(pane);
  SetPaneStatus(pane, pane_status::kLoginFailed);
}

void FtpClient::Disconnected(int pane, const std::string& reason) {
  EmptyPane(pane);
  const std::string text = pane_status::kDisconnected + pane_status::Reason(reason);
  Refuse(pane, text);
  SetPaneStatus(pane, text);
}

bool FtpClient::LoginStep(int p, const FtpReply& reply) {
  PaneSession& session = session_[Index(p)];
  const std::string& code = reply.code;
  // SECURITY: kept for the status only, where it is shown escaped and bounded.
  if (code == "421") session.closeReason = reply.lines.back();
  if (session.login != PaneSession::Login::kLoggingIn) return false;
  if (code == "230") {
    session.login = PaneSession::Login::kLoggedIn;
    if (session.quick) view_.OfferSaveSite(p, true);
    return false;
  }
  // A refused USER or PASS. A "421" is the server going away: its close says so.
  if ((code[0] == '4' || code[0] == '5') && code != "421") {
    LoginFailed(p);
    return true;
  }
  return false;
}

void FtpClient::SaveAsSite(int pane) {
  if (pane != 1 && pane != 2) return;
  const uint64_t generation = generation_[Index(pane)];
  if (!session_[Index(pane)].quick) return;
  const QuickAddress typed = *session_[Index(pane)].quick;
  const std::string password = session_[Index(pane)].password;
  std::optional<std::string> name = view_.InputBox("SAVE AS SITE", "Site name:", typed.host, false);
  if (!name || name->empty()) return;
  // A section name ends at "]" and at the line's end.
  if (name->find_first_of("[]\r\n") != std::string::npos) {
    return view_.ShowMessage("A site name cannot hold \"[\", \"]\" or a line break.");
  }
  if (sites_.Exists(*name) && !view_.Confirm("Replace the site " + *name + "?")) return;
  try {
    sites_.Save(*name, {typed.host, typed.port, typed.user, password, true});
  } catch (const IniWriteError& e) {
    return view_.ShowMessage(e.what());
  }
  view_.SiteSaved(pane, *name);
  if (generation != generation_[Index(pane)]) return;  // the connection went meanwhile
  // The pane is now connected to that site: its name stands in the site box.
  siteText_[Index(pane)] = *name;
  session_[Index(pane)].quick.reset();
  view_.OfferSaveSite(pane, false);
}

}  // namespace qftp
