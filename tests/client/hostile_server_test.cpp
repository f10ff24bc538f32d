// The client as the victim of a hostile server, scripted byte for byte on 127.0.0.2: listed names
// that lead out of the destination's directory or act on the directory itself, replies, listings
// and files that never end, and long names that must never become shorter ones. (A passive reply
// that carries a command, and hostile folder walks: copy_queue_test.cpp.)
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "client/client_fixture.h"

namespace qftp::testing {
namespace {

// A data connection from 127.0.0.2 to the client's port, fed from a thread with `pattern` over
// and over until `limit` bytes are sent or the client closes its end; then it closes. The test's
// loop runs meanwhile, so the client reads as it would from a real server.
class DataFlood {
 public:
  DataFlood(int port, std::string pattern, size_t limit)
      : thread_([this, port, pattern = std::move(pattern), limit] { Run(port, pattern, limit); }) {}
  ~DataFlood() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // After Join: the bytes the client took, and whether it closed before the limit.
  size_t Sent() const { return sent_; }
  bool CutByClient() const { return cut_; }

 private:
  void Run(int port, const std::string& pattern, size_t limit) {
    RawSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval stall{10, 0};  // a client that stops reading fails the test instead of hanging it
    setsockopt(s.Fd(), SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    sockaddr_in from = ScriptedServer::At(kServerHost, 0),
                to = ScriptedServer::At("127.0.0.1", port);
    if (bind(s.Fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(s.Fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      return;
    }
    std::string block;
    while (block.size() < 65536) block += pattern;
    while (sent_ < limit) {
      const size_t size = std::min(block.size(), limit - sent_);
      ssize_t n = send(s.Fd(), block.data(), size, MSG_NOSIGNAL);
      if (n <= 0) {
        cut_ = errno == EPIPE || errno == ECONNRESET;
        return;
      }
      sent_ += static_cast<size_t>(n);
    }
  }

  size_t sent_ = 0;
  bool cut_ = false;
  std::thread thread_;
};

class HostileServerTest : public ScriptedPanesTest {
 protected:
  // The data port of the PORT line the pane's server receives next, after answering "200".
  int DataPort(ScriptedServer& s) {
    int port = PortOf(s.NextLine(pump()));
    s.Send("200 PORT ok\r\n");
    return port;
  }
  static std::string Line(const std::string& name, char kind = '-') {
    return std::string(1, kind) + "rw-r--r-- 1 a b 5 Jan 1 10:00 " + name + "\r\n";
  }
};

TEST_F(HostileServerTest, ListedNamesActOnlyAsOneEntryAndGoWholeOrNotAtAll) {
  const std::string shared(300, 's');
  const std::string longest(3995, 'n'), tooLong(3996, 'n');
  Login(*left_, 1,
        Line("..", 'd') + Line(".", 'd') + Line("../escape.txt") + Line("sub/inner.txt") +
            Line("sub\\inner.txt") + Line("bad\rDELE victim.txt") + Line(shared + "one") +
            Line(shared + "two") + Line(longest) + Line(tooLong));
  Login(*right_, 2, "");
  // "." is not listed; ".." is, once.
  ASSERT_EQ(view_.entries[0].size(), 9u) << "names are never cut";
  client().PaneFocused(1);
  // A typed name with a line break is refused as well.
  view_.answers = {"new\r\nDELE victim.txt"};
  client().MkDir();
  Settle();
  EXPECT_EQ(left_->Pending(), "");
  EXPECT_TRUE(view_.Logged(1, "Not sent: the MKD command"));

  enum Op { kCopy, kDelete, kRename, kView };
  struct Case {
    std::string name;
    Op op;
    std::string sent;  // the line the left server receives; empty: refused, nothing sent
  };
  const std::vector<Case> cases = {
      {"..", kDelete, ""},
      {"..", kView, ""},
      {"..", kCopy, ""},
      {"../escape.txt", kCopy, ""},
      {"sub/inner.txt", kCopy, ""},
      {"sub\\inner.txt", kCopy, ""},
      {"bad\rDELE victim.txt", kDelete, ""},
      {"bad\rDELE victim.txt", kCopy, ""},
      {tooLong, kDelete, ""},
      {shared + "two", kDelete, "DELE " + shared + "two"},
      {longest, kDelete, "DELE " + longest},
      // A copy's first command (the queue asks what the server offers).
      {shared + "one", kCopy, "FEAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " op " + std::to_string(c.op));
    view_.selected[0] = view_.Find(1, c.name);
    ASSERT_GE(view_.selected[0], 0);
    const size_t boxes = view_.asked.size() + view_.confirmed.size();
    view_.confirmAnswers = {true};
    view_.answers = {"renamed"};
    switch (c.op) {
      case kCopy:
        client().CopyLeftToRight();
        break;
      case kDelete:
        client().Delete();
        break;
      case kRename:
        client().Rename();
        break;
      case kView:
        client().View();
        break;
    }
    if (c.sent.empty()) {
      Settle();
      EXPECT_EQ(left_->Pending(), "");
      EXPECT_EQ(view_.asked.size() + view_.confirmed.size(), boxes) << "no box for a refusal";
      EXPECT_FALSE(view_.reply[0].empty() || isdigit(view_.reply[0][0])) << view_.reply[0];
    } else {
      EXPECT_EQ(left_->NextLine(pump()), c.sent);
      left_->Send("550 No\r\n");
    }
    view_.reply[0].clear();
  }
  Settle();
  // Of the copies, only the last one reached the destination.
  EXPECT_EQ(right_->Pending(), "FEAT\r\nPWD\r\n");
}

TEST_F(HostileServerTest, AReplyPastItsBoundClosesTheConnection) {
  // A long line within the bound comes whole.
  Login(*left_, 1, "");
  const std::string directory = "/" + std::string(60000, 'd');
  client().PaneFocused(1);
  client().DirList();
  EXPECT_EQ(left_->NextLine(pump()), "TYPE A");
  left_->Send("257 \"" + directory + "\" is cwd\r\n");
  ASSERT_TRUE(PumpUntil([&] { return view_.directory[0] == directory; }));

  const std::string floods[] = {
      [] {  // a multi-line reply whose last line never comes
        std::string lines = "220-Welcome\r\n";
        while (lines.size() < 70000) lines += "220-and more\r\n";
        return lines;
      }(),
      "220 " + std::string(70000, 'x'),  // a line that never ends
  };
  for (const std::string& flood : floods) {
    client().SiteChanged(1, "left");
    ASSERT_TRUE(left_->Accept(pump()));
    left_->Send(flood);
    ASSERT_TRUE(left_->ClientClosed(pump()));
    EXPECT_EQ(view_.reply[0],
              "Connection closed: the server sent a reply longer than 65536 bytes.");
    EXPECT_EQ(view_.PaneStatus(1),
              "Disconnected: Connection closed: the server sent a reply longer than 65536 bytes.");
    EXPECT_FALSE(client().ClientSocket1().Connected());
    EXPECT_EQ(left_->Pending(), "");
  }
}

TEST_F(HostileServerTest, AListingIsCutAtItsBoundsAndItsMemoryGoesWithThePane) {
  ClientLimits limits;
  limits.listingEntries = 1000;
  limits.listingBytes = 1 << 20;
  UseLimits(limits);
  struct Case {
    const char* what;
    std::string pattern;
    size_t entries;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"entries without end", Line("f"), 1000,
       "The listing was cut at 1000 entries: the server sent more."},
      {"lines that are no entries, without end", "total 0\r\n", 0,
       "The listing was cut at 1048576 bytes: the server sent more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.messages.clear();
    client().SiteChanged(1, "left");
    ASSERT_TRUE(left_->Accept(pump()));
    left_->Send("220 Hi\r\n331 Password\r\n");
    EXPECT_EQ(left_->NextLine(pump()), "USER tester");
    EXPECT_EQ(left_->NextLine(pump()), "PASS pw");
    left_->Send("230 In\r\n");
    EXPECT_EQ(left_->NextLine(pump()), "FEAT");
    left_->Send("500 Unknown command\r\n");
    const int port = DataPort(*left_);
    EXPECT_EQ(left_->NextLine(pump()), "LIST");
    left_->Send("150 Opening\r\n");
    const int listings = view_.listings[0];
    DataFlood flood(port, c.pattern, size_t{64} << 20);
    ASSERT_TRUE(PumpUntil([&] { return view_.listings[0] > listings; }));
    flood.Join();
    EXPECT_TRUE(flood.CutByClient());
    EXPECT_EQ(view_.entries[0].size(), c.entries + 1) << "and \"..\"";
    EXPECT_EQ(view_.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(view_.Logged(1, c.message));
    struct stat file {};
    ASSERT_EQ(::stat((temp_.Path() + "/dlist1.tmp").c_str(), &file), 0);
    EXPECT_LE(static_cast<uint64_t>(file.st_size), limits.listingBytes);
    // The server's word on the cut transfer goes on with the chain as usual.
    left_->Send("426 Connection closed; transfer aborted\r\n");
    Settle();
    EXPECT_FALSE(client().Data().Listening());

    // The server goes: the entries, and their memory, go with the pane.
    left_->CloseControl();
    ASSERT_TRUE(PumpUntil(
        [&] { return view_.PaneStatus(1) == "Disconnected: the server closed the connection"; }));
    EXPECT_TRUE(view_.entries[0].empty());
    EXPECT_EQ(client().Entries(1).capacity(), 0u);
  }
}

TEST_F(HostileServerTest, ViewFetchesOnlyWhatItShowsAndThenAborts) {
  Login(*left_, 1, Line("file.txt"));
  client().PaneFocused(1);
  const size_t shown = ClientLimits{}.viewBytes;
  struct Case {
    size_t size;
    bool cut;
  };
  for (const Case c : {Case{100, false}, Case{shown, false}, Case{size_t{64} << 20, true}}) {
    SCOPED_TRACE(c.size);
    view_.selected[0] = 0;
    client().View();
    const int port = DataPort(*left_);
    EXPECT_EQ(left_->NextLine(pump()), "RETR file.txt");
    left_->Send("150 Opening\r\n");
    const size_t viewed = view_.viewed.size();
    DataFlood flood(port, "0123456789abcdef\n", c.size);
    ASSERT_TRUE(PumpUntil([&] { return view_.viewed.size() > viewed; }));
    flood.Join();
    EXPECT_EQ(flood.CutByClient(), c.cut);
    EXPECT_EQ(view_.viewed.back().contents.size(), std::min(c.size, shown));
    EXPECT_EQ(view_.viewed.back().cut, c.cut);
    EXPECT_NE(::access((temp_.Path() + "/dview.txt").c_str(), F_OK), 0);
    if (c.cut) {
      // The rest is not wanted: the server is told to stop.
      EXPECT_EQ(left_->NextLine(pump()), "ABOR");
      left_->Send("426 Aborted\r\n226 ABOR ok\r\n");
    } else {
      left_->Send("226 Sent\r\n");
    }
    Settle();
    EXPECT_EQ(left_->Pending(), "");
    EXPECT_FALSE(client().Data().Listening());
  }
}

}  // namespace
}  // namespace qftp::testing
