#include "client/data_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/sock_error.h"

namespace qftp {
namespace {

constexpr int kBlock = 4096;
// Reads per read event: enough to keep up with a fast server, few enough to let the loop go on.
constexpr int kReadsPerEvent = 16;
// One full round of the port counter.
constexpr int kPortAttempts = 221;

}  // namespace

DataChannel::DataChannel(EventLoop& loop, std::string tempDir, DataPortCounter& ports,
                         ClientView& view)
    : ServerSocket2(loop), tempDir_(std::move(tempDir)), ports_(ports), view_(view) {
  ServerSocket2.MaxConnections = 1;
  ServerSocket2.ClientOptions = csoRead;
  ServerSocket2.SetAddress("0.0.0.0");
  ServerSocket2.OnAccept = [this](TSockCtrl& c, TSocketBase& s) { ServerSocket2Accept(c, s); };
  ServerSocket2.OnRead = [this](TSockCtrl& c, TSocketBase& s) { ServerSocket2Read(c, s); };
  ServerSocket2.OnDisconnect = [this](TSockCtrl& c, TSocketBase& s) {
    ServerSocket2Disconnect(c, s);
  };
}

DataChannel::~DataChannel() {
  CloseFile();
}

int DataChannel::Prepare(const std::string& fileName, int port, const std::string& peer) {
  Stop();
  filePath_ = TempPath(fileName);
  fd_ = ::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ == -1) {
    view_.ShowMessage("Cannot create " + filePath_ + ": " + std::strerror(errno));
    return 0;
  }
  peer_ = peer;
  std::string lastError;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    if (attempt > 0) port = ports_.Next();  // the port was in use: take the next one
    try {
      ServerSocket2.SetAddress("0.0.0.0");
      ServerSocket2.SetPort(std::to_string(port));
      ServerSocket2.Listen(SocketClassOf<TStreamSocket>());
      return port;
    } catch (const ESockError& e) {
      lastError = e.what();
    }
  }
  CloseFile();
  view_.ShowMessage(lastError);
  return 0;
}

void DataChannel::Stop() {
  CloseFile();
  dataActive_ = false;
  ServerSocket2.Close();
}

void DataChannel::CloseFile() {
  if (fd_ != -1) ::close(fd_);
  fd_ = -1;
}

void DataChannel::ServerSocket2Accept(TSockCtrl&, TSocketBase& socket) {
  // SECURITY: anyone can connect to the port we announced; only the pane's server may deliver
  // the listing or the viewed file, or a stranger could inject its own.
  if (socket.PeerAddress() != peer_ || fd_ == -1) {
    socket.Close();
    return;
  }
  dataActive_ = true;
}

void DataChannel::ServerSocket2Read(TSockCtrl&, TSocketBase& socket) {
  if (!dataActive_) return;
  switch (Receive(socket, false)) {
    case Received::kMore:
      break;
    case Received::kEnd:
      Finish();
      break;
    case Received::kFailed:
      Stop();
      break;
  }
}

void DataChannel::ServerSocket2Disconnect(TSockCtrl&, TSocketBase& socket) {
  if (!dataActive_) return;
  // The close comes while data may still wait unread: it belongs in the file.
  if (Receive(socket, true) == Received::kFailed) {
    Stop();
    return;
  }
  Finish();
}

DataChannel::Received DataChannel::Receive(TSocketBase& socket, bool all) {
  char buffer[kBlock];
  for (int reads = 0; all || reads < kReadsPerEvent; ++reads) {
    int got;
    try {
      got = socket.Recv(buffer, kBlock);
    } catch (const ESockError&) {
      return Received::kEnd;  // reset: what arrived is all there is
    }
    if (got <= 0) return socket.LastError() == 0 ? Received::kEnd : Received::kMore;
    for (int done = 0; done < got;) {
      ssize_t written = ::write(fd_, buffer + done, got - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        view_.ShowMessage("Cannot write " + filePath_ + ": " + std::strerror(errno));
        return Received::kFailed;
      }
      done += static_cast<int>(written);
    }
  }
  return Received::kMore;
}

void DataChannel::Finish() {
  int fd = fd_;
  fd_ = -1;
  dataActive_ = false;
  if (::close(fd) != 0) {
    view_.ShowMessage("Cannot write " + filePath_ + ": " + std::strerror(errno));
    ServerSocket2.Close();
    return;
  }
  if (OnComplete) OnComplete();
}

}  // namespace qftp
