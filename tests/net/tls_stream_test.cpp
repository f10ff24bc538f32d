// The non-blocking TLS stream and the contexts of both roles: against our own other side, against
// OpenSSL driven directly, and against Python's ssl module as an independent peer.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <thread>

#include "net/openssl_ptr.h"
#include "tls_fixture.h"

namespace qftp::testing {
namespace {

using TlsStreamTest = TlsTest;

struct Connection {
  LoopbackPair pair = MakeLoopbackPair();
  std::unique_ptr<TlsStream> server, client;
};

struct TrustCase {
  const char* host;
  bool trustAnchor;  // the client trusts the server's certificate as an authority
  bool trusted;
  const char* problem;
  const char* sni;  // what the server was told, "" for nothing
};

TEST_F(TlsStreamTest, ClientJudgesCertificateByAuthorityAndName) {
  auto untrusting = TrustingClient("/nonexistent");
  const TrustCase cases[] = {
      {"ftp.test", true, true, "", "ftp.test"},
      {"127.0.0.1", true, true, "", ""},
      {"other.test", true, false, "hostname mismatch", "other.test"},
      {"127.0.0.2", true, false, "IP address mismatch", ""},
      {"ftp.test", false, false, "self-signed certificate", "ftp.test"},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.trustAnchor ? "" : " without authority"));
    Connection k;
    fcntl(k.pair.client.Fd(), F_SETFL, O_NONBLOCK);
    k.server = server_->NewStream(k.pair.server.Fd());
    k.client = (c.trustAnchor ? client_ : untrusting)->NewStream(k.pair.client.Fd(), c.host);
    ASSERT_TRUE(Handshake(*k.server, *k.client));
    TlsPeerVerdict verdict = k.client->PeerVerdict();
    EXPECT_TRUE(verdict.hasCertificate);
    EXPECT_EQ(verdict.trusted, c.trusted);
    EXPECT_EQ(verdict.problem, c.problem);
    EXPECT_EQ(verdict.facts.fingerprint, fingerprint_);
    EXPECT_EQ(verdict.facts.subject, "CN=ftp.test");
    const char* sni = SSL_get_servername(k.server->Native(), TLSEXT_NAMETYPE_host_name);
    EXPECT_STREQ(sni ? sni : "", c.sni);
    EXPECT_EQ(k.client->Protocol(), "TLSv1.3");
    EXPECT_EQ(k.client->Cipher(), "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(SSL_get_current_compression(k.server->Native()), nullptr);
  }
}

TEST_F(TlsStreamTest, DataFlowsBothWaysAndCloseIsOrderly) {
  Connection k;
  fcntl(k.pair.client.Fd(), F_SETFL, O_NONBLOCK);
  // A small send buffer: the writer meets a full socket again and again.
  int small = 8192;
  setsockopt(k.pair.server.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  k.server = server_->NewStream(k.pair.server.Fd());
  k.client = client_->NewStream(k.pair.client.Fd(), "ftp.test");
  ASSERT_TRUE(Handshake(*k.server, *k.client));

  // The writer is told to wait, then offers the same bytes again; nothing is lost or repeated.
  const std::string data = RandomBytes(3 << 20);
  size_t written = 0, waits = 0;
  std::string received;
  char buffer[50000];
  // Bounded in turns and in time; a turn where neither side moves waits for the sockets instead
  // of spinning, so a busy machine's late loopback delivery is not taken for an end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int turn = 0; turn < 100000 && received.size() < data.size() &&
                     std::chrono::steady_clock::now() < deadline;
       ++turn) {
    bool moved = false;
    if (written < data.size()) {
      TlsResult w =
          k.server->Write(data.data() + written, static_cast<long>(data.size() - written));
      ASSERT_TRUE(w.status == TlsStatus::kOk || w.status == TlsStatus::kWantWrite);
      if (w.status == TlsStatus::kOk) written += static_cast<size_t>(w.bytes);
      waits += w.status == TlsStatus::kWantWrite;
      moved = w.status == TlsStatus::kOk;
    }
    TlsResult r = k.client->Read(buffer, sizeof buffer);
    ASSERT_TRUE(r.status == TlsStatus::kOk || r.status == TlsStatus::kWantRead);
    if (r.status == TlsStatus::kOk) received.append(buffer, static_cast<size_t>(r.bytes));
    if (moved || r.status == TlsStatus::kOk) continue;
    pollfd fds[2] = {{k.pair.client.Fd(), POLLIN, 0},
                     {k.pair.server.Fd(), written < data.size() ? short(POLLOUT) : short(0), 0}};
    ::poll(fds, 2, 100);
  }
  EXPECT_TRUE(received == data);
  EXPECT_GT(waits, 0u);

  // The client's close_notify reaches the server as kClosed; the server answers with its own.
  ASSERT_TRUE(WriteAll(*k.client, "bye"));
  ASSERT_EQ(DriveOne(*k.client, [](TlsStream& s) { return s.Shutdown().status; }), TlsStatus::kOk);
  TlsStatus last;
  EXPECT_EQ(ReadSome(*k.server, 100, &last), "bye");
  EXPECT_EQ(last, TlsStatus::kClosed);
  EXPECT_EQ(DriveOne(*k.server, [](TlsStream& s) { return s.Shutdown().status; }), TlsStatus::kOk);
  ReadSome(*k.client, 1, &last);
  EXPECT_EQ(last, TlsStatus::kClosed);
}

// A record read in part leaves the rest inside OpenSSL, where the socket's readiness cannot show
// it: the stream says so, so that its owner raises the read event itself.
TEST_F(TlsStreamTest, InputHeldByOpenSslIsReported) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  RawSocket a(fds[0]), b(fds[1]);
  auto server = server_->NewStream(a.Fd());
  auto client = client_->NewStream(b.Fd(), "ftp.test");
  ASSERT_TRUE(Handshake(*server, *client));
  ASSERT_TRUE(WriteAll(*server, std::string(5000, 'x')));

