#include "net/sock_error.h"

#include <netdb.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qftp {
namespace {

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

constexpr size_t kMaxMessage = 255;
// Base of the numbers given to errno values without a classic number: above every table.
constexpr int kUnmappedErrno = 30000;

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
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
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
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  return message;
}

void RaiseSockError(int error, int messageId) {
  throw ESockError(SockErrorMessage(error, messageId));
}

long CheckHandle(long taskHandle, int messageId, int lastError) {
  if (taskHandle == 0) RaiseSockError(lastError, messageId);
  return taskHandle;
}

int SockErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
    case EAGAIN:
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
    case EPIPE:
      return 10054;
    case ENOBUFS:
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    case EUSERS:
      return 10068;
    case EDQUOT:
      return 10069;
    case ESTALE:
      return 10070;
    case EREMOTE:
      return 10071;
    default:
      // No classic number. 10000 + errno would borrow the number of another error (Linux numbers
      // errno apart from the BSD order the classic numbers follow: EPROTO 71 would read as 10071,
      // EDEADLK 35 as the would-block 10035), so errno is shown past every table instead.
      // Numbers too large to be shown past the table (only a corrupt errno is) are shown as they
      // are, which also keeps the addition from overflowing.
      if (err < 0 || err > INT_MAX - kUnmappedErrno) return err;
      return kUnmappedErrno + err;
  }
}

int SockErrorFromGai(int gaiError) {
  switch (gaiError) {
    case 0:
      return 0;
    case EAI_NONAME:
      return 11001;
#ifdef EAI_ADDRFAMILY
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
      return SockErrorFromErrno(errno);
    default:
      return 11003;
  }
}

}  // namespace qftp
