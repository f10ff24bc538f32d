// One item of a copy: a folder made on the destination, or a file sized on both servers, asked
// about when it exists, and moved from one server to the other.
#include "client/copy_engine.h"
#include "client/reply_fields.h"
#include "net/address.h"

namespace qftp {
namespace {

bool Positive(const FtpReply& reply) {
  return !reply.code.empty() && reply.code[0] == '2';
}

// What a server answers a transfer whose data connection failed, as one whose TLS it refused
// does: 425 (cannot open), 426 (closed), 522 (vsftpd: the TLS session was not resumed), and the
// security failures 534 and 535.
bool DataConnectionRefused(const std::string& code) {
  return code == "425" || code == "426" || code == "522" || code == "534" || code == "535";
}

// SIZE answered "not implemented": the server cannot tell, which is no answer either way.
bool Unanswered(const FtpReply& reply) {
  return reply.code == "500" || reply.code == "502";
}

}  // namespace

bool CopyEngine::ParentFresh(size_t index) const {
  const size_t parent = queue_[index].parent;
  return parent != QueueItem::kNoParent && queue_[parent].fresh;
}

void CopyEngine::MakeFolder(size_t index) {
  SetState(index, QueueState::kCopying);
  const std::string path = queue_[index].path;
  Ask(to_, "MKD " + path, [this, index, path](const FtpReply& made) {
    if (Positive(made)) {
      changed_ = true;
      queue_[index].fresh = true;
      SetState(index, QueueState::kDone);
      return NextItem();
    }
    if (ParentFresh(index)) {
      SetState(index, QueueState::kFailed, "Copy failed: " + made.Text());
      return NextItem();
    }
    // A folder of that name may be there already; a file of that name is never taken for one.
    Type(to_, 'I');
    Ask(to_, "SIZE " + path, [this, index, path](const FtpReply& size) {
      if (size.code == "213") {
        SetState(index, QueueState::kFailed,
                 "Copy failed: the destination has a file named " + path + ".");
      } else {
        SetState(index, QueueState::kDone, "The folder was there already.");
      }
      NextItem();
    });
  });
}

void CopyEngine::CopyFile(size_t index) {
  // The queue's protection is set before its first transfer: after the walk, whose listings
  // want the servers as the panes' own listings do.
  if (protection_ == Protection::kUnset) {
    SetState(index, QueueState::kCopying);  // what Abort stops meanwhile
    return Protect([this, index] { CopyFile(index); });
  }
  file_ = FileCopy{};
  file_.index = index;
  SetState(index, QueueState::kCopying);
  const std::string path = queue_[index].path;
  const bool askDestination = !ParentFresh(index);
  // One round: SIZE on the source (and on the destination), with PASV to the listening side
  // sent along; a file that is not copied leaves an unused listener, which its next PASV ends.
  pending_ = askDestination ? 3 : 2;
  afterAll_ = [this] { Sized(); };
  auto arrived = [this] { Arrived(); };
  const char type = binary_ ? 'I' : 'A';
  Type(from_, 'I');  // some servers refuse SIZE in ASCII mode
  Ask(from_, "SIZE " + path, [this, arrived](const FtpReply& reply) {
    file_.sourceSize = reply;
    arrived();
  });
  if (askDestination) {
    Type(to_, 'I');
    Ask(to_, "SIZE " + path, [this, arrived](const FtpReply& reply) {
      file_.destSize = reply;
      arrived();
    });
  }
  Type(from_, type);
  Type(to_, type);
  Ask(Listening(), PassiveCommand(), [this, arrived](const FtpReply& reply) {
    file_.passive = reply;
    arrived();
  });
}

void CopyEngine::Sized() {
  const size_t index = file_.index;
  QueueItem& item = queue_[index];
  const FtpReply& source = *file_.sourceSize;
  if (source.code == "213") {
    file_.total = ReportedBytes(source);
    item.size = file_.total;
    view_.QueueChanged(queue_, index, 1);
  } else if (item.link) {
    SetState(index, QueueState::kSkipped, "A link to a folder is not followed.");
    return NextItem();
  } else if (!Unanswered(source)) {
    // A folder, or a file that cannot be read: refused before anything is stored.
    SetState(index, QueueState::kFailed, "Copy failed: " + source.Text());
    return NextItem();
  }
  if (file_.destSize && file_.destSize->code == "213") {
    file_.exists = true;
    file_.existing = ReportedBytes(*file_.destSize);
  } else if (file_.destSize && Unanswered(*file_.destSize) && item.depth == 0) {
    file_.exists = destNames_.count(item.path) > 0;
  }
  if (file_.exists) return Decide();
  PassiveOpened(0);
}

void CopyEngine::Decide() {
  const size_t index = file_.index;
  const bool canResume = offers_[0].restart && offers_[1].restart && file_.existing &&
                         file_.total && *file_.existing < *file_.total;
  OverwriteChoice choice;
  if (forAll_ && (*forAll_ != OverwriteChoice::kResume || canResume)) {
    choice = *forAll_;
  } else {
    OverwriteQuestion question;
    question.name = queue_[index].path;
    question.existingSize = file_.existing;
    question.sourceSize = file_.total;
    question.canResume = canResume;
    question.several = queue_.WaitingFrom(next_) > 0;
    const uint64_t run = run_;
    const OverwriteAnswer answer = view_.AskOverwrite(question);
    if (run != run_) return;  // the queue ended while the question was open
    if (answer.forAll) forAll_ = answer.choice;
    choice = answer.choice;
    // The listening side may have given up its port while the question was open.
    file_.passive.reset();
  }
  if (choice == OverwriteChoice::kResume && !canResume) choice = OverwriteChoice::kSkip;
  switch (choice) {
    case OverwriteChoice::kOverwrite:
      return OpenPassive(0);
    case OverwriteChoice::kResume:
      return OpenPassive(*file_.existing);
    case OverwriteChoice::kSkip:
      SetState(index, QueueState::kSkipped, "It is on the destination already.");
      return NextItem();
    case OverwriteChoice::kCancel:
      CancelRest("Cancelled.");
      return Finish();
  }
}

void CopyEngine::OpenPassive(uint64_t from) {
  if (file_.passive) return PassiveOpened(from);
  Ask(Listening(), PassiveCommand(), [this, from](const FtpReply& reply) {
    file_.passive = reply;
    PassiveOpened(from);
  });
}

void CopyEngine::PassiveOpened(uint64_t from) {
  const FtpReply& reply = *file_.passive;
  const int listening = Listening(), connecting = Other(listening);
  file_.from = from;
  if (reply.code != "227") {
    // A server that offered CPSV and refuses it: the file goes in clear.
    if (PassiveCommand() == "CPSV" && RetryInClear()) return;
    SetState(file_.index, QueueState::kFailed, "Copy failed: " + reply.Text());
    return NextItem();
  }
  // SECURITY: of the reply only the port numbers are taken, as numbers; a reply that is not one
  // line with six numbers 0-255 could carry anything, and the copy is refused.
  const std::optional<int> port = reply.lines.size() == 1 ? PasvPort(reply.lines[0]) : std::nullopt;
  if (!port) {
    const std::string why =
        "Copy refused: the server's reply to PASV does not hold six numbers 0-255.";
    link_.Refuse(listening, why);
    SetState(file_.index, QueueState::kFailed, why);
    CancelRest("Not copied: the copy was refused.");
    return Finish();
  }
  // The listening server's address is the one we reach it at, not the one it names. A server on
  // loopback is reached by the other server at the address our connection to that one uses.
  std::string address = link_.PeerAddress(listening);
  if (address == "127.0.0.1") address = link_.LocalAddress(connecting);
  if (!IsAddressOfFamily(address, false)) {
    SetState(file_.index, QueueState::kFailed,
             "Copy failed: a copy between two servers needs IPv4 connections to both.");
    return NextItem();
  }
  Ask(connecting, "PORT " + MakeSAddr(address, *port), [this, from](const FtpReply& ok) {
    if (!Positive(ok)) {
      SetState(file_.index, QueueState::kFailed, "Copy failed: " + ok.Text());
      return NextItem();
    }
    Restart(from);
  });
}

void CopyEngine::Restart(uint64_t from) {
  if (from == 0) return SendTransfers(0);
  const int listening = Listening(), connecting = Other(listening);
  // The transfer commands wait until both servers have agreed to start at that byte: a STOR
  // after a refused REST would write the file anew from its first byte.
  const std::string rest = "REST " + std::to_string(from);
  Ask(listening, rest, [this, from, rest, listening, connecting](const FtpReply& first) {
    if (first.code != "350") {
      SetState(file_.index, QueueState::kFailed, "Copy failed: " + first.Text());
      return NextItem();
    }
    Ask(connecting, rest, [this, from, listening](const FtpReply& second) {
      if (second.code == "350") return SendTransfers(from);
      // The first server would start its next transfer at that byte.
      Ask(listening, "REST 0", [](const FtpReply&) {});
      SetState(file_.index, QueueState::kFailed, "Copy failed: " + second.Text());
      NextItem();
    });
  });
}

void CopyEngine::SendTransfers(uint64_t from) {
  const std::string path = queue_[file_.index].path;
  const int listening = Listening();
  file_.transferring = true;
  file_.stored = changed_ = true;
  if (protection_ == Protection::kClear) clearCopied_ = true;
  // The listening side first: it must be waiting when the other side connects.
  for (int pane : {listening, Other(listening)}) {
    const std::string line = (pane == to_ ? "STOR " : "RETR ") + path;
    if (!Ask(pane, line, [this, pane](const FtpReply& reply) { TransferReply(pane, reply); })) {
      return;
    }
  }
  StartProgress(from);
}

void CopyEngine::TransferReply(int pane, const FtpReply& reply) {
  if (!file_.transferring) return;
  file_.ended[pane - 1] = reply;
  if (!Positive(reply) && file_.failure.empty()) {
    file_.failure = reply.Text();
    file_.failureCode = reply.code;
  }
  const int other = Other(pane);
  if (!Positive(reply) && !file_.ended[other - 1] && !file_.aborted) {
    // One side gave up: the other would wait for data that never comes.
    file_.aborted = file_.abandoned = true;
    link_.SendLine(other, "ABOR");
    Channel(other).Resync([this, other] {
      file_.ended[other - 1] = FtpReply{"426", {"426 Aborted."}};
      TransferEnded();
    });
    return;
  }
  if (file_.ended[0] && file_.ended[1]) TransferEnded();
}

void CopyEngine::TransferEnded() {
  if (!file_.transferring || !file_.ended[0] || !file_.ended[1]) return;
  file_.transferring = false;
  StopTicking();
  const size_t index = file_.index;
  if (!file_.aborted && Positive(*file_.ended[0]) && Positive(*file_.ended[1])) {
    if (file_.retried && file_.total && binary_) return CheckRetried(index);
    return FileDone(index);
  }
  const bool byUser = file_.aborted && !file_.abandoned;
  if (!byUser && DataConnectionRefused(file_.failureCode) && RetryInClear()) return;
  const std::string why = byUser ? "Copy failed: aborted." : "Copy failed: " + file_.failure;
  FileFailed(why, [this, byUser] {
    if (!byUser) return NextItem();
    AskCancelRest();
  });
}

void CopyEngine::FileDone(size_t index) {
  if (protection_ == Protection::kPrivate) privateWorked_ = true;
  if (file_.total) Learnt(*file_.total);
  SetState(index, QueueState::kDone);
  NextItem();
}

void CopyEngine::FileFailed(const std::string& why, std::function<void()> then) {
  const size_t index = file_.index;
  SetState(index, QueueState::kFailed, why);
  if (!file_.stored || closed_[to_ - 1]) return then();
  const std::string path = queue_[index].path;
  Type(to_, 'I');
  Ask(to_, "SIZE " + path, [this, index, path, then](const FtpReply& reply) {
    const std::optional<uint64_t> size = ReportedBytes(reply);
    // Only what this copy left: a new file, or one that is no longer what was there.
    if (!size || (file_.exists && file_.existing == size)) return then();
    const uint64_t run = run_;
    const bool remove = view_.Confirm("The copy of " + path + " left a partial file of " +
                                      SizeText(*size) + " (" + std::to_string(*size) +
                                      " bytes) on the " + Side(to_) + " server. Delete it?");
    if (run != run_) return;
    if (!remove) return then();
    Ask(to_, "DELE " + path, [this, index, then](const FtpReply& deleted) {
      queue_[index].note += Positive(deleted)
                                ? " The partial file was deleted."
                                : " The partial file could not be deleted: " + deleted.Text();
      view_.QueueChanged(queue_, index, 1);
      then();
    });
  });
}

}  // namespace qftp
