/*
 * Checks IPFilterTest, which takes a filter string of entries separated by ';' and a peer address,
 * and returns whether that peer is admitted. Each test builds a table of FilterCase rows and
 * passes it to ExpectCases, which runs them one by one. The tables cover first-match order,
 * entries that cannot be read, the limit on how many entries are read, IPv6 peers, IPv4-mapped
 * peers and malformed peer addresses.
 */
#include "server/ip_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qftp {
namespace {

// One expectation: the filter string, the peer address, and whether IPFilterTest should admit that
// peer.
struct FilterCase {
  std::string filter;
  std::string address;
  bool admitted;
};

std::string Repeat(const std::string& entry, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += entry + ";";
  return out;
}

// EXPECT_EQ lets every row run even after one fails, and the message names the filter and address
// of the failing row.
void ExpectCases(const std::vector<FilterCase>& cases) {
  for (const FilterCase& c : cases) {
    EXPECT_EQ(IPFilterTest(c.filter, c.address), c.admitted)
        << "filter \"" << c.filter << "\" address \"" << c.address << "\"";
  }
}

TEST(IPFilterTest, FirstMatchingEntryDecides) {
  ExpectCases({
      {"0.0.0.0", "1.2.3.4", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"192.168.0.0", "192.168.7.9", true},
      {"192.168.0.0", "192.169.7.9", false},
      {"(127.0.0.1);0.0.0.0", "127.0.0.1", false},
      {"(127.0.0.1);0.0.0.0", "10.1.2.3", true},
      {"0.0.0.0;(127.0.0.1)", "127.0.0.1", true},
      {"(10.0.0.5);10.0.0.0", "10.0.0.5", false},
      {"(10.0.0.5);10.0.0.0", "10.0.0.6", true},
      {"(10.0.0.5);10.0.0.0", "11.0.0.5", false},
      {"10.0.0.0;(10.0.0.5)", "10.0.0.5", true},
      {"1.2.3.4;5.6.7.8", "5.6.7.8", true},
      {"0.0.0.9", "4.3.2.9", true},
      {"0.0.0.9", "4.3.2.90", false},
      // Numbers are decimal, leading zeros included (not octal).
      {"010.0.0.1", "10.0.0.1", true},
      {"1.2.3.4", "001.002.003.004", true},
  });
}

TEST(IPFilterTest, UnreadableEntriesNeitherAdmitNorRefuse) {
  ExpectCases({
      {"", "1.2.3.4", false},
      {";", "1.2.3.4", false},
      // A number above 255 must not wrap to 0, the "any value" wildcard.
      {"1.2.3.256", "1.2.3.0", false},
      {"1.2.3.256", "1.2.3.4", false},
      {"256.0.0.0;0.0.0.0", "1.2.3.4", true},
      {"1.2.3", "1.2.3.0", false},
      {"1.2.3;0.0.0.0", "1.2.3.4", true},
      {"1.2.3.4.5", "1.2.3.4", false},
      {"1..2.3", "1.0.2.3", false},
      {" 1.2.3.4", "1.2.3.4", false},
      {"1.2.3.4 ", "1.2.3.4", false},
      {"-1.2.3.4", "1.2.3.4", false},
      {"0x1.2.3.4", "1.2.3.4", false},
      {"a.b.c.d", "1.2.3.4", false},
      // A deny entry must be wrapped in "(...)"; half a bracket is skipped, not read as allow.
      {"(1.2.3.4;0.0.0.0", "1.2.3.4", true},
      {"(0.0.0.0", "1.2.3.4", false},
      {"1.2.3.4)", "1.2.3.4", false},
      {"(1.2.3.4)x;0.0.0.0", "1.2.3.4", true},
      {"();0.0.0.0", "1.2.3.4", true},
      {"(", "1.2.3.4", false},
      {"((1.2.3.4));0.0.0.0", "1.2.3.4", true},
      {"1.2.3.4;;0.0.0.0", "9.9.9.9", true},
  });
}

// Only the first 32 entries are read. After 31 non-matching entries the wildcard is 32nd and
// admits, but after 32 it is 33rd and is never reached.
TEST(IPFilterTest, OnlyFirst32EntriesCount) {
  ExpectCases({
      {Repeat("1.1.1.1", 31) + "0.0.0.0", "2.2.2.2", true},
      {Repeat("1.1.1.1", 32) + "0.0.0.0", "2.2.2.2", false},
      // Unreadable entries take their place in the count too.
      {Repeat("x", 31) + "0.0.0.0", "2.2.2.2", true},
      {Repeat("x", 32) + "0.0.0.0", "2.2.2.2", false},
      {Repeat("", 32) + "0.0.0.0", "2.2.2.2", false},
  });
}

TEST(IPFilterTest, AnIpv6PeerMatchesOnlyEntriesOfFourZeros) {
  ExpectCases({
      {"0.0.0.0", "::1", true},
      {"0.0.0.0", "2001:db8::7", true},
      {"127.0.0.1", "::1", false},
      {"0.0.0.1;127.0.0.0", "::1", false},
      {"(0.0.0.0)", "::1", false},
      {"(127.0.0.1);0.0.0.0", "::1", true},
      {"(0.0.0.0);127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1;(0.0.0.0)", "fe80::1", false},
  });
}

// SECURITY: an IPv4-mapped address reaches the IPv4 host it maps, whatever its spelling.
TEST(IPFilterTest, AnIpv4MappedAddressIsTheIpv4AddressItMaps) {
  ExpectCases({
      {"(10.0.0.5);0.0.0.0", "::ffff:10.0.0.5", false},
      {"(10.0.0.5);0.0.0.0", "::FFFF:a00:5", false},
      {"(10.0.0.5);0.0.0.0", "0:0:0:0:0:ffff:10.0.0.5", false},
      {"(10.0.0.5);0.0.0.0", "::ffff:10.0.0.6", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"127.0.0.1", "::ffff:7f00:2", false},
  });
}

// Even the all-zero wildcard refuses a peer that does not parse as an address, such as one with a
// port suffix or surrounding spaces.
TEST(IPFilterTest, MalformedAddressIsRefused) {
  for (const char* address : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.", ".1.2.3", "a.b.c.d",
                              "1.2.3.4 ", " 1.2.3.4", "1.2.3.-4", "1.2.3.4:21", ":1", "::g"}) {
    EXPECT_FALSE(IPFilterTest("0.0.0.0", address)) << "address \"" << address << "\"";
  }
}

}  // namespace
}  // namespace qftp
