// The command interpreter's table: one row per verb, saying its name, when it may run, what it
// needs and which handler runs it. A verb is looked up by its name in the rows; a new verb is a
// code below, a row in verb_table.cpp and its handler.
#pragma once

#include <string>
#include <string_view>

namespace qftp {

class TServSocket;

// Command codes. The first 25 are the verbs every client of this server has always used, with
// the codes they always had; the rest are the standard extensions. UNKNOWN stands for every verb
// outside the table.
namespace verb {
enum Code : int {
  USER = 0,
  PASS,
  CWD,
  CDUP,
  QUIT,
  PORT,
  PASV,
  TYPE,
  MODE,
  RETR,
  STOR,
  RNFR,
  RNTO,
  ABOR,
  DELE,
  MKD,
  PWD,
  LIST,
  NLST,
  SYST,
  STAT,
  HELP,
  RMD,
  XPWD,
  NOOP,
  FEAT,
  OPTS,
  SIZE,
  MDTM,
  MFMT,
  REST,
  APPE,
  MLSD,
  MLST,
  EPSV,
  EPRT,
  XMKD,
  XRMD,
  XCWD,
  XCUP,
  ALLO,
  STRU,
  SITE,
  STOU,
  AUTH,
  PBSZ,
  PROT,
  CCC,
  SSCN,
  CPSV,
  UNKNOWN,
  kCount = UNKNOWN + 1
};
}  // namespace verb

// When a verb may run.
enum class Access {
  kLoginDialogue,  // USER, PASS: only while logging in; out of sequence once logged in
  kAnyTime,        // HELP, FEAT: also before login
  kLoggedIn,       // everything else
  kAfterRnfr,      // RNTO: only right after a successful RNFR
};

struct VerbRow {
  std::string_view name;  // as the client sends it, in upper case
  verb::Code code;
  Access access;
  bool refusedWhileBusy;  // "425 Data connection busy" while a transfer runs or waits
  bool needsWrite;        // read-write rights in the directory holding the named path
  bool readsSettings;     // the configuration file is looked at before it runs
  bool keepsRestart;      // a REST offset given before it survives it
  void (*handler)(TServSocket& session, const std::string& argument);
};

// The row of a code; UNKNOWN's for a code outside the table.
const VerbRow& Row(verb::Code code);

struct ParsedCommand {
  verb::Code code;
  std::string argument;
};

// Splits one command line (already without its line end) into verb code and argument.
// A verb of 3 or 4 letters followed by a blank (blank at position 4 or 5) takes the text after
// that blank as its argument, as sent (leading blanks and case kept). Any other line is a verb
// alone, cut to 4 characters, with no argument. Only the verb is upper-cased to look it up.
ParsedCommand ParseCommand(std::string_view line);

// The verb of a command code. An unknown verb is shown as "NOOP", as the status window always
// showed it.
std::string_view VerbName(int code);

}  // namespace qftp
