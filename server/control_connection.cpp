#include "server/control_connection.h"

#include <chrono>
#include <utility>

#include "net/sock_ctrl.h"
#include "net/sock_error.h"
#include "server/replies.h"

namespace qftp {
namespace {

// Lines of one connection run in one loop turn; the rest wait for a later turn.
constexpr int kLinesPerTurn = 8;
constexpr std::chrono::seconds kFinalReplyTimeLimit{10};

}  // namespace

ControlConnection::ControlConnection(TSockCtrl& owner) : TStreamSocket(owner) {}

ControlConnection::~ControlConnection() {
  if (drainTimer_ != 0) Owner().Loop().CancelTimer(drainTimer_);
}

void ControlConnection::Reply(std::string_view text) {
  if (Handle() == -1) return;
  // A reply given outside the lines' own run (one that was held, say) lets the lines that wait
  // run next, on a later turn.
  if (input_.HasLine() && !linesPosted_) {
    linesPosted_ = true;
    PostEvent(FD_READ);
  }
  if (!output_.empty()) {
    output_.append(text);
    return;
  }
  int taken = SendQuietly(text.data(), text.size());
  if (taken < static_cast<int>(text.size())) output_.assign(text.substr(taken));
}

int ControlConnection::SendQuietly(const char* data, size_t size) {
  try {
    return Send(data, static_cast<int>(size));
  } catch (const ESockError&) {
    // The client has gone (reset): the socket is closed already, the connection just ends.
    CloseAfter({});
    return 0;
  }
}

void ControlConnection::WriteEvent() {
  while (!output_.empty() && Handle() != -1) {
    int taken = SendQuietly(output_.data(), output_.size());
    if (taken == 0) return;  // the rest follows on the next write event
    output_.erase(0, taken);
  }
  if (Handle() == -1) return;
  if (tlsContext_) {
    StartTlsWhenDrained();
    return;
  }
  if (closing_) {
    CloseControl();  // the last reply has gone out whole
    return;
  }
  if (message_.IsOpen()) ContinueMessageFile();
  RunLines();
}

void ControlConnection::ReadEvent() {
  linesPosted_ = false;
  if (closing_ || Handle() == -1) return;
  if (!ReadyForLines() || input_.HasLine()) {
    // Leave the bytes in the socket: nothing more is read until the replies have gone and the
    // lines read already have run.
    inputWaiting_ = true;
    RunLines();
    return;
  }
  char buffer[4096];
  int n;
  try {
    n = Recv(buffer, sizeof buffer);
  } catch (const ESockError&) {
    CloseAfter({});  // a reset: the peer has gone
    return;
  }
  if (n > 0) input_.Feed(buffer, static_cast<size_t>(n));
  RunLines();
}

bool ControlConnection::ReadyForLines() const {
  return !closing_ && Handle() != -1 && output_.empty() && !message_.IsOpen() && !LinesHeld() &&
         !tlsContext_ && !TlsHandshaking();
}

void ControlConnection::RunLines() {
  std::string line;
  bool tooLong = false;
  for (int run = 0; ReadyForLines() && input_.HasLine(); ++run) {
    if (run == kLinesPerTurn) {
      // The rest in a later turn: a posted read event brings the connection back here.
      if (!linesPosted_) {
        linesPosted_ = true;
        PostEvent(FD_READ);
      }
      return;
    }
    input_.NextLine(line, &tooLong);
    if (tooLong) {
      // SECURITY: nothing of an overlong line runs; a cut one would name another file.
      Reply(reply::kLineTooLong);
      continue;
    }
    RunLine(line);
  }
  if (ReadyForLines() && !input_.HasLine() && inputWaiting_) {
    inputWaiting_ = false;
    ReadEvent();
  }
}

void ControlConnection::DisconnectEvent() {
  if (closing_) {
    CloseControl();  // nobody is left to read the last reply
    return;
  }
  CloseAfter({});
}

void ControlConnection::CloseAfter(std::string_view text) {
  if (closing_) return;
  closing_ = true;
  Ending();
  message_.Close();
  if (!text.empty()) Reply(text);
  if (output_.empty() || Handle() == -1) {
    CloseControl();
    return;
  }
  // The last reply goes out whole before the close (WriteEvent closes once it has); a client
  // that reads nothing loses it after a while, and the connection all the same.
  drainTimer_ = Owner().Loop().AddTimer(kFinalReplyTimeLimit, [this] {
    drainTimer_ = 0;
    output_.clear();
    CloseControl();
  });
}

void ControlConnection::CloseControl() {
  if (drainTimer_ != 0) Owner().Loop().CancelTimer(drainTimer_);
  drainTimer_ = 0;
  if (Handle() == -1) return;
  try {
    Close();
  } catch (const ESockError&) {
    // A failure while closing changes nothing: the connection ends all the same.
  }
}

void ControlConnection::SecureAfter(std::string_view reply, const TlsServerContext& context) {
  tlsContext_ = &context;
  Reply(reply);
  StartTlsWhenDrained();
}

void ControlConnection::SecureNow(const TlsServerContext& context) {
  tlsContext_ = &context;
  StartTlsWhenDrained();
}

void ControlConnection::StartTlsWhenDrained() {
  if (!tlsContext_ || !output_.empty() || Handle() == -1 || closing_) return;
  // SECURITY: what the client sent after its AUTH line came in clear, where anybody on the path
  // may have added to it (commands injected before the handshake): none of it runs. Bytes still
  // in the socket go to the handshake, which fails on them.
  input_ = CommandAssembler();
  inputWaiting_ = false;
  tag_ = TlsSessionTag::Random();
  const TlsServerContext& context = *std::exchange(tlsContext_, nullptr);
  StartTls(context.NewStream(Handle(), &tag_));
}

void ControlConnection::SendMessageFile(std::string_view code, const std::string& path) {
  messageCode_ = code;
  message_.Open(path);
  ContinueMessageFile();
}

void ControlConnection::ContinueMessageFile() {
  // One line at a time, and only while nothing else waits to be sent: a file larger than the
  // socket takes goes on at the next write event, in order, each line once.
  while (message_.IsOpen() && output_.empty() && Handle() != -1) {
    std::string line = message_.ReadLine();
    bool last = message_.AtEnd();
    std::string text = messageCode_ + (last ? " " : "-") + line + "\r\n";
    if (last) message_.Close();
    Reply(text);
  }
}

}  // namespace qftp
