// Copies as a queue, against two servers scripted byte for byte on 127.0.0.2: what each server
// is sent and when, what the user is asked, what a failing side, an abort or a closed connection
// leave behind, and what a hostile listing cannot make the walk do.
#include <memory>
#include <tuple>
#include <utility>

#include "client/client_fixture.h"

namespace qftp::testing {
namespace {

const char* const kFeatures = "211-Features:\r\n SIZE\r\n REST STREAM\r\n211 End\r\n";

std::string Line(const std::string& name, char kind = '-') {
  return std::string(1, kind) + "rw-r--r-- 1 a b 5 Jan 1 10:00 " + name + "\r\n";
}

class CopyQueueTest : public ScriptedPanesTest {
 protected:
  // `s` must receive `line` next, and answers `reply` (CR LF added).
  void Expect(ScriptedServer& s, const std::string& line, const std::string& reply) {
    EXPECT_EQ(s.NextLine(pump()), line);
    if (!reply.empty()) s.Send(reply + "\r\n");
  }
  // A whole login, up to the reply to its last command.
  void LoggedIn(ScriptedServer& s, int pane, const std::string& listing) {
    Login(s, pane, listing);
    ASSERT_TRUE(PumpUntil([&] { return view_.reply[pane - 1].rfind("257", 0) == 0; }));
  }
  // Logs both panes in (`files` listed on the left) and selects the left entries `rows`.
  void Ready(const std::string& files, std::vector<int> rows = {0}) {
    LoggedIn(*left_, 1, files);
    LoggedIn(*right_, 2, "");
    view_.selection[0] = std::move(rows);
  }
  // The start of every copy: FEAT (REST offered) and PWD on both.
  void Begin() {
    client().CopyLeftToRight();
    Expect(*left_, "FEAT", "");
    left_->Send(kFeatures);
    Expect(*left_, "PWD", "257 \"/src\" is cwd");
    Expect(*right_, "FEAT", "");
    right_->Send(kFeatures);
    Expect(*right_, "PWD", "257 \"/dest\" is cwd");
  }
  // SIZE on both and PASV on the destination; `type` first when the servers are not in it.
  void Sized(const std::string& name, const std::string& source, const std::string& dest,
             bool type) {
    if (type) Expect(*left_, "TYPE I", "200 Binary");
    Expect(*left_, "SIZE " + name, source);
    if (type) Expect(*right_, "TYPE I", "200 Binary");
    Expect(*right_, "SIZE " + name, dest);
    Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
  }
  // PORT with the destination's address as we reach it, then STOR before RETR.
  void Transfer(const std::string& name) {
    Expect(*left_, "PORT 127,0,0,2,5,100", "200 PORT ok");
    Expect(*right_, "STOR " + name, "150 Receiving");
    Expect(*left_, "RETR " + name, "150 Sending");
  }
  // The destination's refresh after the queue: TYPE A, PORT, LIST, PWD.
  void Refresh(ScriptedServer& s, const std::string& listing) {
    Expect(s, "TYPE A", "200 Ascii");
    const int port = PortOf(s.NextLine(pump()));
    ASSERT_GT(port, 0);
    s.Send("200 PORT ok\r\n");
    EXPECT_EQ(s.NextLine(pump()), "LIST");
    ScriptedServer::SendData(kServerHost, port, listing);
    s.Send("150 Here\r\n226 Done\r\n");
    Expect(s, "PWD", "257 \"/dest\" is cwd");
    ASSERT_TRUE(PumpUntil([&] { return !client().Data().Listening(); }));
  }
  QueueState State(size_t index) const { return client_->Queue()[index].state; }
  const std::string& Note(size_t index) const { return client_->Queue()[index].note; }
};

TEST_F(CopyQueueTest, AFileIsDoneOnlyWhenBothServersSay2xxThenTheDestinationIsListedAgain) {
  Ready(Line("f.bin"));
  Begin();
  Sized("f.bin", "213 5", "550 No such file", true);
  Transfer("f.bin");
  EXPECT_TRUE(client().Copying());
  left_->Send("226 Sent\r\n");
  Settle();
  // The source's "226" alone is not the end: the destination may still fail.
  EXPECT_EQ(State(0), QueueState::kCopying);
  EXPECT_EQ(right_->Pending(), "");
  right_->Send("226 Stored\r\n");
  Refresh(*right_, Line("f.bin"));
  EXPECT_EQ(State(0), QueueState::kDone);
  EXPECT_EQ(client_->Queue()[0].size, 5u);
  EXPECT_GE(view_.Find(2, "f.bin"), 0);
  EXPECT_FALSE(client().Copying());
  EXPECT_EQ(left_->Pending(), "");
  ASSERT_FALSE(view_.progress.empty());
  EXPECT_FALSE(view_.progress.back().active) << "the bar is emptied at the end";
}

TEST_F(CopyQueueTest, ASideThatFailsAbortsTheOtherAndTheLeftoverIsOfferedForDeletion) {
  Ready(Line("f.bin"));
  Begin();
  Sized("f.bin", "213 5", "550 No such file", true);
  Transfer("f.bin");
  left_->Send("451 Read error\r\n");
  // The destination waits for data that never comes: ABOR, and everything up to the reply to a
  // PWD is dropped, however many replies the server gives.
  Expect(*right_, "ABOR", "426 Connection closed; transfer aborted.\r\n226 ABOR ok");
  Expect(*right_, "PWD", "257 \"/dest\" is cwd");
  view_.confirmAnswers = {true};
  Expect(*right_, "SIZE f.bin", "213 3");
  Expect(*right_, "DELE f.bin", "250 Deleted");
  ASSERT_EQ(view_.confirmed.size(), 1u);
  EXPECT_EQ(view_.confirmed[0],
            "The copy of f.bin left a partial file of 3 B (3 bytes) on the right server. "
            "Delete it?");
  Refresh(*right_, "");
  EXPECT_EQ(State(0), QueueState::kFailed);
  EXPECT_EQ(view_.reply[1], "Copy failed: 451 Read error The partial file was deleted.");
}

// SIZE on the source comes first: a folder taken for a file, or a file gone, stores nothing.
TEST_F(CopyQueueTest, ASourceThatIsNoFileStoresNothing) {
  Ready(Line("d", '-'));
  Begin();
  Sized("d", "550 d: not a plain file", "550 No such file", true);
  // Nothing changed on the destination: it is not listed again, it says why.
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_EQ(State(0), QueueState::kFailed);
  EXPECT_EQ(view_.reply[1], "Copy failed: 550 d: not a plain file");
  Settle();
  EXPECT_EQ(left_->Pending(), "");
  EXPECT_EQ(right_->Pending(), "");
}

TEST_F(CopyQueueTest, AnExistingFileIsAskedAboutAndResumedWithRestOnBothServers) {
  Ready(Line("a.bin") + Line("b.bin") + Line("c.bin"), {0, 1, 2});
  view_.overwriteAnswers = {{OverwriteChoice::kResume, true}};
  Begin();
  // The destination's reply names another file: the question names the queue's own.
  Sized("a.bin", "213 5", "213 2 other.txt", true);
  // The passive port may have gone while the question was open: a new one.
  Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,101)");
  Expect(*left_, "PORT 127,0,0,2,5,101", "200 PORT ok");
  Expect(*right_, "REST 2", "350 Restarting at 2");
  Expect(*left_, "REST 2", "350 Restarting at 2");
  Expect(*right_, "STOR a.bin", "150 Receiving");
  Expect(*left_, "RETR a.bin", "150 Sending\r\n226 Sent");
  right_->Send("226 Stored\r\n");
  ASSERT_EQ(view_.overwriteAsked.size(), 1u);
  const OverwriteQuestion& asked = view_.overwriteAsked[0];
  EXPECT_EQ(asked.name, "a.bin");
  EXPECT_EQ(asked.existingSize, 2u);
  EXPECT_EQ(asked.sourceSize, 5u);
  EXPECT_TRUE(asked.canResume && asked.several);

