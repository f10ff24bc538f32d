#include "client/site_file.h"

#include "client/site_keys.h"
#include "platform/text.h"

namespace qftp {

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

bool SiteFile::Passive(const std::string& site) const {
  return EqualsNoCase(ini_.ReadString(site, site_keys::kPassive, site_keys::kDefaultPassive),
                      site_keys::kYes);
}

void SiteFile::Save(const std::string& name, const Site& site) {
  using namespace site_keys;
  ini_.WriteString(name, kAddress, site.address);
  ini_.WriteString(name, kUsername, site.username);
  ini_.WriteString(name, kPassword, site.password);
  ini_.WriteString(name, kPort, site.port);
  ini_.WriteString(name, kPassive, site.passive ? kYes : kNo);
}

}  // namespace qftp
