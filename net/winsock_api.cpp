/*
 * Holds the binding object in a function-local static, created on demand by Instance and freed by
 * SocketsShutdown, next to a file-local count of live controls. SocketsStartup resets the socket
 * layer and the count before marking the binding loaded and started. ControlDestroyed shuts
 * everything down once the count falls to zero or below.
 */
#include "net/winsock_api.h"

#include <memory>

#include "net/sock_error.h"
#include "net/socket_layer.h"
#include "platform/text.h"

namespace qftp {
namespace {

std::unique_ptr<tWinsockAPI>& Binding() {
  static std::unique_ptr<tWinsockAPI> binding;
  return binding;
}

int liveControls = 0;

}  // namespace

tWinsockAPI& tWinsockAPI::Instance() {
  if (!Binding()) Binding() = std::make_unique<tWinsockAPI>();
  return *Binding();
}

bool tWinsockAPI::Exists() {
  return Binding() != nullptr;
}

void tWinsockAPI::SetLibraryName(const std::string& name) {
  // Setting the current name again (case ignored) returns before the loaded check, so it never
  // throws.
  if (EqualsNoCase(name, libraryName_)) return;
  if (loaded_) throw ESockError(ErrorText(sockmsg::kLibraryLoaded));
  libraryName_ = name;
  if (!name.empty() && name.find('.') == std::string::npos) libraryName_ += ".DLL";
}

void tWinsockAPI::EnsureLoaded() {
  if (loaded_) return;
  if (libraryName_.empty()) libraryName_ = "WSOCK32.DLL";
  loaded_ = true;
}

bool SocketsStarted() {
  return tWinsockAPI::Instance().Started();
}

void SocketsStartup() {
  tWinsockAPI& api = tWinsockAPI::Instance();
  if (api.started_) return;
  SocketLayer::Instance().Reset();
  liveControls = 0;
  api.EnsureLoaded();
  api.started_ = true;
}

void SocketsShutdown() {
  SocketLayer::Instance().Reset();
  Binding().reset();
}

int LiveControlCount() {
  return liveControls;
}

void ControlCreated() {
  ++liveControls;
}

void ControlDestroyed() {
  if (--liveControls <= 0) SocketsShutdown();
}

}  // namespace qftp