  // "for all": the next is resumed without a question; one already whole cannot be resumed and
  // is asked about.
  Sized("b.bin", "213 5", "213 4", false);
  Expect(*left_, "PORT 127,0,0,2,5,100", "200 PORT ok");
  Expect(*right_, "REST 4", "350 Restarting at 4");
  Expect(*left_, "REST 4", "350 Restarting at 4");
  Expect(*right_, "STOR b.bin", "150 Receiving\r\n226 Stored");
  Expect(*left_, "RETR b.bin", "150 Sending\r\n226 Sent");
  view_.overwriteAnswers = {{OverwriteChoice::kSkip, false}};
  Sized("c.bin", "213 5", "213 5", false);
  Refresh(*right_, "");
  EXPECT_EQ(view_.overwriteAsked.size(), 2u);
  EXPECT_FALSE(view_.overwriteAsked[1].canResume);
  EXPECT_EQ(State(0), QueueState::kDone);
  EXPECT_EQ(State(1), QueueState::kDone);
  EXPECT_EQ(State(2), QueueState::kSkipped);
  EXPECT_EQ(left_->Pending(), "");
}

TEST_F(CopyQueueTest, ARestartRefusedByTheSecondServerIsUndoneOnTheFirst) {
  Ready(Line("a.bin"));
  view_.overwriteAnswers = {{OverwriteChoice::kResume, false}};
  Begin();
  Sized("a.bin", "213 5", "213 2", true);
  Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,101)");
  Expect(*left_, "PORT 127,0,0,2,5,101", "200 PORT ok");
  Expect(*right_, "REST 2", "350 Restarting at 2");
  Expect(*left_, "REST 2", "502 REST not implemented");
  // No STOR after a refused REST: it would write the file anew. The first server's marker goes.
  Expect(*right_, "REST 0", "350 Restarting at 0");
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_EQ(State(0), QueueState::kFailed);
  EXPECT_EQ(left_->Pending(), "");
}

TEST_F(CopyQueueTest, CancelEndsTheQueueAndNothingIsOverwrittenWithoutAnAnswer) {
  Ready(Line("a.bin") + Line("b.bin"), {0, 1});
  view_.overwriteAnswers = {{OverwriteChoice::kCancel, false}};
  Begin();
  Sized("a.bin", "213 5", "213 2", true);
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_EQ(State(0), QueueState::kSkipped);
  EXPECT_EQ(State(1), QueueState::kSkipped);
  EXPECT_EQ(Note(1), "Cancelled.");
  EXPECT_EQ(left_->Pending(), "");
}

