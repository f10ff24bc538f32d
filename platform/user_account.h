// The user who runs the program, as the system knows them.
#pragma once

#include <string>

namespace qftp {

// $HOME, or the home directory of the password database; empty when neither names one.
std::string HomeDirectory();
// The login name of the real user (password database), else $USER; empty when neither is known.
std::string LoginName();

}  // namespace qftp
