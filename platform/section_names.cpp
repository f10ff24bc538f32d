#include "platform/section_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qftp {
namespace {

// One pass over the bytes: at a line start decide whether the line is a head, then collect its
// name up to "]" (or the line end) and skip the rest of the line.
class HeadScanner {
 public:
  HeadScanner(SectionNames& out, size_t maxNames) : out_(out), maxNames_(maxNames) {}

  // False once a head beyond maxNames was found: nothing after it is read.
  bool Feed(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = bytes[i];
      switch (state_) {
        case State::kLineStart:
          if (c == '[') {
            state_ = State::kName;
            name_.clear();
            long_ = false;
          } else if (c != '\n') {
            state_ = State::kSkip;
          }
          break;
        case State::kName:
          if (c == ']' || c == '\n') {
            if (!Finish(c == ']')) return false;
            state_ = c == '\n' ? State::kLineStart : State::kSkip;
          } else if (name_.size() < kMaxSectionName) {
            name_.push_back(c);
          } else {
            long_ = true;  // kept scanning for its "]": a line without one still names ""
          }
          break;
        case State::kSkip:
          if (c == '\n') state_ = State::kLineStart;
          break;
      }
    }
    return true;
  }

  // The end of the file; a head on the last, unended line has no "]".
  void End() {
    if (state_ == State::kName) Finish(false);
  }

 private:
  enum class State { kLineStart, kName, kSkip };

  bool Finish(bool closed) {
    if (closed && long_) {
      ++out_.tooLong;
      return true;
    }
    if (out_.names.size() == maxNames_) {
      out_.truncated = true;
      return false;
    }
    out_.names.push_back(closed ? std::move(name_) : std::string());
    name_.clear();
    return true;
  }

  SectionNames& out_;
  const size_t maxNames_;
  State state_ = State::kLineStart;
  std::string name_;
  bool long_ = false;
};

}  // namespace

SectionNames ReadSectionNames(const std::string& path, size_t maxNames) {
  SectionNames result;
  // O_NONBLOCK: a FIFO put in the file's place must not block the window at its open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  HeadScanner scanner(result, maxNames);
  char buffer[64 * 1024];
  while (result.error == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
    } else if (n == 0) {
      scanner.End();
      break;
    } else if (!scanner.Feed(buffer, static_cast<size_t>(n))) {
      break;
    }
  }
  ::close(fd);
  // A file that failed part-way lists nothing rather than a part.
  if (result.error != 0) {
    const int error = result.error;
    result = SectionNames();
    result.error = error;
  }
  return result;
}

}  // namespace qftp
