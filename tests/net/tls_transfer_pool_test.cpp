// The worker pool for TLS data transfers: whole connections handed over, files moved both ways
// and compared byte for byte, results posted back to the loop, aborts, bounds, and peers that
// behave as ftplib does.
#include "net/tls_transfer_pool.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "tls_fixture.h"

namespace qftp::testing {
namespace {

// Hashes with OpenSSL's EVP_Digest, which reports the digest length (32 bytes for SHA-256), then
// writes each byte as two lowercase hex digits, high half first, so a byte 0xa5 becomes "a5"; this
// is the form Python's hexdigest prints, so the script's lines compare as plain strings.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The peer's side of one data connection, on a thread of its own with blocking calls (each
// bounded by the socket's time-outs).
class Peer {
 public:
  // `act` runs on the peer's thread with the peer's stream, after a handshake that succeeded.
  Peer(LoopbackPair& pair, TlsClientContext& context, std::function<void(TlsStream&)> act,
       const TlsSession* resume = nullptr)
      : socket_(std::move(pair.client)) {
    timeval limit{10, 0};
    setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The stream exists before the thread starts, so the thread never sees stream_ unset; with
    // resume set, the handshake offers that earlier session.
    stream_ = context.NewStream(socket_.Fd(), "ftp.test", resume);
    // The thread captures this, so a Peer must stay in place until it is joined; act runs only if
    // the handshake returned kOk, so anything act would fill keeps its initial value otherwise.
    thread_ = std::thread([this, act = std::move(act)] {
      if (stream_->Handshake().status == TlsStatus::kOk) act(*stream_);
    });
  }
  // Destroying a Peer waits for its thread, so clearing or resetting peers is how the tests make
  // sure the thread's writes are finished before they read them.
  ~Peer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Reads until the stream ends; what came, and how it ended.
  static std::string ReadToEnd(TlsStream& s, TlsStatus& end) {
    // A limit of 2^40 bytes is never reached in these tests, so the read goes on until the stream
    // ends and end reports how it ended.
    return ReadSome(s, size_t(1) << 40, &end);
  }

 private:
  // Members are destroyed in reverse order, so the socket outlives the stream that uses its
  // descriptor; the thread is already joined in the destructor body before either goes.
  RawSocket socket_;
  std::unique_ptr<TlsStream> stream_;
  std::thread thread_;
};

class TlsPoolTest : public TlsTest {
 protected:
  void SetUp() override {
    TlsTest::SetUp();
    pool_ = std::make_unique<TlsTransferPool>(loop_, 2);
  }
  void TearDown() override {
    // The pool goes first, while the loop and whatever the base fixture set up still exist for its
    // workers and callbacks.
    pool_.reset();
    TlsTest::TearDown();
  }

  // Filled only by the callbacks given in Start, which run while the loop is pumped; progress
  // keeps every reported byte count in arrival order.
  struct Outcome {
    bool done = false;
    TlsTransferResult result;
    std::vector<int64_t> progress;
  };

  // Hands the server end of `pair` over to the pool with `file`; the outcome fills in as the
  // loop runs.
  TlsTransferPool::TransferId Start(LoopbackPair& pair, TlsTransferJob job, Outcome& outcome) {
    job.socket = pair.TakeServer();
    job.tls = server_->NewStream(job.socket);
    // Both callbacks hold outcome by reference, so it has to outlive the transfer unless the pool
    // has stopped calling back, as after Forget or the pool's destruction.
    return pool_->Start(std::move(job),
                        {[&outcome](int64_t bytes) { outcome.progress.push_back(bytes); },
                         [&outcome](const TlsTransferResult& result) {
                           outcome.done = true;
                           outcome.result = result;
                         }});
  }

  // Callbacks are delivered only while the loop runs, so this steps the loop until done() holds;
  // past kDeadline it returns false, and the caller's ASSERT_TRUE turns a hang into a failure.
  bool PumpUntil(const std::function<bool()>& done) {
    auto deadline = Clock::now() + kDeadline;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      loop_.RunOnce(20);
    }
    return true;
  }

  std::string MakeFile(const std::string& name, const std::string& data) {
    WriteFile(dir_ / name, data);
    return dir_ / name;
  }

