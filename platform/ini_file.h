#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qftp {

// Raised when a write cannot be done; the message is "Unable to write to <path>".
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An INI file accessor bound to a path. Every call opens, reads or rewrites and closes the file;
// nothing is cached.
//
// Format: "[name]" section heads, "key=value" lines, ";" comment lines. Section and key names are
// matched without regard to ASCII case; values come back as stored, less the blanks around them.
// When a section name appears twice, the first section of that name is the one read and written.
// Lines that are neither (no "=", a "[" without "]", control bytes) are skipped by reads and kept
// byte for byte by writes, as are comments and every line a write does not change.
//
// A write rewrites the whole file into a temporary file beside it and renames that over the
// original, so a crash leaves either the old or the new file, never half of one.
class IniFile {
 public:
  // The file's text as read at one moment, for a caller that needs several keys of it: one read
  // of the file instead of one per key.
  class Snapshot {
   public:
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    long ReadInteger(std::string_view section, std::string_view key, long def) const;

   private:
    friend class IniFile;
    struct Key {
      std::string name, value;
    };
    struct Section {
      std::string name;
      std::vector<Key> keys;
    };
    // Splits the text into sections and keys once, when it is read: a server asks for settings
    // several times per command, and a lookup then walks names instead of the whole file.
    void Index();
    const std::string* Find(std::string_view section, std::string_view key) const;

    std::string text_;
    std::vector<Section> sections_;
  };

  // createMode: permission bits of the file when this accessor creates it (0600 for files that
  // hold passwords).
  explicit IniFile(std::string path, unsigned createMode = 0644);

  // What tells one version of the file from another: identity, size and modification time.
  struct Stamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };

  const std::string& Path() const;
  Snapshot Read() const;
  // The file's stamp now; false when it cannot be looked at (a missing file is not a failure).
  bool CurrentStamp(Stamp& stamp) const;
  // Reads the whole file with the stamp of what was read. A missing file reads as empty. Returns 0,
  // or the errno of a file that exists but cannot be read (permissions, no descriptors left,
  // not a regular file, or a file that changed size while it was read).
  int TryRead(Snapshot& snapshot, Stamp& stamp) const;
  bool Exists() const;  // the file exists
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  long ReadInteger(std::string_view section, std::string_view key, long def) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long value);
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names, in file order
  std::vector<std::string> SectionNames() const;  // section heads, in file order
  bool SectionExists(std::string_view section) const;
  void EraseSection(std::string_view section);
  void CreateEmpty();  // creates an empty file (createMode) when none exists

 private:
  std::string ReadAllForWrite() const;
  void Store(const std::string& text) const;
  [[noreturn]] void FailWrite() const;

  std::string path_;
  unsigned createMode_;
};

}  // namespace qftp
