// The pieces of reply and command texts that the client takes apart or builds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qftp {

// MakeSAddr: "h1,h2,h3,h4,p1,p2" for a dotted address and a port.
std::string MakeSAddr(std::string_view dotted, int port);
// SECURITY: the port of a "227" reply line, from its six numbers h1,h2,h3,h4,p1,p2 (decimal,
// 0-255 each): the group inside the first "(" and its ")", or, without a "(", the first digits
// after the code and up to a character that is neither a digit nor a comma. Anything else gives
// nullopt. Only the two numbers are used, never the text: the reply's address is not where the
// client reaches the server, and text from it could carry a further command.
std::optional<int> PasvPort(std::string_view line);
// SECURITY: the port of a "229" reply line (RFC 2428): "(" then three equal delimiters, 1 to 5
// digits naming a port 1-65535, the delimiter again and ")". Anything else gives nullopt. The
// client connects to that port at the address of its control connection, never another.
std::optional<int> EpsvPort(std::string_view line);
// The argument of EPRT for a local address (dotted IPv4, or IPv6) and a port: "|1|a|p|" or
// "|2|a|p|".
std::string MakeEprt(std::string_view address, int port);
// The directory of a "257" reply line: the fifth character opens the name and the next
// occurrence of the same character closes it; empty when it is not closed.
std::string QuotedDirectory(std::string_view line);

}  // namespace qftp
