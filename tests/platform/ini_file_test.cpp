/*
 * Tests IniFile reads and writes against files in a private temporary directory. Put writes a file
 * and records its name, and TearDown compares the directory listing with the recorded names, so a
 * stray temporary or backup file left by a write fails the test. Reads are checked for matching
 * sections and keys without regard to case, trimming, first-occurrence rules, integer forms, a
 * length cap and a missing file. Writes are compared byte for byte, covering in-place replacement,
 * appending, line-end style, file modes, replacement by rename, writing through links, and refused
 * paths or text.
 */
#include "platform/ini_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/config_dir.h"

namespace qftp {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // Fails the test when a write left anything but the expected files behind.
  void TearDown() override { EXPECT_EQ(Names(), expectedNames_); }

  std::string PathOf(const std::string& name) { return dir_.Path() + "/" + name; }

  // Recording the name here is what lets TearDown accept the file; files made in any other way
  // must be added to expectedNames_ by hand, as several tests do.
  std::string Put(const std::string& name, const std::string& text) {
    std::ofstream(PathOf(name), std::ios::binary) << text;
    expectedNames_.insert(name);
    return PathOf(name);
  }

  std::string Get(const std::string& name) {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::set<std::string> Names() {
    std::set<std::string> names;
    DIR* d = opendir(dir_.Path().c_str());
    // "." and ".." are filtered out so the set holds only real entries; readdir order does not
    // matter because sets are compared.
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    }
    closedir(d);
    return names;
  }

  PrivateTempDir dir_;
  std::set<std::string> expectedNames_;
};

TEST_F(IniFileTest, ReadsWithoutCaseAndTrimsOnlyBlanks) {
  // The text mixes LF and CRLF line ends, tabs and spaces around "=", blanks inside a section's
  // brackets, an empty value and a last line with no line end.
  IniFile ini(Put("FTPS.INI",
                  "; settings\n"
                  "[Security]\n"
                  "MaxConns = 8 \n"
                  "  Timeout\t=\t0x3C\n"
                  "[ Bob ]\r\n"
                  "Password=  Secret \"Word\"  \r\n"
                  "HomeDir=/srv/ftp/bob/\r\n"
                  "Empty=\n"
                  "[Anonymous]\n"
                  "Enabled=yes"));
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Only spaces, tabs and line ends are trimmed: the quotes inside the password are kept, and "[
  // Bob ]" is found as "bob".
  const Case cases[] = {
      {"Security", "MaxConns", "8"},       {"SECURITY", "maxconns", "8"},
      {"security", "TIMEOUT", "0x3C"},     {"bob", "PASSWORD", "Secret \"Word\""},
      {"BOB", "homedir", "/srv/ftp/bob/"}, {"Bob", "Empty", ""},
      {"anonymous", "enabled", "yes"},     // the last line has no line end
      {"Bob", "MaxConns", "default"},      // key of another section
      {"Nobody", "Password", "default"},   // missing section
      {"Security", "Missing", "default"},  // missing key
      {"settings", "", "default"},         // comments are no section
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected)
        << c.section << " / " << c.key;
  }
  // The hex form "0x3C" reads as 60, not the default 300.
  EXPECT_EQ(ini.ReadInteger("security", "timeout", 300), 60);
}

// Only the first section of a name is read, and in it the first key of a name: a repeated
// section cannot add or replace a password.
TEST_F(IniFileTest, FirstSectionAndFirstKeyOfANameCount) {
  IniFile ini(Put("FTPS.INI",
                  "Password=outside\n"
                  "[Bob]\n"
                  "Password=first\n"
                  "password=second\n"
                  "[Other]\n"
                  "[bob]\n"
                  "Password=third\n"
                  "HomeDir=/tmp/\n"));
  // A key before any section cannot be read even with an empty section name, and the second
  // "[bob]" head is ignored with all its keys.
  EXPECT_EQ(ini.ReadString("Bob", "Password", "none"), "first");
  EXPECT_EQ(ini.ReadString("BOB", "HomeDir", "none"), "none");
  EXPECT_EQ(ini.ReadString("", "Password", "none"), "none");
  EXPECT_EQ(ini.ReadString("Other", "Password", "none"), "none");
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndNothingIsCached) {
  IniFile ini(PathOf("FTPS.INI"));
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("Security", "IPFilter", "0.0.0.0"), "0.0.0.0");
  EXPECT_EQ(ini.ReadInteger("Security", "Timeout", 300), 300);
  EXPECT_TRUE(ini.ReadSection("Security").empty());
  EXPECT_TRUE(ini.SectionNames().empty());
  EXPECT_FALSE(ini.SectionExists("Security"));

  // Reads on a missing file give the defaults without keeping anything: once the file appears, and
  // again after it changes, each read sees the current text.
  Put("FTPS.INI", "[Security]\nTimeout=60\n");
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadInteger("Security", "Timeout", 300), 60);
  Put("FTPS.INI", "[Security]\nTimeout=90\n");
  EXPECT_EQ(ini.ReadInteger("Security", "Timeout", 300), 90);
}

