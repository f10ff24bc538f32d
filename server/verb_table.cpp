// The command interpreter as data: one row per verb saying its name, when it may run and what it
// needs, and one dispatcher that applies those common checks, so that each handler holds only its
// own work.
#include "server/verb_table.h"

#include "platform/text.h"
#include "server/ftp_server.h"
#include "server/replies.h"
#include "server/serv_socket.h"

namespace qftp {

// kRows is sized kCount, so a row left out leaves a trailing row zero-initialised with code USER;
// its code then differs from its position and the static_assert below fails to compile.
struct VerbTable {
  using S = TServSocket;
  using A = Access;
  using Format = Listing::Format;
  using Mode = DataConnection::StoreMode;
  using Arg = const std::string&;
  // clang-format off
  //  name    code         access    busy   write  settings restart handler
  static constexpr VerbRow kRows[verb::kCount] = {
    {"USER", verb::USER, A::kLoginDialogue, false, false, false, false, [](S&, Arg) {}},
    {"PASS", verb::PASS, A::kLoginDialogue, false, false, true,  false, [](S&, Arg) {}},
    {"CWD",  verb::CWD,  A::kLoggedIn,  false, false, true,  false, [](S& s, Arg a) { s.Cwd(a); }},
    {"CDUP", verb::CDUP, A::kLoggedIn,  false, false, true,  false, [](S& s, Arg) { s.Cdup(); }},
    {"QUIT", verb::QUIT, A::kLoggedIn,  false, false, false, false, [](S& s, Arg) { s.Quit(); }},
    {"PORT", verb::PORT, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg a) { s.data_.Port(a); }},
    {"PASV", verb::PASV, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg) { s.data_.Pasv(); }},
    {"TYPE", verb::TYPE, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg) { s.Reply(reply::kTypeAccepted); }},
    {"MODE", verb::MODE, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg a) {
        // MODE accepts only STREAM, in any case; any other argument, including an empty one, gets
        // the parameter-not-supported reply.
        s.Reply(EqualsNoCase(a, "STREAM") ? reply::kModeAccepted : reply::kParameterNotSupported); }},
    {"RETR", verb::RETR, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg a) { s.Retr(a); }},
    {"STOR", verb::STOR, A::kLoggedIn,  true,  true,  true,  true,  [](S& s, Arg a) { s.Stor(a, Mode::kReplace); }},
    {"RNFR", verb::RNFR, A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Rnfr(a); }},
    {"RNTO", verb::RNTO, A::kAfterRnfr, false, true,  true,  false, [](S& s, Arg a) { s.Rnto(a); }},
    {"ABOR", verb::ABOR, A::kLoggedIn,  false, false, false, false, [](S& s, Arg) { s.data_.Abor(); }},
    {"DELE", verb::DELE, A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Dele(a); }},
    {"MKD",  verb::MKD,  A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Mkd(a); }},
    {"PWD",  verb::PWD,  A::kLoggedIn,  false, false, true,  false, [](S& s, Arg) { s.Pwd(); }},
    {"LIST", verb::LIST, A::kLoggedIn,  true,  false, true,  false, [](S& s, Arg a) { s.List(a, Format::kLines); }},
    {"NLST", verb::NLST, A::kLoggedIn,  true,  false, true,  false, [](S& s, Arg a) { s.List(a, Format::kNames); }},
    {"SYST", verb::SYST, A::kLoggedIn,  false, false, false, false, [](S& s, Arg) { s.Reply(reply::kSystem); }},
    {"STAT", verb::STAT, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg) { s.data_.Stat(); }},
    {"HELP", verb::HELP, A::kAnyTime,   false, false, false, false, [](S& s, Arg) { s.Help(); }},
    {"RMD",  verb::RMD,  A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Rmd(a); }},
    {"XPWD", verb::XPWD, A::kLoggedIn,  false, false, true,  false, [](S& s, Arg) { s.Pwd(); }},
    {"NOOP", verb::NOOP, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg) { s.Reply(reply::kNoop); }},
    {"FEAT", verb::FEAT, A::kAnyTime,   false, false, false, true,  [](S& s, Arg) { s.Feat(); }},
    {"OPTS", verb::OPTS, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg a) { s.Opts(a); }},
    {"SIZE", verb::SIZE, A::kLoggedIn,  false, false, true,  true,  [](S& s, Arg a) { s.Size(a); }},
    {"MDTM", verb::MDTM, A::kLoggedIn,  false, false, true,  true,  [](S& s, Arg a) { s.Mdtm(a); }},
    {"MFMT", verb::MFMT, A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Mfmt(a); }},
    {"REST", verb::REST, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg a) { s.Rest(a); }},
    {"APPE", verb::APPE, A::kLoggedIn,  true,  true,  true,  true,  [](S& s, Arg a) { s.Stor(a, Mode::kAppend); }},
    {"MLSD", verb::MLSD, A::kLoggedIn,  true,  false, true,  false, [](S& s, Arg a) { s.List(a, Format::kFacts); }},
    {"MLST", verb::MLST, A::kLoggedIn,  false, false, true,  false, [](S& s, Arg a) { s.Mlst(a); }},
    {"EPSV", verb::EPSV, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg a) { s.data_.Epsv(a); }},
    {"EPRT", verb::EPRT, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg a) { s.data_.Eprt(a); }},
    {"XMKD", verb::XMKD, A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Mkd(a); }},
    {"XRMD", verb::XRMD, A::kLoggedIn,  false, true,  true,  false, [](S& s, Arg a) { s.Rmd(a); }},
    {"XCWD", verb::XCWD, A::kLoggedIn,  false, false, true,  false, [](S& s, Arg a) { s.Cwd(a); }},
    {"XCUP", verb::XCUP, A::kLoggedIn,  false, false, true,  false, [](S& s, Arg) { s.Cdup(); }},
    {"ALLO", verb::ALLO, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg) { s.Reply(reply::kNoAllocationNeeded); }},
    {"STRU", verb::STRU, A::kLoggedIn,  false, false, false, true,  [](S& s, Arg a) {
        // STRU accepts only F, in any case; any other structure is answered as unsupported.
        s.Reply(EqualsNoCase(a, "F") ? reply::kStructureAccepted : reply::kParameterNotSupported); }},
    // SITE CHMOD and STOU check the write rights of the path they settle on themselves.
    {"SITE", verb::SITE, A::kLoggedIn,  false, false, true,  false, [](S& s, Arg a) { s.Site(a); }},
    {"STOU", verb::STOU, A::kLoggedIn,  true,  false, true,  false, [](S& s, Arg a) { s.Stou(a); }},
    // FTPS. AUTH's reply goes out in clear, then the handshake runs (ControlConnection).
    {"AUTH", verb::AUTH, A::kAnyTime,   true,  false, true,  false, [](S& s, Arg a) {
        const std::string refusal = s.server_.Tls().AuthRefusal(a, s.Secured());
        if (!refusal.empty()) return s.Reply(refusal);
        // AuthRefusal returns empty only after its Available() check passed, so server_ is set
        // when ServerContext() dereferences it here.
        s.SecureAfter(reply::kAuthOk, s.server_.Tls().ServerContext()); }},
    {"PBSZ", verb::PBSZ, A::kAnyTime,   true,  false, false, true,  [](S& s, Arg a) { s.data_.Pbsz(a, s.SecuredTag()); }},
    {"PROT", verb::PROT, A::kAnyTime,   true,  false, false, true,  [](S& s, Arg a) { s.data_.Prot(a, s.SecuredTag()); }},
    {"CCC",  verb::CCC,  A::kAnyTime,   false, false, false, true,  [](S& s, Arg) {
        // CCC never drops TLS: a secured session is refused, and an unsecured one is told to use
        // AUTH first.
        s.Reply(s.Secured() ? reply::kCccRefused : reply::kAuthFirst); }},
    {"SSCN", verb::SSCN, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg a) {
        // Whether this user may use FXP is read from the configuration at each SSCN and passed on
        // to the data connection.
        s.data_.Sscn(a, s.server_.Config().AllowFXP(s.userName_)); }},
    {"CPSV", verb::CPSV, A::kLoggedIn,  true,  false, true,  true,  [](S& s, Arg) {
        s.data_.Cpsv(s.server_.Config().AllowFXP(s.userName_)); }},
    // Every verb outside the table; shown in the status row as "NOOP", never looked up by name.
    {"NOOP", verb::UNKNOWN, A::kLoggedIn, false, false, false, false, [](S& s, Arg) { s.Reply(reply::kUnknownCommand); }},
  };
  // clang-format on
};

