// The client's FTPS against real servers on 127.0.0.1: our own with certificates made here (one
// signed by an authority that SSL_CERT_FILE names, one self-signed, one for another host), one
// without TLS, and vsftpd with an expired certificate and strict session reuse on its data
// connections. Each site's Encryption, the certificate question and its answers, a stored
// fingerprint that no longer matches, and listings with PROT P in both modes.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "client/client_fixture.h"
#include "client/data_channel.h"
#include "client/server_process.h"
#include "client/site_keys.h"
#include "client/test_certificates.h"
#include "net/tls_context.h"

namespace qftp::testing {
namespace {

struct TlsServers {
  std::string base;
  TestCertificate authority, good, self, wrongHost, expired;
  ServerProcess plain, good_, self_, wrong, vsftpd, peer;
};
TlsServers* tls = nullptr;

class TlsClientTest : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qftp-tls-client-XXXXXX";
    tls = new TlsServers;
    tls->base = ::mkdtemp(pattern);
    ::chmod(tls->base.c_str(), 0755);
    const std::string& b = tls->base;
    bool made = MakeCertificate(b + "/ca", "Test authority", -1, 30, tls->authority, nullptr, true);
    made = made && MakeCertificate(b + "/good", "127.0.0.1", -1, 30, tls->good, &tls->authority);
    made = made && MakeCertificate(b + "/self", "127.0.0.1", -1, 30, tls->self);
    made = made &&
           MakeCertificate(b + "/wrong", "other.example", -1, 30, tls->wrongHost, &tls->authority);
    made = made &&
           MakeCertificate(b + "/expired", "127.0.0.1", -30, -1, tls->expired, &tls->authority);
    ASSERT_TRUE(made);
    // The system's authorities, as OpenSSL finds them: ours alone.
    ::setenv("SSL_CERT_FILE", tls->authority.certFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", (b + "/no-such-dir").c_str(), 1);
    for (const char* name : {"plain", "good", "self", "wrong", "vsftpd", "peer"}) {
      const std::string dir = b + "/" + name;
      ::mkdir(dir.c_str(), 0755);
      ::mkdir((dir + "/home").c_str(), 0755);
      WriteFile(dir + "/home/marker.txt", "x");
    }
    tls->plain = ServerProcess::Ours(b + "/plain", b + "/plain/home");
    tls->good_ = ServerProcess::OursTls(b + "/good", b + "/good/home", tls->good.certFile,
                                        tls->good.keyFile);
    tls->self_ = ServerProcess::OursTls(b + "/self", b + "/self/home", tls->self.certFile,
                                        tls->self.keyFile);
    tls->wrong = ServerProcess::OursTls(b + "/wrong", b + "/wrong/home", tls->wrongHost.certFile,
                                        tls->wrongHost.keyFile);
    tls->peer = ServerProcess::PeerTls(b + "/peer/home", tls->good.certFile, tls->good.keyFile);
    tls->vsftpd = ServerProcess::VsftpdTls(b + "/vsftpd", b + "/vsftpd/home", tls->expired.certFile,
                                           tls->expired.keyFile);
  }
  static void TearDownTestSuite() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    const std::string base = tls->base;
    delete tls;
    tls = nullptr;
    std::system(("rm -rf '" + base + "'").c_str());
  }

  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(tls->plain.Running() && tls->good_.Running() && tls->self_.Running() &&
                tls->wrong.Running() && tls->peer.Running());
  }

  // A site of FTPC.INI for `server`.
  void Site(const std::string& name, const ServerProcess& server, const std::string& encryption,
            bool passive = false, bool implicit = false) {
    std::map<std::string, std::string> keys{
        {"Address", "127.0.0.1"},
        {"Port", std::to_string(implicit ? server.ImplicitPort() : server.Port())},
        {"Username", &server == &tls->vsftpd ? "anonymous"
                     : &server == &tls->peer ? "bob"
                                             : "Bob"},
        {"Password", &server == &tls->vsftpd ? ""
                     : &server == &tls->peer ? "secret"
                                             : "Secret"},
        {"Passive", passive ? "YES" : "NO"}};
    if (!encryption.empty()) keys["Encryption"] = encryption;
    Sites({{name, keys}});
  }
  // Connects the pane to `site` and waits for its listing (which shows marker.txt) or for the
  // attempt to end without one.
  bool Listed(int pane, const std::string& site) {
    const size_t statuses = view_.paneStatus[FakeView::Slot(pane)].size();
    client().SiteChanged(pane, site);
    PumpUntil([&] {
      const auto& shown = view_.paneStatus[FakeView::Slot(pane)];
      for (size_t i = statuses; i < shown.size(); ++i) {
        if (shown[i] != "Waiting for reply..." && shown[i] != "Connected") return true;
      }
      return view_.Find(pane, "marker.txt") >= 0;
    });
    return view_.Find(pane, "marker.txt") >= 0;
  }
  TClientSocket& Control(int pane) {
    return pane == 1 ? client().ClientSocket1() : client().ClientSocket2();
  }
  bool Logged(const std::string& prefix) const { return view_.Logged(1, prefix); }
  std::string Stored(const std::string& site) { return client().Sites().Fingerprint(site); }
};

