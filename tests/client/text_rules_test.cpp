// The client's pure text rules: reply assembly, the listing decoder, the fields taken from
// replies, and the site file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "client/dir_decoder.h"
#include "client/protocol_log.h"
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

TEST(ReplyAssembler, AnOverlongLineIsCutAndTheNextReplyStillComes) {
  ReplyAssembler assembler;
  std::string huge = "200 " + std::string(100000, 'x');
  EXPECT_TRUE(assembler.Feed(huge).empty());
  auto replies = assembler.Feed("\r\n250 Next\r\n");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].lines[0].size(), ReplyAssembler::kMaxLine);
  EXPECT_EQ(replies[1].Text(), "250 Next");
}

TEST(DecodeDir, ListingLinesBecomeEntries) {
  struct Case {
    std::string line;
    std::optional<Entry> entry;
  };
  const std::vector<Case> cases = {
      {"drwxr-xr-x   2 ftp  ftp   512 Jan  5 12:00 my dir", Entry{"my dir", true}},
      {"lrwxrwxrwx 1 root root 7 Jan 5 2001 bin -> usr/bin", Entry{"bin", true}},
      {"-rw-rw-r--   1 User       Attrib     1234 Mar 03  1998 a.txt", Entry{"a.txt", false}},
      {"-rw-r--r-- 1 a b 5 Jan 1 10:00 two  words", Entry{"two  words", false}},
      {"d x", Entry{"x", true}},
      {"total 12", std::nullopt},
      {"", std::nullopt},
      {"07-04-24  10:00AM       <DIR>          other style", std::nullopt},
      // Names keep their bytes: UTF-8 and bytes that are no UTF-8 at all.
      {"-rw-r--r-- 1 a b 5 Jan 1 10:00 gr\xc3\xbc\xc3\x9f.txt",
       Entry{"gr\xc3\xbc\xc3\x9f.txt", false}},
      {"-rw-r--r-- 1 a b 5 Jan 1 10:00 \xff\xfe raw", Entry{"\xff\xfe raw", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeLine(c.line), c.entry) << c.line;
}

TEST(DecodeDir, ListingFileWithCrLfLongLinesAndManyEntries) {
  std::string longName(10000, 'n');
  std::string text = "total 3\r\n-rw-r--r-- 1 a b 5 Jan 1 10:00 one\r\n" +
                     ("-rw-r--r-- 1 a b 5 Jan 1 10:00 " + longName + "\r\n") +
                     "drwxr-xr-x 1 a b 5 Jan 1 10:00 last";
  auto entries = DecodeListing(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (Entry{"one", false}));
  // A line is read up to its first 255 characters.
  EXPECT_EQ(entries[1].name, std::string(255 - 31, 'n'));
  EXPECT_EQ(entries[2], (Entry{"last", true}));

  PrivateTempDir dir;
  EXPECT_TRUE(DecodeDir(dir.Path() + "/missing.tmp").error.size() > 0);
  std::ofstream(dir.Path() + "/empty.tmp").close();
  DecodedDir empty = DecodeDir(dir.Path() + "/empty.tmp");
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.error.empty());
}

TEST(ReplyFields, AddressesAndDirectories) {
  EXPECT_EQ(MakeSAddr("10.0.0.2", 1381), "10,0,0,2,5,101");
  EXPECT_EQ(MakeSAddr("127.0.0.1", 256), "127,0,0,1,1,0");
  EXPECT_EQ(MakeSAddr("127.0.0.1", 1600), "127,0,0,1,6,64");

  EXPECT_EQ(PasvPortPart("227 Entering Passive Mode (10,0,0,5,5,100)"), "5,100");
  EXPECT_EQ(PasvPortPart("227 PASV command Succesful. (127,0,0,1,5,101)"), "5,101");
  EXPECT_EQ(PasvPortPart("227 no address"), "");

  const std::pair<std::string, std::string> dirs[] = {
      {"257 \"/pub\" is current directory.", "/pub"},
      {"257 'x' created", "x"},
      {"257 \"/never closed", ""},
      {"257 \"/with space\" ok", "/with space"},
      {"257", ""},
  };
  for (const auto& [line, dir] : dirs) EXPECT_EQ(QuotedDirectory(line), dir) << line;
}

TEST(SiteFile, KeysWithTheirDefaultsAndTheScanOfNames) {
  PrivateTempDir dir;
  {
    std::ofstream ini(dir.Path() + "/FTPC.INI");
    ini << "[Full]\r\nAddress=10.1.2.3\r\nPort=2121\r\nUserName=bob\r\nPassword=pw\r\n"
        << "[Bare]\r\n"
        << "  [Indented]\r\n"
        << "[No bracket\r\n"
        << "[" << std::string(300, 's') << "]\r\n";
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

  SiteFile::Names names = sites.ScanNames();
  EXPECT_TRUE(names.error.empty());
  // The last head is cut at 255 characters, before its "]": it names no site, as the one
  // without a bracket.
  EXPECT_EQ(names.names, (std::vector<std::string>{"Full", "Bare", "", ""}));

  SiteFile missing(dir.Path() + "/nowhere");
  EXPECT_FALSE(missing.ScanNames().error.empty());
}

TEST(ProtocolLog, KeepsTheNewest22LinesOfEachPane) {
  ProtocolLog log;
  ProtocolLog::Page dashes;
  dashes.fill("-");
  EXPECT_EQ(log.Lines(1), dashes);
  for (int i = 1; i <= 23; ++i) log.AddToList(1, "line " + std::to_string(i));
  for (int i = 0; i < ProtocolLog::kLines; ++i) {
    EXPECT_EQ(log.Lines(1)[i], "line " + std::to_string(i + 2));
  }
  EXPECT_EQ(log.Lines(2), dashes);
  log.AddToList(7, "right");
  EXPECT_EQ(log.Lines(2).back(), "right");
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
  EXPECT_EQ(large.size, 1000u);
  EXPECT_FALSE(ReadViewerText(dir.Path() + "/missing").error.empty());
}

}  // namespace
}  // namespace qftp
