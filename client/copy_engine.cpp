// The queue's life: starting a copy, the walk of its folders, the order of its items, Abort, a
// connection that closes, and the end with the destination listed again.
#include "client/copy_engine.h"

#include <string_view>

#include "client/command_rules.h"
#include "client/reply_fields.h"

namespace qftp {
namespace {

// Whether a FEAT reply lists `feature` (upper case): a feature line is a blank, then the feature,
// then its parameters, if any, after a blank.
bool Offered(const FtpReply& feat, std::string_view feature) {
  if (feat.code != "211") return false;
  for (size_t i = 1; i + 1 < feat.lines.size(); ++i) {
    std::string_view line = feat.lines[i];
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.size() < feature.size()) continue;
    if (line.size() > feature.size() && line[feature.size()] != ' ') continue;
    std::string word;
    for (char c : line.substr(0, feature.size())) {
      word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (word == feature) return true;
  }
  return false;
}

}  // namespace

CopyEngine::CopyEngine(EventLoop& loop, CopyLink& link, ClientView& view,
                       const ClientLimits& limits)
    : loop_(loop),
      link_(link),
      view_(view),
      limits_(limits),
      channel_{PaneChannel(link, 1), PaneChannel(link, 2)},
      walk_(loop, link, limits),
      poller_(loop, limits, [this](const std::string& line) { return link_.Sendable(to_, line); }) {
}

CopyEngine::~CopyEngine() {
  StopProgress();
}

void CopyEngine::StartCopy(int from, const std::vector<Selected>& entries,
                           const std::vector<std::string>& destNames, bool binary) {
  job_ = Job::kCopy;
  ++run_;
  from_ = from;
  to_ = Other(from);
  binary_ = binary;
  type_[0] = type_[1] = 0;
  offers_[0] = offers_[1] = Offers{};
  protection_ = Protection::kUnset;
  cpsv_ = privateWorked_ = clearCopied_ = false;
  sscnPane_ = 0;
  closed_[0] = closed_[1] = lost_ = changed_ = aborting_ = false;
  forAll_.reset();
  destNames_ = std::set<std::string>(destNames.begin(), destNames.end());
  pollerTried_ = false;
  queue_.Clear();
  for (const Selected& entry : entries) {
    QueueItem item;
    item.path = entry.name;
    item.directory = entry.directory;
    item.link = entry.link;
    const std::string why = CopyNameRefusal(entry.name);
    if (!why.empty()) {
      item.state = QueueState::kSkipped;
      item.note = why;
    }
    queue_.Add(std::move(item));
  }
  view_.QueueChanged(queue_, 0, queue_.Size());
  view_.SetAbortEnabled(true);
  pending_ = 4;
  afterAll_ = [this] { Prepared(); };
  for (int pane : {from_, to_}) {
    Ask(pane, "FEAT", [this, pane](const FtpReply& reply) {
      offers_[pane - 1] = {Offered(reply, "REST STREAM"), Offered(reply, "SSCN"),
                           Offered(reply, "CPSV")};
      Arrived();
    });
    Ask(pane, "PWD", [this, pane](const FtpReply& reply) {
      directory_[pane - 1] = reply.code == "257" ? QuotedDirectory(reply.lines.back()) : "";
      Arrived();
    });
  }
}

bool CopyEngine::OntoItself() {
  const std::optional<SecondLogin> source = link_.LoginFor(from_), dest = link_.LoginFor(to_);
  return source && dest && source->address == dest->address && source->port == dest->port &&
         !directory_[0].empty() && directory_[0] == directory_[1];
}

void CopyEngine::Prepared() {
  next_ = 0;
  destDirectory_ = directory_[to_ - 1];
  // STOR would empty each file while its own RETR reads it.
  if (OntoItself()) {
    const std::string why = "Not copied: both panes show the same folder of the same server.";
    CancelRest(why);
    link_.Refuse(from_, why);
    return Finish();
  }
  for (size_t i = 0; i < queue_.Size(); ++i) {
    if (queue_[i].directory && queue_[i].state == QueueState::kWaiting) {
      walk_.Start(
          Channel(from_), queue_, 0,
          [this](size_t first, size_t count) { view_.QueueChanged(queue_, first, count); },
          [this](bool ok) { Walked(ok); });
      return;
    }
  }
  NextItem();
}

void CopyEngine::Walked(bool ok) {
  if (ok) return NextItem();
  // The relative paths of the queue would now name other files: nothing more is copied.
  lost_ = true;
  CancelRest("Not copied: the " + Side(from_) +
             " server did not come back to the folder the copy started in.");
  Finish();
}

void CopyEngine::NextItem() {
  for (; next_ < queue_.Size(); ++next_) {
    if (queue_[next_].state != QueueState::kWaiting) continue;
    // What a folder holds goes only where the folder is: its folder comes first in the queue.
    const size_t parent = queue_[next_].parent;
    if (parent == QueueItem::kNoParent || queue_[parent].state == QueueState::kDone) break;
    SetState(next_, QueueState::kSkipped, "Not copied: its folder could not be made.");
  }
  if (next_ == queue_.Size()) return Finish();
  const size_t index = next_++;
  if (queue_[index].directory) return MakeFolder(index);
  CopyFile(index);
}

void CopyEngine::Finish() {
  if (job_ == Job::kNone) return;
  const Job job = job_;
  job_ = Job::kNone;
  ++run_;
  StopProgress();
  poller_.Close();
  walk_.Stop();
  channel_[0].Silence();
  channel_[1].Silence();
  RestoreProtection();
  view_.SetAbortEnabled(false);
  size_t failures = 0;
  std::string note;
  for (size_t i = 0; i < queue_.Size(); ++i) {
    if (queue_[i].state != QueueState::kFailed) continue;
    ++failures;
    note = queue_[i].note;
  }
  if (failures > 1) {
    note = std::string(job == Job::kCopy ? "Copy" : "Delete") +
           " failed: " + std::to_string(failures) + " of " + std::to_string(queue_.Size()) +
           " entries (the transfer queue says which and why).";
  }
  if (job == Job::kCopy) note = ProtectionNote(note);
  // The pane whose server changed is listed again; otherwise it only says what failed.
  const int listed = job == Job::kCopy ? to_ : from_;
  const int told = closed_[listed - 1] ? Other(listed) : listed;
  if (changed_ && told == listed) {
    link_.ListAgain(listed, note);
  } else if (!note.empty() && !closed_[told - 1]) {
    link_.Refuse(told, note);
  }
  if (job == Job::kCopy && lost_ && !closed_[from_ - 1]) link_.ListAgain(from_, "");
}

void CopyEngine::CancelRest(const std::string& why) {
  for (size_t i = 0; i < queue_.Size(); ++i) {
    const QueueState state = queue_[i].state;
    if (state == QueueState::kWaiting || state == QueueState::kCopying ||
        state == QueueState::kDeleting) {
      SetState(i, QueueState::kSkipped, why);
    }
  }
}

void CopyEngine::SetState(size_t index, QueueState state, const std::string& note) {
  queue_[index].state = state;
  queue_[index].note = note;
  view_.QueueChanged(queue_, index, 1);
}

void CopyEngine::Arrived(int count) {
  pending_ -= count;
  if (pending_ > 0) return;
  // Taken out first: the step it starts sets the next one.
  std::function<void()> then = std::move(afterAll_);
  afterAll_ = nullptr;
  if (then) then();
}

bool CopyEngine::Ask(int pane, const std::string& line, PaneChannel::Then then) {
  if (Channel(pane).Ask(line, std::move(then))) return true;
  // Nothing to send on (the connection has gone: its close stops the queue), or a line the
  // gate refused, which the pane shows: the queue cannot go on either way.
  loop_.Post([this, run = run_, pane] {
    if (run != run_) return;
    CancelRest("Not copied: a command could not be sent to the " + Side(pane) + " server.");
    Finish();
  });
  return false;
}

void CopyEngine::Type(int pane, char type) {
  if (type_[pane - 1] == type) return;
  type_[pane - 1] = type;
  Ask(pane, std::string("TYPE ") + type, [](const FtpReply&) {});
}

int CopyEngine::Listening() const {
  // Our own server connects, so that a copy works from behind a home router.
  if (link_.ThisComputer(to_) && !link_.ThisComputer(from_)) return from_;
  return to_;
}

bool CopyEngine::TakeReply(int pane, const FtpReply& reply) {
  if (job_ == Job::kNone && !Channel(pane).Waiting()) return false;
  const bool taken = Channel(pane).Take(reply);
  if (job_ != Job::kNone) view_.SetAbortEnabled(true);
  return taken;
}

void CopyEngine::AbortPanes(std::function<void()> then) {
  StopTicking();
  if (walk_.Running()) {
    walk_.Stop();
    link_.StopListing();
  }
  pending_ = 0;
  afterAll_ = std::move(then);
  int waiting[2] = {0, 0};
  for (int pane : {1, 2}) {
    if (!Channel(pane).Waiting() || closed_[pane - 1]) continue;
    link_.SendLine(pane, "ABOR");
    waiting[pane - 1] = 1;
  }
  pending_ = waiting[0] + waiting[1];
  if (pending_ == 0) return Arrived(0);
  for (int pane : {1, 2}) {
    if (waiting[pane - 1] == 0) continue;
    const bool sent = Channel(pane).Resync([this] { Arrived(); });
    if (!sent) Arrived();
  }
}

void CopyEngine::Abort() {
  if (job_ == Job::kNone || file_.aborted || aborting_) return;
  if (file_.transferring) {
    // The transfer's replies, whatever they are, end the file as aborted.
    file_.aborted = true;
    StopTicking();
    for (int pane : {1, 2}) {
      if (file_.ended[pane - 1] || closed_[pane - 1]) continue;
      link_.SendLine(pane, "ABOR");
      Channel(pane).Resync([this, pane] {
        file_.ended[pane - 1] = FtpReply{"426", {"426 Aborted."}};
        if (file_.ended[0] && file_.ended[1]) TransferEnded();
      });
    }
    return;
  }
  aborting_ = true;
  const bool walking = walk_.Running();
  AbortPanes([this, walking] {
    aborting_ = false;
    AfterAbort(walking);
  });
}

void CopyEngine::AfterAbort(bool walking) {
  for (size_t i = 0; i < queue_.Size(); ++i) {
    const QueueState state = queue_[i].state;
    if (state == QueueState::kCopying || state == QueueState::kDeleting) {
      SetState(i, QueueState::kSkipped, "Aborted.");
    }
  }
  // A walk cut short knows only part of the tree: nothing of it is copied.
  if (job_ == Job::kDelete || walking) {
    CancelRest("Cancelled.");
    return Finish();
  }
  AskCancelRest();
}

void CopyEngine::AskCancelRest() {
  const size_t rest = queue_.WaitingFrom(next_);
  if (rest == 0) return NextItem();
  const uint64_t run = run_;
  const bool cancel = view_.Confirm("Cancel the rest of the queue (" + std::to_string(rest) +
                                    (rest == 1 ? " entry" : " entries") + ")?");
  if (run != run_) return;
  if (cancel) {
    CancelRest("Cancelled.");
    return Finish();
  }
  NextItem();
}

void CopyEngine::ConnectionClosed(int pane) {
  Channel(pane).Reset();  // whatever it awaited will never come
  prot_[pane - 1] = 0;    // a new connection starts with what the pane sets
  sscnOn_[pane - 1] = false;
  if (job_ == Job::kNone) return;
  closed_[pane - 1] = true;
  const std::string why = std::string(job_ == Job::kCopy ? "Copy" : "Delete") +
                          " failed: the connection to the " + Side(pane) + " server closed.";
  for (size_t i = 0; i < queue_.Size(); ++i) {
    const QueueState state = queue_[i].state;
    if (state == QueueState::kCopying || state == QueueState::kDeleting) {
      SetState(i, QueueState::kFailed, why);
    }
  }
  CancelRest("Not copied: the connection closed.");
  file_.transferring = false;
  AbortPanes([this] { Finish(); });
}

}  // namespace qftp
