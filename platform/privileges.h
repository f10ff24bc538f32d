// The user the program runs as: looking an account up, becoming it for good, and asking what the
// current user may do with a file.
#pragma once

#include <optional>
#include <string>

namespace qftp {

struct Account {
  std::string name;
  unsigned uid = 0;
  unsigned gid = 0;
};

// The account of that name in the system's user database; nullopt when there is none, with
// `error` set when the database could not be asked.
std::optional<Account> FindAccount(const std::string& name, std::string& error);

// Becomes `account` for good: its supplementary groups, its group and its user, real, effective
// and saved alike, so that nothing leads back (checked: setting the old user again must fail).
// Empty on success, else what failed.
std::string BecomeAccount(const Account& account);

bool RunningAsRoot();
bool IsCurrentUser(const Account& account);  // the real user is that account's
std::string CurrentUserName();               // the name of the real user, or its number

// Whether the current user may read `path`, or write to it (an existing file, or a new one in
// its directory); `why` tells why not.
bool CanRead(const std::string& path, std::string& why);
bool CanWrite(const std::string& path, std::string& why);

// Gives a file or directory the program made before it changed its user to `account`.
bool GiveTo(const std::string& path, const Account& account);

}  // namespace qftp