TEST_F(CopyQueueTest, APassiveReplyIsSixNumbersOrTheCopyIsRefused) {
  const std::string refused[] = {
      // The port part ends in a line break and a command for the source's server.
      "227-Entering Passive Mode (127,0,0,2,5,\r\nDELE victim.txt\r\n227 x)",
      "227 Entering Passive Mode (127,0,0,2,5,100\r\nDELE victim.txt)",
      "227 Entering Passive Mode (127,0,0,2,5,1000)",
      "227 Entering Passive Mode (127,0,0,2,5)",
      "227 Entering Passive Mode",
  };
  Ready(Line("f.bin"));
  for (const std::string& reply : refused) {
    SCOPED_TRACE(reply);
    Begin();
    Expect(*left_, "TYPE I", "200 Binary");
    Expect(*left_, "SIZE f.bin", "213 5");
    Expect(*right_, "TYPE I", "200 Binary");
    Expect(*right_, "SIZE f.bin", "550 No");
    Expect(*right_, "PASV", reply);
    ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
    EXPECT_TRUE(view_.Logged(2, "Copy refused"));
    // The queue has stopped: a late "200" from the source continues nothing.
    left_->Send("200 Late\r\n");
    Settle();
    EXPECT_EQ(left_->Pending(), "");
    EXPECT_EQ(right_->Pending(), "");
  }
  // Without parentheses the six numbers after the code are taken; only the source's "200" to
  // PORT starts the transfer.
  Begin();
  Expect(*left_, "TYPE I", "200 Binary");
  Expect(*left_, "SIZE f.bin", "213 5");
  Expect(*right_, "TYPE I", "200 Binary");
  Expect(*right_, "SIZE f.bin", "550 No");
  Expect(*right_, "PASV", "227 Entering Passive Mode 10,0,0,5,5,100");
  EXPECT_EQ(left_->NextLine(pump()), "PORT 127,0,0,2,5,100");
  right_->Send("200 Not asked\r\n");
  Settle();
  EXPECT_EQ(right_->Pending(), "");
  left_->Send("200 PORT ok\r\n");
  EXPECT_EQ(right_->NextLine(pump()), "STOR f.bin");
  EXPECT_EQ(left_->NextLine(pump()), "RETR f.bin");
}

