#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "platform/text.h"

namespace qftp {
namespace {

constexpr std::size_t kMaxRead = 1023;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A byte that has no place in a text line; a line holding one is not read.
bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct Line {
  std::size_t begin = 0;  // offset of the first byte
  std::size_t end = 0;    // offset of the line end (LF or CR LF), or of the end of the text
  std::size_t next = 0;   // offset of the following line
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, without surrounding blanks
  std::string_view value;  // key value, without surrounding blanks
};

void Classify(std::string_view content, Line& line) {
  line.name = {};
  line.value = {};
  const std::string_view text = Trim(content);
  if (text.empty()) {
    line.kind = LineKind::kBlank;
    return;
  }
  if (text.front() == ';') {
    line.kind = LineKind::kComment;
    return;
  }
  line.kind = LineKind::kOther;
  for (char c : text) {
    if (IsControl(c)) return;
  }
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return;
    line.name = Trim(text.substr(1, close - 1));
    line.kind = LineKind::kSection;
    return;
  }
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return;
  line.name = Trim(text.substr(0, eq));
  if (line.name.empty()) return;
  line.value = Trim(text.substr(eq + 1));
  line.kind = LineKind::kKey;
}

// Splits a whole file into classified lines, one at a time, without copying.
class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : text_(text) {}

  bool Next(Line& line) {
    if (pos_ >= text_.size()) return false;
    const char* base = text_.data();
    const void* lf = std::memchr(base + pos_, '\n', text_.size() - pos_);
    line.begin = pos_;
    line.end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : text_.size();
    line.next = lf ? line.end + 1 : text_.size();
    if (lf && line.end > line.begin && base[line.end - 1] == '\r') --line.end;
    pos_ = line.next;
    Classify(text_.substr(line.begin, line.end - line.begin), line);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Calls visit(line) for each key line of the first section named `section` until it returns true.
template <typename Visit>
void ForEachKey(std::string_view text, std::string_view section, Visit visit) {
  section = Trim(section);
  LineScanner scanner(text);
  Line line;
  bool inside = false;
  while (scanner.Next(line)) {
    if (line.kind == LineKind::kSection) {
      if (inside) return;
      inside = EqualsNoCase(line.name, section);
    } else if (inside && line.kind == LineKind::kKey && visit(line)) {
      return;
    }
  }
}

// Reads a whole file in one go. A missing file, or anything but a regular file, reads as an error.
// O_NONBLOCK keeps a FIFO put in the file's place from blocking the open.
int ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(out.size() * 2);
    const std::size_t want = out.size() - got;
    const ssize_t n = ::read(fd, out.data() + got, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      out.clear();
      return err;
    }
    got += static_cast<std::size_t>(n);
    // A short read of a regular file means its end was reached.
    if (static_cast<std::size_t>(n) < want) break;
  }
  ::close(fd);
  out.resize(got);
  return 0;
}

std::string ReadOrEmpty(const std::string& path) {
  std::string text;
  ReadWhole(path, text);
  return text;
}

// Decimal with an optional sign, or hexadecimal after "$", or after "0x"/"0X" when digits follow.
bool ParseInteger(std::string_view text, long& out) {
  int base = 10;
  bool plus = false;
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    base = 16;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    plus = true;
  }
  // from_chars reads a minus itself, but only a decimal without "+" may have one.
  std::string_view digits = text;
  if (base == 10 && !plus && !digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits.front()))) return false;
  long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

// Names and values that would not read back as written: a line break or control byte would
// split the line (and could forge other keys), "=" would end a key, "]" a section name.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  for (std::string_view s : {section, key, value}) {
    for (char c : s) {
      if (IsControl(c)) return false;
    }
  }
  if (section.find(']') != std::string_view::npos) return false;
  return !key.empty() && key.find('=') == std::string_view::npos && key.front() != '[' &&
         key.front() != ';';
}

// The line end that lines added to `text` use: that of its first line, else LF.
std::string_view LineEnd(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') ? "\r\n" : "\n";
}