// Runs at compile time: Row and VerbName index kRows directly by code, which only works when row i
// carries code i.
constexpr bool InCodeOrder() {
  for (int i = 0; i < verb::kCount; ++i) {
    if (VerbTable::kRows[i].code != i) return false;
  }
  return true;
}
static_assert(InCodeOrder(), "each row sits at the position of its code");

// A code outside 0..kCount-1 is clamped to UNKNOWN, so a bad code gets the unknown-command row
// instead of reading past the array.
const VerbRow& Row(verb::Code code) {
  if (code < 0 || code >= verb::kCount) code = verb::UNKNOWN;
  return VerbTable::kRows[code];
}

// A linear scan with an exact comparison, which relies on SplitCommand having upper-cased the
// verb. The UNKNOWN row is skipped, so its "NOOP" name never shadows the real one. For example,
// "noop" matches verb::NOOP, while "XYZ abc" matches no row and returns UNKNOWN with the argument
// "abc".
ParsedCommand ParseCommand(std::string_view line) {
  CommandWords words = SplitCommand(line);
  for (const VerbRow& row : VerbTable::kRows) {
    if (row.code != verb::UNKNOWN && row.name == words.verb) {
      return ParsedCommand{row.code, std::string(words.argument)};
    }
  }
  return ParsedCommand{verb::UNKNOWN, std::string(words.argument)};
}