// The walk of a folder on a hostile server: names that lead elsewhere are skipped with a note and
// never sent; a folder whose PWD names one already listed is a loop; folders past the depth bound
// are not walked; a link is not entered, and copied only if it is a file.
TEST_F(CopyQueueTest, AFolderWalkTakesOnlyNamesOfOneEntryAndNeverLoops) {
  ClientLimits limits;
  limits.treeDepth = 2;
  UseLimits(limits);
  Ready(Line("dir", 'd'));
  Begin();
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*left_, "CWD dir", "250 OK");
  Expect(*left_, "PWD", "257 \"/src/dir\" is cwd");
  int port = PortOf(left_->NextLine(pump()));
  ASSERT_GT(port, 0);
  left_->Send("200 PORT ok\r\n");
  Expect(*left_, "LIST", "");
  ScriptedServer::SendData(kServerHost, port,
                           Line("..", 'd') + Line("../escape.txt") + Line("a/b.txt") +
                               Line("loop", 'd') + Line("sub", 'd') + Line("up -> ../..", 'l') +
                               Line("ok.txt"));
  left_->Send("150 Here\r\n226 Done\r\n");
  Expect(*left_, "CDUP", "250 OK");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  // "loop" lands where "dir" was: not listed again.
  Expect(*left_, "CWD dir/loop", "250 OK");
  Expect(*left_, "PWD", "257 \"/src/dir\" is cwd");
  Expect(*left_, "CDUP", "250 OK");
  Expect(*left_, "CDUP", "250 OK");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*left_, "CWD dir/sub", "250 OK");
  Expect(*left_, "PWD", "257 \"/src/dir/sub\" is cwd");
  port = PortOf(left_->NextLine(pump()));
  left_->Send("200 PORT ok\r\n");
  Expect(*left_, "LIST", "");
  ScriptedServer::SendData(kServerHost, port, Line("deeper", 'd'));
  left_->Send("150 Here\r\n226 Done\r\n");
  Expect(*left_, "CDUP", "250 OK");
  Expect(*left_, "CDUP", "250 OK");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  // The copy: the folders made before what they hold; inside a folder just made nothing can
  // exist, so the destination is not asked SIZE.
  Expect(*right_, "MKD dir", "257 \"/dest/dir\" created");
  Expect(*right_, "MKD dir/sub", "257 \"/dest/dir/sub\" created");
  Expect(*left_, "TYPE I", "200 Binary");
  Expect(*left_, "SIZE dir/up", "550 Not a plain file");
  Expect(*right_, "TYPE I", "200 Binary");
  Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
  Expect(*left_, "SIZE dir/ok.txt", "213 5");
  Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
  Transfer("dir/ok.txt");
  left_->Send("226 Sent\r\n");
  right_->Send("226 Stored\r\n");
  Refresh(*right_, "");

  const CopyQueue& queue = client_->Queue();
  std::map<std::string, QueueItem> items;
  for (size_t i = 0; i < queue.Size(); ++i) items[queue[i].path] = queue[i];
  EXPECT_EQ(items.size(), 8u) << "\"..\" is never an entry";
  EXPECT_EQ(items["dir/../escape.txt"].state, QueueState::kSkipped);
  EXPECT_EQ(items["dir/a/b.txt"].state, QueueState::kSkipped);
  EXPECT_EQ(items["dir/a/b.txt"].note, "Copy refused: \"a/b.txt\" is not the name of one file.");
  EXPECT_EQ(items["dir/loop"].note, "A loop: this folder was listed already.");
  EXPECT_EQ(items["dir/sub/deeper"].state, QueueState::kSkipped);
  EXPECT_EQ(items["dir/up"].note, "A link to a folder is not followed.");
  EXPECT_EQ(items["dir/ok.txt"].state, QueueState::kDone);
  EXPECT_EQ(items["dir"].state, QueueState::kDone);
  for (int pane : {1, 2}) {
    for (const std::string& line : view_.log[pane - 1]) {
      EXPECT_EQ(line.find("escape"), std::string::npos) << line;
      EXPECT_EQ(line.find("a/b.txt"), std::string::npos) << line;
      EXPECT_EQ(line.find("deeper"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(left_->Pending(), "");
}

TEST_F(CopyQueueTest, AWalkThatDoesNotComeBackStopsTheCopy) {
  Ready(Line("dir", 'd') + Line("f.bin"), {0, 1});
  Begin();
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*left_, "CWD dir", "250 OK");
  Expect(*left_, "PWD", "257 \"/real/dir\" is cwd");
  const int port = PortOf(left_->NextLine(pump()));
  left_->Send("200 PORT ok\r\n");
  Expect(*left_, "LIST", "");
  ScriptedServer::SendData(kServerHost, port, Line("x.txt"));
  left_->Send("150 Here\r\n226 Done\r\n");
  Expect(*left_, "CDUP", "250 OK");
  // A link the server followed: its parent is elsewhere. Relative paths would now name other
  // files: nothing is copied, and both panes are listed again.
  Expect(*left_, "PWD", "257 \"/real\" is cwd");
  Refresh(*left_, "");
  for (size_t i = 0; i < client_->Queue().Size(); ++i) EXPECT_NE(State(i), QueueState::kDone);
  EXPECT_FALSE(view_.Logged(2, "MKD"));
  EXPECT_FALSE(view_.Logged(2, "STOR"));
}

TEST_F(CopyQueueTest, AbortStopsTheFileAndAsksWhetherToCancelTheRest) {
  Ready(Line("a.bin") + Line("b.bin"), {0, 1});
  Begin();
  Sized("a.bin", "213 5", "550 No", true);
  Transfer("a.bin");
  view_.confirmAnswers = {false, true};  // keep the partial file; cancel the rest
  client().Abort();
  Expect(*left_, "ABOR", "426 Aborted\r\n226 ABOR ok");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*right_, "ABOR", "426 Aborted\r\n226 ABOR ok");
  Expect(*right_, "PWD", "257 \"/dest\" is cwd");
  Expect(*right_, "SIZE a.bin", "213 3");
  Refresh(*right_, "");
  ASSERT_EQ(view_.confirmed.size(), 2u);
  EXPECT_EQ(view_.confirmed[1], "Cancel the rest of the queue (1 entry)?");
  EXPECT_EQ(State(0), QueueState::kFailed);
  EXPECT_EQ(Note(0), "Copy failed: aborted.");
  EXPECT_EQ(State(1), QueueState::kSkipped);
  EXPECT_EQ(left_->Pending(), "");
}

// Abort before the file's transfer has begun: both servers are brought back in step, the file
// is skipped, and the queue goes on when the user keeps the rest.
TEST_F(CopyQueueTest, AbortBeforeATransferSkipsTheFileAndTheRestMayGoOn) {
  Ready(Line("a.bin") + Line("b.bin"), {0, 1});
  Begin();
  EXPECT_EQ(left_->NextLine(pump()), "TYPE I");
  EXPECT_EQ(left_->NextLine(pump()), "SIZE a.bin");
  view_.confirmAnswers = {false};  // keep the rest
  client().Abort();
  Expect(*left_, "ABOR", "200 Binary\r\n213 5\r\n225 No transfer");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*right_, "TYPE I", "200 Binary");
  Expect(*right_, "SIZE a.bin", "550 No");
  Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
  Expect(*right_, "ABOR", "225 No transfer");
  Expect(*right_, "PWD", "257 \"/dest\" is cwd");
  Sized("b.bin", "213 5", "550 No", false);
  Transfer("b.bin");
  left_->Send("226 Sent\r\n");
  right_->Send("226 Stored\r\n");
  Refresh(*right_, "");
  ASSERT_EQ(view_.confirmed.size(), 1u);
  EXPECT_EQ(view_.confirmed[0], "Cancel the rest of the queue (1 entry)?");
  EXPECT_EQ(State(0), QueueState::kSkipped);
  EXPECT_EQ(Note(0), "Aborted.");
  EXPECT_EQ(State(1), QueueState::kDone);
}

