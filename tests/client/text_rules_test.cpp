// The client's pure text rules: reply assembly, the listing decoder, the fields taken from
// replies, the rules for commands, the site file's keys and the protocol log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "client/command_rules.h"
#include "client/dir_decoder.h"
#include "client/mlsd_facts.h"
#include "client/pane_status.h"
#include "client/protocol_log.h"
#include "client/quick_connect.h"
#include "client/reply_assembler.h"
#include "client/reply_fields.h"
#include "client/site_file.h"
#include "client/viewer_text.h"
#include "platform/config_dir.h"

namespace qftp {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using Replies = std::vector<std::pair<std::string, std::vector<std::string>>>;

Replies FeedAll(const std::vector<std::string>& chunks) {
  ReplyAssembler assembler;
  Replies out;
  for (const std::string& chunk : chunks) {
    for (FtpReply& r : assembler.Feed(chunk)) out.push_back({r.code, r.lines});
  }
  return out;
}

TEST(ReplyAssembler, CompleteRepliesComeOutWholeAndInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    Replies expected;
  };
  const std::vector<Case> cases = {
      {"single line", {"220 Ready\r\n"}, {{"220", {"220 Ready"}}}},
      {"multi-line greeting in one chunk",
       {"220-Welcome\r\n220 Ready\r\n"},
       {{"220", {"220-Welcome", "220 Ready"}}}},
      {"the same split inside its first line",
       {"220-Wel", "come\r\n220 Ready\r\n"},
       {{"220", {"220-Welcome", "220 Ready"}}}},
      {"150 and 226 together",
       {"150 Opening\r\n226 Done\r\n"},
       {{"150", {"150 Opening"}}, {"226", {"226 Done"}}}},
      {"CR LF split between reads", {"200 OK\r", "\n"}, {{"200", {"200 OK"}}}},
      {"bare LF line ends",
       {"331 Password\n230 In\n"},
       {{"331", {"331 Password"}}, {"230", {"230 In"}}}},
      {"inner lines of another code do not end a multi-line reply",
       {"230-Hi\r\n230-\r\n 226 not this\r\n230 Done\r\n"},
       {{"230", {"230-Hi", "230-", " 226 not this", "230 Done"}}}},
      {"an unfinished line waits", {"220 Rea"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FeedAll(c.chunks), c.expected) << c.what;
}

TEST(ReplyAssembler, LinesComeWholeAndAReplyPastTheBoundStopsTheAssembly) {
  // A long line is never cut: cut, a name in it would be another name.
  ReplyAssembler assembler(1000);
  const std::string line = "257 \"/" + std::string(900, 'd') + "\" is cwd";
  auto replies = assembler.Feed(line.substr(0, 500));
  EXPECT_TRUE(replies.empty());
  replies = assembler.Feed(line.substr(500) + "\r\n");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].lines[0], line);
  EXPECT_EQ(assembler.Held(), 0u);

  // SECURITY: a multi-line reply whose last line never comes, and a line that never ends, stop
  // at the bound; nothing past it is held or handed out.
  for (const std::string& flood : {std::string("220-") + std::string(2000, 'x'), [] {
                                     std::string lines = "220-Welcome\r\n";
                                     while (lines.size() < 3000) lines += "220-more\r\n";
                                     return lines;
                                   }()}) {
    ReplyAssembler bounded(1000);
    for (size_t at = 0; at < flood.size(); at += 100) {
      EXPECT_TRUE(bounded.Feed(flood.substr(at, 100)).empty());
      EXPECT_LE(bounded.Held(), 1000u);
    }
    EXPECT_TRUE(bounded.Overflowed());
    EXPECT_TRUE(bounded.Feed("220 Done\r\n").empty());
    bounded.Reset();
    EXPECT_FALSE(bounded.Overflowed());
    EXPECT_EQ(bounded.Feed("220 Done\r\n").size(), 1u);
  }
  // Replies that each stay within the bound may follow each other for ever.
  ReplyAssembler many(100);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(many.Feed("200 NOOP ok\r\n").size(), 1u);
  EXPECT_FALSE(many.Overflowed());
}

