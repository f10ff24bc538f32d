// The rules for what the client sends: a command line goes whole and alone, and a name taken from
// a listing is used only as the name of one entry. Each rule gives the message that tells the
// user why an operation sends nothing, or an empty text when the rule is met.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qftp {

// SECURITY: `line` is a command without its CR LF, its argument a name from a server's listing
// or typed by the user. A CR, LF or NUL in it would end the command early and let the rest run
// as a command of its own; a line longer than `maxBytes` would be cut or refused by the server,
// so that it named another file. The message names the verb only, never the argument (it may be
// a password).
std::string CommandRefusal(std::string_view line, size_t maxBytes);

// "." and "..": the directory itself and its parent, never an entry to act on.
bool IsDotName(std::string_view name);

// SECURITY: a copy stores the listed name on the other server. A listing entry names one entry
// of its directory, so a name that is "." or "..", is empty, or holds "/" (or "\", which servers
// also take as a separator) can only come from a hostile server that wants the file stored
// outside the destination's directory.
std::string CopyNameRefusal(std::string_view name);

}  // namespace qftp
