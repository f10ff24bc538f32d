// The program-wide binding of the socket library: its start-up and shut-down, the count of live
// socket controls, and the library-name property. On Linux the socket functions are always
// present, so "loading the library" only marks the binding as loaded; the rules around it stay.
#pragma once

#include <string>

namespace qftp {

class tWinsockAPI {
 public:
  // The binding object, created on demand (again after a shut-down freed it).
  static tWinsockAPI& Instance();
  // True when a binding object exists (without creating one).
  static bool Exists();

  // The library's file name; may change only while the library is not loaded ("Winsock DLL
  // Already Loaded, Cannot change name"). A name without an extension gets ".DLL".
  void SetLibraryName(const std::string& name);
  std::string LibraryName() const { return libraryName_; }

  bool Loaded() const { return loaded_; }
  bool Started() const { return started_; }

  // Resolves the socket functions on first use: here, marks the library as loaded.
  void EnsureLoaded();

 private:
  friend void SocketsStartup();
  friend void SocketsShutdown();
  std::string libraryName_;
  bool loaded_ = false;
  bool started_ = false;
};

// Whether the library runs; creates the binding object if there is none.
bool SocketsStarted();
// Run by the construction of every socket control: starts the library when it is not started.
void SocketsStartup();
// Run when the last control goes: empties the deferred notification queue, resets the wait
// depth and frees the binding object. The next control starts everything again.
void SocketsShutdown();

// The count of live socket controls.
int LiveControlCount();
void ControlCreated();
void ControlDestroyed();  // shuts the library down when the count falls to 0

}  // namespace qftp
