/*
 * Tests how data-connection addresses are read from PORT and EPRT arguments, and DataPeerHost,
 * which turns a host text into the single canonical text used for comparisons, or nothing when the
 * host names no single unicast target. A PORT argument is six decimal fields: four host bytes,
 * then the port's high and low byte. An EPRT argument carries its own delimiter, a family, a host
 * and a port, and its verdict also checks the family against the control connection's.
 */
#include "server/data_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qftp {
namespace {

TEST(DataAddressTest, PortArgument) {
  struct Case {
    std::string argument;
    bool ok;
    std::string host;
    int port;
  };
  // The port is fifth×256 + sixth, so 4,1 gives 1025 and 255,255 gives 65535. Each field is 0 to
  // 255 with at most three digits, so "010" reads as 10 but "0001" is refused. Blanks, signs,
  // empty fields and extra fields are refused.
  const std::vector<Case> cases = {
      {"127,0,0,1,4,1", true, "127.0.0.1", 1025},
      {"10,0,0,1,255,255", true, "10.0.0.1", 65535},
      {"010,000,0,1,0,21", true, "10.0.0.1", 21},  // decimal, leading zeros allowed
      {"0,0,0,0,4,1", true, "0.0.0.0", 1025},      // read as written; refused later, not here
      {"256,0,0,1,4,1", false, "", 0},
      {"1,2,3,4,5", false, "", 0},
      {"1,2,3,4,5,6,", false, "", 0},
      {"1,2,3,4,5,6,7", false, "", 0},
      {"1,2,3,4,,6", false, "", 0},
      {"1,2,3,4,5,-6", false, "", 0},
      {" 1,2,3,4,5,6", false, "", 0},
      {"1,2,3,4,5,6 ", false, "", 0},
      {"0001,2,3,4,5,6", false, "", 0},
      {"1.2.3.4,5,6", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    auto address = ParsePortArgument(c.argument);
    ASSERT_EQ(address.has_value(), c.ok) << c.argument;
    if (!c.ok) continue;
    EXPECT_EQ(address->host, c.host) << c.argument;
    EXPECT_EQ(address->port, c.port) << c.argument;
  }
}

TEST(DataAddressTest, EprtArgument) {
  using V = EprtArgument::Verdict;
  struct Case {
    std::string argument;
    bool controlIpv6;
    V verdict;
    std::string host;
    int port;
  };
  // The first byte is the delimiter. Family 1 is IPv4 and 2 is IPv6. A family that differs from
  // the control connection's, or an unknown one, is kWrongFamily, while a host not in the stated
  // family is kMalformed. The port must be plain digits from 1 to 65535, followed by exactly one
  // closing delimiter.
  const std::vector<Case> cases = {
      {"|1|132.235.1.2|6275|", false, V::kOk, "132.235.1.2", 6275},
      {"!1!132.235.1.2!6275!", false, V::kOk, "132.235.1.2", 6275},
      {"|2|::1|2000|", true, V::kOk, "::1", 2000},
      {"|2|::1|2000|", false, V::kWrongFamily, "", 0},
      {"|1|127.0.0.1|2000|", true, V::kWrongFamily, "", 0},
      {"|3|x|2000|", false, V::kWrongFamily, "", 0},
      {"|1|::1|2000|", false, V::kMalformed, "", 0},
      {"|1|300.0.0.1|2000|", false, V::kMalformed, "", 0},
      {"|1|127.0.0.1|0|", false, V::kMalformed, "", 0},
      {"|1|127.0.0.1|65536|", false, V::kMalformed, "", 0},
      {"|1|127.0.0.1|+80|", false, V::kMalformed, "", 0},
      {"|1|127.0.0.1|2000", false, V::kMalformed, "", 0},
      {"|1|127.0.0.1|2000||", false, V::kMalformed, "", 0},
      {"|1|127.0.0.1|", false, V::kMalformed, "", 0},
      {" 1 127.0.0.1 2000 ", false, V::kMalformed, "", 0},  // a blank is no delimiter
      {"|", false, V::kMalformed, "", 0},
      {"", false, V::kMalformed, "", 0},
  };
  for (const Case& c : cases) {
    EprtArgument eprt = ParseEprtArgument(c.argument, c.controlIpv6);
    EXPECT_EQ(eprt.verdict, c.verdict) << c.argument;
    if (c.verdict != V::kOk) continue;
    EXPECT_EQ(eprt.address.host, c.host) << c.argument;
    EXPECT_EQ(eprt.address.port, c.port) << c.argument;
  }
}

// SECURITY: the host a data connection would reach, in the one text the filter and the control
// peer are compared with; nothing that names no single host.
TEST(DataAddressTest, DataPeerHost) {
  struct Case {
    std::string host;
    std::optional<std::string> peer;
  };
  // IPv4-mapped forms become dotted IPv4, and IPv6 is lower-cased with zero runs compressed. The
  // unspecified address, 0.x, broadcast, 240.x and above, multicast, IPv4-compatible forms, host
  // names and the empty text give nullopt.
  const std::vector<Case> cases = {
      {"127.0.0.2", "127.0.0.2"},
      {"::ffff:127.0.0.2", "127.0.0.2"},
      {"::FFFF:7f00:2", "127.0.0.2"},
      {"0:0:0:0:0:ffff:10.0.0.5", "10.0.0.5"},
      {"::1", "::1"},
      {"0:0::1", "::1"},
      {"2001:DB8:0:0::7", "2001:db8::7"},
      {"0.0.0.0", std::nullopt},
      {"0.1.2.3", std::nullopt},
      {"::ffff:0.0.0.0", std::nullopt},
      {"::", std::nullopt},
      {"255.255.255.255", std::nullopt},
      {"240.0.0.1", std::nullopt},
      {"224.0.0.1", std::nullopt},
      {"239.255.255.250", std::nullopt},
      {"::ffff:224.0.0.1", std::nullopt},
      {"ff02::1", std::nullopt},
      {"::127.0.0.2", std::nullopt},  // IPv4-compatible
      {"::7f00:2", std::nullopt},
      {"localhost", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DataPeerHost(c.host), c.peer) << c.host;
}

}  // namespace
}  // namespace qftp
