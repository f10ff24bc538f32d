/*
 * Splits a listing argument into leading "-" option words, the last path component taken as the
 * pattern when it holds a wildcard, and the path that remains.
 */
#include "server/list_argument.h"

namespace qftp {

ListArgument ParseListArgument(std::string_view argument) {
  ListArgument result;
  std::string_view rest = argument;
  for (;;) {
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(start);
    if (rest.front() != '-') break;
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    if (word.find('a') != std::string_view::npos) result.showHidden = true;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  size_t slash = rest.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (last.find_first_of("*?") != std::string_view::npos) {
    result.pattern = last;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash + 1);
  }
  result.path = rest;
  return result;
}

}  // namespace qftp