TEST_F(IniFileTest, IntegerForms) {
  struct Case {
    const char* text;
    long expected;  // -1 is the default
  };
  // Accepted forms are an optional sign with decimal digits, or unsigned hex after 0x, 0X or $; a
  // sign before hex, trailing text, inner blanks, an exponent or an overflowing value all give the
  // default. "$7FFFFFFFFFFFFFFF" is the largest value accepted and "$8000000000000000", one more,
  // is refused.
  const Case cases[] = {
      {"60", 60},
      {"0x3C", 60},
      {"0X3c", 60},
      {"$3C", 60},
      {"$3c", 60},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {"0x", -1},
      {"$", -1},
      {"abc", -1},
      {"12abc", -1},
      {"", -1},
      {"-", -1},
      {"+-7", -1},
      {"--5", -1},
      {"$-3C", -1},
      {"0x-3C", -1},
      {"-0x3C", -1},
      {"3C", -1},
      {"1 2", -1},
      {"0x3G", -1},
      {"1e3", -1},
      {"99999999999999999999", -1},
      {"$7FFFFFFFFFFFFFFF", 0x7FFFFFFFFFFFFFFF},
      {"$8000000000000000", -1},
  };
  // All cases share one section under keys k0, k1 and so on, so a single file covers them and each
  // failure message names its input text.
  std::string text = "[n]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    text += "k" + std::to_string(i) + "=" + cases[i].text + "\n";
  }
  IniFile ini(Put("n.ini", text));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ini.ReadInteger("n", "k" + std::to_string(i), -1), cases[i].expected)
        << '"' << cases[i].text << '"';
  }
  EXPECT_EQ(ini.ReadInteger("n", "absent", 42), 42);
}

TEST_F(IniFileTest, GarbageLinesAreSkippedByReadsAndKeptByWrites) {
  // The file opens with non-text bytes and holds lines that are no valid head or key: stray text,
  // a key before any section, an unclosed "[broken", a line without "=", an empty key, keys with a
  // control byte or a NUL, and more non-text bytes. The NUL part is built with an explicit length
  // because a plain literal would end at the NUL.
  const std::string original = std::string(
                                   "\xEF\xBB\xBF"
                                   "stray text before any section\n"
                                   "orphan=1\n"
                                   "[a]\n"
                                   "; a comment = with equals\n"
                                   "x=1\n"
                                   "[broken\n"
                                   "y=2\n"
                                   "no equals sign here\n"
                                   "=no key\n"
                                   "bin\x01=3\n"
                                   "nul") +
                               std::string("\0=4\n", 4) +
                               "\xFF\xFE garbage\r\n"
                               "z = 3\n"
                               "[b]\n"
                               "w=5\n";
  IniFile ini(Put("g.ini", original));
  EXPECT_EQ(ini.ReadString("a", "y", "-"), "2");  // "[broken" does not end section a
  EXPECT_EQ(ini.ReadString("a", "z", "-"), "3");
  EXPECT_EQ(ini.ReadString("a", "bin\x01", "-"), "-");
  EXPECT_EQ(ini.ReadString("a", "", "-"), "-");
  EXPECT_EQ(ini.ReadString("", "orphan", "-"), "-");
  // Only valid keys are listed, in file order, and only sections with a proper head are named.
  EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"a", "b"}));

  // The first write finds its line without regard to case and edits only it; the second appends
  // after the last key of its section; every garbage line comes back byte for byte.
  ini.WriteString("A", "Y", "20");
  ini.WriteString("b", "v", "6");
  std::string expected = original;
  expected.replace(expected.find("y=2"), 3, "y=20");
  expected += "v=6\n";
  EXPECT_EQ(Get("g.ini"), expected);
}

TEST_F(IniFileTest, WritesReplaceInPlaceAppendToSectionAndAddSections) {
  IniFile ini(Put("w.ini",
                  "[Security]\n"
                  "  MaxConns = 8\n"
                  "; keep me\n"
                  "\n"
                  "[Bob]\n"
                  "Password=x"));
  ini.WriteString("security", "MAXCONNS", "12");    // in place; the stored spelling stays
  ini.WriteString("SECURITY", "Timeout", "300");    // after the last key of its section
  ini.WriteString("bob", "HomeDir", "/home/bob/");  // the file had no final line end
  ini.WriteInteger("Aliases", "pub", -4);           // a new section at the end
  ini.WriteString("Aliases", "pub", "");            // an empty value is still a value
  // The replaced line keeps its indent but loses the blanks around "="; the new Timeout goes
  // straight after MaxConns, before the comment and blank line; a missing final line end is added
  // before appending; and each new section follows a blank line.
  EXPECT_EQ(Get("w.ini"),
            "[Security]\n"
            "  MaxConns=12\n"
            "Timeout=300\n"
            "; keep me\n"
            "\n"
            "[Bob]\n"
            "Password=x\n"
            "HomeDir=/home/bob/\n"
            "\n"
            "[Aliases]\n"
            "pub=\n");
  EXPECT_EQ(ini.ReadString("aliases", "PUB", "default"), "");
}

