/*
 * Checks a command line or a listed name before anything goes to a server, giving the user's
 * message, which names only the verb, or an empty string when it may go.
 */
#include "client/command_rules.h"

namespace qftp {

std::string CommandRefusal(std::string_view line, size_t maxBytes) {
  const std::string verb(line.substr(0, line.find(' ')));
  // The length 3 keeps the NUL in the set: a plain literal would end at it.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return "Not sent: the " + verb + " command holds a line break or a NUL byte.";
  }
  if (line.size() > maxBytes) {
    return "Not sent: the " + verb + " command is longer than " + std::to_string(maxBytes) +
           " bytes.";
  }
  return {};
}

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

std::string CopyNameRefusal(std::string_view name) {
  if (name.empty() || IsDotName(name) || name.find_first_of("/\\") != std::string_view::npos) {
    return "Copy refused: \"" + std::string(name) + "\" is not the name of one file.";
  }
  return {};
}

}  // namespace qftp
