/*
 * Maps Linux errno and getaddrinfo codes onto the classic socket library's error numbers and turns
 * those numbers into message text. Error numbers and message ids share one text table.
 * SockErrorMessage looks up the pattern for a message id, fills in the error number and its own
 * text, and cuts the result to a bounded length. RaiseSockError throws that message as ESockError,
 * and CheckHandle raises it only for a zero task handle.
 */
#include "net/sock_error.h"

#include <netdb.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qftp {
namespace {

// One table entry, holding an error number or a message id with its text. ErrorText scans the
// table in order and returns the first match.
struct Text {
  int number;
  const char* text;
};

// The texts, spelt as the socket library and its users have always shown them.
constexpr Text kTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation, already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No Route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network SubSystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Successful WSASTARTUP not yet performed"},
    {10101, "Socket Disconnected"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
    {20001, "Error %d (%s) finding address for host"},
    {20002, "Error %d (%s) calling WSAAsyncGetHostByAddr"},
    {20003, "Error %d (%s) calling WSAAsyncGetHostByName"},
    {20004, "Error %d (%s) calling WSAAsyncGetServByName"},
    {20005, "Error %d (%s) calling WSAAsyncGetServByPort"},
    {20006, "Error %d (%s) finding host for address"},
    {20007, "Error %d (%s) Binding Socket"},
    {20008, "Error %d (%s) connecting"},
    {20009, "Error %d (%s) creating new socket"},
    {20010, "Error %d (%s) calling getpeername"},
    {20011, "Error %d (%s) calling getsockname"},
    {20012, "Error %d (%s) getting # of bytes in Receive Buffer"},
    {20013, "Error %d (%s) listining"},
    {20014, "Error %d (%s) recieving"},
    {20015, "Error %d (%s) sending"},
    {20016, "Error %d (%s) starting up WinSock"},
    {20017, "No address specified"},
    {20018, "Socket not open"},
    {20019, "Can't do reverse lookup on address 0.0.0.0"},
    {20020, "Socket Already opened"},
    {20021, "Datagram exceeds Winsock's max UDP packet size"},
    {20022, "Winsock DLL Already Loaded, Cannot change name"},
};

// The errno values that have a number of the socket library; several may share one (EPIPE is
// a reset as far as the caller is concerned).
struct ErrnoNumber {
  int platform;
  int number;
};
// SockErrorFromErrno takes the first entry whose platform value matches. One number may stand for
// several errno values, as ENOBUFS and ENOMEM both become 10055.
constexpr ErrnoNumber kErrnoNumbers[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},       {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

// Every built message is cut to this many bytes, placeholders filled first.
constexpr size_t kMaxMessage = 255;
// Base of the numbers given to errno values without a classic number: above every table.
constexpr int kUnmappedErrno = 30000;

// Case folding by OR 0x20 is enough for the "%d"/"%s" searches made here, so "%D" is found too. A
// `what` longer than `text` gives npos, and an empty `what` gives 0.
size_t FindNoCase(std::string_view text, std::string_view what) {
  for (size_t i = 0; i + what.size() <= text.size(); ++i) {
    bool same = true;
    for (size_t j = 0; j < what.size() && same; ++j) {
      same = (text[i + j] | 0x20) == (what[j] | 0x20);
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

// Fills the first "%d"/"%s" pair of a pattern; the pattern's own order decides which goes first.
std::string Fill(std::string_view pattern, int number, const std::string& text) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A '%' in the last position has no letter after it and is copied as it stands.
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      // Every "%d" or "%s", in either case, is replaced, not only the first. For example, "Error
      // %d (%s) connecting" with 10061 gives "Error 10061 (Connection refused) connecting".
      char c = pattern[i + 1] | 0x20;
      if (c == 'd') {
        out += std::to_string(number);
        ++i;
        continue;
      }
      if (c == 's') {
        out += text;
        ++i;
        continue;
      }
    }
    // Anything else is copied unchanged, including a '%' followed by another letter.
    out += pattern[i];
  }
  return out;
}

}  // namespace

std::string ErrorText(int number) {
  if (number == 0) return "";
  for (const Text& t : kTexts) {
    if (t.number == number) return t.text;
  }
  return "Unknown Error " + std::to_string(number);
}

// A message id of 0 gives an empty pattern, so the error's text stands alone. A pattern without
// placeholders, such as 20017 "No address specified", is used as it is and the error is dropped.
// An id with no table entry yields "Unknown Error <id>", which has no placeholders, so the error
// is dropped then as well.
std::string SockErrorMessage(int error, int messageId) {
  std::string pattern = ErrorText(messageId);
  std::string message;
  if (pattern.empty()) {
    message = ErrorText(error);
  } else if (FindNoCase(pattern, "%d") == std::string_view::npos &&
             FindNoCase(pattern, "%s") == std::string_view::npos) {
    message = pattern;
  } else {
    message = Fill(pattern, error, ErrorText(error));
  }
  // The cut counts bytes, not characters.
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  return message;
}

void RaiseSockError(int error, int messageId) {
  throw ESockError(SockErrorMessage(error, messageId));
}

long CheckHandle(long taskHandle, int messageId, int lastError) {
  // `lastError` has to be read by the caller before anything else can change it; it is passed in,
  // not fetched here.
  if (taskHandle == 0) RaiseSockError(lastError, messageId);
  return taskHandle;
}

int SockErrorFromErrno(int err) {
  if (err == 0) return 0;
  for (const ErrnoNumber& e : kErrnoNumbers) {
    if (e.platform == err) return e.number;
  }
  // No classic number. 10000 + errno would borrow the number of another error (Linux numbers
  // errno apart from the BSD order the classic numbers follow: EPROTO 71 would read as 10071,
  // EDEADLK 35 as the would-block 10035), so errno is shown past every table instead. Numbers
  // too large to be shown past the table (only a corrupt errno is) are shown as they are, which
  // also keeps the addition from overflowing.
  if (err < 0 || err > INT_MAX - kUnmappedErrno) return err;
  // For example, EPROTO becomes 30071, which ErrorText then shows as "Unknown Error 30071".
  return kUnmappedErrno + err;
}

// EPIPE is mapped to 10054 by SockErrorFromErrno, so a broken pipe also counts as the peer gone
// here.
bool IsPeerGone(int error) {
  return error == sockerr::kNetReset || error == sockerr::kConnAborted ||
         error == sockerr::kConnReset;
}

// The classic 11001–11004 numbers come back for name failures, so ErrorText gives their
// host-lookup texts.
int SockErrorFromGai(int gaiError) {
  switch (gaiError) {
    case 0:
      return 0;
    case EAI_NONAME:
      return 11001;
#ifdef EAI_ADDRFAMILY
    // EAI_ADDRFAMILY and EAI_NODATA exist only on some C libraries. Where they exist, both are
    // reported as "no data" (11004), like a name without an address of the wanted family.
    case EAI_ADDRFAMILY:
      return 11004;
#endif
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return 11004;
#endif
    case EAI_MEMORY:
      return 10055;
    case EAI_SYSTEM:
      // errno is read here, so it must still hold the value left by the failing
      // getaddrinfo/getnameinfo call, with no other call made in between.
      return SockErrorFromErrno(errno);
    default:
      // Any code not listed here, including codes added later by the C library, is reported as
      // non-recoverable.
      return 11003;
  }
}

}  // namespace qftp
