// A copy's second control connection to the destination's server, for servers that do not say
// how far a transfer has come: it logs in as the pane did, goes to the directory the pane is in
// (TYPE I, for SIZE; the pane's own CWDs again; then PWD, which must name the directory the copy
// started in) and then asks SIZE of the file being written, as often as the copy asks.
//
// It is a real login: the copy opens it only once a transfer has run for a while, and closes it
// when the copy ends, whatever happens. Anything unexpected (a refusal, a directory that differs,
// a reply past its bound) closes it, and the copy goes on without progress figures.
// SECURITY: its lines pass the client's command rules; no text it receives is ever sent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/cl_socket.h"
#include "client/client_limits.h"
#include "client/copy_link.h"
#include "net/sock_ctrl.h"

namespace qftp {

class ProgressPoller {
 public:
  // `allowed` checks a line against the client's command rules.
  ProgressPoller(EventLoop& loop, const ClientLimits& limits,
                 std::function<bool(const std::string&)> allowed);
  ~ProgressPoller();
  ProgressPoller(const ProgressPoller&) = delete;
  ProgressPoller& operator=(const ProgressPoller&) = delete;

  // Connects and logs in; `directory` is what PWD must name once the trail has been followed.
  void Open(const SecondLogin& login, const std::string& directory);
  // Asks the size of `path` when ready and no question is outstanding; `onSize` gets the answer.
  void Poll(const std::string& path, std::function<void(uint64_t)> onSize);
  void Close();
  bool Opened() const { return step_ != Step::kClosed; }
  bool Ready() const { return step_ == Step::kReady; }

 private:
  enum class Step {
    kClosed,
    kConnecting,
    kGreeting,
    kUser,
    kPassword,
    kType,
    kTrail,
    kPwd,
    kReady,
    kSize
  };
  void Connected(TSocketBase& socket);
  void Read(TSocketBase& socket);
  void Handle(const FtpReply& reply);
  bool Send(const std::string& line);
  void FollowTrail();

  const ClientLimits limits_;
  std::function<bool(const std::string&)> allowed_;
  TClientSocket control_;
  Step step_ = Step::kClosed;
  SecondLogin login_;
  std::string directory_;
  size_t trailAt_ = 0;
  std::function<void(uint64_t)> onSize_;
};

}  // namespace qftp
