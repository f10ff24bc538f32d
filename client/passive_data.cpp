// Listings and views in passive mode, and the fall-back to it. A pane lists in passive mode when
// its site says Passive=YES (or it was typed as an address): TYPE A, then EPSV (PASV where the
// server refused EPSV; EPSV alone on IPv6), then the data connection to the server at the address
// of the control connection, then MLSD or LIST (RETR for a View). In active mode a listing whose
// data connection has not come 10 seconds after its PORT, or that the server answers with 425,
// is listed again in passive mode, once, and the pane stays passive from then on; "FTP Dialog"
// says so.
//
//   Passive  "200" (TYPE) EPSV, "229" connect + LIST, "150", "226" PWD, "257".
//   Fall-back after waiting: ABOR, NOOP; replies shown only until the NOOP's "200"; then EPSV.
#include "client/ftp_client.h"
#include "client/reply_fields.h"

namespace qftp {
namespace {

const char* const kFallBack = "No data connection in active mode: listing again in passive mode.";

}  // namespace

bool FtpClient::IsIpv6(int pane) {
  TClSocket* conn = Conn(pane);
  return conn && conn->PeerAddress().find(':') != std::string::npos;
}

TClientCmd FtpClient::ListCmd(int pane) const {
  return session_[Index(pane)].passive ? cmdListPasv : cmdListPort;
}

void FtpClient::StartListing(int pane) {
  const TClientCmd cmd = ListCmd(pane);
  ClientCommand(pane, cmd, {}, cmd == cmdListPort ? std::to_string(ports_.Next()) : std::string());
}

void FtpClient::SendListCommand(int pane) {
  LogAndSend(pane, session_[Index(pane)].mlsd ? "MLSD" : "LIST");
}

void FtpClient::SendPassive(int pane) {
  StopData();
  PaneSession& session = session_[Index(pane)];
  // PASV names an IPv4 address: an IPv6 connection has EPSV only.
  session.passiveVerb = session.epsvRefused && !IsIpv6(pane) ? "PASV" : "EPSV";
  LogAndSend(pane, session.passiveVerb);
}

void FtpClient::PassiveReply(int p, const FtpReply& reply) {
  PaneSession& session = session_[Index(p)];
  const DataUse use = lastCmd_ == cmdListPasv ? DataUse::kListing : DataUse::kView;
  // SECURITY: of the reply only the port is taken, as a number; the data connection goes to the
  // server's address as our control connection reaches it, never to one the reply names.
  std::optional<int> port;
  if (reply.lines.size() == 1) {
    port = reply.code == "229" ? EpsvPort(reply.lines[0]) : PasvPort(reply.lines[0]);
  }
  TClSocket* conn = Conn(p);
  if (!port || *port == 0 || !conn) {
    lastCmd_ = cmdNone;
    return Refuse(
        p, "Not listed: the server's reply to " + session.passiveVerb + " does not name a port.");
  }
  session.passiveVerb.clear();
  std::string fileName;
  DataSink& sink = NewSink(p, use, fileName);
  std::string error;
  if (!data_.Connect(fileName, conn->PeerAddress(), *port, sink, limits_.dataConnectSeconds, error,
                     DataTls(p))) {
    // A file that could not be made has been shown already.
    if (!error.empty()) Refuse(p, "Data connection failed: " + error);
    return;
  }
  dataUse_ = use;
  if (use == DataUse::kListing) {
    dataPane_ = p;
    SendListCommand(p);
  } else {
    viewPane_ = p;
    LogAndSend(p, "RETR " + viewName_);
  }
}

bool FtpClient::PassiveRefused(int p, const FtpReply& reply) {
  PaneSession& session = session_[Index(p)];
  // A server without EPSV answers 500 or 502: PASV does the same over IPv4.
  if (session.passiveVerb == "EPSV" && reply.code[0] == '5' && !IsIpv6(p)) {
    session.epsvRefused = true;
    session.passiveVerb = "PASV";
    LogAndSend(p, "PASV");
    return true;
  }
  session.passiveVerb.clear();
  return false;
}

void FtpClient::StartActiveWait(int pane) {
  StopActiveWait(pane);
  session_[Index(pane)].activeWait =
      Control(pane).Loop().AddTimer(limits_.activeDataWait, [this, pane] {
        session_[Index(pane)].activeWait.reset();
        if (lastCmd_ == cmdListPort && dataPane_ == pane && dataUse_ == DataUse::kListing &&
            !data_.DataActive()) {
          FallBackToPassive(pane, true);
        }
      });
}

void FtpClient::StopActiveWait(int pane) {
  std::optional<EventLoop::TimerId>& wait = session_[Index(pane)].activeWait;
  if (wait) Control(pane).Loop().CancelTimer(*wait);
  wait.reset();
}

void FtpClient::FallBackToPassive(int pane, bool waited) {
  PaneSession& session = session_[Index(pane)];
  log_.AddToList(pane, kFallBack);
  StopData();
  session.passive = true;
  if (!waited) return ClientCommand(pane, cmdListPasv);
  // The server may still be trying to connect, and answers the listing when it gives up: that
  // answer, and the ABOR's, come before the NOOP's "200".
  session.draining = true;
  LogAndSend(pane, "ABOR");
  LogAndSend(pane, "NOOP");
}

void FtpClient::DataConnectFailed(const std::string& why) {
  const int pane = dataUse_ == DataUse::kView ? viewPane_ : dataPane_;
  StopData();
  if (pane == 1 || pane == 2) Refuse(pane, "Data connection failed: " + why);
}

}  // namespace qftp
