// TLS on the socket objects: both roles on our own sockets with the loop driving them, failed and
// stalled handshakes reported as a close with an error, and the hand-over of a connection.
#include <optional>

#include "tests/net/tls_fixture.h"

namespace qftp::testing {
namespace {

class StreamTlsTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    ASSERT_TRUE(GenerateSelfSigned(dir_ / "cert.pem", dir_ / "key.pem", "ftp.test", {}, error));
    ServerCertificate cert = LoadServerCertificate(dir_ / "cert.pem", dir_ / "key.pem");
    serverCtx_ = TlsServerContext::Create(cert.credentials, error);
    ASSERT_TRUE(serverCtx_) << error;
    clientCtx_ = TlsClientContext::Create(error);
    ASSERT_TRUE(clientCtx_) << error;
    server_.emplace(loop_);
    server_->OnAccept = [this](TSockCtrl&, TSocketBase& s) { accepted_ = &s; };
    server_->OnDisconnect = [this](TSockCtrl&, TSocketBase& s) {
      serverCloses_.push_back(s.LastError());
      serverFailure_ = static_cast<TStreamSocket&>(s).TlsFailure();
    };
    server_->OnWrite = [this](TSockCtrl&, TSocketBase&) { ++serverWrites_; };
    port_ = ListenOnFreePort(*server_);
  }
  void TearDown() override {
    if (client_ && client_->Connected()) client_->Close();
    client_.reset();
    server_->Close();
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
    server_.reset();
    NetTest::TearDown();
  }

  TStreamSocket& Accepted() { return static_cast<TStreamSocket&>(*accepted_); }

  // Our client control connected to our server, both sides negotiating TLS.
  void ConnectBothWithTls() {
    client_.emplace(loop_);
    client_->SetAddress("127.0.0.1");
    client_->SetPort(std::to_string(port_));
    client_->OnConnect = [this](TSockCtrl&, TSocketBase& s) {
      auto& stream = static_cast<TStreamSocket&>(s);
      stream.StartTls(clientCtx_->NewStream(s.Handle(), "ftp.test"));
    };
    client_->OnWrite = [this](TSockCtrl&, TSocketBase&) { ++clientWrites_; };
    client_->OnRead = [this](TSockCtrl&, TSocketBase& s) {
      char buffer[4096];
      int n;
      while ((n = s.Recv(buffer, sizeof buffer)) > 0) clientReceived_.append(buffer, n);
    };
    client_->Open();
    ASSERT_TRUE(PumpUntil([&] { return accepted_ != nullptr; }));
    Accepted().StartTls(serverCtx_->NewStream(accepted_->Handle()));
    ASSERT_TRUE(PumpUntil([&] { return clientWrites_ > 0 && serverWrites_ > 0; }));
  }

  TempDir dir_;
  std::unique_ptr<TlsServerContext> serverCtx_;
  std::unique_ptr<TlsClientContext> clientCtx_;
  std::optional<TServerSocket> server_;
  std::optional<TClientSocket> client_;
  TSocketBase* accepted_ = nullptr;
  uint16_t port_ = 0;
  int serverWrites_ = 0, clientWrites_ = 0;
  std::string clientReceived_;
  std::vector<int> serverCloses_;
  std::string serverFailure_;
};