// The name and kind of a decoded line, or nullopt.
std::optional<std::pair<std::string, bool>> Kind(const std::optional<Entry>& entry) {
  if (!entry) return std::nullopt;
  return std::make_pair(entry->name, entry->directory);
}

TEST(DecodeDir, ListingLinesBecomeEntries) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, bool>> entry;
  };
  const std::vector<Case> cases = {
      {"drwxr-xr-x   2 ftp  ftp   512 Jan  5 12:00 my dir", {{"my dir", true}}},
      {"lrwxrwxrwx 1 root root 7 Jan 5 2001 bin -> usr/bin", {{"bin", true}}},
      {"-rw-rw-r--   1 User       Attrib     1234 Mar 03  1998 a.txt", {{"a.txt", false}}},
      {"-rw-r--r-- 1 a b 5 Jan 1 10:00 two  words", {{"two  words", false}}},
      {"d x", {{"x", true}}},
      {"total 12", std::nullopt},
      {"", std::nullopt},
      {"07-04-24  10:00AM       <DIR>          other style", std::nullopt},
      // Names keep their bytes: UTF-8 and bytes that are no UTF-8 at all.
      {"-rw-r--r-- 1 a b 5 Jan 1 10:00 gr\xc3\xbc\xc3\x9f.txt",
       {{"gr\xc3\xbc\xc3\x9f.txt", false}}},
      {"-rw-r--r-- 1 a b 5 Jan 1 10:00 \xff\xfe raw", {{"\xff\xfe raw", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kind(DecodeLine(c.line)), c.entry) << c.line;
}

// Size, date and permissions where the fields hold them; unknown where they do not.
TEST(DecodeDir, DetailsComeFromTheirFields) {
  // 2024-06-15 12:00 UTC: a date without a year is the latest one not more than a day ahead.
  const int64_t now = DaysFromCivil(2024, 6, 15) * 86400 + 12 * 3600;
  struct Case {
    std::string line;
    bool sizeKnown;
    uint64_t size;
    EntryTime kind;
    int64_t time;
    std::string permissions;
    bool link;
  };
  const int64_t day = 86400;
  const std::vector<Case> cases = {
      {"-rw-r--r-- 1 a b 1234 Jun 15 13:45 f", true, 1234, EntryTime::kDateTime,
       DaysFromCivil(2024, 6, 15) * day + 13 * 3600 + 45 * 60, "-rw-r--r--", false},
      {"-rw-r--r-- 1 a b 5 Jun 17 01:00 f", true, 5, EntryTime::kDateTime,
       DaysFromCivil(2023, 6, 17) * day + 3600, "-rw-r--r--", false},
      {"-rw-rw-r--   1 User  Attrib  18446744073709551615 Mar 03  1998 big", false, 0,
       EntryTime::kDate, DaysFromCivil(1998, 3, 3) * day, "-rw-rw-r--", false},
      {"-rw-rw-r--   1 User  Attrib  9223372036854775807 mar 03  1998 big", true,
       9223372036854775807ULL, EntryTime::kDate, DaysFromCivil(1998, 3, 3) * day, "-rw-rw-r--",
       false},
      {"lrwxrwxrwx 1 root root 7 Jan 5 2001 bin -> usr/bin", true, 7, EntryTime::kDate,
       DaysFromCivil(2001, 1, 5) * day, "lrwxrwxrwx", true},
      {"-rw-r--r-- 1 a b 12k Foo 32 25:00 odd", false, 0, EntryTime::kNone, 0, "-rw-r--r--", false},
      {"-rw-r--r-- 1 a b -5 Jan 1 1:5 odd", false, 0, EntryTime::kNone, 0, "-rw-r--r--", false},
      {"d x", false, 0, EntryTime::kNone, 0, "", false},
      {"-rw-r--r--xxxxxxxxxxxxxxx 1 a b 5 Jan 1 10:00 long", true, 5, EntryTime::kDateTime,
       DaysFromCivil(2024, 1, 1) * day + 10 * 3600, "", false},
  };
  for (const Case& c : cases) {
    const std::optional<Entry> e = DecodeLine(c.line, now);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(e->sizeKnown, c.sizeKnown) << c.line;
    EXPECT_EQ(e->size, c.size) << c.line;
    EXPECT_EQ(e->timeKind, c.kind) << c.line;
    EXPECT_EQ(e->time, c.time) << c.line;
    EXPECT_EQ(e->permissions, c.permissions) << c.line;
    EXPECT_EQ(e->link, c.link) << c.line;
  }
  EXPECT_EQ(YearOfDays(DaysFromCivil(2000, 2, 29)), 2000);
  EXPECT_EQ(YearOfDays(DaysFromCivil(1969, 12, 31)), 1969);
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
}

// A pane holds no "." and always one "..".
TEST(DecodeDir, ThePaneListsTheWayUpButNotTheDirectoryItself) {
  std::vector<Entry> listed = {{".", true}, {"a", false}, {"..", false}};
  ShapeListing(listed);
  EXPECT_EQ(listed, (std::vector<Entry>{{"a", false}, {"..", true}}));
  std::vector<Entry> bare = {{"a", false}};
  ShapeListing(bare);
  EXPECT_EQ(bare, (std::vector<Entry>{{"a", false}, {"..", true}}));
}

// The decoder takes the listing in whatever pieces it arrives in.
std::vector<Entry> DecodeInPieces(std::string_view text, size_t piece) {
  ListingDecoder decoder;
  for (size_t at = 0; at < text.size(); at += piece) {
    EXPECT_EQ(decoder.Take(text.substr(at, piece)), std::min(piece, text.size() - at));
  }
  decoder.End();
  EXPECT_EQ(decoder.WhyCut(), ListingDecoder::Cut::kNone);
  return decoder.TakeEntries();
}

TEST(DecodeDir, LongNamesStayWholeInAnyPiecesOfTheListing) {
  // Two names that share their first 300 bytes are two names, and a name of 10,000 bytes stays
  // whole; CR LF and LF line ends, and a last line without one.
  const std::string shared(300, 's');
  const std::string longName(10000, 'n');
  const std::string text = "total 3\r\n-rw-r--r-- 1 a b 5 Jan 1 10:00 " + shared + "one\r\n" +
                           "-rw-r--r-- 1 a b 5 Jan 1 10:00 " + shared + "two\n" +
                           "-rw-r--r-- 1 a b 5 Jan 1 10:00 " + longName + "\r\n" +
                           "drwxr-xr-x 1 a b 5 Jan 1 10:00 last";
  const std::vector<std::pair<std::string, bool>> expected = {
      {shared + "one", false}, {shared + "two", false}, {longName, false}, {"last", true}};
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, text.size()}) {
    std::vector<std::pair<std::string, bool>> kinds;
    for (const Entry& e : DecodeInPieces(text, piece)) kinds.emplace_back(e.name, e.directory);
    EXPECT_EQ(kinds, expected) << "pieces of " << piece;
  }
  EXPECT_TRUE(DecodeListing("").empty());
}