  EventLoop loop_;
  std::unique_ptr<TlsTransferPool> pool_;
};

TEST_F(TlsPoolTest, SendsAFileFromItsOffsetToOneOrEightPeersAtOnce) {
  // 3 MiB plus 4321 bytes, sent from offset 777: each peer must receive data.substr(777), and the
  // reported count must be data.size() - 777.
  const std::string data = RandomBytes((3 << 20) + 4321);
  const std::string path = MakeFile("source", data);
  const off_t offset = 777;
  for (int count : {1, 8}) {
    SCOPED_TRACE(count);
    std::vector<LoopbackPair> pairs(count);
    std::vector<Outcome> outcomes(count);
    std::vector<std::string> received(count);
    std::vector<TlsStatus> ends(count);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < count; ++i) {
      pairs[i] = MakeLoopbackPair();
      peers.push_back(std::make_unique<Peer>(
          pairs[i], *client_, [&, i](TlsStream& s) { received[i] = Peer::ReadToEnd(s, ends[i]); }));
      TlsTransferJob job;
      // Each job gets a descriptor of its own, so concurrent transfers never share a file
      // position.
      job.file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      job.offset = offset;
      Start(pairs[i], std::move(job), outcomes[i]);
    }
    ASSERT_TRUE(PumpUntil([&] {
      return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; });
    }));
    // Joining every peer thread here makes received and ends safe to read below.
    peers.clear();
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(outcomes[i].result.status, TlsTransferStatus::kDone) << outcomes[i].result.error;
      EXPECT_EQ(outcomes[i].result.bytes, static_cast<int64_t>(data.size()) - offset);
      EXPECT_TRUE(received[i] == data.substr(offset)) << received[i].size();
      // kClosed means the pool ended the stream with close_notify rather than just closing the
      // socket.
      EXPECT_EQ(ends[i], TlsStatus::kClosed) << "the peer must see close_notify";
      // Progress counts must never go down and never exceed the final count.
      EXPECT_TRUE(std::is_sorted(outcomes[i].progress.begin(), outcomes[i].progress.end()));
      for (int64_t p : outcomes[i].progress) EXPECT_LE(p, outcomes[i].result.bytes);
    }
    EXPECT_EQ(pool_->Running(), 0u);
  }
}

