// What the client knows of one pane's connection, from the choice of its site to its end. A new
// choice starts a new session.
#pragma once

#include <optional>
#include <string>

#include "client/quick_connect.h"
#include "client/site_file.h"
#include "platform/event_loop.h"

namespace qftp {

struct PaneSession {
  enum class Login { kNone, kGreeting, kLoggingIn, kLoggedIn };
  Login login = Login::kNone;
  // An address typed into the site box, or nullopt for a site of FTPC.INI.
  std::optional<QuickAddress> quick;
  // The password sent, for "Save as site".
  std::string password;
  // Listings and views in passive mode: the site's Passive=YES, a typed address, or an active
  // listing that got no data connection.
  bool passive = false;
  // The server refused EPSV: PASV from then on (an IPv4 connection only).
  bool epsvRefused = false;
  // The passive command of the running listing or view, "EPSV" or "PASV".
  std::string passiveVerb;
  // The server's FEAT offers MLST: listings use MLSD.
  bool mlsd = false;
  // After an active listing gave up waiting: replies are shown but not acted on until the "200"
  // of the NOOP that follows the ABOR, after which the listing goes again in passive mode.
  bool draining = false;
  // The 10-second wait of an active listing for its data connection.
  std::optional<EventLoop::TimerId> activeWait;
  // Why the server closes: the "421" line it sent.
  std::string closeReason;
  // The error of a reset that the reading of replies met.
  int resetError = 0;

  // TLS on the control connection, from the site's Encryption (pane_tls.cpp).
  Encryption encryption = Encryption::kNone;
  // kOff: plain (or not yet secured). kAuth: AUTH TLS sent. kHandshake: the handshake runs.
  // kVerifying: the certificate box is open. kGreeting: secured from the first byte, the
  // greeting not yet come. kPbsz, kProt: PBSZ 0 and PROT P sent. kOn: secured, data protected.
  enum class Tls { kOff, kAuth, kHandshake, kVerifying, kGreeting, kPbsz, kProt, kOn };
  Tls tls = Tls::kOff;
  // The host or address the user named, which the certificate must name.
  std::string tlsHost;
  // The certificate was accepted by the user or by the fingerprint stored for the site, not by
  // the system's authorities.
  bool trustedFingerprint = false;
  // The SHA-256 fingerprint of the control connection's certificate: data connections must show
  // the same.
  std::string certificate;
  // The greeting of an implicit connection came while the certificate box was open.
  bool greeted = false;
};

}  // namespace qftp