TEST(DecodeDir, AListingStopsAtItsBounds) {
  ClientLimits limits;
  limits.listingEntries = 3;
  limits.listingBytes = 1000;
  limits.listingLineBytes = 100;
  const std::string entry = "-rw-r--r-- 1 a b 5 Jan 1 10:00 f\r\n";  // 34 bytes
  // `refused`: Take gave back fewer bytes than offered, which makes the data channel cut.
  struct Case {
    const char* what;
    std::string listing;
    size_t entries;
    ListingDecoder::Cut cut;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"as many entries as allowed", entry + entry + "total 1\r\n" + entry, 3,
       ListingDecoder::Cut::kNone, false},
      {"one entry more", entry + entry + entry + entry, 3, ListingDecoder::Cut::kEntries, true},
      {"one entry more on a last line without its end", entry + entry + entry + "-r 1 a b f", 3,
       ListingDecoder::Cut::kEntries, false},
      {"lines that are no entries, past the bytes", std::string(999, '\n') + entry, 0,
       ListingDecoder::Cut::kBytes, true},
      // SECURITY: skipped whole, never cut into a shorter name.
      {"an overlong line",
       entry + "-rw-r--r-- 1 a b 5 Jan 1 10:00 " + std::string(200, 'x') + "\r\n" + entry, 2,
       ListingDecoder::Cut::kNone, false},
  };
  for (const Case& c : cases) {
    ListingDecoder decoder(limits);
    size_t taken = 0;
    for (size_t at = 0; at < c.listing.size(); at += 10) {
      taken += decoder.Take(std::string_view(c.listing).substr(at, 10));
    }
    if (decoder.WhyCut() == ListingDecoder::Cut::kNone) decoder.End();
    EXPECT_EQ(decoder.WhyCut(), c.cut) << c.what;
    EXPECT_EQ(decoder.TakeEntries().size(), c.entries) << c.what;
    EXPECT_LE(taken, limits.listingBytes) << c.what;
    EXPECT_EQ(taken < c.listing.size(), c.refused) << c.what;
  }
}