TEST_F(TlsPoolTest, ReceivesUntilCloseNotifyAndAnswersIt) {
  const std::string data = RandomBytes(5 << 20, 11);
  LoopbackPair pair = MakeLoopbackPair();
  // Starts as kError, so the last check also fails if the peer never got past its handshake.
  TlsStatus answer = TlsStatus::kError;
  // The peer sends 5 MiB, sends its own close_notify, then keeps reading: it sees kClosed only if
  // the pool answers with close_notify.
  Peer peer(pair, *client_, [&](TlsStream& s) {
    WriteAll(s, data);
    s.Shutdown();
    Peer::ReadToEnd(s, answer);
  });
  TlsTransferJob job;
  job.direction = TlsTransferJob::Direction::kReceive;
  job.file = open((dir_ / "upload").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Outcome outcome;
  Start(pair, std::move(job), outcome);
  ASSERT_TRUE(PumpUntil([&] { return outcome.done; }));
  // Joined before answer is read, since the peer's thread writes it.
  peer.Join();
  EXPECT_EQ(outcome.result.status, TlsTransferStatus::kDone) << outcome.result.error;
  EXPECT_EQ(outcome.result.bytes, static_cast<int64_t>(data.size()));
  EXPECT_TRUE(ReadFile(dir_ / "upload") == data);
  EXPECT_EQ(answer, TlsStatus::kClosed);
}

// One way a receive can end; limit is the allowed size, with -1 meaning none, and error is a
// substring expected in the result's message.
struct ReceiveCase {
  const char* name;
  const char* file;  // written to ("" for a file of the test's directory)
  int64_t limit;
  bool closeNotify;  // the peer ends with close_notify
  TlsTransferStatus status;
  const char* error;
  int fileError;
  bool keepsAll;  // every byte the peer sent is in the file
};

TEST_F(TlsPoolTest, ReceiveEndingsAndBounds) {
  const std::string data = RandomBytes(1 << 20, 3);
  const ReceiveCase cases[] = {
      {"ended without close_notify", "", -1, false, TlsTransferStatus::kCutShort,
       "without close_notify", 0, true},
      {"beyond the allowed size", "", 100000, true, TlsTransferStatus::kFailed, "allowed size", 0,
       false},
      {"disk full", "/dev/full", -1, true, TlsTransferStatus::kFailed, "Cannot write the file",
       ENOSPC, false},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file field selects dir_/upload; writes to /dev/full fail with ENOSPC, which the
    // disk-full case expects in fileError.
    const std::string path = *c.file ? c.file : dir_ / "upload";
    LoopbackPair pair = MakeLoopbackPair();
    // Taken now, because the Peer constructor moves pair.client out.
    const int peerFd = pair.client.Fd();
    Peer peer(pair, *client_, [&](TlsStream& s) {
      WriteAll(s, data);
      // Either way the TCP write side is shut next, so the pool reads the end of the stream after
      // the data, with or without close_notify before it.
      if (c.closeNotify) s.Shutdown();
      ::shutdown(peerFd, SHUT_WR);
    });
    TlsTransferJob job;
    job.direction = TlsTransferJob::Direction::kReceive;
    job.limit = c.limit;
    job.file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Outcome outcome;
    Start(pair, std::move(job), outcome);
    ASSERT_TRUE(PumpUntil([&] { return outcome.done; }));
    peer.Join();
    EXPECT_EQ(outcome.result.status, c.status);
    EXPECT_NE(outcome.result.error.find(c.error), std::string::npos) << outcome.result.error;
    EXPECT_EQ(outcome.result.fileError, c.fileError);
    // A transfer cut short still keeps every byte that arrived.
    if (c.keepsAll) {
      EXPECT_TRUE(ReadFile(path) == data);
    }
    // With a limit of 100000, the file must stay within it even though the peer sends 1 MiB.
    if (c.limit >= 0) {
      EXPECT_LE(ReadFile(path).size(), static_cast<size_t>(c.limit));
    }
  }
}

TEST_F(TlsPoolTest, AbortEndsAStalledTransferAndThePeerSeesItCut) {
  const std::string path = dir_ / "big";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(ftruncate(fd, 256 << 20), 0);  // sparse: nothing to write, plenty to send
  close(fd);
  LoopbackPair pair = MakeLoopbackPair();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TlsStatus end = TlsStatus::kOk;
  // The peer reads nothing until released, so once the socket buffers fill the pool's sends stall
  // and only Abort can end the transfer.
  Peer peer(pair, *client_, [&](TlsStream& s) {
    released.wait();  // reads nothing until the transfer was aborted
    Peer::ReadToEnd(s, end);
  });
  TlsTransferJob job;
  job.file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Outcome outcome;
  TlsTransferPool::TransferId id = Start(pair, std::move(job), outcome);
  // At least one progress report shows the transfer is under way before it is aborted.
  ASSERT_TRUE(PumpUntil([&] { return !outcome.progress.empty(); }));
  pool_->Abort(id);
  ASSERT_TRUE(PumpUntil([&] { return outcome.done; }));
  // Released only after the pool has reported, so the peer then drains what was buffered and finds
  // the stream cut without close_notify.
  release.set_value();
  peer.Join();
  EXPECT_EQ(outcome.result.status, TlsTransferStatus::kAborted);
  EXPECT_LT(outcome.result.bytes, 256 << 20);
  EXPECT_NE(end, TlsStatus::kClosed) << "an aborted transfer must not look complete";
  EXPECT_EQ(pool_->Running(), 0u);
}

TEST_F(TlsPoolTest, HandshakeIsBoundedAndItsSessionChecked) {
  // A control connection whose session the data connections may resume.
  LoopbackPair controlPair = MakeLoopbackPair();
  fcntl(controlPair.client.Fd(), F_SETFL, O_NONBLOCK);
  // Data connections are required to resume a session carrying this tag, which in this test only
  // the control connection's server stream was given.
  const TlsSessionTag tag = TlsSessionTag::Random();
  auto controlServer = server_->NewStream(controlPair.server.Fd(), &tag);
  auto controlClient = client_->NewStream(controlPair.client.Fd(), "ftp.test");
  ASSERT_TRUE(Handshake(*controlServer, *controlClient));
  // Exchanging data after the handshake lets the client process anything the server sends after
  // it, such as session tickets, before Session() is taken.
  ASSERT_TRUE(WriteAll(*controlServer, "234 go"));
  ASSERT_EQ(ReadSome(*controlClient, 6), "234 go");
  const TlsSession session = controlClient->Session();

  const std::string path = MakeFile("small", "small file");
  // With no peer the handshake cannot finish and the 300 ms handshakeLimit ends it; a peer on a
  // fresh session completes TLS but is refused; only one resuming the control session gets the
  // file.
  struct {
    const char* name;
    bool speaks;
    const TlsSession* resume;
    TlsTransferStatus status;
    const char* error;
  } const cases[] = {
      {"silent peer", false, nullptr, TlsTransferStatus::kFailed, "TLS handshake timed out"},
      {"fresh session", true, nullptr, TlsTransferStatus::kRefused, "not the control connection"},
      {"resumed session", true, &session, TlsTransferStatus::kDone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair pair = MakeLoopbackPair();
    std::unique_ptr<Peer> peer;
    if (c.speaks) {
      peer = std::make_unique<Peer>(
          pair, *client_,
          [](TlsStream& s) {
            TlsStatus end;
            Peer::ReadToEnd(s, end);
          },
          c.resume);
    }
    TlsTransferJob job;
    job.file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    job.requiredSession = tag;
    job.handshakeLimit = std::chrono::milliseconds(300);
    Outcome outcome;
    Start(pair, std::move(job), outcome);
    ASSERT_TRUE(PumpUntil([&] { return outcome.done; }));
    // Joins the peer's thread before the checks, so each case ends with no thread of its own still
    // running.
    peer.reset();
    EXPECT_EQ(outcome.result.status, c.status);
    EXPECT_NE(outcome.result.error.find(c.error), std::string::npos) << outcome.result.error;
  }
}

TEST_F(TlsPoolTest, ForgottenTransfersAndThePoolItselfLeaveNothingBehind) {
  const std::string path = dir_ / "big";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
  close(fd);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<LoopbackPair> pairs(2);
  std::vector<Outcome> outcomes(2);
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<TlsTransferPool::TransferId> ids;
  // Both peers wait on released, so both transfers stall once the socket buffers fill.
  for (int i = 0; i < 2; ++i) {
    pairs[i] = MakeLoopbackPair();
    // The lambda keeps its own copy of the shared_future, the form in which several threads may
    // wait on one result.
    peers.push_back(std::make_unique<Peer>(pairs[i], *client_, [released](TlsStream& s) {
      released.wait();
      TlsStatus end;
      Peer::ReadToEnd(s, end);
    }));
    TlsTransferJob job;
    job.file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ids.push_back(Start(pairs[i], std::move(job), outcomes[i]));
  }
  ASSERT_TRUE(PumpUntil([&] { return !outcomes[0].progress.empty(); }));
  // The first one's owner goes away: its transfer ends and it is never heard of again.
  pool_->Forget(ids[0]);
  // Forget takes the transfer out of the running count at once.
  EXPECT_EQ(pool_->Running(), 1u);
  // These loop runs give any late callback for the forgotten transfer a chance to arrive, so done
  // staying false shows none came.
  for (int i = 0; i < 20; ++i) loop_.RunOnce(10);
  // The second is still running when the pool ends: closed, and no callback either.
  pool_.reset();
  // The peers are released and joined only after the pool is gone, so their reads see whatever the
  // pool left on the sockets.
  release.set_value();
  peers.clear();
  // Pumps again so that any callback queued during the pool's destruction would have run before
  // the checks.
  for (int i = 0; i < 20; ++i) loop_.RunOnce(10);
  EXPECT_FALSE(outcomes[0].done);
  EXPECT_FALSE(outcomes[1].done);
}

// Python's ssl module reading and writing exactly as ftplib's retrbinary and storbinary do: read
// until the stream ends, or send everything, then unwrap (which waits for our close_notify).
TEST_F(TlsPoolTest, PythonRetrievesAndStoresAsFtplibDoes) {
  static const char* kScript = R"(
import hashlib, os, socket, ssl, sys
port, cafile = int(sys.argv[1]), sys.argv[2]
ctx = ssl.create_default_context(cafile=cafile)
def connect():
    return ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10),
                           server_hostname="ftp.test")
conn = connect()
got = hashlib.sha256()
while True:
    data = conn.recv(8192)
    if not data:
        break
    got.update(data)
conn.unwrap().close()
print("retr", got.hexdigest(), flush=True)
payload = os.urandom(3 * 1024 * 1024 + 5)
conn = connect()
conn.sendall(payload)
conn.unwrap().close()
print("stor", hashlib.sha256(payload).hexdigest(), flush=True)
)";
  const std::string data = RandomBytes((2 << 20) + 99, 5);
  const std::string source = MakeFile("source", data);
  // The script connects twice to this listener: its first connection retrieves and its second
  // stores, matching the order of the two AcceptWithin calls below.
  RawSocket listener = RawSocket::Listen();
  PythonPeer peer(kScript, {std::to_string(listener.Port()), CertFile()});

  Outcome retr, stor;
  LoopbackPair first;
  // Only the server end is set; Start takes it with TakeServer.
  first.server = AcceptWithin(listener);
  TlsTransferJob send;
  send.file = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  Start(first, std::move(send), retr);
  // Python's unwrap waits for our close_notify, so the script prints its digest only after the
  // pool has ended the stream.
  ASSERT_TRUE(PumpUntil([&] { return retr.done; }));
  EXPECT_EQ(peer.ReadLine(), "retr " + Sha256Hex(data));

  LoopbackPair second;
  second.server = AcceptWithin(listener);
  TlsTransferJob receive;
  receive.direction = TlsTransferJob::Direction::kReceive;
  receive.file = open((dir_ / "upload").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Start(second, std::move(receive), stor);
  ASSERT_TRUE(PumpUntil([&] { return stor.done; }));
  EXPECT_EQ(peer.ReadLine(), "stor " + Sha256Hex(ReadFile(dir_ / "upload")));
  EXPECT_EQ(retr.result.status, TlsTransferStatus::kDone) << retr.result.error;
  EXPECT_EQ(stor.result.status, TlsTransferStatus::kDone) << stor.result.error;
  // The script's payload is 3 MiB plus 5 bytes.
  EXPECT_EQ(stor.result.bytes, 3 * 1024 * 1024 + 5);
  EXPECT_EQ(peer.Finish(), "");
}

}  // namespace
}  // namespace qftp::testing