TEST_F(IniFileTest, NewLinesFollowTheFilesLineEnds) {
  IniFile ini(Put("crlf.ini", "[a]\r\nx=1\r\n"));
  ini.WriteString("a", "y", "2");
  ini.WriteString("b", "z", "3");
  // The file's CRLF is used for every added line, the blank line before a new section included.
  EXPECT_EQ(Get("crlf.ini"), "[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\nz=3\r\n");
}

// A last line ended by a bare CR is unreadable; a write after it must not turn that CR into a
// line end and so make the line a key.
TEST_F(IniFileTest, WriteKeepsALastLineEndedByABareCr) {
  IniFile ini(Put("cr.ini", "[a]\nx=1\n[b]\nq=1\r"));
  EXPECT_EQ(ini.ReadString("b", "q", "none"), "none");
  ini.WriteString("c", "z", "3");
  EXPECT_EQ(ini.ReadString("b", "q", "none"), "none");
  // The appended "\r\n" follows the existing bare CR, so "q=1\r" stays one line with the CR in it
  // and q remains unreadable after the write.
  EXPECT_EQ(Get("cr.ini"), "[a]\nx=1\n[b]\nq=1\r\r\n\n[c]\nz=3\n");
}

TEST_F(IniFileTest, FirstStartWritesExactlyTheGivenKeys) {
  IniFile ini(PathOf("FTPS.INI"));
  expectedNames_.insert("FTPS.INI");
  ini.WriteString("Anonymous", "Enabled", "NO");
  ini.WriteInteger("Security", "MaxConns", 8);
  ini.WriteString("Security", "IPFilter", "0.0.0.0");
  ini.WriteInteger("Security", "Timeout", 300);
  ini.WriteString("Security", "ListenPort", "21");
  // With no file, writes create it: sections appear in the order first written, keys in write
  // order, each later section after a blank line, and nothing else is added.
  EXPECT_EQ(Get("FTPS.INI"),
            "[Anonymous]\nEnabled=NO\n\n"
            "[Security]\nMaxConns=8\nIPFilter=0.0.0.0\nTimeout=300\nListenPort=21\n");
}