TEST_F(CopyQueueTest, AClosedConnectionEndsTheQueueAndTheOtherSideIsAborted) {
  Ready(Line("a.bin") + Line("b.bin"), {0, 1});
  Begin();
  Sized("a.bin", "213 5", "550 No", true);
  Transfer("a.bin");
  left_->CloseControl();
  Expect(*right_, "ABOR", "426 Aborted");
  Expect(*right_, "PWD", "257 \"/dest\" is cwd");
  Refresh(*right_, "");
  EXPECT_EQ(Note(0), "Copy failed: the connection to the left server closed.");
  EXPECT_EQ(State(1), QueueState::kSkipped);
  EXPECT_FALSE(client().Copying());
  // The operations of the panes are free again.
  client().PaneFocused(2);
  client().DirList();
  EXPECT_EQ(right_->NextLine(pump()), "TYPE A");
}

TEST_F(CopyQueueTest, WhileAQueueRunsThePanesOtherOperationsWait) {
  Ready(Line("a.bin"));
  Begin();
  client().PaneFocused(2);
  client().DirList();
  view_.answers = {"x"};
  client().MkDir();
  client().EntryActivated(1, 0);
  EXPECT_TRUE(view_.asked.empty()) << "no box for an operation that cannot run";
  EXPECT_EQ(view_.reply[0], "A copy is running: wait for it to end, or press Abort.");
  EXPECT_EQ(view_.reply[1], "A copy is running: wait for it to end, or press Abort.");
  Sized("a.bin", "213 5", "550 No", true);
  Expect(*left_, "PORT 127,0,0,2,5,100", "");
  Settle();
  EXPECT_EQ(left_->Pending(), "");
  EXPECT_EQ(right_->Pending(), "");
}

// Copies between panes on TLS. The servers are scripted in clear: what is tested is what each is
// sent. A client whose panes count as on TLS (with PROT P set) as the test says.
class SecurePanesClient : public FtpClient {
 public:
  using FtpClient::FtpClient;
  bool secure[2] = {false, false};

 private:
  bool Secure(int pane) override { return secure[pane == 1 ? 0 : 1]; }
};

const char* const kClearNote =
    "Copied without encryption: the servers cannot protect a copy between them.";

class SecureCopyTest : public CopyQueueTest {
 protected:
  void SetUp() override {
    CopyQueueTest::SetUp();
    client_.reset();
    auto secure =
        std::make_unique<SecurePanesClient>(loop_, config_.Path(), temp_.Path(), ports_, view_);
    secure_ = secure.get();
    client_ = std::move(secure);
    view_.Follow(client_->Log());
  }
  void Secure(bool left, bool right) {
    secure_->secure[0] = left;
    secure_->secure[1] = right;
  }
  // The start of a copy with these FEAT lines (each " NAME\r\n") besides SIZE and REST STREAM.
  void BeginWith(const std::string& leftFeatures, const std::string& rightFeatures) {
    client().CopyLeftToRight();
    for (auto [server, features, cwd] : {std::tuple(left_.get(), leftFeatures, "/src"),
                                         std::tuple(right_.get(), rightFeatures, "/dest")}) {
      Expect(*server, "FEAT", "");
      server->Send("211-Features:\r\n SIZE\r\n REST STREAM\r\n" + features + "211 End\r\n");
      Expect(*server, "PWD", std::string("257 \"") + cwd + "\" is cwd");
    }
  }
  // SIZE on both and `passive` (PASV or CPSV) on the destination.
  void SizedWith(const std::string& name, bool type, const std::string& passive) {
    if (type) Expect(*left_, "TYPE I", "200 Binary");
    Expect(*left_, "SIZE " + name, "213 5");
    if (type) Expect(*right_, "TYPE I", "200 Binary");
    Expect(*right_, "SIZE " + name, "550 No such file");
    Expect(*right_, passive, "227 Entering Passive Mode (10,0,0,5,5,100)");
  }
  // The destination refuses the transfer's data connection as `reply`; the source is aborted.
  void Refused(const std::string& name, const std::string& reply) {
    Transfer(name);
    right_->Send(reply + "\r\n");
    Expect(*left_, "ABOR", "426 Aborted\r\n226 ABOR ok");
    Expect(*left_, "PWD", "257 \"/src\" is cwd");
  }
  void Done() {
    left_->Send("226 Sent\r\n");
    right_->Send("226 Stored\r\n");
  }
  // The first file of a copy between two panes on TLS (the source offering SSCN) refused by the
  // destination as a server demanding its own session's resumption refuses it, and sent again in
  // clear, up to both servers' 226.
  void RetriedInClear(const std::string& name) {
    BeginWith(" SSCN\r\n", "");
    Expect(*left_, "PROT P", "200 Protection level Private");
    Expect(*right_, "PROT P", "200 Protection level Private");
    Expect(*left_, "SSCN ON", "200 SSCN:CLIENT METHOD");
    SizedWith(name, true, "PASV");
    Refused(name, "522 SSL connection failed: session reuse required");
    Expect(*left_, "SSCN OFF", "200 SSCN:SERVER METHOD");
    Expect(*left_, "PROT C", "200 Protection level Clear");
    Expect(*right_, "PROT C", "200 Protection level Clear");
    Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
    Transfer(name);
    Done();
  }

  SecurePanesClient* secure_ = nullptr;
};

