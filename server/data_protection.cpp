/*
 * Holds the rules of PBSZ, PROT, SSCN and CPSV, with no sockets involved: each method returns the
 * reply text and updates the session's flags. Prot only changes the level once Pbsz has succeeded
 * on a secured control connection.
 */
#include "server/data_protection.h"

#include "platform/text.h"
#include "server/replies.h"

namespace qftp {
namespace {

// Accepts one to ten ASCII digits and nothing else, so "0" passes while "", "-1" and eleven digits
// fail. The value itself is never compared with a limit.
bool IsNumber(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void DataProtection::SetImplicit() {
  pbsz_ = true;
  private_ = true;
}

// The only buffer size of TLS is 0 (records carry their own framing): any size asked for is
// answered so.
std::string_view DataProtection::Pbsz(std::string_view argument, bool secured) {
  if (!secured) return reply::kAuthFirst;
  if (!IsNumber(argument)) return reply::kPbszSyntax;
  pbsz_ = true;
  return reply::kPbszOk;
}

std::string_view DataProtection::Prot(std::string_view argument, bool secured) {
  if (!secured) return reply::kAuthFirst;
  if (!pbsz_) return reply::kPbszFirst;
  // A refused PROT leaves the current level as it was.
  if (EqualsNoCase(argument, "P") || EqualsNoCase(argument, "C")) {
    private_ = EqualsNoCase(argument, "P");
    return private_ ? reply::kProtPrivate : reply::kProtClear;
  }
  // Safe and Confidential are levels of other mechanisms than TLS.
  if (EqualsNoCase(argument, "S") || EqualsNoCase(argument, "E")) return reply::kProtNotSupported;
  return reply::kProtUnknown;
}

std::string_view DataProtection::Sscn(std::string_view argument, bool allowed) {
  // An empty argument only reports the current role.
  if (argument.empty()) return sscn_ ? reply::kSscnClient : reply::kSscnServer;
  if (EqualsNoCase(argument, "OFF")) {
    sscn_ = false;
    return reply::kSscnServer;
  }
  // Syntax is checked before the permission, so OFF is never refused.
  if (!EqualsNoCase(argument, "ON")) return reply::kSscnSyntax;
  if (!allowed) return reply::kServerToServerTlsRefused;
  sscn_ = true;
  return reply::kSscnClient;
}

std::string_view DataProtection::CpsvRefusal(bool allowed) const {
  return allowed ? std::string_view{} : reply::kServerToServerTlsRefused;
}

}  // namespace qftp