// A code out of range is clamped to UNKNOWN, whose row name is "NOOP".
std::string_view VerbName(int code) {
  if (code < 0 || code >= verb::kCount) code = verb::UNKNOWN;
  return VerbTable::kRows[code].name;
}

// Maps the argument to the path whose parent directory must grant read-write rights. The result is
// nullopt when no path is named or when the mapping fails.
std::optional<std::string> TServSocket::WriteTarget(verb::Code code,
                                                    const std::string& argument) const {
  std::string_view path = argument;
  // A bare RMD names no directory (it is refused, never taken for the current one).
  if ((code == verb::RMD || code == verb::XRMD) && path.empty()) return std::nullopt;
  if (code == verb::MFMT) {
    // "MFMT <time> <path>": the path is what follows the first blank.
    size_t blank = path.find(' ');
    // Only the first blank separates the time from the path, so "MFMT <time> my file.txt" yields
    // the path "my file.txt", blanks kept.
    if (blank == std::string_view::npos) return std::nullopt;  // answered by MFMT itself
    path = path.substr(blank + 1);
  }
  // The path is mapped against the session's current directory through NewDirectory, as SITE CHMOD
  // does, and then passed through Confined.
  return Confined(server_.Paths().NewDirectory(userName_, currentDir_, path));
}

// Of the row's columns, only refusedWhileBusy and needsWrite are applied here. The busy check
// comes first, so a session with a pending transfer gets 425 before any path is mapped.
void TServSocket::Dispatch(const VerbRow& row, const std::string& argument) {
  if (row.refusedWhileBusy && data_.TransferPending()) {
    Reply(reply::kDataBusy);
    return;
  }
  // SECURITY: changes are allowed by the rights of the directory that holds the target, not of
  // the current directory, so "MKD /elsewhere/x" needs write rights in /elsewhere/.
  if (row.needsWrite && DeniedWrite(WriteTarget(row.code, argument))) return;
  // The handler runs only when both checks passed. A write refusal has already been answered
  // inside DeniedWrite, so nothing more is sent here.
  row.handler(*this, argument);
}

}  // namespace qftp