// CPSV on the destination, which listens: PROT P once per queue, no SSCN to undo. Once a protected
// transfer has worked, a later failure is the file's own and is not tried in clear.
TEST_F(SecureCopyTest, BothOnTlsTheListeningSideIsSentCpsvAndPrivateDataStaysPrivate) {
  Ready(Line("a.bin") + Line("b.bin"), {0, 1});
  Secure(true, true);
  BeginWith(" CPSV\r\n SSCN\r\n", " CPSV\r\n SSCN\r\n");
  Expect(*left_, "PROT P", "200 Protection level Private");
  Expect(*right_, "PROT P", "200 Protection level Private");
  SizedWith("a.bin", true, "CPSV");
  Transfer("a.bin");
  Done();
  SizedWith("b.bin", false, "CPSV");
  Refused("b.bin", "426 Connection closed; transfer aborted.");
  Expect(*right_, "SIZE b.bin", "550 No such file");
  Refresh(*right_, "");
  EXPECT_EQ(State(0), QueueState::kDone);
  EXPECT_EQ(State(1), QueueState::kFailed);
  EXPECT_EQ(view_.reply[1], "Copy failed: 426 Connection closed; transfer aborted.");
  EXPECT_FALSE(view_.Logged(2, kClearNote));
  EXPECT_EQ(left_->Pending(), "");
}

// Without CPSV on the listening side, SSCN ON makes one server the TLS client: the listening side
// where it offers SSCN, else the side that connects; SSCN OFF when the queue ends, before the
// destination's listing.
TEST_F(SecureCopyTest, WithoutCpsvOneServerIsTurnedToTheClientRoleAndBackAfterwards) {
  struct Case {
    const char* leftFeatures;
    const char* rightFeatures;
    bool onLeft;  // the source, which connects, is sent SSCN ON
  };
  const Case cases[] = {
      {" SSCN\r\n CPSV\r\n", " SSCN\r\n", false},
      {" CPSV\r\n SSCN\r\n", "", true},
  };
  Ready(Line("f.bin"));
  Secure(true, true);
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rightFeatures);
    ScriptedServer& tlsClient = c.onLeft ? *left_ : *right_;
    BeginWith(c.leftFeatures, c.rightFeatures);
    // Once per connection: the next copy on the same connections sends no PROT P again.
    if (std::exchange(first, false)) {
      Expect(*left_, "PROT P", "200 Protection level Private");
      Expect(*right_, "PROT P", "200 Protection level Private");
    }
    Expect(tlsClient, "SSCN ON", "200 SSCN:CLIENT METHOD");
    SizedWith("f.bin", true, "PASV");
    Transfer("f.bin");
    Done();
    Expect(tlsClient, "SSCN OFF", "200 SSCN:SERVER METHOD");
    Refresh(*right_, Line("f.bin"));
    EXPECT_EQ(State(0), QueueState::kDone);
    EXPECT_NE(view_.reply[1], kClearNote);
    EXPECT_EQ(left_->Pending(), "");
  }
}

// The data goes in clear, with PROT C on each pane on TLS and put back to PROT P afterwards, when
// no server can be the TLS client, or one pane is not on TLS; the destination pane says so.
TEST_F(SecureCopyTest, WhenTheServersCannotProtectTheCopyItGoesInClearAndThePaneSaysSo) {
  struct Case {
    bool left, right;
    const char* features;  // of both servers
  };
  const Case cases[] = {
      {true, true, ""},
      {true, false, " CPSV\r\n SSCN\r\n"},
      {false, true, " CPSV\r\n SSCN\r\n"},
  };
  Ready(Line("f.bin"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + std::to_string(c.right));
    Secure(c.left, c.right);
    view_.reply[1].clear();
    BeginWith(c.features, c.features);
    if (c.left) Expect(*left_, "PROT C", "200 Protection level Clear");
    if (c.right) Expect(*right_, "PROT C", "200 Protection level Clear");
    SizedWith("f.bin", true, "PASV");
    Transfer("f.bin");
    Done();
    if (c.left) Expect(*left_, "PROT P", "200 Protection level Private");
    if (c.right) Expect(*right_, "PROT P", "200 Protection level Private");
    Refresh(*right_, Line("f.bin"));
    EXPECT_EQ(State(0), QueueState::kDone);
    EXPECT_EQ(view_.reply[1], kClearNote);
    EXPECT_TRUE(view_.Logged(2, kClearNote));
    EXPECT_EQ(left_->Pending(), "");
    EXPECT_EQ(right_->Pending(), "");
  }
}

