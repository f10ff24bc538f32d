// The walk of folders on one pane's server: each folder of the queue that waits is listed, and
// what it holds is added to the queue after it (its folders are then walked in turn), so that a
// folder always comes before its contents.
//
// Each folder is listed from the directory the operation started in: CWD with the folder's path,
// PWD, the listing on the data channel, then CDUP once per component of the path and PWD, which
// must name the starting directory again (a server that does not come back stops the walk).
//
// SECURITY: a hostile server decides what its listings hold. The walk goes at most
// `treeDepth` folders deep and the queue holds at most `listingEntries` items; a name that
// CopyNameRefusal refuses, or whose path could not be sent whole, is added as skipped with a
// note; a link is never entered; and a folder whose PWD names a directory already listed is a
// loop and is skipped.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "client/client_limits.h"
#include "client/copy_queue.h"
#include "client/dir_decoder.h"
#include "client/pane_channel.h"
#include "platform/event_loop.h"

namespace qftp {

class TreeWalk {
 public:
  // Items added or changed: [first, first + count).
  using Changed = std::function<void(size_t first, size_t count)>;
  // The walk has ended; `ok` false when it could not go on (the folders not walked are failed).
  using Done = std::function<void(bool ok)>;

  TreeWalk(EventLoop& loop, CopyLink& link, const ClientLimits& limits);
  ~TreeWalk();

  // Walks the waiting folders of `queue` from item `from` on, on `channel`'s server.
  void Start(PaneChannel& channel, CopyQueue& queue, size_t from, Changed changed, Done done);
  // The data channel has taken the listing (`cut`: at the listing's bounds).
  void DataDone(bool cut);
  // Ends the walk where it stands, without calling Done.
  void Stop();
  bool Running() const { return channel_ != nullptr; }
  // The starting directory as its PWD reply named it.
  const std::string& Base() const { return base_; }

 private:
  void Next();
  void Enter(size_t index);
  void Entered(size_t index, const FtpReply& reply);
  void Listed(const FtpReply& reply);
  void Collect(size_t index);
  // Adds one listed entry of folder `index` to the queue (or notes why not).
  void AddEntry(size_t index, const Entry& entry);
  void Leave(size_t index);
  void Fail(size_t index, const std::string& why);
  void Finish(bool ok);
  void CancelTimer();

  EventLoop& loop_;
  CopyLink& link_;
  const ClientLimits limits_;
  PaneChannel* channel_ = nullptr;
  CopyQueue* queue_ = nullptr;
  Changed changed_;
  Done done_;
  size_t next_ = 0;
  std::string base_;
  std::set<std::string> seen_;  // directories listed, as PWD named them
  ListingDecoder listing_;
  bool listingTaken_ = false;  // the LIST's final reply came, and was 2xx
  bool dataIn_ = false;        // the data channel has delivered the listing
  bool dataCut_ = false;
  size_t listingIndex_ = 0;
  EventLoop::TimerId dataTimer_ = 0;
};

}  // namespace qftp
