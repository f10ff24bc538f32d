/*
 * Holds every fixed reply of the server as a string view, grouped by the commands that send it. A
 * reply around a value is split into a Before part, written first, and an After part that follows
 * the value; a Before part with no After ends without CR LF, so the line is finished by what is
 * appended. A code followed by "-" opens or continues a multi-line reply, and the same code
 * followed by a space closes it.
 */
#pragma once

#include <string_view>

// Every fixed reply text of the server, spelt exactly as clients have always received it (the
// misspellings "Succesful" and "Retreive" included: scripts match on them). Replies built around
// a value are given as the fixed parts before and after it.

namespace qftp::reply {

// Session start and end.
inline constexpr std::string_view kGreeting = "220 Welcome to Quenlow FTP v2.0 server ready\r\n";
// Each session-end reply uses 421, the code that also tells the client the control connection is
// being closed.
inline constexpr std::string_view kRefusedHost = "421 Connection refused, invalid host\r\n";
inline constexpr std::string_view kIdleTimeout = "421 Server connection Timeout\r\n";
inline constexpr std::string_view kTooManyConnections = "421 Too many connections, try later\r\n";
inline constexpr std::string_view kLoginTimeout = "421 Login time-out\r\n";
inline constexpr std::string_view kAddressBanned =
    "421 Too many failed logins from your address, try later\r\n";
inline constexpr std::string_view kTooManyFromAddress =
    "421 Too many connections from your address, try later\r\n";
inline constexpr std::string_view kServiceNotAvailable = "421 Service not available\r\n";
inline constexpr std::string_view kLineTooLong = "500 Line too long\r\n";

// Login.
inline constexpr std::string_view kUserOk = "331 User OK, Send PASS\r\n";
// "xxxx" is literal text in the reply, not a place for a value; the same holds for kRenameFromOk.
inline constexpr std::string_view kExpectingPass = "551 Expecting PASS xxxx\r\n";
inline constexpr std::string_view kNotLoggedIn = "530 Not logged in\r\n";
inline constexpr std::string_view kAnonymousDenied = "530 User anonymous denied\r\n";
inline constexpr std::string_view kInvalidLogin = "530 Invalid login, try again\r\n";
// Code 421, unlike kInvalidLogin's 530, marks the connection as closing.
inline constexpr std::string_view kTooManyFailures =
    "421 Too many failed logins, closing connection\r\n";
// The "-" variants of 230 and 221 start a multi-line reply whose last line is the variant with a
// space, with continuation lines such as a message file's between them.
inline constexpr std::string_view kLoggedInFirst = "230-Password Succesful - User logged in\r\n";
inline constexpr std::string_view kLoggedIn = "230 Password Succesful - User logged in\r\n";
inline constexpr std::string_view kCloseFirst = "221-Close connection\r\n";
inline constexpr std::string_view kClose = "221 Close connection\r\n";

// Commands that only talk on the control connection.
inline constexpr std::string_view kUnknownCommand = "500 Wrong command or Syntax error\r\n";
// Same text as kUnknownCommand with code 550; clients can tell the two apart by the code alone.
inline constexpr std::string_view kOutOfSequence = "550 Wrong command or Syntax error\r\n";
inline constexpr std::string_view kNoop = "200 NOOP command successful\r\n";
inline constexpr std::string_view kSystem = "215 UNIX Type: L8\r\n";
inline constexpr std::string_view kTypeAccepted = "200 Type I or A accepted\r\n";
inline constexpr std::string_view kModeAccepted = "200 Mode STREAM accepted\r\n";
inline constexpr std::string_view kParameterNotSupported = "504 Parameter not supported\r\n";
inline constexpr std::string_view kNoAllocationNeeded = "202 No storage allocation necessary\r\n";
inline constexpr std::string_view kStructureAccepted = "200 Structure F accepted\r\n";

// HELP: before login the first line and the last; logged in the four lines.
inline constexpr std::string_view kHelpBeforeLogin = "214-USER HELP\r\n";
inline constexpr std::string_view kHelpLast = "214 Quenlow FTP v2.0\r\n";
inline constexpr std::string_view kHelp =
    "214-USER HELP PASS PWD  PORT DELE RNFR PASV\r\n"
    "214-CWD  MKD  RMD  STOR RETR LIST RNTO QUIT\r\n"
    "214-CDUP TYPE MODE ABOR NLST SYST STAT XPWD\r\n"
    "214 Quenlow FTP v2.0\r\n";

// Directories: "250 \"<visible path>\" is working directory", and so on.
inline constexpr std::string_view kWorkingDirectoryBefore = "250 \"";
inline constexpr std::string_view kWorkingDirectoryAfter = "\" is working directory\r\n";
inline constexpr std::string_view kDirectoryBefore = "257 \"";
inline constexpr std::string_view kDirectoryAfter = "\" is directory\r\n";
// kCreatedBefore is the same text as kDirectoryBefore; only the After parts differ.
inline constexpr std::string_view kCreatedBefore = "257 \"";
inline constexpr std::string_view kCreatedAfter = "\" Created\r\n";
inline constexpr std::string_view kInvalidDirectory = "550 Invalid directory\r\n";
// Same text as kInvalidDirectory but code 500.
inline constexpr std::string_view kCdupAtTop = "500 Invalid directory\r\n";
inline constexpr std::string_view kInvalidArgument = "550 Invalid argument\r\n";
inline constexpr std::string_view kDirectoryRemoved = "250 Directory removed\r\n";
inline constexpr std::string_view kErrorDeletingDirectory = "550 Error deleting directory\r\n";
inline constexpr std::string_view kAccessDenied = "550 Access denied\r\n";

// Files.
inline constexpr std::string_view kFileRemoved = "250 File removed\r\n";
inline constexpr std::string_view kCannotDelete = "550 File can't be deleted\r\n";
inline constexpr std::string_view kInvalidFileName = "550 Invalid file-name\r\n";
inline constexpr std::string_view kRenameFromOk = "350 RNFR OK, use RNTO xxxx\r\n";
inline constexpr std::string_view kInvalidFileFromName = "550 Invalid file-from-name\r\n";
inline constexpr std::string_view kRenameOk = "250 Rename OK\r\n";
inline constexpr std::string_view kCannotRename = "550 File can't be renamed\r\n";
// Code 450 marks a transient failure, where the 550 replies here are permanent.
inline constexpr std::string_view kFileDoesNotExist = "450 File does not exist\r\n";
inline constexpr std::string_view kCannotCreateFile = "550 Can't create file\r\n";
inline constexpr std::string_view kCannotOpenFile = "550 Can't open file\r\n";
inline constexpr std::string_view kFileBusy = "450 File busy\r\n";
inline constexpr std::string_view kNameNotAllowed = "553 File name not allowed\r\n";
inline constexpr std::string_view kCannotReadDirectory = "550 Can't read directory\r\n";
inline constexpr std::string_view kNoSuchFile = "550 No such file or directory\r\n";
// Code 501 here, not 550 like the other file replies.
inline constexpr std::string_view kNotADirectory = "501 Not a directory\r\n";
inline constexpr std::string_view kNotAFile = "550 Not a regular file\r\n";

// Standard extensions: FEAT, OPTS, SIZE, MDTM, MFMT, REST, MLST.
// FEAT: the MLST line between the two parts names the facts, "*" after those shown now.
inline constexpr std::string_view kFeaturesBefore =
    "211-Features:\r\n"
    " EPRT\r\n"
    " EPSV\r\n"
    " MDTM\r\n"
    " MFMT\r\n"
    " MLST ";
inline constexpr std::string_view kFeaturesAfter =
    "\r\n"
    " REST STREAM\r\n"
    " SIZE\r\n"
    " UTF8\r\n"
    "211 End\r\n";
inline constexpr std::string_view kUtf8On = "200 UTF8 set to on\r\n";
inline constexpr std::string_view kOptionNotUnderstood = "501 Option not understood\r\n";
// Carries no CR LF: the line end follows whatever is appended.
inline constexpr std::string_view kMlstOpts = "200 MLST OPTS";    // then " type;size;" when any
inline constexpr std::string_view kFileStatusBefore = "213 ";     // SIZE, MDTM: "213 <value>"
inline constexpr std::string_view kModifyBefore = "213 Modify=";  // MFMT: "213 Modify=<t>; <path>"
inline constexpr std::string_view kSyntaxError = "501 Syntax error in parameters or arguments\r\n";
inline constexpr std::string_view kCannotSetTime = "550 Can't set the file's time\r\n";
// The offset goes between the two parts; "STORE" and "RETRIEVE" are fixed text.
inline constexpr std::string_view kRestartBefore = "350 Restarting at ";
inline constexpr std::string_view kRestartAfter =
    ". Send STORE or RETRIEVE to initiate transfer\r\n";
inline constexpr std::string_view kRestartBeyondEnd =
    "554 Restart offset beyond the end of the file\r\n";
// Opens with "250-", so kListingEnd's "250 " closes the multi-line reply.
inline constexpr std::string_view kListingBefore = "250-Listing ";  // MLST: the facts of one name
inline constexpr std::string_view kListingEnd = "250 End\r\n";

// SITE.
inline constexpr std::string_view kSiteHelp =
    "214-SITE commands:\r\n"
    " CHMOD <mode> <path>\r\n"
    " HELP\r\n"
    "214 End\r\n";
inline constexpr std::string_view kUnknownSiteCommand = "500 Unknown SITE command\r\n";
inline constexpr std::string_view kChmodOk = "200 SITE CHMOD command successful\r\n";
inline constexpr std::string_view kCannotChmod = "550 Can't change the mode\r\n";

// Data connection: "227 PASV command Succesful. (h1,h2,h3,h4,p1,p2)", "213 <n> Bytes ...".
inline constexpr std::string_view kPortOk = "200 Port command Succesful\r\n";
// Three 501 replies separate a malformed PORT argument from a port below 1024 and from a refused
// host.
inline constexpr std::string_view kInvalidPort = "501 Invalid PORT argument\r\n";
inline constexpr std::string_view kPortBelow1024 = "501 PORT to a port below 1024 refused\r\n";
inline constexpr std::string_view kPortHostRefused = "501 PORT to that host refused\r\n";
// The six comma-separated numbers of address and port go between kPassiveBefore and kPassiveAfter.
inline constexpr std::string_view kPassiveBefore = "227 PASV command Succesful. (";
inline constexpr std::string_view kPassiveAfter = ")\r\n";
inline constexpr std::string_view kDataBusy = "425 Data connection busy\r\n";
inline constexpr std::string_view kCannotOpenData = "425 Can't open data connection\r\n";
inline constexpr std::string_view kCannotOpenPassive = "425 Can't open passive connection\r\n";
inline constexpr std::string_view kOpeningData = "150 opening data connection\r\n";
// No CR LF: the unique name and the line end follow.
inline constexpr std::string_view kUniqueFileBefore = "150 FILE: ";  // STOU: "150 FILE: <name>"
inline constexpr std::string_view kClosingData = "226 Closing data connection\r\n";
inline constexpr std::string_view kNoTransfer = "225 No transfer in progress\r\n";
// Same "213 " text as kFileStatusBefore; the byte count goes between the parts.
inline constexpr std::string_view kBytesSoFarBefore = "213 ";
inline constexpr std::string_view kBytesSoFarAfter = " Bytes transmitted so far\r\n";
inline constexpr std::string_view kStatus = "211 Mode Stream, Ascii or Bin\r\n";
// EPSV and EPRT: "229 Entering Extended Passive Mode (|||<port>|)".
inline constexpr std::string_view kExtendedPassiveBefore =
    "229 Entering Extended Passive Mode (|||";
inline constexpr std::string_view kExtendedPassiveAfter = "|)\r\n";
inline constexpr std::string_view kEpsvAll = "200 EPSV ALL command successful\r\n";
// Code 503, a bad sequence of commands, with the client told to use EPSV.
inline constexpr std::string_view kEpsvAllInEffect = "503 EPSV ALL in effect, use EPSV\r\n";
inline constexpr std::string_view kEprtOk = "200 EPRT command successful\r\n";
inline constexpr std::string_view kInvalidEprt = "501 Invalid EPRT argument\r\n";
// The parenthesised number names the protocol the server takes: 1 for IPv4, 2 for IPv6.
inline constexpr std::string_view kUseIpv4 = "522 Network protocol not supported, use (1)\r\n";
inline constexpr std::string_view kUseIpv6 = "522 Network protocol not supported, use (2)\r\n";
// The 227 reply has room for only four address numbers, so it cannot carry an IPv6 address.
inline constexpr std::string_view kPasvOnIpv6 = "425 PASV is for IPv4, use EPSV\r\n";

// Transfers.
inline constexpr std::string_view kListDone = "226 List successful\r\n";
inline constexpr std::string_view kRetrieveDone = "226 Retreive successful\r\n";
inline constexpr std::string_view kStoreDone = "226 File received OK\r\n";
inline constexpr std::string_view kDataTimedOut = "426 Data connection timed out\r\n";
inline constexpr std::string_view kDataClosed = "426 Data connection closed, transfer aborted\r\n";
inline constexpr std::string_view kTransferAborted = "426 Transfer aborted\r\n";
// 451 and 452 are transient failures on the server's side; 552 is permanent.
inline constexpr std::string_view kFileShrunk =
    "451 File shortened during transfer, transfer aborted\r\n";
inline constexpr std::string_view kNoSpace = "452 Insufficient storage space\r\n";
inline constexpr std::string_view kFileTooLarge = "552 File size limit exceeded\r\n";
inline constexpr std::string_view kWriteError = "451 Write error, upload aborted\r\n";
inline constexpr std::string_view kReadError = "451 Read error, transfer aborted\r\n";

}  // namespace qftp::reply
