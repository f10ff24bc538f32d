#include "client/dir_decoder.h"

namespace qftp {
namespace {

constexpr int kFieldsBeforeName = 8;

std::string_view Trim(std::string_view text) {
  auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && control(text.front())) text.remove_prefix(1);
  while (!text.empty() && control(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<Entry> DecodeLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  Entry entry;
  switch (line[0]) {
    case '-':
      entry.directory = false;
      break;
    case 'd':
      entry.directory = true;
      break;
    case 'l':
      entry.directory = true;
      entry.link = true;
      break;
    default:
      return std::nullopt;
  }
  // Eight times: drop the first field. A line with fewer fields ends with its last field, which
  // is put back whenever the text runs empty.
  std::string_view text = line, remembered;
  for (int i = 0; i < kFieldsBeforeName; ++i) {
    if (!text.empty()) {
      remembered = text;
      size_t blank = text.find(' ');
      if (blank != std::string_view::npos) text.remove_prefix(blank + 1);
    } else {
      text = remembered;
    }
    text = Trim(text);
  }
  size_t arrow = text.find(" -> ");
  if (arrow != std::string_view::npos) text = text.substr(0, arrow);
  entry.name = std::string(text);
  return entry;
}

size_t ListingDecoder::Take(std::string_view bytes) {
  if (cut_ != Cut::kNone) return 0;
  const size_t offered = bytes.size();
  if (bytes.size() > limits_.listingBytes - taken_) {
    bytes = bytes.substr(0, static_cast<size_t>(limits_.listingBytes - taken_));
  }
  size_t used = 0;
  while (used < bytes.size()) {
    const size_t lf = bytes.find('\n', used);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    const std::string_view piece = bytes.substr(used, end - used);
    const bool whole = lf != std::string_view::npos;
    if (!skipping_ && line_.size() + piece.size() > limits_.listingLineBytes) {
      skipping_ = true;
      line_ = std::string();
    }
    if (!whole) {
      if (!skipping_) line_.append(piece);
      used = bytes.size();
      break;
    }
    if (skipping_) {
      skipping_ = false;
    } else if (line_.empty() ? !TakeLine(piece) : !TakeLine(line_.append(piece))) {
      cut_ = Cut::kEntries;
      break;
    }
    line_.clear();
    used = lf + 1;
  }
  taken_ += used;
  if (cut_ == Cut::kNone && used < offered) cut_ = Cut::kBytes;
  return used;
}

bool ListingDecoder::TakeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<Entry> entry = DecodeLine(line);
  if (!entry) return true;
  if (entries_.size() >= limits_.listingEntries) return false;
  entries_.push_back(std::move(*entry));
  return true;
}

void ListingDecoder::End() {
  if (cut_ == Cut::kNone && !skipping_ && !line_.empty() && !TakeLine(line_)) {
    cut_ = Cut::kEntries;
  }
  line_ = std::string();
}

std::vector<Entry> DecodeListing(std::string_view text) {
  ListingDecoder decoder;
  decoder.Take(text);
  decoder.End();
  return decoder.TakeEntries();
}

}  // namespace qftp
