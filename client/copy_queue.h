// The transfer queue: the entries that one copy (or one delete of a folder tree) works through,
// one after another, in the order they were found. A folder comes before what it holds. The
// window shows the queue as a list (name, size, state) and follows it through ClientView.
//
// An item's path is relative to the directory the operation started in on each server: names
// joined by "/". SECURITY: every name in it came from our own selection or from a listing and
// passed CopyNameRefusal, so the path names an entry below that directory and nothing else; it is
// the only name the copy sends and the only name the window shows for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qftp {

enum class QueueState { kWaiting, kCopying, kDeleting, kDone, kFailed, kSkipped };

// "waiting", "copying", "deleting", "done", "failed", "skipped".
const char* StateText(QueueState state);

struct QueueItem {
  static constexpr size_t kNoParent = static_cast<size_t>(-1);
  std::string path;
  size_t parent = kNoParent;  // the index of the folder that holds it
  bool directory = false;
  bool link = false;             // listed as a link: never walked; copied if it is a file
  bool fresh = false;            // a folder this copy made: nothing in it can exist yet
  int depth = 0;                 // 0 for an entry the user selected
  std::optional<uint64_t> size;  // known once the source has answered SIZE
  QueueState state = QueueState::kWaiting;
  std::string note;  // why it failed or was skipped
};

class CopyQueue {
 public:
  void Clear() { std::vector<QueueItem>().swap(items_); }
  size_t Add(QueueItem item) {
    items_.push_back(std::move(item));
    return items_.size() - 1;
  }
  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  QueueItem& operator[](size_t i) { return items_[i]; }
  const QueueItem& operator[](size_t i) const { return items_[i]; }
  // The number of items still waiting from `from` on.
  size_t WaitingFrom(size_t from) const;

 private:
  std::vector<QueueItem> items_;
};

// A path inside the queue: `parent` and `name` joined by "/" (just `name` at the top).
std::string JoinPath(const std::string& parent, const std::string& name);

}  // namespace qftp
