// FTPC.INI, the client's sites: per section the server's Address and Port and the Username and
// Password to log in with (the keys are in site_keys.h). Every read goes to the file.
#pragma once

#include <string>

#include "platform/ini_file.h"
#include "platform/section_names.h"

namespace qftp {

enum class Encryption { kNone, kExplicit, kIfAvailable, kImplicit };
// The key's value, in any case; anything else (and no value) is kNone.
Encryption ParseEncryption(const std::string& value);
const char* EncryptionName(Encryption encryption);
// A fingerprint's upper-case hex digits, separators dropped: "AB:cd" is "ABCD".
std::string FingerprintHex(const std::string& text);

class SiteFile {
 public:
  // The file is FTPC.INI in `configDir`; it holds passwords, so it is created with mode 0600.
  explicit SiteFile(const std::string& configDir);

  const std::string& Path() const { return ini_.Path(); }
  IniFile& Ini() { return ini_; }

  // "ERROR" when the section has no Address: such a site cannot be connected.
  std::string Address(const std::string& site) const;
  std::string Port(const std::string& site) const;      // default "21"
  std::string Username(const std::string& site) const;  // default "anonymous"
  std::string Password(const std::string& site) const;  // default empty
  // Passive=YES, in any case; false without the key.
  bool Passive(const std::string& site) const;
  bool Exists(const std::string& site) const { return ini_.SectionExists(site); }
  Encryption EncryptionOf(const std::string& site) const;
  // The fingerprint trusted always, as hex digits without separators; empty without one.
  std::string Fingerprint(const std::string& site) const;
  // Stores `fingerprint` (any form: "AB:CD:..." or "abcd...") as hex. Raises IniWriteError.
  void SetFingerprint(const std::string& site, const std::string& fingerprint);

  struct Site {
    std::string address, port, username, password;
    bool passive = true;
    Encryption encryption = Encryption::kIfAvailable;
  };
  // Writes the site's keys, creating its section when it is new. Raises IniWriteError.
  void Save(const std::string& name, const Site& site);

  // The site names in file order, whole, as the site boxes and the client dialog list them.
  SectionNames ScanNames() const { return ReadSectionNames(ini_.Path()); }

 private:
  IniFile ini_;
};

}  // namespace qftp
