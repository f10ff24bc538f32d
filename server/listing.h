#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "server/facts.h"

namespace qftp {

// The lines of one LIST, NLST or MLSD, made a batch at a time from the live directory enumeration
// (never the whole listing at once), or the one line of a listing that names a single file.
// It only makes text; the data connection sends it.
class Listing {
 public:
  enum class Format {
    kLines,  // LIST: one line per entry in the listing format
    kNames,  // NLST: the names of files alone, each after the prefix
    kFacts,  // MLSD: a facts line per entry
  };
  // The rights code of a local directory (for the perm fact of MLSD).
  using RightsOf = std::function<int(const std::string& directory)>;

  // The entries of `directory` as `reader` yields them.
  Listing(Format format, std::unique_ptr<fs::DirReader> reader, std::string directory);
  // One entry alone.
  Listing(Format format, fs::DirEntry single);

  // NLST: put before each name, so that each line is a path the client can use.
  void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // MLSD: which facts to show, and the rights that the perm fact reports.
  void SetFacts(FactSet shown, RightsOf rightsOf);

  // Appends lines to `out` until it holds at least `batch` bytes or the entries end. Nothing is
  // appended once the entries have ended.
  void Fill(std::string& out, size_t batch);

 private:
  bool Next(fs::DirEntry& entry);
  Facts FactsOf(const fs::DirEntry& entry) const;

  Format format_;
  std::unique_ptr<fs::DirReader> reader_;
  std::optional<fs::DirEntry> single_;
  std::string directory_;  // the local directory listed, ending in "/"
  std::string prefix_;
  FactSet shown_ = kAllFacts;
  RightsOf rightsOf_;
  int directoryRights_ = 0;  // the rights in directory_, for the perm fact of its files
};

}  // namespace qftp
