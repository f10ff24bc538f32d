// Helpers of the window tests: a configuration directory of their own, free loopback ports, and
// a raw FTP control connection that waits by running Qt's event loop (the server under test runs
// on this same thread), bounded by a deadline.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <string>

namespace qftp::testing {

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loopback port that was free a moment ago.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A server configuration with the user Bob/Secret at home in `home`, listening on `port`.
inline QByteArray ServerIni(int port, const QString& home) {
  return QStringLiteral(
             "[Anonymous]\nEnabled=NO\n[Security]\nMaxConns=8\nIPFilter=0.0.0.0\nTimeout=300\n"
             "ListenPort=%1\nLogLevel=0\n[Bob]\nPassword=Secret\nHomeDir=%2/\n"
             "ReadWriteDirs=%2/\n")
      .arg(port)
      .arg(home)
      .toUtf8();
}

// The visible error boxes of the window, newest last.
inline QList<QMessageBox*> ErrorBoxes(QWidget* window) {
  QList<QMessageBox*> boxes;
  for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("ErrorBox")))
    if (box->isVisible()) boxes << box;
  return boxes;
}

class LineClient {
 public:
  explicit LineClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~LineClient() { Close(); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Send(const std::string& line) {
    const std::string data = line + "\r\n";
    QVERIFY(send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size()));
  }

  // The next reply line that starts with a code and a blank, or "" when none came in time.
  std::string Reply(int timeoutMs = 5000) {
    std::string line;
    if (!QTest::qWaitFor([&] { return TakeFinalLine(line); }, timeoutMs)) line.clear();
    return line;
  }

  // True once the server closed the connection (end of stream or reset).
  bool WaitClosed(int timeoutMs = 5000) {
    // Whatever is still queued is read and dropped on the way to the end of the stream.
    return QTest::qWaitFor(
        [&] {
          char buffer[64 * 1024];
          ssize_t n;
          while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0) {
          }
          return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        timeoutMs);
  }

 private:
  bool TakeFinalLine(std::string& out) {
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) buffer_.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = buffer_.find("\r\n")) != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      if (line.size() >= 4 && line[3] == ' ') {
        out = line;
        return true;
      }
    }
    return false;
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace qftp::testing
