// The pieces of reply and command texts that the client takes apart or builds.
#pragma once

#include <string>
#include <string_view>

namespace qftp {

// MakeSAddr: "h1,h2,h3,h4,p1,p2" for a dotted address and a port.
std::string MakeSAddr(std::string_view dotted, int port);
// The two port numbers "p1,p2" of a "227" reply: the text between the first "(" and the first
// ")" less its first four comma-separated numbers. The address in the reply is not used.
std::string PasvPortPart(std::string_view reply);
// The directory of a "257" reply line: the fifth character opens the name and the next
// occurrence of the same character closes it; empty when it is not closed.
std::string QuotedDirectory(std::string_view line);

}  // namespace qftp
