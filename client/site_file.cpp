/*
 * Maps each section of FTPC.INI to one site's settings. Each getter reads one key of the named
 * section through the IniFile and falls back to the default from site_keys.h, and Save writes all
 * the keys of a Site back. Encryption and fingerprint values pass through the free helpers on the
 * way in and out. As a result the file holds the encryption names from site_keys and fingerprints
 * as upper-case hex, whatever form the caller gave.
 */
#include "client/site_file.h"

#include <cctype>

#include "client/site_keys.h"
#include "platform/text.h"

namespace qftp {
// Only hex digits are kept, upper-cased, and every other character is dropped, including colons,
// blanks and letters past f. So "ab:cd" gives "ABCD", and a text without hex digits gives an empty
// result.
std::string FingerprintHex(const std::string& text) {
  std::string hex;
  for (char c : text) {
    // The casts to unsigned char keep isxdigit and toupper defined for bytes above 127.
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return hex;
}

// A value that matches none of the three names falls to kNone, and so does "None".
Encryption ParseEncryption(const std::string& value) {
  using namespace site_keys;
  if (EqualsNoCase(value, kEncryptionExplicit)) return Encryption::kExplicit;
  if (EqualsNoCase(value, kEncryptionIfAvailable)) return Encryption::kIfAvailable;
  if (EqualsNoCase(value, kEncryptionImplicit)) return Encryption::kImplicit;
  return Encryption::kNone;
}

// This is the inverse of ParseEncryption, so a Site that is saved and read back keeps its
// encryption.
const char* EncryptionName(Encryption encryption) {
  using namespace site_keys;
  switch (encryption) {
    case Encryption::kExplicit:
      return kEncryptionExplicit;
    case Encryption::kIfAvailable:
      return kEncryptionIfAvailable;
    case Encryption::kImplicit:
      return kEncryptionImplicit;
    case Encryption::kNone:
      break;
  }
  // kNone breaks out of the switch to this line, and so does any enum value outside the four
  // cases.
  return kEncryptionNone;
}

// The path is configDir, then "/", then FTPC.INI; the mode is passed to IniFile along with it.
SiteFile::SiteFile(const std::string& configDir)
    : ini_(configDir + "/" + site_keys::kFileName, site_keys::kFileMode) {}

// Values are read whole: the user name and the password go into commands, and a cut one would
// not log in.

std::string SiteFile::Address(const std::string& site) const {
  return ini_.ReadString(site, site_keys::kAddress, site_keys::kNoAddress);
}

std::string SiteFile::Port(const std::string& site) const {
  return ini_.ReadString(site, site_keys::kPort, site_keys::kDefaultPort);
}

std::string SiteFile::Username(const std::string& site) const {
  return ini_.ReadString(site, site_keys::kUsername, site_keys::kDefaultUsername);
}

std::string SiteFile::Password(const std::string& site) const {
  return ini_.ReadString(site, site_keys::kPassword, site_keys::kDefaultPassword);
}

// Only a value equal to YES, ignoring case, is true; a missing key reads as NO and gives false.
bool SiteFile::Passive(const std::string& site) const {
  return EqualsNoCase(ini_.ReadString(site, site_keys::kPassive, site_keys::kDefaultPassive),
                      site_keys::kYes);
}

Encryption SiteFile::EncryptionOf(const std::string& site) const {
  return ParseEncryption(ini_.ReadString(site, site_keys::kEncryption, site_keys::kEncryptionNone));
}

// The stored text is normalized again on read, so a hand-edited value with separators or lower
// case still comes back as plain upper-case hex.
std::string SiteFile::Fingerprint(const std::string& site) const {
  return FingerprintHex(ini_.ReadString(site, site_keys::kFingerprint, ""));
}

void SiteFile::SetFingerprint(const std::string& site, const std::string& fingerprint) {
  ini_.WriteString(site, site_keys::kFingerprint, FingerprintHex(fingerprint));
}

// The six keys are written one by one, with passive as YES or NO and encryption by its name, the
// forms the getters parse back.
void SiteFile::Save(const std::string& name, const Site& site) {
  using namespace site_keys;
  ini_.WriteString(name, kAddress, site.address);
  ini_.WriteString(name, kUsername, site.username);
  ini_.WriteString(name, kPassword, site.password);
  ini_.WriteString(name, kPort, site.port);
  ini_.WriteString(name, kPassive, site.passive ? kYes : kNo);
  ini_.WriteString(name, kEncryption, EncryptionName(site.encryption));
}

}  // namespace qftp
