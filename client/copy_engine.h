// Copies of many files and folders from one pane's server to the other's, and the delete of a
// folder's tree: each a queue of items (copy_queue.h) worked through one after another, on the
// panes' own control connections, while the panes' other operations wait.
//
// A copy: FEAT on both servers (REST STREAM: can a copy be resumed; SSCN, CPSV: can it be
// protected) and PWD on the destination; the walk of the selected folders on the source
// (tree_walk.h); then for each item in order:
//   folder  MKD on the destination; if refused, SIZE there tells a folder that exists from a
//           file of that name (then the folder fails: a folder never becomes a file).
//   file    SIZE on the source (the total; a folder or a missing file fails here, before
//           anything is stored) and on the destination (an existing file asks Overwrite, Resume,
//           Skip or Cancel), PASV on the listening side, PORT on the connecting side, REST on
//           both when resuming, then STOR on the destination and RETR on the source, the
//           listening side's first. Done only when both servers answered 2xx; a side that fails
//           makes the other abort (ABOR).
// The listening side is the destination, except where one pane is "This computer": our own
// server then always connects (PORT) and the other server listens (PASV), in both directions.
// When the queue has ended the destination is listed again, and the pane says what failed.
//
// Progress: while a transfer runs, STAT on a server that counts the bytes moved (our own), else
// SIZE of the file polled on a second connection to the destination (progress_poller.h).
//
// Protection (copy_protection.cpp): when both panes are on TLS, the transfers run with PROT P on
// both and one server as the TLS client of the data connection (CPSV or SSCN ON, as FEAT offers);
// when that cannot be, the data goes with PROT C and the destination pane says it was not
// encrypted. The progress poller's second connection stays as it is (plain).
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/client_limits.h"
#include "client/client_view.h"
#include "client/copy_link.h"
#include "client/copy_queue.h"
#include "client/pane_channel.h"
#include "client/progress_poller.h"
#include "client/transfer_progress.h"
#include "client/tree_walk.h"
#include "platform/event_loop.h"

namespace qftp {

class CopyEngine {
 public:
  // An entry the user selected: its name as listed, and its kind.
  struct Selected {
    std::string name;
    bool directory = false;
    bool link = false;
  };

  CopyEngine(EventLoop& loop, CopyLink& link, ClientView& view, const ClientLimits& limits);
  ~CopyEngine();
  CopyEngine(const CopyEngine&) = delete;
  CopyEngine& operator=(const CopyEngine&) = delete;

  // Copies `entries` of pane `from` to the other pane's server. `destNames`: the names the
  // destination pane lists, for a server that does not answer SIZE. `binary`: TYPE I, else A.
  void StartCopy(int from, const std::vector<Selected>& entries,
                 const std::vector<std::string>& destNames, bool binary);
  // Deletes the folder `folder` of the pane: RMD, and when it is not empty, after one question,
  // everything in it first.
  void StartDelete(int pane, const Selected& folder);
  // The Abort button: stops what runs now, then asks whether to cancel the rest.
  void Abort();
  bool Running() const { return job_ != Job::kNone; }

  // A reply on the pane's connection; true when it belonged to the running queue.
  bool TakeReply(int pane, const FtpReply& reply);
  // The answer to a progress question, which the pane neither shows nor logs: true when taken.
  bool TakeProgressReply(int pane, const FtpReply& reply) {
    return Channel(pane).AnswersStat(reply) && Channel(pane).Take(reply);
  }
  // The pane's connection has closed: the queue stops.
  void ConnectionClosed(int pane);
  // The data channel has delivered a folder's listing.
  void WalkDataDone(bool cut) { walk_.DataDone(cut); }
  const CopyQueue& Queue() const { return queue_; }

 private:
  enum class Job { kNone, kCopy, kDelete };
  // How the data of the queue's transfers goes: as before TLS (neither pane is on TLS), with
  // PROT P and one server as the TLS client, or with PROT C on the panes that are on TLS.
  enum class Protection { kUnset, kPlain, kPrivate, kClear };
  // What FEAT offers.
  struct Offers {
    bool restart = false;  // REST STREAM: a copy can be resumed
    bool sscn = false;     // SSCN: the server can be the TLS client of its data connections
    bool cpsv = false;     // CPSV: a PASV on which the server is the TLS client
  };
  using Clock = std::chrono::steady_clock;
  // The file being copied.
  struct FileCopy {
    size_t index = 0;
    std::optional<FtpReply> sourceSize, destSize, passive;
    std::optional<uint64_t> total, existing;
    bool exists = false;
    bool stored = false;               // STOR has been sent
    std::optional<FtpReply> ended[2];  // each side's final reply to its transfer command
    std::string failure;               // the first failing reply of the transfer
    std::string failureCode;           // and its code
    bool transferring = false;
    bool aborted = false;    // ABOR sent: by the user, or because one side gave up
    bool abandoned = false;  // one side gave up
    uint64_t from = 0;       // the byte the transfer started at
    bool retried = false;    // tried again in clear after its protected transfer was refused
  };