TEST(ReplyFields, AddressesAndDirectories) {
  EXPECT_EQ(MakeSAddr("10.0.0.2", 1381), "10,0,0,2,5,101");
  EXPECT_EQ(MakeSAddr("127.0.0.1", 256), "127,0,0,1,1,0");
  EXPECT_EQ(MakeSAddr("127.0.0.1", 1600), "127,0,0,1,6,64");

  // SECURITY: six numbers 0-255, or nothing at all.
  const std::pair<std::string, std::optional<int>> pasv[] = {
      {"227 Entering Passive Mode (10,0,0,5,5,100)", 5 * 256 + 100},
      {"227 PASV command Succesful. (127,0,0,1,5,101)", 5 * 256 + 101},
      {"227 Entering Passive Mode (10,0,0,5,5,100).", 5 * 256 + 100},
      {"227 Entering Passive Mode 10,0,0,5,0,21", 21},
      {"227 =10,0,0,5,255,255 ok", 65535},
      {"227 no address", std::nullopt},
      {"227 (10,0,0,5,5)", std::nullopt},
      {"227 (10,0,0,5,5,100,7)", std::nullopt},
      {"227 (10,0,0,5,256,1)", std::nullopt},
      {"227 (10,0,0,5,5,1000)", std::nullopt},
      {"227 (10,0,0,5,5,", std::nullopt},
      {"227 (10,0,0,5,5,1\rDELE x)", std::nullopt},
      {"227 (10,0,0,5,-5,1)", std::nullopt},
      {"227 10,0,0,5,5,100,", std::nullopt},
      {"227-(10,0,0,5,5,100)", std::nullopt},
      {"200 (10,0,0,5,5,100)", std::nullopt},
  };
  for (const auto& [line, port] : pasv) EXPECT_EQ(PasvPort(line), port) << line;

  const std::pair<std::string, std::string> dirs[] = {
      {"257 \"/pub\" is current directory.", "/pub"},
      {"257 'x' created", "x"},
      {"257 \"/never closed", ""},
      {"257 \"/with space\" ok", "/with space"},
      {"257", ""},
  };
  for (const auto& [line, dir] : dirs) EXPECT_EQ(QuotedDirectory(line), dir) << line;

  // SECURITY: a port 1-65535 between three delimiters and one, or nothing at all.
  const std::pair<std::string, std::optional<int>> epsv[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"229 EPSV ok (!!!1!)", 1},
      {"229 (|||65535|).", 65535},
      {"229 (|||65536|)", std::nullopt},
      {"229 (|||0|)", std::nullopt},
      {"229 (|||123456|)", std::nullopt},
      {"229 (|1|2|3|)", std::nullopt},
      {"229 (|||12|", std::nullopt},
      {"229 (|||12!)", std::nullopt},
      {"229 (111121)", std::nullopt},
      {"229 (|||12\rDELE x|)", std::nullopt},
      {"229 no port", std::nullopt},
      {"229-(|||6446|)", std::nullopt},
      {"227 (|||6446|)", std::nullopt},
  };
  for (const auto& [line, port] : epsv) EXPECT_EQ(EpsvPort(line), port) << line;
  EXPECT_EQ(MakeEprt("127.0.0.1", 1381), "|1|127.0.0.1|1381|");
  EXPECT_EQ(MakeEprt("::1", 1381), "|2|::1|1381|");
}

