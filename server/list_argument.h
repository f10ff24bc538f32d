#pragma once

#include <string>
#include <string_view>

namespace qftp {

// The argument of LIST, NLST and MLSD as clients send it: options first, then the path.
//   ""            -> the current directory
//   "-la"         -> the current directory, names beginning with "." too
//   "-l -a docs"  -> docs, with hidden names
//   "docs/*.txt"  -> the names in docs matching *.txt
// Words beginning with "-" are options up to the first word that does not; "a" anywhere in them
// asks for hidden names, every other letter is ignored. The rest, blanks included, is the path.
// A last path component holding "*" or "?" is a pattern matched in the directory before it.
struct ListArgument {
  bool showHidden = false;
  std::string path;     // what the client named, without the pattern ("" for the current one)
  std::string pattern;  // a shell pattern for the names, or ""
};

ListArgument ParseListArgument(std::string_view argument);

}  // namespace qftp
