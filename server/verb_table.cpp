// The command interpreter as data: one row per verb saying when it may run and what it needs, and
// one dispatcher that applies those common checks, so that each handler holds only its own work.
#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {

const TServSocket::VerbRow& TServSocket::Row(int code) {
  using S = TServSocket;
  using A = Access;
  // clang-format off
  //  access              busy   write  settings restart handler
  static const VerbRow kTable[verb::kCount] = {
    /* USER */ {A::kLoginDialogue, false, false, false, false, [](S&, const std::string&) {}},
    /* PASS */ {A::kLoginDialogue, false, false, true,  false, [](S&, const std::string&) {}},
    /* CWD  */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string& a) { s.Cwd(a); }},
    /* CDUP */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string&) { s.Cdup(); }},
    /* QUIT */ {A::kLoggedIn, false, false, false, false, [](S& s, const std::string&) { s.Quit(); }},
    /* PORT */ {A::kLoggedIn, true,  false, false, true,  [](S& s, const std::string& a) { s.Port(a); }},
    /* PASV */ {A::kLoggedIn, true,  false, false, true,  [](S& s, const std::string&) { s.Pasv(); }},
    /* TYPE */ {A::kLoggedIn, false, false, false, true,  [](S& s, const std::string&) { s.Reply(reply::kTypeAccepted); }},
    /* MODE */ {A::kLoggedIn, false, false, false, true,  [](S& s, const std::string& a) {
                  s.Reply(a.size() == 6 && EqualsNoCase(a, "STREAM") ? reply::kModeAccepted
                                                                     : reply::kParameterNotSupported); }},
    /* RETR */ {A::kLoggedIn, true,  false, true,  true,  [](S& s, const std::string& a) { s.Retr(a); }},
    /* STOR */ {A::kLoggedIn, true,  true,  true,  true,  [](S& s, const std::string& a) { s.Stor(a, false); }},
    /* RNFR */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Rnfr(a); }},
    /* RNTO */ {A::kAfterRnfr, false, true, true,  false, [](S& s, const std::string& a) { s.Rnto(a); }},
    /* ABOR */ {A::kLoggedIn, false, false, false, false, [](S& s, const std::string&) { s.Abor(); }},
    /* DELE */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Dele(a); }},
    /* MKD  */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Mkd(a); }},
    /* PWD  */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string&) { s.Pwd(); }},
    /* LIST */ {A::kLoggedIn, true,  false, true,  false, [](S& s, const std::string& a) { s.List(a, ListFormat::kLines); }},
    /* NLST */ {A::kLoggedIn, true,  false, true,  false, [](S& s, const std::string& a) { s.List(a, ListFormat::kNames); }},
    /* SYST */ {A::kLoggedIn, false, false, false, false, [](S& s, const std::string&) { s.Reply(reply::kSystem); }},
    /* STAT */ {A::kLoggedIn, false, false, false, true,  [](S& s, const std::string&) { s.Stat(); }},
    /* HELP */ {A::kAnyTime,  false, false, false, false, [](S& s, const std::string&) { s.Help(); }},
    /* RMD  */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Rmd(a); }},
    /* XPWD */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string&) { s.Pwd(); }},
    /* NOOP */ {A::kLoggedIn, false, false, false, true,  [](S& s, const std::string&) { s.Noop(); }},
    /* FEAT */ {A::kAnyTime,  false, false, false, true,  [](S& s, const std::string&) { s.Feat(); }},
    /* OPTS */ {A::kLoggedIn, false, false, false, true,  [](S& s, const std::string& a) { s.Opts(a); }},
    /* SIZE */ {A::kLoggedIn, false, false, true,  true,  [](S& s, const std::string& a) { s.Size(a); }},
    /* MDTM */ {A::kLoggedIn, false, false, true,  true,  [](S& s, const std::string& a) { s.Mdtm(a); }},
    /* MFMT */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Mfmt(a); }},
    /* REST */ {A::kLoggedIn, false, false, false, true,  [](S& s, const std::string& a) { s.Rest(a); }},
    /* APPE */ {A::kLoggedIn, true,  true,  true,  true,  [](S& s, const std::string& a) { s.Stor(a, true); }},
    /* MLSD */ {A::kLoggedIn, true,  false, true,  false, [](S& s, const std::string& a) { s.List(a, ListFormat::kFacts); }},
    /* MLST */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string& a) { s.Mlst(a); }},
    /* EPSV */ {A::kLoggedIn, true,  false, false, true,  [](S& s, const std::string& a) { s.Epsv(a); }},
    /* EPRT */ {A::kLoggedIn, true,  false, false, true,  [](S& s, const std::string& a) { s.Eprt(a); }},
    /* XMKD */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Mkd(a); }},
    /* XRMD */ {A::kLoggedIn, false, true,  true,  false, [](S& s, const std::string& a) { s.Rmd(a); }},
    /* XCWD */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string& a) { s.Cwd(a); }},
    /* XCUP */ {A::kLoggedIn, false, false, true,  false, [](S& s, const std::string&) { s.Cdup(); }},
    /* ???? */ {A::kLoggedIn, false, false, false, false, [](S& s, const std::string&) { s.Unknown(); }},
  };
  // clang-format on
  if (code < 0 || code >= verb::kCount) code = verb::UNKNOWN;
  return kTable[code];
}

std::optional<std::string> TServSocket::WriteTarget(int code, const std::string& argument) const {
  std::string_view path = argument;
  if (code == verb::MFMT) {
    // "MFMT <time> <path>": the path is what follows the first blank.
    size_t blank = path.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;  // answered by MFMT itself
    path = path.substr(blank + 1);
  }
  return Confined(server_.Paths().NewDirectory(userName_, currentDir_, path));
}

void TServSocket::Dispatch(int code, const std::string& argument) {
  const VerbRow& row = Row(code);
  if (!row.keepsRestart) restartAt_ = 0;
  if (row.access == Access::kLoginDialogue || row.access == Access::kAfterRnfr) {
    Reply(reply::kOutOfSequence);
    return;
  }
  RunChecked(code, argument);
}

void TServSocket::RunChecked(int code, const std::string& argument) {
  const VerbRow& row = Row(code);
  if (row.refusedWhileBusy && TransferBusy()) {
    Reply(reply::kDataBusy);
    return;
  }
  // SECURITY: changes are allowed by the rights of the directory that holds the target, not of
  // the current directory, so "MKD /elsewhere/x" needs write rights in /elsewhere/.
  if (row.needsWrite && DeniedWrite(WriteTarget(code, argument))) return;
  row.handler(*this, argument);
}

}  // namespace qftp