TEST(MlsdFacts, LinesAreReadStrictly) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, bool>> entry;
  };
  const std::vector<Case> cases = {
      {"type=file;size=3;modify=20240105134500;perm=radfw; a.txt", {{"a.txt", false}}},
      {"Type=DIR;Size=4096; sub dir", {{"sub dir", true}}},
      {"type=OS.unix=symlink; lnk", {{"lnk", true}}},
      {"type=OS.unix=slink:/x; lnk", {{"lnk", true}}},
      {"type=pdir; /home", {{"..", true}}},
      {"type=file; ..", {{"..", true}}},
      {"type=file;x.y=a=b; odd;name; ", {{"odd;name; ", false}}},
      {"type=file;  leading blank", {{" leading blank", false}}},
      {"type=cdir; /home/me", std::nullopt},
      {"type=dir; .", std::nullopt},
      {"type=OS.unix=blkdev; sda", std::nullopt},
      {"size=3; no type", std::nullopt},
      {"type=file;size=3 missing semicolon", std::nullopt},
      {"type=file;", std::nullopt},
      {"type=file; ", std::nullopt},
      {"type=file;size=-3; neg", std::nullopt},
      {"type=file;size=12345678901234567890; huge", std::nullopt},
      {"type=file;size=1;size=2; twice", std::nullopt},
      {"type=file;type=dir; twice", std::nullopt},
      {"type=file;modify=2024010513450; short", std::nullopt},
      {"type=file;modify=20241305134500; month 13", std::nullopt},
      {"type=file;modify=20240105134500.5x; fraction", std::nullopt},
      {"type=file;perm=r w; blank", std::nullopt},
      {"type=file;perm=r-w; dash", std::nullopt},
      {"type=file;=x; no name", std::nullopt},
      {"type=file;bad; no value", std::nullopt},
      {"type=file;x=a\rDELE y; ctl", std::nullopt},
      {"a=1;b=1;c=1;d=1;e=1;f=1;g=1;h=1;i=1;j=1;k=1;l=1;m=1;n=1;o=1;p=1;q=1;r=1;s=1;t=1;u=1;v=1;"
       "w=1;x=1;y=1;z=1;aa=1;bb=1;cc=1;dd=1;ee=1;ff=1;type=file; 33 facts",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Kind(DecodeMlsdLine(c.line)), c.entry) << c.line;

  const std::optional<Entry> file =
      DecodeMlsdLine("type=file;size=1234;modify=20240105134500.123;perm=radfwMT; f");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->sizeKnown);
  EXPECT_EQ(file->size, 1234u);
  EXPECT_EQ(file->timeKind, EntryTime::kUtc);
  EXPECT_EQ(file->time, DaysFromCivil(2024, 1, 5) * 86400 + 13 * 3600 + 45 * 60);
  EXPECT_EQ(file->permissions, "radfwMT");
  const std::optional<Entry> mode = DecodeMlsdLine("type=dir;UNIX.mode=0755; d");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->permissions, "0755");
  EXPECT_FALSE(mode->sizeKnown);
  EXPECT_EQ(mode->timeKind, EntryTime::kNone);

  // A listing of MLSD lines, as the decoder reads it.
  EXPECT_EQ(
      DecodeListing("type=cdir; .\r\ntype=file;size=1; a b\r\ntype=dir; c\n", ListingFormat::kMlsd),
      (std::vector<Entry>{[] {
                            Entry e("a b", false);
                            e.sizeKnown = true;
                            e.size = 1;
                            return e;
                          }(),
                          {"c", true}}));
}

