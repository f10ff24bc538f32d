#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qftp {

// The data addresses a client names with PORT and EPRT, read without sockets or look-ups.
struct DataAddress {
  std::string host;  // numeric: dotted IPv4, or IPv6 text as the client wrote it
  int port = 0;
};

// PORT "h1,h2,h3,h4,p1,p2": six decimal fields of one to three digits, each 0 to 255, and nothing
// else (no blanks, no signs). The port is p1 * 256 + p2.
std::optional<DataAddress> ParsePortArgument(std::string_view argument);

// EPRT "<d>1<d>132.235.1.2<d>6275<d>": a printable delimiter <d>, the family (1 IPv4, 2 IPv6),
// the numeric address and the port, each ended by the delimiter.
struct EprtArgument {
  enum class Verdict {
    kOk,
    kMalformed,    // not of that form, a port outside 1..65535, or not an address of its family
    kWrongFamily,  // a family other than the control connection's (or neither 1 nor 2)
  };
  Verdict verdict = Verdict::kMalformed;
  DataAddress address;
};
// `controlIpv6`: the control connection's family, the only one a data connection may use.
EprtArgument ParseEprtArgument(std::string_view argument, bool controlIpv6);

// SECURITY: the host a data connection may be made with, in its canonical text (an IPv4-mapped
// IPv6 address as the IPv4 address it is), so that the IP filter and the comparison with the
// control connection's peer see the host the connection really reaches. nullopt for an address
// that names no single host: unspecified (0.0.0.0 reaches this very machine), broadcast,
// multicast, or IPv4-compatible.
std::optional<std::string> DataPeerHost(const std::string& host);

}  // namespace qftp
