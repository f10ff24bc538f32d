// INI writes on any file text. Invariant: a write changes only its key: every other key of every
// section reads as before, and the written key reads back as written.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ini_file.h"

namespace {

using Reads = std::map<std::pair<std::string, std::string>, std::string>;

std::string LowerCopy(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// What every read sees: each key of each section, names compared without case.
Reads ReadAll(const qftp::IniFile& ini) {
  Reads reads;
  for (const std::string& section : ini.SectionNames()) {
    for (const std::string& key : ini.ReadSection(section)) {
      reads[{LowerCopy(section), LowerCopy(key)}] = ini.ReadString(section, key, "\x01none");
    }
  }
  return reads;
}

// A private directory for the file, removed when the run ends.
std::string dir;

void RemoveDir() {
  unlink((dir + "/t.ini").c_str());
  rmdir(dir.c_str());
}

const std::string& Dir() {
  if (dir.empty()) {
    char pattern[] = "/tmp/qftp-fuzz-ini-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    dir = pattern;
    atexit(RemoveDir);
  }
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the section and key written; the rest is the file.
  static const char* kSections[] = {"Security", "Bob", "Aliases", "New"};
  static const char* kKeys[] = {"MaxConns", "Password", "HomeDir", "x"};
  const std::string section = kSections[data[0] % 4];
  const std::string key = kKeys[data[1] % 4];
  const std::string path = Dir() + "/t.ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  std::fwrite(data + 2, 1, size - 2, f);
  std::fclose(f);

  qftp::IniFile ini(path);
  Reads before = ReadAll(ini);
  ini.WriteString(section, key, "written");
  Reads after = ReadAll(ini);
  if (ini.ReadString(section, key, "") != "written") abort();
  // The written key may be new; every other key is as it was, and none appeared or went.
  const auto written = std::make_pair(LowerCopy(section), LowerCopy(key));
  before.erase(written);
  after.erase(written);
  if (before != after) abort();
  unlink(path.c_str());
  return 0;
}
