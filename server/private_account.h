// "This computer": the account through which the program's own client reaches the program's own
// server, so that files move between this computer and any server as a copy between the panes.
// It exists only in memory while the program runs and never in FTPS.INI.
//
// SECURITY: it opens the user's whole home directory, so it is held as tightly as can be: its
// password is drawn at start from the kernel's random source and is never written anywhere; a
// login is taken only from the host itself (127.0.0.0/8, ::1); the session is confined to the
// home directory, links resolved. It may copy to and from other servers (as AllowFXP=YES).
#pragma once

#include <string>
#include <string_view>

#include "server/path_mapper.h"

namespace qftp {

class PrivateAccount {
 public:
  // The section its sessions' paths and rights are read from. It holds "]", so no section of
  // FTPS.INI can have its name: no user there can be taken for it, nor it for one.
  static constexpr std::string_view kKey = "[This computer]";

  // `home`: an absolute directory; it is normalised and ends in "/".
  PrivateAccount(std::string user, std::string_view home);

  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Home() const { return home_; }

  // Whether a login as `user` (any case) with `password` (exactly) from `peer` (a canonical
  // address) is this account's.
  bool Admits(std::string_view user, std::string_view password, std::string_view peer) const;

 private:
  std::string user_;
  std::string home_;
  std::string password_;
};

// True for an address of the host itself: 127.0.0.0/8 in dotted form, or "::1".
bool IsLoopbackAddress(std::string_view canonical);

// The server's path configuration with the private account in it: its key is confined to the
// home directory, where it reads and writes; every other section is FTPS.INI's.
class PrivatePaths : public PathConfig {
 public:
  explicit PrivatePaths(const PathConfig& file) : file_(file) {}
  void SetAccount(const PrivateAccount* account) { account_ = account; }

  std::string AnonymousRoot() const override { return file_.AnonymousRoot(); }
  std::string Alias(std::string_view name) const override { return file_.Alias(name); }
  std::string ReadOnlyDirs(std::string_view section) const override {
    return Own(section) ? "" : file_.ReadOnlyDirs(section);
  }
  std::string ReadWriteDirs(std::string_view section) const override {
    return Own(section) ? account_->Home() : file_.ReadWriteDirs(section);
  }
  std::string ConfinedHome(std::string_view user) const override {
    return Own(user) ? account_->Home() : file_.ConfinedHome(user);
  }
  DirectoryLists Rights(std::string_view section) const override {
    return Own(section) ? DirectoryLists{"", account_->Home()} : file_.Rights(section);
  }

 private:
  bool Own(std::string_view section) const { return account_ && section == PrivateAccount::kKey; }

  const PathConfig& file_;
  const PrivateAccount* account_ = nullptr;
};

}  // namespace qftp
