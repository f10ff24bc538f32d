// The one reader of section names: the heads of FTPC.INI that the site boxes and the client
// dialog list, and of FTPS.INI that the users page lists.
#include "platform/section_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "platform/config_dir.h"

namespace qftp {
namespace {

// Each test writes its input to FTPC.INI inside a fresh private temporary directory, so no case
// can see a file left by another test.
class SectionNamesTest : public ::testing::Test {
 protected:
  // The ASSERT stops the test before any case runs if the directory could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // Put truncates and rewrites the same file on every call, in binary mode so CR LF pairs and NUL
  // bytes reach the reader unchanged, and returns the path for ReadSectionNames.
  std::string Put(const std::string& bytes) {
    const std::string path = dir_.Path() + "/FTPC.INI";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  PrivateTempDir dir_;
};

using Names = std::vector<std::string>;

TEST_F(SectionNamesTest, HeadsInFileOrderWholeAndAsStored) {
  const std::string name260(260, 'n');
  const std::string name1023(kMaxSectionName, 'm');
  const std::string name1024(kMaxSectionName + 1, 'x');
  struct Case {
    const char* what;
    std::string file;
    Names names;
    // Counts heads left out because they are longer than kMaxSectionName.
    size_t tooLong;
  };
  // A head counts only when "[" is the first byte of its line, so the indented ones and "[\x01]"
  // after two other bytes are not listed.
  const Case cases[] = {
      {"sites with keys", "[Home]\nAddress=a\n[Work]\nAddress=b\n", {"Home", "Work"}, 0},
      {"CR LF, comments, indented head, last line unended",
       "; sites\r\n[Home]\r\nHost=a\r\n [Indented]\r\n\t[Tab]\r\n[Last]",
       {"Home", "Last"},
       0},
      {"a head without \"]\" is the empty name, up to the first \"]\" otherwise",
       "[Open\n[Shut]x]\n[\n[]\n[Open at end",
       {"", "Shut", "", "", ""},
       0},
      {"bytes kept as stored",
       std::string("\x00\xff[\x01]\n[A\x00"
                   "B]\n\xfe\xfe",
                   14),
       {std::string("A\0B", 3)},
       0},
      {"a 260-character name is listed whole", "[" + name260 + "]\nAddress=a\n", {name260}, 0},
      {"the longest name is listed, a longer one left out and counted",
       "[" + name1023 + "]\n[" + name1024 + "]\n[After]\n",
       {name1023, "After"},
       1},
      {"a long head without \"]\" is still the empty name",
       "[" + name1024 + "\n[B]\n",
       {"", "B"},
       0},
      {"empty file", "", {}, 0},
  };
  for (const Case& c : cases) {
    const SectionNames read = ReadSectionNames(Put(c.file));
    EXPECT_EQ(read.names, c.names) << c.what;
    EXPECT_EQ(read.tooLong, c.tooLong) << c.what;
    EXPECT_FALSE(read.truncated) << c.what;
    EXPECT_EQ(read.error, 0) << c.what;
  }
}

TEST_F(SectionNamesTest, ReadsInBlocksAndStopsAtTheLimit) {
  // Heads on both sides of the reader's 64 KiB block, one of them across it.
  std::string file = "[First]\n" + std::string(64 * 1024 - 12, 'k') + "\n[Across]\n[Last]\n";
  EXPECT_EQ(ReadSectionNames(Put(file)).names, (Names{"First", "Across", "Last"}));

  const std::string path = Put("[a]\n[b]\n[c]\n");
  // The second argument caps the count: a cap equal to the number of heads is not reported as
  // truncated, and one below it is.
  SectionNames exact = ReadSectionNames(path, 3);
  EXPECT_EQ(exact.names, (Names{"a", "b", "c"}));
  EXPECT_FALSE(exact.truncated);
  SectionNames cut = ReadSectionNames(path, 2);
  EXPECT_EQ(cut.names, (Names{"a", "b"}));
  EXPECT_TRUE(cut.truncated);
}

TEST_F(SectionNamesTest, AMissingFileHasNoNamesAndAnUnreadableOneIsAnError) {
  const SectionNames missing = ReadSectionNames(dir_.Path() + "/nowhere.ini");
  EXPECT_TRUE(missing.names.empty());
  EXPECT_EQ(missing.error, 0);

  // A missing file reads as having no names with error 0, but a directory in the file's place
  // gives EISDIR.
  EXPECT_EQ(ReadSectionNames(dir_.Path()).error, EISDIR);
  // A FIFO in the file's place is refused at once, not waited on.
  const std::string fifo = dir_.Path() + "/fifo.ini";
  // No writer is ever attached, so a blocking open of this FIFO would hang; the read must come
  // back with an error and no names.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const SectionNames pipe = ReadSectionNames(fifo);
  EXPECT_NE(pipe.error, 0);
  EXPECT_TRUE(pipe.names.empty());
}

}  // namespace
}  // namespace qftp
