// Copies between two panes on TLS against real servers on 127.0.0.1: two of our own (the user
// allowed server-to-server copies) and pyftpdlib with TLS. Each copy arrives byte for byte and the
// protocol log shows how its data was protected.
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <tuple>
#include <utility>

#include "client/client_fixture.h"
#include "client/server_process.h"
#include "client/test_certificates.h"

namespace qftp::testing {
namespace {

const char* const kClearNote =
    "Copied without encryption: the servers cannot protect a copy between them.";

struct SecureServers {
  std::string base;
  TestCertificate authority, server;
  ServerProcess ours1, ours2, peer;
};
SecureServers* secure = nullptr;

// Bytes that show any lost, repeated or reordered block.
std::string Payload(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class SecureCopyRealTest : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);  // as the program does: OpenSSL writes with write()
    char pattern[] = "/tmp/qftp-secure-copy-XXXXXX";
    secure = new SecureServers;
    secure->base = ::mkdtemp(pattern);
    const std::string& b = secure->base;
    bool made =
        MakeCertificate(b + "/ca", "Test authority", -1, 30, secure->authority, nullptr, true);
    made = made &&
           MakeCertificate(b + "/server", "127.0.0.1", -1, 30, secure->server, &secure->authority);
    ASSERT_TRUE(made);
    ::setenv("SSL_CERT_FILE", secure->authority.certFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", (b + "/no-such-dir").c_str(), 1);
    for (const char* name : {"ours1", "ours2", "peer"}) {
      ::mkdir((b + "/" + name).c_str(), 0755);
      ::mkdir(Home(name).c_str(), 0755);
      WriteFile(Home(name) + "/marker.txt", "x");
    }
    const TestCertificate& c = secure->server;
    secure->ours1 = ServerProcess::OursTls(b + "/ours1", Home("ours1"), c.certFile, c.keyFile,
                                           "AllowFXP=YES\n");
    secure->ours2 = ServerProcess::OursTls(b + "/ours2", Home("ours2"), c.certFile, c.keyFile,
                                           "AllowFXP=YES\n");
    secure->peer = ServerProcess::PeerTls(Home("peer"), c.certFile, c.keyFile);
  }
  static void TearDownTestSuite() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    const std::string base = secure->base;
    delete secure;
    secure = nullptr;
    std::system(("rm -rf '" + base + "'").c_str());
  }
  static std::string Home(const std::string& server) {
    return secure->base + "/" + server + "/home";
  }

  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(secure->ours1.Running() && secure->ours2.Running() && secure->peer.Running());
    auto site = [](const ServerProcess& p, const char* user, const char* password) {
      return std::map<std::string, std::string>{{"Address", "127.0.0.1"},
                                                {"Port", std::to_string(p.Port())},
                                                {"Username", user},
                                                {"Password", password},
                                                {"Encryption", "Explicit"}};
    };
    Sites({{"ours1", site(secure->ours1, "Bob", "Secret")},
           {"ours2", site(secure->ours2, "Bob", "Secret")},
           {"peer", site(secure->peer, "bob", "secret")}});
  }

  // Puts `bytes` as `name` on `from`'s server, logs both panes in (left `from`, right `to`),
  // copies the file left to right and waits for the queue's end and the destination's listing
  // that shows it. The bytes as they arrived.
  std::string CopyLeftToRight(const std::string& from, const std::string& to,
                              const std::string& name, const std::string& bytes) {
    const std::string source = Home(from) + "/" + name;
    WriteFile(source, bytes);
    // One pane after the other: the client has one data connection for both panes' listings.
    const std::tuple<int, std::string, std::string> logins[] = {{1, from, name},
                                                                {2, to, "marker.txt"}};
    for (const auto& [pane, site, shown] : logins) {
      client().SiteChanged(pane, site);
      EXPECT_TRUE(PumpUntil([&, pane = pane, shown = shown] {
        return view_.Find(pane, shown) >= 0 && client().Secure(pane) &&
               !client().Data().Listening();
      })) << Log(pane);
    }
    view_.selected[0] = view_.Find(1, name);
    if (view_.selected[0] < 0) return "";
    client().CopyLeftToRight();
    EXPECT_TRUE(PumpUntil([&] { return !client().Copying(); }));
    EXPECT_TRUE(PumpUntil([&] { return view_.Find(2, name) >= 0 && !client().Data().Listening(); }))
        << Log(2);
    return ReadFile(Home(to) + "/" + name);
  }
  // The state of the queue's last item, and its note.
  std::pair<QueueState, std::string> Last() const {
    const CopyQueue& queue = client_->Queue();
    if (queue.Size() == 0) return {QueueState::kWaiting, "nothing was queued"};
    return {queue[queue.Size() - 1].state, queue[queue.Size() - 1].note};
  }
  std::string Log(int pane) const {
    std::string text;
    for (const std::string& line : view_.LogFrom(pane, 0)) text += line + "\n";
    return text;
  }
};

// Two of our own servers: CPSV to the destination, which listens and so becomes the TLS client;
// the data is protected and nothing goes in clear.
TEST_F(SecureCopyRealTest, OursToOursIsProtectedWithCpsv) {
  const std::string bytes = Payload(300 * 1024, 1);
  EXPECT_TRUE(CopyLeftToRight("ours1", "ours2", "ours.bin", bytes) == bytes);
  EXPECT_EQ(Last(), std::pair(QueueState::kDone, std::string()));
  for (int pane : {1, 2}) EXPECT_TRUE(view_.Logged(pane, "PROT P")) << Log(pane);
  EXPECT_TRUE(view_.Logged(2, "CPSV")) << Log(2);
  EXPECT_FALSE(view_.Logged(1, "PROT C") || view_.Logged(2, "PROT C"));
  EXPECT_FALSE(view_.Logged(2, kClearNote));
  EXPECT_NE(view_.reply[1], kClearNote);
}

// pyftpdlib offers neither CPSV nor SSCN in its FEAT (checked below). As the destination it
// listens, and is the TLS server of the data connection; our server, the source, is sent SSCN ON
// and connects as the TLS client. pyftpdlib asks no session resumption of its data connections,
// so the copy goes protected.
TEST_F(SecureCopyRealTest, OursToPyftpdlibIsProtectedWithSscnOnTheSource) {
  const std::string bytes = Payload(256 * 1024 + 7, 2);
  const std::string arrived = CopyLeftToRight("ours1", "peer", "to-peer.bin", bytes);
  EXPECT_TRUE(arrived == bytes) << arrived.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(Last(), std::pair(QueueState::kDone, std::string()));
  EXPECT_TRUE(view_.Logged(2, "211-Features supported:")) << Log(2);
  EXPECT_FALSE(view_.Logged(2, " SSCN") || view_.Logged(2, " CPSV")) << Log(2);
  EXPECT_TRUE(view_.Logged(1, "SSCN ON")) << Log(1);
  EXPECT_TRUE(view_.Logged(1, "SSCN OFF")) << Log(1);
  EXPECT_FALSE(view_.Logged(2, "CPSV"));
  for (int pane : {1, 2}) EXPECT_TRUE(view_.Logged(pane, "PROT P")) << Log(pane);
  EXPECT_FALSE(view_.Logged(1, "PROT C") || view_.Logged(2, "PROT C"));
  EXPECT_FALSE(view_.Logged(2, kClearNote));
  EXPECT_NE(view_.reply[1], kClearNote);
}

}  // namespace
}  // namespace qftp::testing
