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
  while (!bytes.empty()) {
    size_t lf = bytes.find('\n');
    std::string_view piece = bytes.substr(0, lf);
    if (!overlong_) {
      size_t room = kMaxLine - partial_.size();
      if (piece.size() > room) overlong_ = true;
      partial_.append(piece.substr(0, room));
    }
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
    std::string line = std::move(partial_);
    partial_.clear();
    overlong_ = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TakeLine(std::move(line), out);
  }
  return out;
}

void ReplyAssembler::TakeLine(std::string line, std::vector<FtpReply>& out) {
  if (!inMulti_) {
    if (line.empty()) return;  // a stray blank line between replies carries nothing
    current_ = FtpReply{};
    if (line.size() >= 4 && line[3] == '-') {
      endCode_ = line.substr(0, 3) + ' ';
      inMulti_ = true;
      current_.lines.push_back(std::move(line));
      return;
    }
    current_.code = line.substr(0, 3);
    current_.lines.push_back(std::move(line));
    out.push_back(std::move(current_));
    return;
  }
  bool last = line.compare(0, 4, endCode_) == 0;
  current_.lines.push_back(std::move(line));
  if (last) {
    current_.code = endCode_.substr(0, 3);
    inMulti_ = false;
    out.push_back(std::move(current_));
  }
}

void ReplyAssembler::Reset() {
  partial_.clear();
  overlong_ = false;
  inMulti_ = false;
  endCode_.clear();
  current_ = FtpReply{};
}

}  // namespace qftp
