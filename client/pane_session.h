// What the client knows of one pane's connection, from the choice of its site to its end. A new
// choice starts a new session.
#pragma once

#include <optional>
#include <string>

#include "client/quick_connect.h"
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
};

}  // namespace qftp