TEST_F(StreamTlsTest, BothRolesCarryDataThroughShortSendsAndBufferedRecords) {
  ASSERT_NO_FATAL_FAILURE(ConnectBothWithTls());
  auto& client = static_cast<TStreamSocket&>(client_->Socket());
  ASSERT_TRUE(client.Tls()->HandshakeDone());
  EXPECT_EQ(client.Tls()->PeerVerdict().facts.subject, "CN=ftp.test");

  // One small read per event leaves decrypted bytes inside OpenSSL: they must come as further
  // read events although the socket shows nothing.
  std::string received;
  server_->OnRead = [&](TSockCtrl&, TSocketBase& s) {
    char buffer[700];
    int n = s.Recv(buffer, sizeof buffer);
    received.append(buffer, n > 0 ? n : 0);
  };
  const std::string data = RandomBytes(2 << 20);
  size_t sent = 0;
  auto sendMore = [&] {
    while (sent < data.size()) {
      int n = client.Send(data.data() + sent, static_cast<int>(data.size() - sent));
      sent += static_cast<size_t>(n);
      if (n == 0) return;  // the rest at the next write event
    }
  };
  int shortSends = 0;
  client_->OnWrite = [&](TSockCtrl&, TSocketBase&) {
    ++shortSends;
    sendMore();
  };
  sendMore();
  ASSERT_TRUE(PumpUntil([&] { return received.size() == data.size(); }));
  EXPECT_TRUE(received == data);
  EXPECT_GT(shortSends, 0);

  // The client's close sends close_notify: the server reads the end and sees the close.
  client_->Close();
  ASSERT_TRUE(PumpUntil([&] { return !serverCloses_.empty(); }));
  EXPECT_EQ(serverCloses_[0], 0);
}

TEST_F(StreamTlsTest, FailedHandshakeIsACloseWithAnErrorAndTheSocketEnds) {
  struct Case {
    const char* name;
    std::string bytes;  // what the peer sends after connecting
    bool closeAfter;
  };
  const Case cases[] = {
      {"plain FTP command", "USER bob\r\n", false},
      {"garbage, then the peer closes", std::string(300, '\x16'), true},
      {"nothing at all, then the peer closes", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accepted_ = nullptr;
    serverCloses_.clear();
    RawSocket peer = RawSocket::Connect(port_);
    ASSERT_TRUE(PumpUntil([&] { return accepted_ != nullptr; }));
    Accepted().StartTls(serverCtx_->NewStream(accepted_->Handle()));
    peer.SendAll(c.bytes);
    if (c.closeAfter) peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return !serverCloses_.empty(); }));
    EXPECT_EQ(serverCloses_[0], sockerr::kConnAborted);
    EXPECT_NE(serverFailure_.find("TLS handshake failed"), std::string::npos) << serverFailure_;
    // Closed by the socket itself, since the handler did not.
    EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
    EXPECT_EQ(serverWrites_, 0);
  }
}

TEST_F(StreamTlsTest, StalledHandshakeEndsAtItsLimit) {
  RawSocket peer = RawSocket::Connect(port_);
  ASSERT_TRUE(PumpUntil([&] { return accepted_ != nullptr; }));
  const auto started = Clock::now();
  Accepted().StartTls(serverCtx_->NewStream(accepted_->Handle()));
  ASSERT_TRUE(PumpUntil([&] { return !serverCloses_.empty(); }, kTlsHandshakeLimit + 5s));
  EXPECT_GE(Clock::now() - started, kTlsHandshakeLimit);
  EXPECT_EQ(serverCloses_[0], sockerr::kTimedOut);
  EXPECT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
}

TEST_F(StreamTlsTest, ReleasedConnectionLeavesTheLoopWithItsStreamIntact) {
  ASSERT_NO_FATAL_FAILURE(ConnectBothWithTls());
  TStreamSocket::Released released = Accepted().ReleaseHandle();
  ASSERT_GE(released.fd, 0);
  ASSERT_TRUE(released.tls);
  // The control lets go of the object; the descriptor stays open with the new owner.
  ASSERT_TRUE(PumpUntil([&] { return server_->ConnectionCount() == 0; }));
  EXPECT_TRUE(serverCloses_.empty());

  ASSERT_TRUE(WriteAll(*released.tls, "from the new owner"));
  EXPECT_TRUE(PumpUntil([&] { return clientReceived_ == "from the new owner"; }));
  released.tls.reset();
  close(released.fd);
}

}  // namespace
}  // namespace qftp::testing