  EXPECT_EQ(ReadSome(*client, 10).size(), 10u);
  EXPECT_TRUE(client->HasBufferedInput());
  pollfd p{b.Fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the socket itself has nothing more to report";
  EXPECT_EQ(ReadSome(*client, 4990).size(), 4990u);
  EXPECT_FALSE(client->HasBufferedInput());
}

struct BadPeerCase {
  const char* name;
  std::function<void(int fd)> peer;  // what the peer does on its blocking socket
  TlsStatus expected;
  const char* error;  // a part of ErrorText()
};

TEST_F(TlsStreamTest, BadPeersEndTheStreamWithAReason) {
  const BadPeerCase cases[] = {
      {"plain FTP instead of a handshake",
       [](int fd) { (void)!write(fd, "USER anonymous\r\n", 16); }, TlsStatus::kError, "version"},
      {"only TLS 1.1",
       [](int fd) {
         SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
         SSL_CTX_set_security_level(ctx.get(), 0);
         SSL_CTX_set_max_proto_version(ctx.get(), TLS1_1_VERSION);
         SslPtr ssl(SSL_new(ctx.get()));
         SSL_set_fd(ssl.get(), fd);
         SSL_connect(ssl.get());
       },
       TlsStatus::kError, "protocol"},
      {"closed during the handshake", [](int fd) { shutdown(fd, SHUT_WR); }, TlsStatus::kTruncated,
       "without close_notify"},
  };
  for (const BadPeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connection k;
    k.server = server_->NewStream(k.pair.server.Fd());
    timeval limit{10, 0};
    setsockopt(k.pair.client.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::thread peer(c.peer, k.pair.client.Fd());
    EXPECT_EQ(DriveOne(*k.server, [](TlsStream& s) { return s.Handshake().status; }), c.expected);
    peer.join();
    EXPECT_NE(k.server->ErrorText().find(c.error), std::string::npos) << k.server->ErrorText();
    // After a failure nothing more is attempted, close_notify included.
    EXPECT_EQ(k.server->Shutdown().status, TlsStatus::kOk);
  }

  // A connection that ends without close_notify after the handshake: the data may be cut short.
  Connection k;
  fcntl(k.pair.client.Fd(), F_SETFL, O_NONBLOCK);
  k.server = server_->NewStream(k.pair.server.Fd());
  k.client = client_->NewStream(k.pair.client.Fd(), "ftp.test");
  ASSERT_TRUE(Handshake(*k.server, *k.client));
  ASSERT_TRUE(WriteAll(*k.client, "part"));
  shutdown(k.pair.client.Fd(), SHUT_WR);
  TlsStatus last;
  EXPECT_EQ(ReadSome(*k.server, 100, &last), "part");
  EXPECT_EQ(last, TlsStatus::kTruncated);
}

TEST_F(TlsStreamTest, RenegotiationIsRefused) {
  Connection k;
  fcntl(k.pair.client.Fd(), F_SETFL, O_NONBLOCK);
  k.server = server_->NewStream(k.pair.server.Fd());
  k.client = client_->NewStream(k.pair.client.Fd(), "ftp.test");
  SSL* client = k.client->Native();
  SSL_set_max_proto_version(client, TLS1_2_VERSION);
  SSL_clear_options(client, SSL_OP_NO_RENEGOTIATION);  // our own client would not even ask
  ASSERT_TRUE(Handshake(*k.server, *k.client));
  ASSERT_EQ(SSL_renegotiate(client), 1);
  bool renegotiated = false, refused = false;
  for (int turn = 0; turn < 200 && !renegotiated && !refused; ++turn) {
    ERR_clear_error();
    int rc = SSL_do_handshake(client);
    renegotiated = rc == 1 && !SSL_renegotiate_pending(client);
    int error = SSL_get_error(client, rc);
    refused = rc != 1 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
    char buffer[100];
    k.server->Read(buffer, sizeof buffer);
    pollfd p{k.pair.client.Fd(), POLLIN, 0};
    poll(&p, 1, 20);
  }
  ERR_clear_error();
  EXPECT_FALSE(renegotiated);
  EXPECT_TRUE(refused);
}

struct ResumeCase {
  const char* name;
  int maxVersion;
  bool tickets;
};

// A data connection shows whose session it resumed: that of the control connection it belongs
// to, another control connection's, or none, for TLS 1.3 tickets and TLS 1.2 tickets and ids.
TEST_F(TlsStreamTest, ResumedSessionTellsWhichControlConnectionItCameFrom) {
  const ResumeCase cases[] = {
      {"TLS 1.3", TLS1_3_VERSION, true},
      {"TLS 1.2 ticket", TLS1_2_VERSION, true},
      {"TLS 1.2 session id", TLS1_2_VERSION, false},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = TrustingClient(CertFile());
    SSL_CTX_set_max_proto_version(client->Native(), c.maxVersion);
    if (!c.tickets) SSL_CTX_set_options(client->Native(), SSL_OP_NO_TICKET);
    const TlsSessionTag tagA = TlsSessionTag::Random(), tagB = TlsSessionTag::Random();
    ASSERT_FALSE(tagA == tagB);

    // Two control connections; each reads a reply after its handshake, as FTP's does.
    Connection controlA, controlB;
    TlsSession sessions[2];
    int i = 0;
    for (auto [k, tag] : {std::pair{&controlA, &tagA}, std::pair{&controlB, &tagB}}) {
      fcntl(k->pair.client.Fd(), F_SETFL, O_NONBLOCK);
      k->server = server_->NewStream(k->pair.server.Fd(), tag);
      k->client = client->NewStream(k->pair.client.Fd(), "ftp.test");
      ASSERT_TRUE(Handshake(*k->server, *k->client));
      ASSERT_TRUE(WriteAll(*k->server, "200 PBSZ=0\r\n"));
      ASSERT_EQ(ReadSome(*k->client, 12), "200 PBSZ=0\r\n");
      sessions[i] = k->client->Session();
      ASSERT_TRUE(sessions[i++].Resumable());
    }

    struct {
      const TlsSession* resume;
      bool resumed, ofA, ofB;
    } const data[] = {{&sessions[0], true, true, false},
                      {&sessions[1], true, false, true},
                      {nullptr, false, false, false}};
    for (const auto& d : data) {
      Connection k;
      fcntl(k.pair.client.Fd(), F_SETFL, O_NONBLOCK);
      k.server = server_->NewStream(k.pair.server.Fd());
      k.client = client->NewStream(k.pair.client.Fd(), "ftp.test", d.resume);
      ASSERT_TRUE(Handshake(*k.server, *k.client));
      EXPECT_EQ(k.server->Resumed(), d.resumed);
      EXPECT_EQ(k.server->ResumedSession(tagA), d.ofA);
      EXPECT_EQ(k.server->ResumedSession(tagB), d.ofB);
    }
  }
}

// Python's ssl module as the client: it verifies our certificate by address, exchanges data,
// resumes the control session on a second connection and closes both in order.
TEST_F(TlsStreamTest, PythonClientVerifiesResumesAndCloses) {
  static const char* kScript = R"(
import socket, ssl, sys
port, cafile = int(sys.argv[1]), sys.argv[2]
ctx = ssl.create_default_context(cafile=cafile)
control = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10),
                          server_hostname="127.0.0.1")
control.sendall(b"AUTH done")
print(control.recv(100).decode(), control.version(), flush=True)
data = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10),
                       server_hostname="127.0.0.1", session=control.session)
