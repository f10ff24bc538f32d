#include "app/site_names.h"

#include <cstdio>
#include <memory>

namespace qftp {
namespace {

constexpr size_t kMaxName = 255;

}  // namespace

SiteNames ReadSiteNames(const std::string& path, size_t maxNames) {
  SiteNames result;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    result.readable = false;
    return result;
  }
  // One pass over the bytes: at a line start decide whether it is a section head, then collect
  // its name up to "]" (or the line end) and skip the rest of the line.
  enum class State { kLineStart, kName, kSkip } state = State::kLineStart;
  std::string name;
  // A head without "]" gives an empty name.
  auto finishName = [&](bool closed) {
    if (!closed) name.clear();
    result.names.push_back(std::move(name));
    name.clear();
  };
  char buffer[64 * 1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      switch (state) {
        case State::kLineStart:
          if (c == '[') {
            state = State::kName;
          } else if (c != '\n') {
            state = State::kSkip;
          }
          break;
        case State::kName:
          if (c == ']' || c == '\n') {
            finishName(c == ']');
            if (result.names.size() >= maxNames) {
              result.truncated = true;
              return result;
            }
            state = c == '\n' ? State::kLineStart : State::kSkip;
          } else if (name.size() < kMaxName) {
            name.push_back(c);
          }
          break;
        case State::kSkip:
          if (c == '\n') state = State::kLineStart;
          break;
      }
    }
  }
  if (state == State::kName) finishName(false);
  return result;
}

}  // namespace qftp
