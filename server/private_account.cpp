/*
 * Builds the in-memory account with a fresh random password and decides logins against it: the
 * user name without case, the peer against the loopback addresses, and the password by a
 * comparison whose timing does not depend on the position of the first difference.
 */
#include "server/private_account.h"

#include "net/address.h"
#include "platform/random.h"
#include "platform/text.h"
#include "server/path_mapper.h"

namespace qftp {
namespace {

constexpr std::string_view kPasswordLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kPasswordLength = 32;  // about 190 bits

std::string RandomPassword() {
  std::string password;
  for (int i = 0; i < kPasswordLength; ++i) {
    password += kPasswordLetters[RandomBelow(static_cast<uint32_t>(kPasswordLetters.size()))];
  }
  return password;
}

// Compares without stopping at the first difference, so the time taken tells nothing of where
// a guess went wrong.
bool SameSecret(std::string_view a, std::string_view b) {
  // Unequal lengths set difference to 1 before the loop, which covers only the shorter length, so
  // they never match.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

PrivateAccount::PrivateAccount(std::string user, std::string_view home)
    : user_(std::move(user)), home_(Normalise(home)), password_(RandomPassword()) {
  if (home_.back() != '/') home_ += '/';
}

bool PrivateAccount::Admits(std::string_view user, std::string_view password,
                            std::string_view peer) const {
  // An account with an empty user name admits no one.
  return !user_.empty() && EqualsNoCase(user, user_) && IsLoopbackAddress(peer) &&
         SameSecret(password, password_);
}

bool IsLoopbackAddress(std::string_view canonical) {
  if (canonical == "::1") return true;
  return canonical.substr(0, 4) == "127." && IsAddressOfFamily(std::string(canonical), false);
}

}  // namespace qftp