// A server that offers the client role may refuse it to this user (ours does to users not allowed
// copies between servers): SSCN ON refused before the first file, or CPSV refused for it.
TEST_F(SecureCopyTest, AServerThatRefusesTheClientRoleLeavesTheCopyInClear) {
  const std::string refusal = "534 SSCN and CPSV need a user allowed server-to-server copies";
  Ready(Line("f.bin"));
  Secure(true, true);
  for (bool cpsv : {false, true}) {
    SCOPED_TRACE(cpsv ? "CPSV" : "SSCN");
    BeginWith(cpsv ? " CPSV\r\n" : " SSCN\r\n", cpsv ? " CPSV\r\n" : "");
    // PROT P put back after the first copy is remembered: the second sends none.
    if (!cpsv) {
      Expect(*left_, "PROT P", "200 Protection level Private");
      Expect(*right_, "PROT P", "200 Protection level Private");
    }
    if (!cpsv) {
      Expect(*left_, "SSCN ON", refusal);
      Expect(*left_, "PROT C", "200 Protection level Clear");
      Expect(*right_, "PROT C", "200 Protection level Clear");
      SizedWith("f.bin", true, "PASV");
    } else {
      Expect(*left_, "TYPE I", "200 Binary");
      Expect(*left_, "SIZE f.bin", "213 5");
      Expect(*right_, "TYPE I", "200 Binary");
      Expect(*right_, "SIZE f.bin", "550 No such file");
      Expect(*right_, "CPSV", refusal);
      Expect(*left_, "PROT C", "200 Protection level Clear");
      Expect(*right_, "PROT C", "200 Protection level Clear");
      Expect(*right_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
    }
    Transfer("f.bin");
    Done();
    Expect(*left_, "PROT P", "200 Protection level Private");
    Expect(*right_, "PROT P", "200 Protection level Private");
    Refresh(*right_, Line("f.bin"));
    EXPECT_EQ(State(0), QueueState::kDone);
    EXPECT_EQ(view_.reply[1], kClearNote);
    EXPECT_EQ(left_->Pending(), "");
  }
}

// Abort while PROT C is unanswered: its reply is dropped with the rest, and the pane is still put
// back to PROT P.
TEST_F(SecureCopyTest, AbortBeforeProtCIsAnsweredStillPutsThePaneBack) {
  Ready(Line("f.bin"));
  Secure(true, false);
  BeginWith("", "");
  EXPECT_EQ(left_->NextLine(pump()), "PROT C");
  client().Abort();
  Expect(*left_, "ABOR", "200 Protection level Clear\r\n225 No transfer");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*left_, "PROT P", "200 Protection level Private");
  ASSERT_TRUE(PumpUntil([&] { return !client().Copying(); }));
  EXPECT_EQ(State(0), QueueState::kSkipped);
  Settle();
  EXPECT_EQ(left_->Pending(), "");
  EXPECT_EQ(right_->Pending(), "");
}

// A server that demands its own session's resumption refuses the protected data connection: the
// file is tried again in clear, once, and the rest of the queue goes in clear.
TEST_F(SecureCopyTest, AProtectedTransferRefusedForItsTlsIsTriedOnceMoreInClear) {
  Ready(Line("a.bin") + Line("b.bin"), {0, 1});
  Secure(true, true);
  RetriedInClear("a.bin");
  // The source's first attempt could have left bytes ahead of the file: the size is checked.
  Expect(*right_, "SIZE a.bin", "213 5");
  // In clear already: a failure is the file's own.
  SizedWith("b.bin", false, "PASV");
  Refused("b.bin", "425 Can't open data connection");
  Expect(*right_, "SIZE b.bin", "550 No such file");
  Expect(*left_, "PROT P", "200 Protection level Private");
  Expect(*right_, "PROT P", "200 Protection level Private");
  Refresh(*right_, Line("a.bin"));
  EXPECT_EQ(State(0), QueueState::kDone);
  EXPECT_EQ(State(1), QueueState::kFailed);
  EXPECT_EQ(view_.reply[1],
            std::string(kClearNote) + " Copy failed: 425 Can't open data connection");
  EXPECT_EQ(left_->Pending(), "");
  EXPECT_EQ(right_->Pending(), "");
}

// A source that sends bytes of its aborted transfer ahead of the file on the clear retry: both
// servers answer 2xx, and the destination's size shows the file is not the source's.
TEST_F(SecureCopyTest, ARetriedFileThatArrivesLongerThanTheSourceFails) {
  Ready(Line("a.bin"));
  Secure(true, true);
  RetriedInClear("a.bin");
  Expect(*right_, "SIZE a.bin", "213 65541");
  // The file left is offered for deletion (the fake view answers No).
  Expect(*right_, "SIZE a.bin", "213 65541");
  Expect(*left_, "PROT P", "200 Protection level Private");
  Expect(*right_, "PROT P", "200 Protection level Private");
  Refresh(*right_, Line("a.bin"));
  EXPECT_EQ(State(0), QueueState::kFailed);
  EXPECT_EQ(
      client_->Queue()[0].note,
      "Copy failed: after the retry in clear the right server holds 65541 bytes, the source 5.");
  ASSERT_EQ(view_.confirmed.size(), 1u);
  EXPECT_NE(view_.confirmed[0].find("left a partial file of"), std::string::npos);
  EXPECT_EQ(left_->Pending(), "");
  EXPECT_EQ(right_->Pending(), "");
}

// Progress: our own server ("This computer") is asked STAT during the transfer; another server's
// file is sized on a second connection, which logs in, follows the pane's CWDs, makes sure of
// the directory and is closed when the copy ends.
class CopyProgressTest : public CopyQueueTest {
 protected:
  void SetUp() override {
    CopyQueueTest::SetUp();
    ClientLimits limits;
    limits.progressTickMs = 20;
    limits.secondConnectionAfterMs = 0;
    UseLimits(limits);
  }
};

