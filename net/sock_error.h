// Socket error numbers, their texts and the message patterns from which every socket failure
// message is built. The numbers are the classic socket library's (10061 "Connection refused",
// 11001 "Host not found" ...); the errno and getaddrinfo codes of Linux are mapped onto them
// here, in one place.
#pragma once

#include <stdexcept>
#include <string>

namespace qftp {

// The exception of the socket components: a message text and nothing else.
class ESockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace sockerr {
constexpr int kInterrupted = 10004;
constexpr int kBadFile = 10009;
constexpr int kAccess = 10013;
constexpr int kInvalid = 10022;
constexpr int kTooManyFiles = 10024;
constexpr int kWouldBlock = 10035;
constexpr int kInProgress = 10036;
constexpr int kAlready = 10037;
constexpr int kNotSocket = 10038;
constexpr int kMsgSize = 10040;
constexpr int kAfNoSupport = 10047;
constexpr int kAddrInUse = 10048;
constexpr int kAddrNotAvail = 10049;
constexpr int kNetDown = 10050;
constexpr int kNetUnreach = 10051;
constexpr int kNetReset = 10052;
constexpr int kConnAborted = 10053;
constexpr int kConnReset = 10054;
constexpr int kNoBufs = 10055;
constexpr int kIsConn = 10056;
constexpr int kNotConn = 10057;
constexpr int kShutdown = 10058;
constexpr int kTimedOut = 10060;
constexpr int kConnRefused = 10061;
constexpr int kHostUnreach = 10065;
constexpr int kNotInitialised = 10093;
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;
constexpr int kNoData = 11004;
}  // namespace sockerr

// Message ids of the patterns.
namespace sockmsg {
constexpr int kFindingAddress = 20001;
constexpr int kCallingGetHostByAddr = 20002;
constexpr int kCallingGetHostByName = 20003;
constexpr int kCallingGetServByName = 20004;
constexpr int kCallingGetServByPort = 20005;
constexpr int kFindingHost = 20006;
constexpr int kBinding = 20007;
constexpr int kConnecting = 20008;
constexpr int kCreating = 20009;
constexpr int kGetPeerName = 20010;
constexpr int kGetSockName = 20011;
constexpr int kBytesInBuffer = 20012;
constexpr int kListening = 20013;
constexpr int kReceiving = 20014;
constexpr int kSending = 20015;
constexpr int kStartingUp = 20016;
constexpr int kNoAddress = 20017;
constexpr int kNotOpen = 20018;
constexpr int kReverseZero = 20019;
constexpr int kAlreadyOpened = 20020;
constexpr int kDatagramTooBig = 20021;
constexpr int kLibraryLoaded = 20022;
}  // namespace sockmsg

// The text of an error number or message id; "" for 0, "Unknown Error <n>" for a number without
// one.
std::string ErrorText(int number);

// The message for error `error` under pattern `messageId` (0: the error's text alone).
std::string SockErrorMessage(int error, int messageId);

// Raises ESockError with SockErrorMessage(error, messageId).
[[noreturn]] void RaiseSockError(int error, int messageId);

// A task handle of 0 raises with `lastError` and the message id; any other handle is returned.
long CheckHandle(long taskHandle, int messageId, int lastError);

// Maps an errno value onto the socket library's numbers (one table); an errno without a number
// of its own gets one above every table, never another error's.
int SockErrorFromErrno(int err);
// Errors fall in three kinds: would-block (kWouldBlock: try again on the next event), the peer
// gone (reset or broken pipe: close quietly, nothing to report) and every other, a real error to
// report. True for the second kind.
bool IsPeerGone(int error);
// Maps a getaddrinfo/getnameinfo result (EAI_*) onto the socket library's numbers.
int SockErrorFromGai(int gaiError);

}  // namespace qftp