TEST(QuickConnect, TypedAddressesAreReadStrictly) {
  auto address = [](std::string user, std::optional<std::string> password, std::string host,
                    std::string port) {
    return QuickAddress{std::move(user), std::move(password), std::move(host), std::move(port)};
  };
  const std::pair<std::string, QuickAddress> good[] = {
      {"bob@ftp.example.org", address("bob", std::nullopt, "ftp.example.org", "21")},
      {"bob@127.0.0.1:2121", address("bob", std::nullopt, "127.0.0.1", "2121")},
      {"me@mail.example@host", address("me@mail.example", std::nullopt, "host", "21")},
      {"bob@[::1]:65535", address("bob", std::nullopt, "::1", "65535")},
      {"ftp://host", address("anonymous", std::nullopt, "host", "21")},
      {"FTP://host:021/", address("anonymous", std::nullopt, "host", "21")},
      {"ftp://bob:s%40cret@host:2121", address("bob", std::string("s@cret"), "host", "2121")},
      {"ftp://b%20b@[::1]", address("b b", std::nullopt, "::1", "21")},
  };
  for (const auto& [text, expected] : good) {
    const QuickParse parsed = ParseQuickAddress(text);
    EXPECT_TRUE(LooksLikeAddress(text)) << text;
    ASSERT_TRUE(parsed.address) << text << ": " << parsed.error;
    EXPECT_EQ(*parsed.address, expected) << text;
  }
  const std::pair<std::string, std::string> bad[] = {
      {"@host", "the user name is missing"},
      {"bob@", "\"\" is no host name or address"},
      {"bob@host:", "the port is missing"},
      {"bob@host:0", "the port must be a number from 1 to 65535"},
      {"bob@host:65536", "the port must be a number from 1 to 65535"},
      {"bob@host:21x", "the port must be a number from 1 to 65535"},
      {"bob@host:+21", "the port must be a number from 1 to 65535"},
      {"bob@ho st", "is no host name or address"},
      {"bob@host/dir", "is no host name or address"},
      {"bob@[::1", "no closing"},
      {"bob@[::1]x", "only \":port\""},
      {"bob@[nothost]", "is no IPv6 address"},
      {"bob:pw@host", "a password belongs in an ftp:// address"},
      {"bob\r\nDELE x@host", "control character"},
      {"ftp://host/pub", "not a directory"},
      {"ftp://:pw@host", "the user name is empty"},
      {"ftp://bob%2@host", "badly escaped"},
      {"ftp://bob%0aDELE@host", "control character"},
  };
  for (const auto& [text, why] : bad) {
    const QuickParse parsed = ParseQuickAddress(text);
    EXPECT_FALSE(parsed.address) << text;
    EXPECT_NE(parsed.error.find(why), std::string::npos) << text << ": " << parsed.error;
    EXPECT_EQ(parsed.error.rfind("Not an address", 0), 0u) << parsed.error;
  }
  EXPECT_FALSE(LooksLikeAddress("My site"));
}

TEST(PaneStatus, AServersReasonIsEscapedAndBounded) {
  using pane_status::Reason;
  EXPECT_EQ(Reason("421 Timeout"), "421 Timeout");
  EXPECT_EQ(Reason("421 a\r\nb\x1b[2J"), "421 a\\x0d\\x0ab\\x1b[2J");
  const std::string longText = "421 " + std::string(500, 'x');
  EXPECT_EQ(Reason(longText), longText.substr(0, pane_status::kReasonBytes) + "...");
  // A UTF-8 sequence is never cut in two.
  const std::string umlauts = "421 " + std::string(155, 'x') + "\xc3\xbc";
  EXPECT_EQ(Reason(umlauts), umlauts.substr(0, 159) + "...");
}

TEST(SiteFile, KeysWithTheirDefaults) {
  PrivateTempDir dir;
  {
    std::ofstream ini(dir.Path() + "/FTPC.INI");
    ini << "[Full]\r\nAddress=10.1.2.3\r\nPort=2121\r\nUserName=bob\r\nPassword=pw\r\n"
        << "[Bare]\r\n";
  }
  SiteFile sites(dir.Path());
  EXPECT_EQ(sites.Address("Full"), "10.1.2.3");
  EXPECT_EQ(sites.Port("Full"), "2121");
  EXPECT_EQ(sites.Username("full"), "bob");  // "UserName" is the same key
  EXPECT_EQ(sites.Password("Full"), "pw");
  EXPECT_EQ(sites.Address("Bare"), "ERROR");
  EXPECT_EQ(sites.Port("Bare"), "21");
  EXPECT_EQ(sites.Username("Bare"), "anonymous");
  EXPECT_EQ(sites.Password("Bare"), "");
  EXPECT_EQ(sites.Address("Nowhere"), "ERROR");
  // Active mode unless the site says Passive=YES.
  EXPECT_FALSE(sites.Passive("Full"));
  sites.Save("Typed", {"::1", "2121", "bob", "pw", true});
  EXPECT_TRUE(sites.Passive("typed"));
  EXPECT_EQ(sites.Address("Typed"), "::1");
  EXPECT_EQ(sites.Port("Typed"), "2121");
  EXPECT_EQ(sites.Username("Typed"), "bob");
  EXPECT_EQ(sites.Password("Typed"), "pw");
  EXPECT_EQ(ReadSectionNames(sites.Path()).names,
            (std::vector<std::string>{"Full", "Bare", "Typed"}));
}

