// The bytes of a control connection: command lines in, replies out.
//
// Received bytes are assembled into lines, which run one by one (RunLine) and only while no
// earlier reply is still waiting to be sent; replies the socket does not take at once are kept
// and sent at the next write event, a message file line by line after them. A client that
// pipelines commands without reading its replies is therefore slowed down, never answered out of
// order or dropped. A few lines run per loop turn, so one client's flood cannot hold up the
// others. Closing sends the last reply whole first, waiting a bounded time for a client that
// reads nothing.
//
// TLS (RFC 4217): after AUTH the reply goes out in clear, then whatever the client sent after its
// AUTH line is dropped and the server's handshake runs; replies made meanwhile wait for it, and
// lines are read again once it is done. On the implicit port the handshake comes first of all.
#pragma once

#include <string>
#include <string_view>

#include "net/socket_base.h"
#include "net/tls_context.h"
#include "platform/event_loop.h"
#include "server/command_line.h"
#include "server/message_file.h"

namespace qftp {

class ControlConnection : public TStreamSocket {
 public:
  explicit ControlConnection(TSockCtrl& owner);
  ~ControlConnection() override;

  // The connection's events, raised on it by the listener itself.
  void ReadEvent() override;        // assemble lines and run them
  void WriteEvent() override;       // continue replies and message files
  void DisconnectEvent() override;  // the client has gone: closes without a reply

 protected:
  // Sends or queues `text` (one or more whole reply lines).
  void Reply(std::string_view text);
  // The lines of the file at `path`, each as a reply line under `code`, the last one ending the
  // reply; queued after what is waiting.
  void SendMessageFile(std::string_view code, const std::string& path);
  // Runs the lines that wait, when they may run (after LinesHeld has become false).
  void RunLines();
  // Ends the connection after `reply` (none when empty): closes once the reply has gone out.
  void CloseAfter(std::string_view reply);
  bool Closing() const { return closing_; }

  // Sends `reply` (234) and, once it has gone out, negotiates TLS as the server of `context`.
  void SecureAfter(std::string_view reply, const TlsServerContext& context);
  // TLS from the first byte: replies wait until the handshake is done.
  void SecureNow(const TlsServerContext& context);
  // TLS has been asked for on the connection (its handshake may still run).
  bool Secured() const { return tlsContext_ != nullptr || TlsActive(); }
  // When Secured, what marks the sessions of this control connection, which data connections
  // resume; else null.
  const TlsSessionTag* SecuredTag() const { return Secured() ? &tag_ : nullptr; }

  // One complete command line, without its line end; an overlong one never comes here.
  virtual void RunLine(const std::string& line) = 0;
  // True while lines must wait although every reply has gone out.
  virtual bool LinesHeld() const { return false; }
  // The connection is ending (CloseAfter, or the peer's close): let go of what depends on it.
  virtual void Ending() {}

 private:
  int SendQuietly(const char* data, size_t size);
  bool ReadyForLines() const;
  void ContinueMessageFile();
  void CloseControl();
  void StartTlsWhenDrained();

  CommandAssembler input_;
  bool inputWaiting_ = false;  // a read event came while lines could not run
  bool linesPosted_ = false;   // a read event is posted to run the lines left from this turn
  bool closing_ = false;
  EventLoop::TimerId drainTimer_ = 0;  // bounds the wait for the last reply to go out
  std::string output_;
  MessageFile message_;
  std::string messageCode_;
  const TlsServerContext* tlsContext_ = nullptr;  // AUTH answered: TLS starts once it is out
  TlsSessionTag tag_;
};

}  // namespace qftp
