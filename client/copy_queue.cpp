/*
 * Maps queue states to their display words, counts the items still waiting from a given index on,
 * and builds queue paths by joining a parent path and a name with "/".
 */
#include "client/copy_queue.h"

namespace qftp {

const char* StateText(QueueState state) {
  switch (state) {
    case QueueState::kWaiting:
      return "waiting";
    case QueueState::kCopying:
      return "copying";
    case QueueState::kDeleting:
      return "deleting";
    case QueueState::kDone:
      return "done";
    case QueueState::kFailed:
      return "failed";
    case QueueState::kSkipped:
      return "skipped";
  }
  // Reached only for a value outside the enumerators, since every enumerator returns inside the
  // switch.
  return "";
}

size_t CopyQueue::WaitingFrom(size_t from) const {
  size_t waiting = 0;
  // A `from` at or past the end counts nothing and gives 0.
  for (size_t i = from; i < items_.size(); ++i) {
    if (items_[i].state == QueueState::kWaiting) ++waiting;
  }
  return waiting;
}

std::string JoinPath(const std::string& parent, const std::string& name) {
  // An empty parent marks a top-level entry, so "" and "a" give "a", while "x" and "a" give "x/a".
  return parent.empty() ? name : parent + "/" + name;
}

}  // namespace qftp