TEST(ProtocolLog, KeepsTheNewest22WholeLinesOfEachPaneAndTellsItsListener) {
  ProtocolLog log;
  std::vector<std::pair<int, std::string>> told;
  log.OnLine = [&](int pane, const std::string& line) { told.push_back({pane, line}); };
  ProtocolLog::Page dashes;
  dashes.fill("-");
  EXPECT_EQ(log.Lines(1), dashes);
  for (int i = 1; i <= 23; ++i) log.AddToList(1, "line " + std::to_string(i));
  for (int i = 0; i < ProtocolLog::kLines; ++i) {
    EXPECT_EQ(log.Lines(1)[i], "line " + std::to_string(i + 2));
  }
  EXPECT_EQ(log.Lines(2), dashes);
  // Any pane other than 1 is the right page; a long line is kept whole.
  const std::string longLine = "DELE " + std::string(3995, 'n');
  log.AddToList(7, longLine);
  EXPECT_EQ(log.Lines(2).back(), longLine);
  ASSERT_EQ(told.size(), 24u);
  EXPECT_EQ(told.front(), (std::pair<int, std::string>{1, "line 1"}));
  EXPECT_EQ(told.back(), (std::pair<int, std::string>{2, longLine}));
}

TEST(CommandRules, ALineGoesWholeAndAloneAndACopiedNameIsOneEntry) {
  const std::pair<std::string, bool> lines[] = {
      {"DELE plain name.txt", true},
      {"DELE " + std::string(3995, 's'), true},
      {"DELE " + std::string(3996, 's'), false},
      {"DELE secret\r\nRMD b", false},
      {"DELE secret\nRMD b", false},
      {"DELE secret\rb", false},
      {std::string("PASS secret\0b", 13), false},
      {"DELE \xff\xfe tab\there", true},
  };
  for (const auto& [line, sendable] : lines) {
    const std::string why = CommandRefusal(line, 4000);
    EXPECT_EQ(why.empty(), sendable) << line.substr(0, 40);
    // The message names the verb, never the argument (a password, a line break).
    if (!sendable) {
      EXPECT_NE(why.find(line.substr(0, 4)), std::string::npos) << why;
    }
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    EXPECT_EQ(why.find("sss"), std::string::npos) << why;
  }
  for (const char* name : {".", "..", "", "../escape.txt", "a/b", "/etc/passwd", "..\\x"}) {
    EXPECT_FALSE(CopyNameRefusal(name).empty()) << name;
  }
  for (const char* name : {"a.txt", "...", ".hidden", "two  words", "x..y"}) {
    EXPECT_TRUE(CopyNameRefusal(name).empty()) << name;
  }
}

TEST(ViewerText, ALargeFileShowsItsBeginning) {
  PrivateTempDir dir;
  WriteFile(dir.Path() + "/small", "abc");
  WriteFile(dir.Path() + "/large", std::string(1000, 'x'));
  ViewerText small = ReadViewerText(dir.Path() + "/small", 100);
  EXPECT_EQ(small.text, "abc");
  EXPECT_FALSE(small.truncated);
  ViewerText large = ReadViewerText(dir.Path() + "/large", 100);
  EXPECT_EQ(large.text, std::string(100, 'x'));
  EXPECT_TRUE(large.truncated);
  EXPECT_FALSE(ReadViewerText(dir.Path() + "/missing", 100).error.empty());
}

}  // namespace
}  // namespace qftp
