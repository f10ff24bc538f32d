#pragma once

#include <string_view>

namespace qftp {

// Decides whether a peer address may use the server.
//
// The filter is a ";"-separated list of entries. "a.b.c.d" admits, "(a.b.c.d)" refuses; a 0 in a
// position matches any value there, any other number only itself. The first entry that matches
// the address decides; an address that no entry matches is refused. "0.0.0.0" admits everyone.
//
// Unreadable filter text never opens the server by accident:
//  - an entry that is not exactly four decimal numbers 0..255 (or a deny entry not wrapped in
//    "(...)") is skipped: it neither admits nor refuses anyone;
//  - an empty filter has no usable entry and so refuses everyone;
//  - only the first 32 entries count, readable or not; later entries are ignored;
//  - an address that is not four decimal numbers 0..255 is refused;
//  - an IPv6 address matches only the entries whose four numbers are all 0 ("0.0.0.0" admits it,
//    "(0.0.0.0)" refuses it); every other entry is for IPv4 peers. An IPv4-mapped IPv6 address
//    ("::ffff:10.0.0.5", "::ffff:a00:5") is the IPv4 address it maps and is tested as that.
bool IPFilterTest(std::string_view filter, std::string_view address);

}  // namespace qftp
