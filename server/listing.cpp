/*
 * Turns directory entries, taken from a DirReader or from one held entry, into listing text in
 * batches. Fill pulls entries through Next and formats each one by format_; for MLSD, the rights
 * come from the rightsOf_ that SetFacts installs.
 */
#include "server/listing.h"

#include <ctime>

#include "server/list_format.h"

namespace qftp {

Listing::Listing(Format format, std::unique_ptr<fs::DirReader> reader, std::string directory)
    : format_(format), reader_(std::move(reader)), directory_(std::move(directory)) {}

Listing::Listing(Format format, fs::DirEntry single)
    : format_(format), single_(std::move(single)) {}

void Listing::SetFacts(FactSet shown, RightsOf rightsOf) {
  shown_ = shown;
  rightsOf_ = std::move(rightsOf);
  // The rights are asked once here, since every file in the listing shares those of directory_;
  // FactsOf asks again only for subdirectories.
  directoryRights_ = rightsOf_ ? rightsOf_(directory_) : 0;
}

void Listing::Fill(std::string& out, size_t batch) {
  const long long now = std::time(nullptr);
  fs::DirEntry entry;
  // The size is checked before each entry, so out can overrun batch by up to one line.
  while (out.size() < batch && Next(entry)) {
    // SECURITY: a line break in a name would end its listing line early and let the rest of the
    // name pose as another entry; no command can name such a file anyway.
    if (entry.name.find_first_of("\r\n") != std::string::npos) continue;
    switch (format_) {
      case Format::kNames:
        if (!entry.isDirectory) AppendNlstLine(out, prefix_ + entry.name);
        break;
      case Format::kLines:
        AppendListLine(out, entry.isDirectory, entry.size, entry.mtime, now, entry.name);
        break;
      case Format::kFacts:
        AppendFactsLine(out, FactsOf(entry), entry.name, shown_);
        break;
    }
  }
}

bool Listing::Next(fs::DirEntry& entry) {
  if (single_) {
    entry = std::move(*single_);
    // The entry is reset after the move, so the next call falls through to reader_, which is null
    // here, and the listing ends.
    single_.reset();
    return true;
  }
  return reader_ && reader_->Next(entry);
}

Facts Listing::FactsOf(const fs::DirEntry& entry) const {
  Facts facts;
  facts.type = entry.isDirectory ? "dir" : "file";
  facts.size = entry.size;
  facts.mtime = entry.mtime;
  int rights = directoryRights_;
  // A subdirectory reports its own rights, asked of its path with a trailing slash: directory_
  // "/pub/" and name "x" ask about "/pub/x/".
  if (entry.isDirectory && rightsOf_) rights = rightsOf_(directory_ + entry.name + "/");
  facts.perm = PermFact(entry.isDirectory, rights);
  facts.device = entry.device;
  facts.inode = entry.inode;
  return facts;
}

}  // namespace qftp
