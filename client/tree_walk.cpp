/*
 * Lists the waiting folders of a copy queue on one server, one folder at a time, by chaining
 * asynchronous replies. Start takes the base directory from PWD, and Next picks the next waiting
 * folder. Enter and Entered change into that folder and check the path the server reports. Listed
 * and DataDone meet once both the LIST reply and the data are in, Collect appends the entries, and
 * Leave returns to the base before Next runs again. The queue grows as folders are listed, so
 * Next's loop also reaches the folders just added. Finish hands the result to Done, while Stop
 * drops it.
 */
#include "client/tree_walk.h"

#include <algorithm>
#include <chrono>

#include "client/command_rules.h"
#include "client/reply_fields.h"

namespace qftp {
namespace {

// After the LIST's final reply the listing's data must have come within this time.
constexpr std::chrono::seconds kDataWait{10};

bool Positive(const FtpReply& reply) {
  return !reply.code.empty() && reply.code[0] == '2';
}

// The directory a "257" reply names, or empty.
std::string Directory(const FtpReply& reply) {
  // Only the last line of a 257 reply is read for the quoted path.
  if (reply.code != "257" || reply.lines.empty()) return {};
  return QuotedDirectory(reply.lines.back());
}

int Components(const std::string& path) {
  // The count is one more than the number of slashes, so "a/b/c" has 3 components and Leave sends
  // 3 CDUPs.
  return 1 + static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

TreeWalk::TreeWalk(EventLoop& loop, CopyLink& link, const ClientLimits& limits)
    : loop_(loop), link_(link), limits_(limits), listing_(limits) {}

TreeWalk::~TreeWalk() {
  CancelTimer();
}

void TreeWalk::Start(PaneChannel& channel, CopyQueue& queue, size_t from, Changed changed,
                     Done done) {
  channel_ = &channel;
  queue_ = &queue;
  next_ = from;
  changed_ = std::move(changed);
  done_ = std::move(done);
  seen_.clear();
  base_.clear();
  channel.Ask("PWD", [this](const FtpReply& reply) {
    // Without its starting directory the walk could not make sure it came back to it.
    base_ = Directory(reply);
    if (base_.empty()) return Finish(false);
    // The base counts as seen, so a folder whose PWD names the starting directory is caught as a
    // loop.
    seen_.insert(base_);
    Next();
  });
}

void TreeWalk::Next() {
  for (; next_ < queue_->Size(); ++next_) {
    const QueueItem& item = (*queue_)[next_];
    // next_ moves past the folder before Enter, so the later Next does not pick that folder again.
    if (item.directory && item.state == QueueState::kWaiting) return Enter(next_++);
  }
  Finish(true);
}

void TreeWalk::Enter(size_t index) {
  channel_->Ask("CWD " + (*queue_)[index].path, [this, index](const FtpReply& reply) {
    QueueItem& item = (*queue_)[index];
    if (!Positive(reply) && item.link) {
      // A link the user chose that is no folder: copied as a file, if it is one.
      item.directory = false;
      changed_(index, 1);
      return Next();
    }
    // After a refused CWD the walk goes on with Next rather than Leave, so no CDUP is sent.
    if (!Positive(reply)) {
      Fail(index, "Cannot open the folder: " + reply.Text());
      return Next();
    }
    channel_->Ask("PWD", [this, index](const FtpReply& pwd) { Entered(index, pwd); });
  });
}

void TreeWalk::Entered(size_t index, const FtpReply& reply) {
  const std::string directory = Directory(reply);
  if (directory.empty()) {
    Fail(index, "The server does not say which folder it is in.");
    return Leave(index);
  }
  // insert returns false for a directory already in seen_. That folder is skipped, but it is still
  // left with CDUPs, because its CWD succeeded.
  if (!seen_.insert(directory).second) {
    QueueItem& item = (*queue_)[index];
    item.state = QueueState::kSkipped;
    item.note = "A loop: this folder was listed already.";
    changed_(index, 1);
    return Leave(index);
  }
  // The decoder and flags are reset for each folder, so nothing from the previous folder's listing
  // carries over.
  listing_ = ListingDecoder(limits_);
  listingTaken_ = dataIn_ = dataCut_ = false;
  listingIndex_ = index;
  // An empty result means failure. Otherwise the returned text is the command that opens the data
  // connection, and it is sent next.
  const std::string port = link_.PrepareListing(channel_->Pane(), listing_);
  if (port.empty()) {
    Fail(index, "Cannot take the folder's listing.");
    return Leave(index);
  }
  channel_->Ask(port, [this, index](const FtpReply& ok) {
    if (!Positive(ok)) {
      link_.StopListing();
      Fail(index, "Cannot list the folder: " + ok.Text());
      return Leave(index);
    }
    channel_->Ask("LIST", [this](const FtpReply& listed) { Listed(listed); });
  });
}

void TreeWalk::Listed(const FtpReply& reply) {
  const size_t index = listingIndex_;
  if (!Positive(reply)) {
    link_.StopListing();
    Fail(index, "Cannot list the folder: " + reply.Text());
    return Leave(index);
  }
  listingTaken_ = true;
  // The LIST reply and the data can come in either order, and whichever arrives second calls
  // Collect. If the data is not in yet, the timer gives it kDataWait.
  if (dataIn_) return Collect(index);
  dataTimer_ = loop_.AddTimer(kDataWait, [this, index] {
    dataTimer_ = 0;
    link_.StopListing();
    Fail(index, "The folder's listing did not come.");
    Leave(index);
  });
}

void TreeWalk::DataDone(bool cut) {
  // Data that arrives after Finish or Stop, when channel_ is null, is ignored.
  if (!channel_) return;
  dataIn_ = true;
  dataCut_ = cut;
  if (listingTaken_) Collect(listingIndex_);
}

void TreeWalk::Collect(size_t index) {
  CancelTimer();
  listingTaken_ = dataIn_ = false;
  // A listing cut by the data channel, or by the decoder's own bounds, fails the whole folder
  // instead of adding part of it.
  if (dataCut_ || listing_.WhyCut() != ListingDecoder::Cut::kNone) {
    Fail(index, "The folder's listing was cut at its bounds: it is not copied in part.");
    return Leave(index);
  }
  const size_t first = queue_->Size();
  for (const Entry& entry : listing_.TakeEntries()) AddEntry(index, entry);
  listing_ = ListingDecoder(limits_);
  // A single changed_ call covers every item appended for this folder.
  if (queue_->Size() > first) changed_(first, queue_->Size() - first);
  Leave(index);
}

void TreeWalk::AddEntry(size_t index, const Entry& entry) {
  if (IsDotName(entry.name)) return;
  QueueItem& folder = (*queue_)[index];
  // Once the queue holds listingEntries items, further entries are dropped, and the folder is
  // failed only once.
  if (queue_->Size() >= limits_.listingEntries) {
    if (folder.state != QueueState::kFailed) {
      Fail(index, "More than " + std::to_string(limits_.listingEntries) + " entries to copy.");
    }
    return;
  }
  QueueItem child;
  child.path = JoinPath(folder.path, entry.name);
  child.depth = folder.depth + 1;
  child.parent = index;
  // A link is never marked as a directory here, so the walk never enters one.
  child.directory = entry.directory && !entry.link;
  child.link = entry.link;
  std::string why = CopyNameRefusal(entry.name);
  // The path must fit a RETR command within commandBytes; otherwise the entry is added as skipped.
  if (why.empty()) why = CommandRefusal("RETR " + child.path, limits_.commandBytes);
  // A folder at depth treeDepth or deeper is still added, but it is skipped and not walked.
  if (why.empty() && child.directory && child.depth >= limits_.treeDepth) {
    why = "Folders more than " + std::to_string(limits_.treeDepth) + " deep are not walked.";
  }
  if (!why.empty()) {
    child.state = QueueState::kSkipped;
    child.note = why;
  }
  queue_->Add(std::move(child));
}

void TreeWalk::Leave(size_t index) {
  for (int i = Components((*queue_)[index].path); i > 0; --i) {
    // The CDUP replies are ignored; the PWD after them decides whether the walk is back at base_.
    channel_->Ask("CDUP", [](const FtpReply&) {});
  }
  channel_->Ask("PWD", [this](const FtpReply& reply) {
    // Any other directory ends the walk with false, because every queued path is relative to the
    // base.
    if (Directory(reply) != base_) return Finish(false);
    Next();
  });
}

void TreeWalk::Fail(size_t index, const std::string& why) {
  QueueItem& item = (*queue_)[index];
  item.state = QueueState::kFailed;
  item.note = why;
  changed_(index, 1);
}

void TreeWalk::Finish(bool ok) {
  CancelTimer();
  channel_ = nullptr;
  // done_ is moved out before the call, so Done runs at most once, and a Start made from inside it
  // keeps its new callback.
  if (Done done = std::move(done_)) done(ok);
}

void TreeWalk::Stop() {
  CancelTimer();
  channel_ = nullptr;
  done_ = nullptr;
}

void TreeWalk::CancelTimer() {
  if (dataTimer_ != 0) loop_.CancelTimer(dataTimer_);
  dataTimer_ = 0;
}

}  // namespace qftp