print("reused" if data.session_reused else "new", flush=True)
data.unwrap().close()
control.unwrap().close()
print("closed", flush=True)
)";
  RawSocket listener = RawSocket::Listen();
  PythonPeer peer(kScript, {std::to_string(listener.Port()), CertFile()});
  const TlsSessionTag tag = TlsSessionTag::Random();
  RawSocket controlSocket = AcceptWithin(listener);
  ASSERT_NE(controlSocket.Fd(), -1);
  auto control = server_->NewStream(controlSocket.Fd(), &tag);
  ASSERT_EQ(DriveOne(*control, [](TlsStream& s) { return s.Handshake().status; }), TlsStatus::kOk);
  EXPECT_EQ(ReadSome(*control, 9), "AUTH done");
  ASSERT_TRUE(WriteAll(*control, "234 yes"));
  EXPECT_EQ(peer.ReadLine(), "234 yes TLSv1.3");

  RawSocket dataSocket = AcceptWithin(listener);
  auto data = server_->NewStream(dataSocket.Fd());
  ASSERT_EQ(DriveOne(*data, [](TlsStream& s) { return s.Handshake().status; }), TlsStatus::kOk);
  EXPECT_TRUE(data->ResumedSession(tag));
  EXPECT_EQ(peer.ReadLine(), "reused");
  for (TlsStream* s : {data.get(), control.get()}) {
    TlsStatus last;
    ReadSome(*s, 1, &last);
    EXPECT_EQ(last, TlsStatus::kClosed);
    EXPECT_EQ(DriveOne(*s, [](TlsStream& t) { return t.Shutdown().status; }), TlsStatus::kOk);
  }
  EXPECT_EQ(peer.Finish(), "closed\n");
}

