#include "client/progress_poller.h"

#include <utility>

#include "client/reply_fields.h"
#include "client/transfer_progress.h"
#include "net/sock_error.h"

namespace qftp {
namespace {

constexpr int kConnectTimeOut = 40;  // seconds, as the panes' connections
constexpr int kReadBlock = 4096;

}  // namespace

ProgressPoller::ProgressPoller(EventLoop& loop, const ClientLimits& limits,
                               std::function<bool(const std::string&)> allowed)
    : limits_(limits), allowed_(std::move(allowed)), control_(loop) {
  control_.SetTimeOut(kConnectTimeOut);
  control_.OnConnect = [this](TSockCtrl&, TSocketBase& s) { Connected(s); };
  control_.OnRead = [this](TSockCtrl&, TSocketBase& s) { Read(s); };
  control_.OnWrite = [](TSockCtrl&, TSocketBase& s) {
    if (auto* conn = dynamic_cast<TClSocket*>(&s)) conn->Flush();
  };
  control_.OnDisconnect = [this](TSockCtrl&, TSocketBase&) { Close(); };
  control_.OnTimeOut = [this](TSockCtrl&, TSocketBase&) { Close(); };
}

ProgressPoller::~ProgressPoller() {
  Close();
}

void ProgressPoller::Open(const SecondLogin& login, const std::string& directory) {
  Close();
  login_ = login;
  directory_ = directory;
  trailAt_ = 0;
  try {
    control_.SetAddress(login.address);
    control_.SetPort(std::to_string(login.port));
    step_ = Step::kConnecting;
    control_.Open(SocketClassOf<TClSocket>());
  } catch (const ESockError&) {
    Close();
  }
}

void ProgressPoller::Close() {
  step_ = Step::kClosed;
  onSize_ = nullptr;
  TSocketBase* socket = control_.SocketIfAny();
  if (socket && socket->Handle() != -1) {
    control_.StopTimeOut();
    socket->Close();
  }
}

void ProgressPoller::Connected(TSocketBase& socket) {
  if (socket.LastError() != 0 || step_ != Step::kConnecting) return Close();
  if (auto* conn = dynamic_cast<TClSocket*>(&socket)) conn->Replies().Reset();
  step_ = Step::kGreeting;
}

void ProgressPoller::Read(TSocketBase& socket) {
  auto* conn = dynamic_cast<TClSocket*>(&socket);
  if (!conn || step_ == Step::kClosed) return;
  char buffer[kReadBlock];
  int got;
  try {
    got = socket.Recv(buffer, kReadBlock);
  } catch (const ESockError&) {
    return Close();
  }
  if (got <= 0) return;
  for (const FtpReply& reply : conn->Replies().Feed(std::string_view(buffer, got))) {
    if (step_ == Step::kClosed) return;
    Handle(reply);
  }
  if (conn->Replies().Overflowed()) Close();
}

void ProgressPoller::Handle(const FtpReply& reply) {
  const std::string& code = reply.code;
  if (!code.empty() && code[0] == '1') return;
  switch (step_) {
    case Step::kGreeting:
      if (code != "220") return Close();
      step_ = Step::kUser;
      Send("USER " + login_.user);
      break;
    case Step::kUser:
      if (code == "331") {
        step_ = Step::kPassword;
        Send("PASS " + login_.password);
        break;
      }
      [[fallthrough]];
    case Step::kPassword:
      if (code != "230") return Close();
      step_ = Step::kType;
      Send("TYPE I");
      break;
    case Step::kType:
    case Step::kTrail:
      if (code.empty() || code[0] != '2') return Close();
      FollowTrail();
      break;
    case Step::kPwd:
      if (code != "257" || QuotedDirectory(reply.lines.back()) != directory_) return Close();
      step_ = Step::kReady;
      break;
    case Step::kSize:
      step_ = Step::kReady;
      if (auto bytes = ReportedBytes(reply)) {
        if (auto onSize = std::exchange(onSize_, nullptr)) onSize(*bytes);
      }
      break;
    default:
      Close();  // a reply nobody asked for
      break;
  }
}

void ProgressPoller::FollowTrail() {
  if (trailAt_ < login_.trail.size()) {
    step_ = Step::kTrail;
    Send("CWD " + login_.trail[trailAt_++]);
  } else {
    step_ = Step::kPwd;
    Send("PWD");
  }
}

bool ProgressPoller::Send(const std::string& line) {
  auto* conn = dynamic_cast<TClSocket*>(control_.SocketIfAny());
  if (!conn || !allowed_(line)) {
    Close();
    return false;
  }
  conn->SendLine(line);
  return true;
}

void ProgressPoller::Poll(const std::string& path, std::function<void(uint64_t)> onSize) {
  if (step_ != Step::kReady) return;
  onSize_ = std::move(onSize);
  step_ = Step::kSize;
  Send("SIZE " + path);
}

}  // namespace qftp
