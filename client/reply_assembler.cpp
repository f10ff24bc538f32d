#include "client/reply_assembler.h"

namespace qftp {

std::string FtpReply::Text() const {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<FtpReply> ReplyAssembler::Feed(std::string_view bytes) {
  std::vector<FtpReply> out;
  while (!bytes.empty() && !overflowed_) {
    const size_t lf = bytes.find('\n');
    const size_t taken = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (taken > maxReplyBytes_ - held_) {
      overflowed_ = true;
      break;
    }
    held_ += taken;
    partial_.append(bytes.substr(0, lf));
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
    std::string line = std::move(partial_);
    partial_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TakeLine(std::move(line), out);
  }
  return out;
}

void ReplyAssembler::TakeLine(std::string line, std::vector<FtpReply>& out) {
  if (!inMulti_) {
    if (line.empty()) {  // a stray blank line between replies carries nothing
      held_ = 0;
      return;
    }
    current_ = FtpReply{};
    if (line.size() >= 4 && line[3] == '-') {
      endCode_ = line.substr(0, 3) + ' ';
      inMulti_ = true;
      current_.lines.push_back(std::move(line));
      return;
    }
    current_.code = line.substr(0, 3);
  }
  const bool last = !inMulti_ || line.compare(0, 4, endCode_) == 0;
  current_.lines.push_back(std::move(line));
  if (last) {
    if (inMulti_) current_.code = endCode_.substr(0, 3);
    inMulti_ = false;
    held_ = 0;
    out.push_back(std::move(current_));
  }
}

void ReplyAssembler::Reset() {
  partial_ = std::string();
  held_ = 0;
  overflowed_ = false;
  inMulti_ = false;
  endCode_.clear();
  current_ = FtpReply{};
}

}  // namespace qftp