// Python's ssl module as the server: our client checks its certificate and name, sends SNI, and
// both close in order.
TEST_F(TlsStreamTest, ClientTalksToPythonServer) {
  static const char* kScript = R"(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
names = []
ctx.sni_callback = lambda sock, name, context: names.append(name)
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
listener.settimeout(10)
conn, _ = listener.accept()
conn.settimeout(10)
s = ctx.wrap_socket(conn, server_side=True)
s.sendall(s.recv(100).upper())
s.unwrap().close()
print("sni", *names, flush=True)
)";
  PythonPeer peer(kScript, {CertFile(), KeyFile()});
  const int port = std::atoi(peer.ReadLine().c_str());
  ASSERT_GT(port, 0);
  RawSocket socket = RawSocket::Connect(static_cast<uint16_t>(port));
  fcntl(socket.Fd(), F_SETFL, O_NONBLOCK);
  auto client = client_->NewStream(socket.Fd(), "ftp.test");
  ASSERT_EQ(DriveOne(*client, [](TlsStream& s) { return s.Handshake().status; }), TlsStatus::kOk);
  TlsPeerVerdict verdict = client->PeerVerdict();
  EXPECT_TRUE(verdict.trusted) << verdict.problem;
  ASSERT_TRUE(WriteAll(*client, "hello"));
  EXPECT_EQ(ReadSome(*client, 5), "HELLO");
  EXPECT_EQ(DriveOne(*client, [](TlsStream& s) { return s.Shutdown().status; }), TlsStatus::kOk);
  TlsStatus last;
  ReadSome(*client, 1, &last);
  EXPECT_EQ(last, TlsStatus::kClosed);
  EXPECT_EQ(peer.Finish(), "sni ftp.test\n");
}

}  // namespace
}  // namespace qftp::testing