  // copy_engine.cpp: the queue's life.
  void Prepared();
  // Both panes show the same directory of the same server: each file would be copied onto itself.
  bool OntoItself();
  void Walked(bool ok);
  void NextItem();
  void Finish();
  void CancelRest(const std::string& why);
  // Aborts what each pane still awaits and calls `then` once both have resynchronised.
  void AbortPanes(std::function<void()> then);
  // What Abort does once both panes have stopped: the item stopped, and the rest as the user says.
  void AfterAbort(bool walking);
  // Asks whether to cancel the items still waiting, and goes on or ends as told.
  void AskCancelRest();
  void SetState(size_t index, QueueState state, const std::string& note = {});
  bool Ask(int pane, const std::string& line, PaneChannel::Then then);
  // One of the replies a step waits for has come (`count` of them); the last starts afterAll_.
  void Arrived(int count = 1);
  // TYPE I or A on the pane, unless it is in that type already (the reply is not waited for).
  void Type(int pane, char type);
  PaneChannel& Channel(int pane) { return channel_[pane == 1 ? 0 : 1]; }
  int Other(int pane) const { return pane == 1 ? 2 : 1; }
  int Listening() const;
  std::string Side(int pane) const { return pane == 1 ? "left" : "right"; }

  // copy_file.cpp: one folder or file.
  void MakeFolder(size_t index);
  void CopyFile(size_t index);
  void Sized();
  void Decide();
  void OpenPassive(uint64_t from);
  void PassiveOpened(uint64_t from);
  void Restart(uint64_t from);
  void SendTransfers(uint64_t from);
  void TransferReply(int pane, const FtpReply& reply);
  void TransferEnded();
  // The file failed; when STOR had been sent, a partial file is offered for deletion.
  void FileFailed(const std::string& why, std::function<void()> then);
  bool ParentFresh(size_t index) const;

  // copy_protection.cpp: PROT and the TLS roles of the servers.
  // Sets the queue's protection before its first transfer, then calls `then`.
  void Protect(std::function<void()> then);
  // Which server, if any, can be the TLS client; sets cpsv_ or sscnPane_.
  bool ChooseTlsClient();
  // The data goes unencrypted: SSCN OFF where it was on, PROT C on the panes on TLS.
  void ProtectNothing(std::function<void()> then);
  // PROT `level` on the pane unless set on its connection already (once per connection, then
  // remembered); `ok` tells whether it was taken.
  void Prot(int pane, char level, std::function<void(bool)> ok);
  // What the listening side is sent for its port: CPSV when it is the TLS client, else PASV.
  std::string PassiveCommand() const;
  // A protected transfer that failed as a data connection refused for its TLS does: true when
  // the file is tried again in clear.
  bool RetryInClear();
  // A binary file retried in clear counts as copied only when the destination holds the
  // source's size.
  void CheckRetried(size_t index);
  void FileDone(size_t index);
  // The queue has ended: each pane back as its own listings want it (SSCN OFF, PROT P).
  void RestoreProtection();
  // The note of a queue whose data went unencrypted, before `note`; `note` alone otherwise.
  std::string ProtectionNote(const std::string& note) const;

  // copy_progress.cpp: the progress bar.
  void StartProgress(uint64_t from);
  void StopTicking();
  // Empties the progress bar: the queue has ended.
  void StopProgress();
  void Tick();
  void Learnt(uint64_t done);

  // tree_delete.cpp: a folder's tree.
  void DeleteWalked(bool ok, const std::string& refusal);
  void DeleteNext();

  EventLoop& loop_;
  CopyLink& link_;
  ClientView& view_;
  const ClientLimits limits_;
  PaneChannel channel_[2];
  TreeWalk walk_;
  ProgressPoller poller_;
  CopyQueue queue_;

  Job job_ = Job::kNone;
  uint64_t run_ = 0;  // changes whenever a queue starts or ends
  int from_ = 0, to_ = 0;
  bool binary_ = true;
  Offers offers_[2];
  Protection protection_ = Protection::kUnset;
  bool cpsv_ = false;                // the listening side is sent CPSV
  int sscnPane_ = 0;                 // the pane whose server is sent SSCN ON
  bool sscnOn_[2] = {false, false};  // SSCN ON taken and not turned off yet
  char prot_[2] = {0, 0};            // the PROT level set on each connection
  bool protectRefused_ = false;      // a server refused PROT P or SSCN ON
  bool privateWorked_ = false;       // a protected transfer of this queue succeeded
  bool clearCopied_ = false;         // a transfer of a pane on TLS ran in clear
  char type_[2] = {0, 0};            // the TYPE each server is in
  std::string directory_[2];         // each pane's directory at the start, as PWD named it
  std::string destDirectory_;
  std::set<std::string> destNames_;
  std::optional<OverwriteChoice> forAll_;
  bool closed_[2] = {false, false};
  bool aborting_ = false;  // Abort waits for the panes to stop
  bool lost_ = false;      // the walk did not come back to where it started
  bool changed_ = false;   // something was stored, made or deleted: the pane is listed again
  size_t next_ = 0;
  int pending_ = 0;  // replies a step still waits for
  std::function<void()> afterAll_;
  FileCopy file_;

  ProgressMeter meter_;
  CopyProgress progress_;
  EventLoop::TimerId tick_ = 0;
  Clock::time_point transferStart_{};
  bool statWaiting_ = false;
  bool pollerTried_ = false;
};

}  // namespace qftp
