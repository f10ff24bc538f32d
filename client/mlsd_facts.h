// One line of an MLSD listing: facts and a name, "type=file;size=1234;modify=20240105134500;
// perm=r; name". The name is what follows the one blank after the facts, kept byte for byte,
// blanks and semicolons included.
//
// SECURITY: the line comes from a server and is read strictly. Each fact is "name=value;", at
// most 32 of them, with no control bytes; the facts used (type, size, modify, perm, unix.mode)
// appear at most once and only in their own forms (a size of digits, a time of 14 digits with an
// optional fraction). A line that breaks a rule, has no type, or names the directory itself
// ("cdir", ".") gives no entry; a type other than a file, a directory or a link gives none either.
#pragma once

#include <optional>
#include <string_view>

#include "client/listing_entry.h"

namespace qftp {

// The entry of one MLSD line without its line end; the parent directory ("pdir", "..") is "..".
std::optional<Entry> DecodeMlsdLine(std::string_view line);

}  // namespace qftp
