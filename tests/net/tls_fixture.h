// What the TLS tests share: a temporary directory with a certificate made for "ftp.test" and
// 127.0.0.1, the contexts of both roles (the client trusting that certificate through
// SSL_CERT_FILE), loopback connection pairs, a pump that drives two non-blocking streams against
// a deadline, Python peers run as processes, and a check that no descriptor is left open.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/tls_certificate.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "net_fixture.h"

namespace qftp::testing {

// A private directory under $TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qftp-tls-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string RandomBytes(size_t size, unsigned seed = 7) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    uint64_t v = random();
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, size - i));
  }
  return out;
}

// The output of a shell command (for the openssl tool).
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A connected TCP pair on 127.0.0.1: `client` blocking (for peers on threads or processes),
// `server` non-blocking. Each end is closed with the object unless taken.
struct LoopbackPair {
  RawSocket client;
  RawSocket server;
  int TakeServer() {
    int fd = dup(server.Fd());
    server.Close();
    return fd;
  }
};

inline LoopbackPair MakeLoopbackPair() {
  RawSocket listener = RawSocket::Listen();
  LoopbackPair pair;
  pair.client = RawSocket::Connect(listener.Port());
  pair.server = listener.Accept();
  fcntl(pair.server.Fd(), F_SETFL, O_NONBLOCK);
  return pair;
}

// A Python peer: python3 -c SCRIPT ARGS..., its standard output on a pipe. Killed if it is
// still running when the object goes.
class PythonPeer {
 public:
  PythonPeer(const std::string& script, const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      std::vector<std::string> all = {"python3", "-c", script};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~PythonPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // The next line of its output (bounded wait); "" when none came.
  std::string ReadLine(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Waits (bounded) for the peer to end; the rest of its output, or "TIMEOUT".
  std::string Finish(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::string text = std::exchange(pending_, {});
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "TIMEOUT";
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Calls `step` for each unfinished side until both are done, waiting on the sockets for what the
// last results asked; false when the deadline passed or a side failed.
struct SideState {
  TlsStream* stream;
  TlsStatus last = TlsStatus::kWantRead;
  bool done = false;
};
inline bool DriveBoth(TlsStream& a, TlsStream& b, const std::function<TlsStatus(TlsStream&)>& step,
                      std::chrono::seconds limit = std::chrono::seconds(10)) {
  SideState sides[2] = {{&a}, {&b}};
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!sides[0].done || !sides[1].done) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd waits[2];
    int count = 0;
    for (SideState& s : sides) {
      if (s.done) continue;
      s.last = step(*s.stream);
      if (s.last == TlsStatus::kOk) {
        s.done = true;
      } else if (s.last != TlsStatus::kWantRead && s.last != TlsStatus::kWantWrite) {
        return false;
      } else {
        short events = s.last == TlsStatus::kWantRead ? POLLIN : POLLOUT;
        waits[count++] = {s.stream->Fd(), events, 0};
      }
    }
    if (count > 0) poll(waits, count, 100);
  }
  return true;
}

// Calls `step` until it gives something else than a wait, waiting on the socket meanwhile.
inline TlsStatus DriveOne(TlsStream& s, const std::function<TlsStatus(TlsStream&)>& step,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    TlsStatus status = step(s);
    if (status != TlsStatus::kWantRead && status != TlsStatus::kWantWrite) return status;
    if (std::chrono::steady_clock::now() > deadline) return status;
    pollfd p{s.Fd(), static_cast<short>(status == TlsStatus::kWantRead ? POLLIN : POLLOUT), 0};
    poll(&p, 1, 100);
  }
}

// Reads until `count` bytes came or the stream gave something else than data.
inline std::string ReadSome(TlsStream& s, size_t count, TlsStatus* last = nullptr) {
  std::string out;
  TlsStatus status = TlsStatus::kOk;
  while (out.size() < count && status == TlsStatus::kOk) {
    status = DriveOne(s, [&](TlsStream& t) {
      char buffer[65536];
      TlsResult r = t.Read(buffer, std::min(sizeof buffer, count - out.size()));
      out.append(buffer, r.status == TlsStatus::kOk ? static_cast<size_t>(r.bytes) : 0);
      return r.status;
    });
  }
  if (last) *last = status;
  return out;
}

// Writes all of `data`, waiting for room.
inline bool WriteAll(TlsStream& s, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    TlsStatus status = DriveOne(s, [&](TlsStream& t) {
      TlsResult r = t.Write(data.data() + done, static_cast<long>(data.size() - done));
      if (r.status == TlsStatus::kOk) done += static_cast<size_t>(r.bytes);
      return r.status;
    });
    if (status != TlsStatus::kOk) return false;
  }
  return true;
}

// Accepts on a raw listener within `limit`; an empty socket when nobody came.
inline RawSocket AcceptWithin(RawSocket& listener, int limitMs = 10000) {
  pollfd p{listener.Fd(), POLLIN, 0};
  if (poll(&p, 1, limitMs) <= 0) return RawSocket();
  RawSocket s = listener.Accept();
  fcntl(s.Fd(), F_SETFL, O_NONBLOCK);
  return s;
}

inline bool Handshake(TlsStream& a, TlsStream& b) {
  return DriveBoth(a, b, [](TlsStream& s) { return s.Handshake().status; });
}

// A server certificate for "ftp.test" and 127.0.0.1 in a temporary directory, the server context
// made from it, and a client context that trusts it (SSL_CERT_FILE). Fails a test that leaves a
// descriptor open.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // as the program does: OpenSSL writes with write()
    fdsBefore_ = OpenFdCount();
    std::string error;
    ASSERT_TRUE(GenerateSelfSigned(CertFile(), KeyFile(), "ftp.test", {"127.0.0.1"}, error))
        << error;
    ServerCertificate cert = LoadServerCertificate(CertFile(), KeyFile());
    ASSERT_EQ(cert.status, CertificateStatus::kOk) << cert.message;
    fingerprint_ = cert.facts.fingerprint;
    server_ = TlsServerContext::Create(cert.credentials, error);
    ASSERT_TRUE(server_) << error;
    client_ = TrustingClient(CertFile());
    ASSERT_TRUE(client_);
  }
  void TearDown() override {
    server_.reset();
    client_.reset();
    EXPECT_EQ(OpenFdCount(), fdsBefore_) << "descriptors left open";
  }

  // A client context whose only trusted authority is `caFile`.
  static std::unique_ptr<TlsClientContext> TrustingClient(const std::string& caFile) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
    std::string error;
    auto context = TlsClientContext::Create(error);
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    return context;
  }

  std::string CertFile() const { return dir_ / "cert.pem"; }
  std::string KeyFile() const { return dir_ / "key.pem"; }

  TempDir dir_;
  std::string fingerprint_;
  std::unique_ptr<TlsServerContext> server_;
  std::unique_ptr<TlsClientContext> client_;
  int fdsBefore_ = 0;
};

}  // namespace qftp::testing