TEST_F(IniFileTest, SectionsListedInFileOrderOnce) {
  IniFile ini(Put("s.ini",
                  "[Zed]\nb=1\na=2\nB=3\n"
                  "[alias]\n"
                  "[ZED]\nc=4\n"));
  // A section is named once, in the spelling of its first head, even when repeated with other
  // case; a section with no keys is still listed and exists.
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Zed", "alias"}));
  EXPECT_EQ(ini.ReadSection("zed"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ini.ReadString("zed", "b", "-"), "1");  // the first of a repeated key
  EXPECT_EQ(ini.ReadString("zed", "c", "-"), "-");  // a repeated head is not read
  EXPECT_TRUE(ini.ReadSection("Alias").empty());
  EXPECT_TRUE(ini.SectionExists("ALIAS"));
  EXPECT_FALSE(ini.SectionExists("Security"));
}

TEST_F(IniFileTest, EraseSectionRemovesEveryHeadOfThatName) {
  IniFile ini(Put("e.ini",
                  "; users\n"
                  "[Alice]\nPassword=a\n\n"
                  "[Bob]\nPassword=b\n; bob's note\n\n"
                  "[Carol]\nPassword=c\n"
                  "[BOB]\nHomeDir=/\n"));
  // Every head of the name, in any case, is removed together with all lines up to the next head,
  // comments and blank lines included; lines before the first head and other sections stay as they
  // were.
  ini.EraseSection("bob");
  EXPECT_EQ(Get("e.ini"), "; users\n[Alice]\nPassword=a\n\n[Carol]\nPassword=c\n");
  EXPECT_FALSE(ini.SectionExists("Bob"));

  const std::string before = Get("e.ini");
  // Erasing an unknown section leaves the file byte for byte, and erasing from a missing file
  // creates none.
  ini.EraseSection("Nobody");
  EXPECT_EQ(Get("e.ini"), before);
  IniFile missing(PathOf("missing.ini"));
  missing.EraseSection("Bob");
  EXPECT_FALSE(missing.Exists());
}

TEST_F(IniFileTest, ReadsAreCappedAt1023Characters) {
  const std::string longValue(1500, 'v');
  IniFile ini(Put("l.ini", "[a]\nlong=" + longValue + "\nafter=1\n"));
  // The 1023-character cap applies to the default too, and the long line does not spill into the
  // key that follows it.
  EXPECT_EQ(ini.ReadString("a", "long", ""), longValue.substr(0, 1023));
  EXPECT_EQ(ini.ReadString("a", "absent", longValue), longValue.substr(0, 1023));
  EXPECT_EQ(ini.ReadString("a", "after", ""), "1");
}

TEST_F(IniFileTest, ModesOfCreatedAndExistingFiles) {
  // The given mode is used for files the object creates: CreateEmpty makes a zero-length file with
  // it, and a later CreateEmpty leaves the existing text alone.
  IniFile secret(PathOf("FTPC.INI"), 0600);
  secret.CreateEmpty();
  expectedNames_.insert("FTPC.INI");
  struct stat st {};
  ASSERT_EQ(stat(secret.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  secret.WriteString("site", "Password", "p");
  secret.CreateEmpty();  // an existing file is left alone
  EXPECT_EQ(secret.ReadString("site", "password", ""), "p");

  IniFile written(PathOf("FTPS.INI"), 0600);
  written.WriteString("bob", "Password", "p");
  expectedNames_.insert("FTPS.INI");
  ASSERT_EQ(stat(written.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  IniFile kept(Put("kept.ini", "[a]\n"), 0600);
  // An existing file's mode, changed to 0640 here, is kept through a rewrite rather than being
  // reset to the 0600 given.
  chmod(kept.Path().c_str(), 0640);
  kept.WriteString("a", "x", "1");
  ASSERT_EQ(stat(kept.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, RewriteReplacesTheFileWhole) {
  IniFile ini(Put("r.ini", "[a]\nx=1\n"));
  struct stat before {};
  ASSERT_EQ(stat(ini.Path().c_str(), &before), 0);
  ini.WriteString("a", "x", "2");
  struct stat after {};
  ASSERT_EQ(stat(ini.Path().c_str(), &after), 0);
  // A new inode shows the text went into another file that was renamed over the old one.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(Get("r.ini"), "[a]\nx=2\n");
  // TearDown checks that no temporary file is left.
}

TEST_F(IniFileTest, WriteThroughSymbolicLinkKeepsTheLink) {
  Put("target.ini", "[a]\nx=1\n");
  ASSERT_EQ(symlink("target.ini", PathOf("link.ini").c_str()), 0);
  expectedNames_.insert("link.ini");
  IniFile ini(PathOf("link.ini"));
  // The new text goes to the link's target while the link itself stays a link rather than being
  // replaced by a regular file.
  ini.WriteString("a", "x", "2");
  struct stat st {};
  ASSERT_EQ(lstat(ini.Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("target.ini"), "[a]\nx=2\n");
}

TEST_F(IniFileTest, FailedWritesRaiseAndChangeNothing) {
  Put("file", "not a directory");
  Put("ok.ini", "[a]\nx=1\n");
  ASSERT_EQ(mkdir(PathOf("dir.ini").c_str(), 0700), 0);
  expectedNames_.insert("dir.ini");

  // A missing parent, a parent that is a regular file, and a directory at the path itself must
  // each raise IniWriteError with the message checked below, for both writes and CreateEmpty, and
  // reads must still give the default.
  const std::string unwritable[] = {PathOf("missing/FTPS.INI"), PathOf("file/FTPS.INI"),
                                    PathOf("dir.ini")};
  for (const std::string& path : unwritable) {
    IniFile ini(path);
    try {
      ini.WriteString("a", "x", "1");
      ADD_FAILURE() << "no error for " << path;
    } catch (const IniWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_THROW(ini.CreateEmpty(), IniWriteError) << path;
    EXPECT_EQ(ini.ReadString("a", "x", "default"), "default") << path;
  }

  // Text that would not read back as written, or would forge other lines, is refused.
  IniFile ini(PathOf("ok.ini"));
  // Line ends or a NUL in a value, "=" in a key, an empty key, a key starting with ";" and "]" in
  // a section name are each refused; the last check shows the file unchanged by all of them.
  EXPECT_THROW(ini.WriteString("a", "x", "1\n[admin]\nPassword=p"), IniWriteError);
  EXPECT_THROW(ini.WriteString("a", "x", std::string("1\0", 2)), IniWriteError);
  EXPECT_THROW(ini.WriteString("a", "k=v", "1"), IniWriteError);
  EXPECT_THROW(ini.WriteString("a", "", "1"), IniWriteError);
  EXPECT_THROW(ini.WriteString("a", ";k", "1"), IniWriteError);
  EXPECT_THROW(ini.WriteString("a]b", "x", "1"), IniWriteError);
  EXPECT_EQ(Get("ok.ini"), "[a]\nx=1\n");
}

}  // namespace
}  // namespace qftp
