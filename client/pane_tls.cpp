// TLS on a pane's control connection, from the site's Encryption:
//
//   Explicit, IfAvailable  "220" AUTH TLS, "234" handshake, certificate, PBSZ 0, PROT P, USER.
//                          A refusal of AUTH ends an Explicit attempt before anything else is
//                          sent; IfAvailable logs in plain only after a 5xx to AUTH.
//   Implicit               connect, handshake, certificate, "220" PBSZ 0, PROT P, USER.
//
// The certificate is judged before anything else is sent: trusted when the system's authorities
// vouch for it and it names the host or address the user gave; else when its SHA-256 fingerprint
// is the one stored for the site; else the user is asked ("Unknown certificate", or a warning
// when the stored fingerprint differs). A refused PBSZ or PROT P ends the attempt too: listings
// would otherwise travel in clear on a connection that looks secured.
#include "client/ftp_client.h"
#include "client/pane_status.h"
#include "net/sock_error.h"
#include "net/tls_context.h"

namespace qftp {
namespace {

const char* const kAuthRefused =
    "The server refused AUTH TLS: not connected, nothing was sent in clear.";
const char* const kProtRefused =
    "The server refused to protect the data connections (PBSZ 0, PROT P): not connected.";
const char* const kNotTrusted = "Not connected: the server's certificate was not accepted.";
const char* const kNoCertificate = "Not connected: the server sent no certificate.";
const char* const kPlainFallBack = "The server does not offer TLS: logging in without encryption.";

bool Refusal(const std::string& code) {
  return code[0] == '4' || code[0] == '5';
}

// "TLSv1.3" as the pane shows it: "TLS 1.3".
std::string VersionText(const std::string& protocol) {
  if (protocol.rfind("TLSv", 0) == 0) return "TLS " + protocol.substr(4);
  return protocol;
}

}  // namespace

const TlsClientContext* FtpClient::ClientTls(int pane) {
  if (tls_) return tls_.get();
  std::string error;
  tls_ = TlsClientContext::Create(error);
  if (!tls_) TlsFailed(pane, "TLS cannot start: " + error);
  return tls_.get();
}

bool FtpClient::Secure(int pane) {
  return (pane == 1 || pane == 2) && Conn(pane) &&
         session_[Index(pane)].tls == PaneSession::Tls::kOn;
}

std::optional<DataProtection> FtpClient::DataTls(int pane) {
  TClSocket* conn = Conn(pane);
  if (!Secure(pane) || !conn->Tls() || !tls_) return std::nullopt;
  DataProtection protection;
  protection.context = tls_.get();
  protection.session = conn->Tls()->Session();
  protection.fingerprint = session_[Index(pane)].certificate;
  return protection;
}

void FtpClient::ShowSecurity(int pane) {
  const PaneSession& session = session_[Index(pane)];
  TClSocket* conn = Conn(pane);
  const bool secured = conn && conn->Tls() && !conn->TlsHandshaking() &&
                       session.tls != PaneSession::Tls::kHandshake &&
                       session.tls != PaneSession::Tls::kVerifying;
  if (!secured) return view_.SetPaneSecurity(pane, pane_status::kNotEncrypted);
  if (session.trustedFingerprint) {
    return view_.SetPaneSecurity(pane, pane_status::kTrustedFingerprint);
  }
  view_.SetPaneSecurity(pane, VersionText(conn->Tls()->Protocol()) + pane_status::kVerified);
}

void FtpClient::TlsFailed(int pane, const std::string& why) {
  CloseControl(pane);
  EmptyPane(pane);
  ConnectFailed(pane, why);
}

void FtpClient::StartControlTls(int pane) {
  PaneSession& session = session_[Index(pane)];
  TClSocket* conn = Conn(pane);
  const TlsClientContext* context = ClientTls(pane);
  if (!conn || !context) return;
  session.tls = PaneSession::Tls::kHandshake;
  try {
    conn->StartTls(context->NewStream(conn->Handle(), session.tlsHost));
  } catch (const ESockError& e) {
    TlsFailed(pane, e.what());
  }
}

bool FtpClient::TlsStep(int p, const FtpReply& reply) {
  PaneSession& session = session_[Index(p)];
  const std::string& code = reply.code;
  using Tls = PaneSession::Tls;
  switch (session.tls) {
    case Tls::kOff:
      if (code == "220" && session.login == PaneSession::Login::kGreeting &&
          (session.encryption == Encryption::kExplicit ||
           session.encryption == Encryption::kIfAvailable)) {
        session.tls = Tls::kAuth;
        LogAndSend(p, "AUTH TLS");
        return true;
      }
      return false;
    case Tls::kAuth:
      if (code[0] != '1') AuthAnswered(p, reply);
      return true;
    case Tls::kHandshake:
    case Tls::kVerifying:
      // The greeting of an implicit connection may come before the end of the handshake is
      // noticed, or while the user is being asked about the certificate: it is kept for then.
      if (code == "220") session.greeted = true;
      return true;
    case Tls::kGreeting:
      if (code == "220") SendPbsz(p);
      return !Refusal(code);
    case Tls::kPbsz:
    case Tls::kProt:
      if (code[0] == '1') return true;
      if (code[0] != '2') {
        TlsFailed(p, kProtRefused);
      } else if (session.tls == Tls::kPbsz) {
        session.tls = Tls::kProt;
        LogAndSend(p, "PROT P");
      } else {
        session.tls = Tls::kOn;
        ShowSecurity(p);
        ClientCommand(p, cmdUser);
      }
      return true;
    case Tls::kOn:
      return false;
  }
  return false;
}

void FtpClient::AuthAnswered(int p, const FtpReply& reply) {
  PaneSession& session = session_[Index(p)];
  if (reply.code == "234") return StartControlTls(p);
  if (reply.code[0] == '5' && session.encryption == Encryption::kIfAvailable) {
    session.encryption = Encryption::kNone;
    session.tls = PaneSession::Tls::kOff;
    log_.AddToList(p, kPlainFallBack);
    ShowSecurity(p);
    ClientCommand(p, cmdUser);
    return;
  }
  TlsFailed(
      p, Refusal(reply.code) ? kAuthRefused : "The server did not accept AUTH TLS: not connected.");
}

void FtpClient::SendPbsz(int pane) {
  session_[Index(pane)].tls = PaneSession::Tls::kPbsz;
  LogAndSend(pane, "PBSZ 0");
}

void FtpClient::ControlWritable(int pane, TSocketBase& socket) {
  auto* conn = dynamic_cast<TClSocket*>(&socket);
  if (!conn) return;
  conn->Flush();
  if (session_[Index(pane)].tls != PaneSession::Tls::kHandshake || conn != Conn(pane)) return;
  if (conn->TlsHandshaking() || !conn->Tls()) return;
  ControlSecured(pane, *conn);
}

void FtpClient::ControlSecured(int pane, TClSocket& conn) {
  PaneSession& session = session_[Index(pane)];
  const TlsPeerVerdict verdict = conn.Tls()->PeerVerdict();
  log_.AddToList(pane, "TLS: " + conn.Tls()->Protocol() + ", " + conn.Tls()->Cipher());
  if (!verdict.hasCertificate) return TlsFailed(pane, kNoCertificate);
  session.certificate = FingerprintHex(verdict.facts.fingerprint);
  session.tls = PaneSession::Tls::kVerifying;
  if (!verdict.trusted && !TrustCertificate(pane, verdict)) return;
  // The box may have let the connection go.
  if (Conn(pane) != &conn) return;
  if (session.encryption != Encryption::kImplicit) return SendPbsz(pane);
  session.tls = PaneSession::Tls::kGreeting;
  ShowSecurity(pane);
  if (session.greeted) SendPbsz(pane);
}

bool FtpClient::TrustCertificate(int pane, const TlsPeerVerdict& verdict) {
  PaneSession& session = session_[Index(pane)];
  const std::string site = siteText_[Index(pane)];
  const bool savedSite = !session.quick && !IsThisComputer(pane) && sites_.Exists(site);
  const std::string stored = savedSite ? sites_.Fingerprint(site) : std::string();
  session.trustedFingerprint = true;
  if (!stored.empty() && stored == session.certificate) {
    log_.AddToList(pane, "TLS: the certificate is the one trusted for this site.");
    return true;
  }
  CertificateQuestion question;
  question.host = session.tlsHost;
  question.problem = verdict.problem;
  question.facts = verdict.facts;
  question.changed = !stored.empty();
  question.canStore = savedSite;
  const uint64_t generation = generation_[Index(pane)];
  const CertificateChoice choice = view_.AskCertificate(question);
  // SECURITY: the connection may have gone, or another replaced it, while the box was open.
  if (generation != generation_[Index(pane)]) return false;
  if (choice == CertificateChoice::kCancel ||
      (question.changed && choice != CertificateChoice::kTrustAlways)) {
    TlsFailed(pane, kNotTrusted);
    return false;
  }
  if (choice == CertificateChoice::kTrustAlways && savedSite) {
    try {
      sites_.SetFingerprint(site, session.certificate);
    } catch (const IniWriteError& e) {
      view_.ShowMessage(e.what());  // trusted for this connection all the same
    }
  }
  return true;
}

}  // namespace qftp
