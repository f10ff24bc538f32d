// Delete of a folder: RMD, and when the server refuses because the folder is not empty, the
// folder's tree is walked, the user is asked once, and everything in it is deleted, what a
// folder holds before the folder. A link is removed as a link, never by deleting what it names.
#include "client/copy_engine.h"

namespace qftp {
namespace {

bool Positive(const FtpReply& reply) {
  return !reply.code.empty() && reply.code[0] == '2';
}

}  // namespace

void CopyEngine::StartDelete(int pane, const Selected& folder) {
  job_ = Job::kDelete;
  ++run_;
  from_ = to_ = pane;
  closed_[0] = closed_[1] = lost_ = changed_ = aborting_ = false;
  queue_.Clear();
  QueueItem item;
  item.path = folder.name;
  item.directory = true;
  item.link = folder.link;
  item.state = QueueState::kDeleting;
  queue_.Add(std::move(item));
  view_.QueueChanged(queue_, 0, 1);
  view_.SetAbortEnabled(true);
  Ask(pane, "RMD " + folder.name, [this](const FtpReply& reply) {
    if (Positive(reply)) {
      changed_ = true;
      SetState(0, QueueState::kDone);
      return Finish();
    }
    if (queue_[0].link) {
      SetState(0, QueueState::kFailed, "Delete failed: " + reply.Text());
      return Finish();
    }
    queue_[0].state = QueueState::kWaiting;  // for the walk to list it
    walk_.Start(
        Channel(from_), queue_, 0,
        [this](size_t first, size_t count) { view_.QueueChanged(queue_, first, count); },
        [this, refusal = reply.Text()](bool ok) { DeleteWalked(ok, refusal); });
  });
}

void CopyEngine::DeleteWalked(bool ok, const std::string& refusal) {
  if (!ok) {
    lost_ = true;
    SetState(0, QueueState::kFailed,
             "Delete failed: the server did not come back to the folder the delete started in.");
    CancelRest("Not deleted.");
    return Finish();
  }
  if (queue_[0].state != QueueState::kWaiting) return Finish();  // it could not be listed
  if (queue_.Size() == 1) {
    // Empty: the server refused the RMD for another reason.
    SetState(0, QueueState::kFailed, "Delete failed: " + refusal);
    return Finish();
  }
  const uint64_t run = run_;
  const bool yes = view_.Confirm(queue_[0].path + " is not empty. Delete it and everything in it?");
  if (run != run_) return;
  if (!yes) {
    CancelRest("Kept.");
    return Finish();
  }
  next_ = queue_.Size();
  DeleteNext();
}

void CopyEngine::DeleteNext() {
  // Backwards: what a folder holds comes after it in the queue, and goes first.
  while (next_ > 0) {
    const size_t index = --next_;
    if (queue_[index].state != QueueState::kWaiting) continue;
    SetState(index, QueueState::kDeleting);
    const std::string line = (queue_[index].directory ? "RMD " : "DELE ") + queue_[index].path;
    Ask(from_, line, [this, index](const FtpReply& reply) {
      if (Positive(reply)) {
        changed_ = true;
        SetState(index, QueueState::kDone);
      } else {
        SetState(index, QueueState::kFailed, "Delete failed: " + reply.Text());
      }
      DeleteNext();
    });
    return;
  }
  Finish();
}

}  // namespace qftp