// What must follow a text that does not end in a line end before a line is added after it. Its
// last line keeps what reads see in it: after a bare CR (no LF) a lone LF would turn that CR into
// part of the line end, so the CR is kept as data with a CR LF after it.
std::string_view EndLastLine(std::string_view text, std::string_view eol) {
  if (text.empty() || text.back() == '\n') return {};
  return text.back() == '\r' ? "\r\n" : eol;
}

}  // namespace

IniFile::IniFile(std::string path, unsigned createMode)
    : path_(std::move(path)), createMode_(createMode & 07777) {}

const std::string& IniFile::Path() const {
  return path_;
}

bool IniFile::Exists() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

IniFile::Stamp StampOf(const struct stat& st) {
  IniFile::Stamp stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<unsigned long long>(st.st_size);
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

bool IniFile::CurrentStamp(Stamp& stamp) const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    stamp = Stamp{};
    return errno == ENOENT;
  }
  stamp = StampOf(st);
  return true;
}

int IniFile::TryRead(Snapshot& snapshot, Stamp& stamp) const {
  snapshot.text_.clear();
  stamp = Stamp{};
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat before {};
  int err = 0;
  if (::fstat(fd, &before) != 0) {
    err = errno;
  } else if (!S_ISREG(before.st_mode)) {
    err = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
  } else {
    std::string& text = snapshot.text_;
    text.resize(static_cast<std::size_t>(before.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file rewritten in place while it was read is not what any writer meant to store.
    struct stat after {};
    char extra;
    if (err == 0 && (got != text.size() || ::fstat(fd, &after) != 0 ||
                     StampOf(after) != StampOf(before) || ::read(fd, &extra, 1) != 0)) {
      err = EAGAIN;
    }
  }
  ::close(fd);
  if (err != 0) {
    snapshot.text_.clear();
    snapshot.sections_.clear();
    return err;
  }
  snapshot.Index();
  stamp = StampOf(before);
  return 0;
}

IniFile::Snapshot IniFile::Read() const {
  Snapshot snapshot;
  snapshot.text_ = ReadOrEmpty(path_);
  snapshot.Index();
  return snapshot;
}

void IniFile::Snapshot::Index() {
  sections_.clear();
  LineScanner scanner(text_);
  Line line;
  while (scanner.Next(line)) {
    if (line.kind == LineKind::kSection) {
      sections_.push_back({std::string(line.name), {}});
    } else if (line.kind == LineKind::kKey && !sections_.empty()) {
      sections_.back().keys.push_back(
          {std::string(line.name), std::string(line.value.substr(0, kMaxRead))});
    }
  }
}

// Only the first section of a name counts, and in it the first key of a name.
const std::string* IniFile::Snapshot::Find(std::string_view section, std::string_view key) const {
  section = Trim(section);
  key = Trim(key);
  for (const Section& s : sections_) {
    if (!EqualsNoCase(s.name, section)) continue;
    for (const Key& k : s.keys) {
      if (EqualsNoCase(k.name, key)) return &k.value;
    }
    return nullptr;
  }
  return nullptr;
}

std::string IniFile::Snapshot::ReadString(std::string_view section, std::string_view key,
                                          std::string_view def) const {
  if (const std::string* value = Find(section, key)) return *value;
  return std::string(def.substr(0, kMaxRead));
}

long IniFile::Snapshot::ReadInteger(std::string_view section, std::string_view key,
                                    long def) const {
  const std::string* value = Find(section, key);
  long result = def;
  if (value && ParseInteger(*value, result)) return result;
  return def;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  return Read().ReadString(section, key, def);
}

long IniFile::ReadInteger(std::string_view section, std::string_view key, long def) const {
  return Read().ReadInteger(section, key, def);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (!Writable(section, key, value)) FailWrite();
  const std::string original = ReadAllForWrite();
  const std::string_view eol = LineEnd(original);
  std::string text = original;

  // Find the key in the first section of that name, or where the section's last key line ends.
  LineScanner scanner(original);
  Line line;
  LineKind lastKind = LineKind::kBlank;
  bool inside = false;
  bool sectionFound = false;
  std::size_t insertAt = 0;
  while (scanner.Next(line)) {
    lastKind = line.kind;
    if (line.kind == LineKind::kSection) {
      if (inside) break;
      if (!sectionFound && EqualsNoCase(line.name, section)) {
        inside = sectionFound = true;
        insertAt = line.next;
      }
    } else if (inside && line.kind == LineKind::kKey) {
      if (EqualsNoCase(line.name, key)) {
        // Replace from the stored key name on, keeping its spelling and indentation.
        const std::size_t from = static_cast<std::size_t>(line.name.data() - original.data());
        text.replace(from, line.end - from, std::string(line.name) + "=" + std::string(value));
        if (text != original) Store(text);
        return;
      }
      insertAt = line.next;
    }
  }

  std::string added;
  if (sectionFound) {
    if (insertAt == text.size()) added += EndLastLine(text, eol);
  } else {
    insertAt = text.size();
    if (!text.empty()) {
      added += EndLastLine(text, eol);
      if (lastKind != LineKind::kBlank) added += eol;  // a blank line before the new section
    }
    added.append("[").append(section).append("]").append(eol);
  }
  added.append(key).append("=").append(value).append(eol);
  text.insert(insertAt, added);
  Store(text);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, long value) {
  WriteString(section, key, std::to_string(value));
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  const std::string text = ReadOrEmpty(path_);
  std::vector<std::string> keys;
  ForEachKey(text, section, [&](const Line& line) {
    for (const std::string& known : keys) {
      if (EqualsNoCase(known, line.name)) return false;  // a repeated key reads as the first one
    }
    keys.emplace_back(line.name);
    return false;
  });
  return keys;
}

std::vector<std::string> IniFile::SectionNames() const {
  const std::string text = ReadOrEmpty(path_);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  LineScanner scanner(text);
  Line line;
  while (scanner.Next(line)) {
    // A repeated head is the same section to every read, so it is listed once.
    if (line.kind == LineKind::kSection && seen.insert(LowerCopy(line.name)).second) {
      names.emplace_back(line.name);
    }
  }
  return names;
}

bool IniFile::SectionExists(std::string_view section) const {
  const std::string text = ReadOrEmpty(path_);
  section = Trim(section);
  LineScanner scanner(text);
  Line line;
  while (scanner.Next(line)) {
    if (line.kind == LineKind::kSection && EqualsNoCase(line.name, section)) return true;
  }
  return false;
}

void IniFile::EraseSection(std::string_view section) {
  section = Trim(section);
  const std::string original = ReadAllForWrite();
  std::string text;
  text.reserve(original.size());
  LineScanner scanner(original);
  Line line;
  bool erasing = false;
  bool erased = false;
  // Every section of that name goes, from its head up to the next head.
  while (scanner.Next(line)) {
    if (line.kind == LineKind::kSection) erasing = EqualsNoCase(line.name, section);
    if (erasing) {
      erased = true;
    } else {
      text.append(original, line.begin, line.next - line.begin);
    }
  }
  if (erased) Store(text);
}

void IniFile::CreateEmpty() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode_);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // Something else in the file's place (a directory, a broken link) would fail every later write.
  if (errno != EEXIST || !Exists()) FailWrite();
}

// The current text of the file; a missing file is empty. A file that exists but cannot be read is
// an error: rewriting it from nothing would lose its contents.
std::string IniFile::ReadAllForWrite() const {
  std::string text;
  const int err = ReadWhole(path_, text);
  if (err != 0 && err != ENOENT) FailWrite();
  return text;
}

void IniFile::Store(const std::string& text) const {
  // Through a symbolic link the target is replaced, so the link stays.
  std::string target = path_;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path_.c_str(), nullptr);
    if (!resolved) FailWrite();
    target = resolved;
    std::free(resolved);
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;

  // The temporary file is born 0600 (or createMode, which the umask trims as for any new file),
  // so a password file is never readable by others, not even for a moment.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : createMode_);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) FailWrite();

  bool ok = !exists || ::fchmod(fd, st.st_mode & 07777) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    FailWrite();
  }
}

void IniFile::FailWrite() const {
  throw IniWriteError("Unable to write to " + path_);
}

}  // namespace qftp
