// The cost of opening a file beneath the directory that grants the right (openat2), against a
// plain open of its path, as a command pays it: the granting directory opened, the file opened
// beneath it, both closed. Also the fall-back that opens one component at a time.
// Usage: confined_open [opens per round] [rounds]; prints the median ns per open of each way.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/config_dir.h"
#include "platform/confined_dir.h"
#include "platform/transfer_file.h"

namespace {

double NsPerOpen(int opens, const std::function<bool()>& open) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < opens; ++i) {
    if (!open()) {
      std::fprintf(stderr, "an open failed\n");
      std::exit(1);
    }
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / opens;
}

}  // namespace

int main(int argc, char** argv) {
  const int opens = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  qftp::PrivateTempDir tmp;
  const std::string top = tmp.Path() + "/home/bob/";
  const std::string rel = "docs/2024/report.txt";
  if (std::system(("mkdir -p " + top + "docs/2024 && echo x > " + top + rel).c_str()) != 0) {
    return 1;
  }
  const std::string path = top + rel;
  struct Way {
    const char* name;
    std::function<bool()> open;
    std::vector<double> ns = {};
  };
  std::vector<Way> ways = {
      {"open(path)",
       [&] {
         int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
         return fd >= 0 && ::close(fd) == 0;
       }},
      {"granting dir + openat2",
       [&] {
         qftp::fs::ConfinedDir dir(top, qftp::fs::LinkRule::kBeneath);
         int fd = dir.Open(rel, O_RDONLY);
         return fd >= 0 && ::close(fd) == 0;
       }},
      {"TransferFile::OpenRead(path)",
       [&] {
         qftp::TransferFile file;
         return file.OpenRead(path);
       }},
      {"TransferFile::OpenRead(dir, rel)",
       [&] {
         qftp::TransferFile file;
         qftp::fs::ConfinedDir dir(top, qftp::fs::LinkRule::kBeneath);
         return file.OpenRead(dir, rel);
       }},
      {"granting dir + each component (no openat2)",
       [&] {
         qftp::fs::UseOpenat2(false);
         qftp::fs::ConfinedDir dir(top, qftp::fs::LinkRule::kBeneath);
         int fd = dir.Open(rel, O_RDONLY);
         qftp::fs::UseOpenat2(true);
         return fd >= 0 && ::close(fd) == 0;
       }},
  };
  for (int r = 0; r < rounds; ++r) {
    for (Way& way : ways) way.ns.push_back(NsPerOpen(opens, way.open));
  }
  std::printf("%d rounds of %d opens of %s (depth %zu below /)\n", rounds, opens, path.c_str(),
              static_cast<size_t>(std::count(path.begin(), path.end(), '/')));
  for (Way& way : ways) {
    std::sort(way.ns.begin(), way.ns.end());
    std::printf("%-44s median %7.0f ns  [%0.f-%0.f]\n", way.name, way.ns[way.ns.size() / 2],
                way.ns.front(), way.ns.back());
  }
  return 0;
}