// Each Encryption against a server with TLS and one without. Nothing goes in clear after a
// refused AUTH TLS under Explicit; IfAvailable goes on in plain; PBSZ 0 and PROT P come before
// USER; listings are protected in active and passive mode and over the implicit port.
TEST_F(TlsClientTest, EachEncryptionSetting) {
  struct Case {
    const char* name;
    const ServerProcess* server;
    const char* encryption;
    bool passive, implicit;
    bool listed;
    const char* security;
  } cases[] = {
      {"plain-explicit", &tls->plain, "Explicit", false, false, false, "not encrypted"},
      {"plain-ifavailable", &tls->plain, "IfAvailable", true, false, true, "not encrypted"},
      {"nokey", &tls->good_, "", true, false, true, "not encrypted"},
      {"good-explicit", &tls->good_, "Explicit", false, false, true, "TLS 1.3, verified"},
      {"good-ifavailable", &tls->good_, "ifavailable", true, false, true, "TLS 1.3, verified"},
      {"good-implicit", &tls->good_, "Implicit", true, true, true, "TLS 1.3, verified"},
      {"peer-explicit", &tls->peer, "Explicit", true, false, true, "TLS 1.3, verified"},
      {"peer-active", &tls->peer, "IfAvailable", false, false, true, "TLS 1.3, verified"},
      // TLS from the first byte to a server that greets in clear: the handshake fails.
      {"plain-implicit", &tls->plain, "Implicit", true, false, false, "not encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site(c.name, *c.server, c.encryption, c.passive, c.implicit);
    view_.log[0].clear();
    EXPECT_EQ(Listed(1, c.name), c.listed);
    EXPECT_EQ(view_.security[0], c.security);
    EXPECT_TRUE(view_.certificateAsked.empty());
    EXPECT_EQ(Logged("AUTH TLS"), std::string(c.encryption) == "Explicit" ||
                                      std::string(c.encryption) == "ifavailable" ||
                                      std::string(c.encryption) == "IfAvailable");
    const bool secured = std::string(c.security) != "not encrypted";
    EXPECT_EQ(Logged("PROT P"), secured);
    EXPECT_EQ(client().Secure(1), secured);
    if (!c.listed) {
      EXPECT_FALSE(Logged("USER"));
      const std::string expected =
          std::string(c.encryption) == "Implicit"
              ? "Disconnected: TLS"
              : "The server refused AUTH TLS: not connected, nothing was sent in clear.";
      EXPECT_EQ(view_.reply[0].substr(0, expected.size()), expected) << view_.reply[0];
    }
  }
}

// A certificate the authorities do not vouch for opens the question before anything is sent;
// each answer does what it says, a stored fingerprint is trusted without asking, and one that no
// longer matches warns and is replaced only when the new certificate is accepted.
TEST_F(TlsClientTest, UntrustedCertificatesAskTheUser) {
  Site("self", tls->self_, "Explicit", true);
  Site("wrong", tls->wrong, "IfAvailable");

  // Another host's name: Cancel ends the attempt with nothing sent after AUTH.
  EXPECT_FALSE(Listed(1, "wrong"));
  ASSERT_EQ(view_.certificateAsked.size(), 1u);
  EXPECT_NE(view_.certificateAsked[0].problem.find("mismatch"), std::string::npos)
      << view_.certificateAsked[0].problem;
  EXPECT_TRUE(view_.certificateAsked[0].canStore);
  EXPECT_FALSE(Logged("USER") || Logged("PBSZ"));
  EXPECT_EQ(view_.reply[0], "Not connected: the server's certificate was not accepted.");

  // Self-signed: Trust always stores its fingerprint; the next login asks nothing.
  view_.certificateAnswers = {CertificateChoice::kTrustAlways};
  ASSERT_TRUE(Listed(1, "self"));
  ASSERT_EQ(view_.certificateAsked.size(), 2u);
  const CertificateQuestion asked = view_.certificateAsked[1];
  EXPECT_NE(asked.problem.find("self-signed"), std::string::npos) << asked.problem;
  EXPECT_EQ(asked.facts.subject, "CN=127.0.0.1");
  EXPECT_FALSE(asked.changed);
  EXPECT_EQ(Stored("self"), FingerprintHex(asked.facts.fingerprint));
  EXPECT_EQ(view_.security[0], "TLS, trusted fingerprint");
  ASSERT_TRUE(Listed(1, "self"));
  EXPECT_EQ(view_.certificateAsked.size(), 2u);

  // The stored fingerprint no longer matches: a warning with the new one; Cancel keeps the old.
  client().Sites().SetFingerprint("self", std::string(64, 'A'));
  EXPECT_FALSE(Listed(1, "self"));
  ASSERT_EQ(view_.certificateAsked.size(), 3u);
  EXPECT_TRUE(view_.certificateAsked[2].changed);
  EXPECT_EQ(view_.certificateAsked[2].facts.fingerprint, asked.facts.fingerprint);
  EXPECT_EQ(Stored("self"), std::string(64, 'A'));
  // Accepting it logs in and replaces the stored one.
  view_.certificateAnswers = {CertificateChoice::kTrustAlways};
  ASSERT_TRUE(Listed(1, "self"));
  EXPECT_EQ(Stored("self"), FingerprintHex(asked.facts.fingerprint));

  // A typed address has no section: the box offers no storing, and Trust once stores nothing.
  view_.certificateAnswers = {CertificateChoice::kTrustOnce};
  view_.answers = {std::string("Secret")};
  ASSERT_TRUE(Listed(2, "Bob@127.0.0.1:" + std::to_string(tls->self_.Port())));
  EXPECT_FALSE(view_.certificateAsked.back().canStore);
  EXPECT_EQ(view_.security[1], "TLS, trusted fingerprint");
}

// The connection goes while the question is open: the answer acts on nothing.
TEST_F(TlsClientTest, AnswerAfterTheConnectionWentDoesNothing) {
  Site("self", tls->self_, "Explicit", true);
  view_.certificateAnswers = {CertificateChoice::kTrustOnce};
  view_.duringModal = [&] { client().SiteChanged(1, ""); };
  client().SiteChanged(1, "self");
  PumpUntil([&] { return !view_.certificateAsked.empty(); });
  Settle();
  EXPECT_FALSE(Logged("PBSZ"));
  EXPECT_FALSE(Control(1).Connected());
}

// vsftpd refuses data connections that do not resume the control connection's session: its
// listings in both modes prove the resumption. Its certificate has expired.
TEST_F(TlsClientTest, ListingsResumeTheSessionOfAStrictServer) {
  if (!tls->vsftpd.Running()) GTEST_SKIP() << "vsftpd is not installed";
  Site("vsftpd-active", tls->vsftpd, "Explicit", false);
  Site("vsftpd-passive", tls->vsftpd, "Explicit", true);
  for (const char* site : {"vsftpd-passive", "vsftpd-active"}) {
    SCOPED_TRACE(site);
    view_.certificateAnswers = {CertificateChoice::kTrustOnce};
    ASSERT_TRUE(Listed(1, site));
    EXPECT_NE(view_.certificateAsked.back().problem.find("expired"), std::string::npos)
        << view_.certificateAsked.back().problem;
    EXPECT_TRUE(Stored(site).empty());
    EXPECT_TRUE(client().Secure(1));
  }
}

// A protected data connection whose peer does not speak TLS, or shows another certificate than
// the control connection's: the transfer ends with the reason, never as an empty listing.
TEST_F(TlsClientTest, AFailedDataHandshakeIsReported) {
  std::string error;
  std::unique_ptr<TlsClientContext> context = TlsClientContext::Create(error);
  ASSERT_TRUE(context) << error;
  struct Case {
    const char* name;
    const char* fingerprint;
    bool speaksTls;
    const char* why;
  } cases[] = {
      {"plain peer", "AA", false, "TLS handshake failed"},
      {"another certificate", "AA", true, "the data connection's certificate is not the server's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataChannel channel(loop_, temp_.Path(), ports_, view_);
    std::optional<std::string> failed;
    bool completed = false;
    channel.OnConnectFailed = [&](const std::string& why) { failed = why; };
    channel.OnComplete = [&](bool) { completed = true; };
    ScriptedServer server("127.0.0.1");
    RawSocket listener = server.PassiveListener();
    HeadSink sink(1000);
    DataProtection protection;
    protection.context = context.get();
    protection.fingerprint = c.fingerprint;
    ASSERT_TRUE(channel.Connect("data.tmp", "127.0.0.1", listener.Port(), sink, 10, error,
                                std::move(protection)));
    RawSocket data = ScriptedServer::AcceptData(listener, pump());
    ASSERT_GE(data.Fd(), 0);
    std::unique_ptr<TlsServerContext> serverTls;
    std::unique_ptr<TlsStream> stream;
    if (c.speaksTls) {
      ServerCertificate own = LoadServerCertificate(tls->self.certFile, tls->self.keyFile);
      serverTls = TlsServerContext::Create(own.credentials, error);
      ASSERT_TRUE(serverTls) << error;
      ::fcntl(data.Fd(), F_SETFL, ::fcntl(data.Fd(), F_GETFL) | O_NONBLOCK);
      stream = serverTls->NewStream(data.Fd());
    } else {
      data.SendAll("150 not TLS at all\r\n");
      data.Close();
    }
    EXPECT_TRUE(PumpUntil([&] {
      if (stream) stream->Handshake();
      return failed.has_value();
    }));
    EXPECT_NE(failed.value_or("").find(c.why), std::string::npos) << failed.value_or("");
    EXPECT_FALSE(completed);
    EXPECT_FALSE(channel.DataActive() || channel.FileOpen());
    stream.reset();
  }
}

class TlsScriptedTest : public ScriptedPanesTest {};

// What a server answers to AUTH TLS decides, byte for byte, what the client sends next: USER
// only after a 5xx under IfAvailable; nothing at all after any other refusal, nor after a "234"
// that came with more text in clear (which anyone on the path could have added).
TEST_F(TlsScriptedTest, TheAnswerToAuthDecidesWhatFollows) {
  struct Case {
    const char* encryption;
    const char* answer;
    const char* next;   // the next line sent; empty: the client closes having sent nothing
    const char* shown;  // the pane's reply box then
  } cases[] = {
      {"Explicit", "504 No\r\n", "",
       "The server refused AUTH TLS: not connected, nothing was sent in clear."},
      {"IfAvailable", "431 Later\r\n", "",
       "The server refused AUTH TLS: not connected, nothing was sent in clear."},
      {"IfAvailable", "502 No\r\n", "USER tester", "502 No"},
      {"Explicit", "234 Go\r\n230 Logged in\r\n", "",
       "Connection closed: the server sent more after accepting AUTH TLS."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encryption) + " " + c.answer);
    Sites({{c.encryption,
            {{"Address", kServerHost},
             {"Port", std::to_string(left_->Port())},
             {"Username", "tester"},
             {"Encryption", c.encryption}}}});
    client().SiteChanged(1, c.encryption);
    ASSERT_TRUE(left_->Accept(pump()));
    left_->Send("220 Hi\r\n");
    EXPECT_EQ(left_->NextLine(pump()), "AUTH TLS");
    left_->Send(c.answer);
    if (*c.next) {
      EXPECT_EQ(left_->NextLine(pump()), c.next);
    } else {
      EXPECT_TRUE(left_->ClientClosed(pump()));
      EXPECT_EQ(left_->Pending(), "");
    }
    EXPECT_EQ(view_.reply[0], c.shown);
    EXPECT_EQ(view_.security[0], "not encrypted");
    client().SiteChanged(1, "");
  }
}

}  // namespace
}  // namespace qftp::testing