TEST_F(CopyProgressTest, OurOwnServerIsAskedStatDuringTheTransfer) {
  ScriptedServer own("127.0.0.1");
  client().SetThisComputer({"me", "s3cret", [&own] { return static_cast<int>(own.Port()); }});
  LoggedIn(*left_, 1, Line("f.bin"));
  client().SiteChanged(2, "This computer");
  ASSERT_TRUE(own.Accept(pump()));
  own.Send("220 Hi\r\n");
  Expect(own, "USER me", "331 Password");
  Expect(own, "PASS s3cret", "230 In");
  Expect(own, "FEAT", "500 ?");
  const int port = PortOf(own.NextLine(pump()));
  own.Send("200 PORT ok\r\n");
  Expect(own, "LIST", "");
  ScriptedServer::SendData("127.0.0.1", port, "");
  own.Send("150 Here\r\n226 Done\r\n");
  Expect(own, "PWD", "257 \"/home/me\" is cwd");
  ASSERT_TRUE(PumpUntil([&] { return !client().Data().Listening(); }));
  view_.selected[0] = 0;
  client().CopyLeftToRight();
  Expect(*left_, "FEAT", "500 ?");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(own, "FEAT", "500 ?");
  Expect(own, "PWD", "257 \"/home/me\" is cwd");
  Expect(*left_, "TYPE I", "200 Binary");
  Expect(*left_, "SIZE f.bin", "213 5000");
  Expect(own, "TYPE I", "200 Binary");
  Expect(own, "SIZE f.bin", "550 No");
  // Our own server connects; the other one listens.
  Expect(*left_, "PASV", "227 Entering Passive Mode (10,0,0,5,5,100)");
  Expect(own, "PORT 127,0,0,2,5,100", "200 PORT ok");
  Expect(*left_, "RETR f.bin", "150 Sending");
  Expect(own, "STOR f.bin", "150 Receiving");
  Expect(own, "STAT", "213 1000 Bytes transmitted so far");
  ASSERT_TRUE(PumpUntil([&] { return !view_.progress.empty() && view_.progress.back().done; }));
  const CopyProgress shown = view_.progress.back();
  EXPECT_EQ(shown.name, "f.bin");
  EXPECT_EQ(shown.done, 1000u);
  EXPECT_EQ(shown.total, 5000u);
  EXPECT_EQ(ProgressText(shown).rfind("f.bin: 1000 B of 4.9 KiB", 0), 0u) << ProgressText(shown);
  // A STAT that crosses the end of the transfer is answered after it, and counts nothing.
  own.Send("226 Stored\r\n");
  left_->Send("226 Sent\r\n");
  std::string next;
  for (int i = 0; i < 100 && (next = own.NextLine(pump())) == "STAT"; ++i) {
    own.Send("211 Mode Stream\r\n");
  }
  EXPECT_EQ(next, "TYPE A");
  EXPECT_EQ(client_->Queue()[0].state, QueueState::kDone);
}

// A connection of the test to one of the client's second connections.
struct Second {
  RawSocket socket;
  std::string input;
  std::string NextLine(const Pump& pump) {
    std::string line;
    pump([&] {
      input += socket.ReadAvailable();
      const size_t end = input.find("\r\n");
      if (end == std::string::npos) return false;
      line = input.substr(0, end);
      input.erase(0, end + 2);
      return true;
    });
    return line;
  }
  void Expect(const Pump& pump, const std::string& line, const std::string& reply) {
    EXPECT_EQ(NextLine(pump), line);
    socket.SendAll(reply + "\r\n");
  }
};

TEST_F(CopyProgressTest, AnotherServerIsSizedOnASecondConnectionThatEndsWithTheCopy) {
  LoggedIn(*left_, 1, Line("f.bin"));
  LoggedIn(*right_, 2, Line("sub", 'd'));
  client().EntryActivated(2, 0);
  Expect(*right_, "CWD sub", "250 OK");
  Refresh(*right_, "");
  view_.selected[0] = 0;
  client().CopyLeftToRight();
  Expect(*left_, "FEAT", "500 ?");
  Expect(*left_, "PWD", "257 \"/src\" is cwd");
  Expect(*right_, "FEAT", "500 ?");
  Expect(*right_, "PWD", "257 \"/dest/sub\" is cwd");
  Sized("f.bin", "213 8000", "550 No", true);
  Transfer("f.bin");
  Second second{right_->AcceptAnother(pump()), {}};
  second.socket.SendAll("220 Hi\r\n");
  second.Expect(pump(), "USER tester", "331 Password");
  second.Expect(pump(), "PASS pw", "230 In");
  second.Expect(pump(), "TYPE I", "200 Binary");
  second.Expect(pump(), "CWD sub", "250 OK");
  second.Expect(pump(), "PWD", "257 \"/dest/sub\" is cwd");
  second.Expect(pump(), "SIZE f.bin", "213 2000");
  ASSERT_TRUE(PumpUntil([&] { return !view_.progress.empty() && view_.progress.back().done; }));
  EXPECT_EQ(view_.progress.back().done, 2000u);
  EXPECT_EQ(view_.progress.back().total, 8000u);
  left_->Send("226 Sent\r\n");
  right_->Send("226 Stored\r\n");
  Refresh(*right_, "");
  // The second connection has been closed by the client.
  EXPECT_TRUE(PumpUntil([&] {
    char byte;
    return recv(second.socket.Fd(), &byte, 1, MSG_DONTWAIT) == 0;
  }));
}

}  // namespace
}  // namespace qftp::testing
