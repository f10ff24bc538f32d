// Error numbers, their texts and the messages built from them.
#include "net/sock_error.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <climits>

namespace qftp {
namespace {

TEST(SockErrorTest, ErrorTexts) {
  EXPECT_EQ(ErrorText(10061), "Connection refused");
  EXPECT_EQ(ErrorText(12345), "Unknown Error 12345");
  EXPECT_EQ(ErrorText(0), "");
}

TEST(SockErrorTest, MessagesFromErrorAndPattern) {
  struct Case {
    int error;
    int messageId;
    const char* message;
  };
  for (const Case& c : {
           Case{10054, 20014, "Error 10054 (Connection reset by peer) recieving"},
           Case{11001, 20001, "Error 11001 (Host not found) finding address for host"},
           Case{12345, 20015, "Error 12345 (Unknown Error 12345) sending"},
           // patterns without placeholders stand as they are
           Case{0, 20018, "Socket not open"},
           Case{10061, 20019, "Can't do reverse lookup on address 0.0.0.0"},
           // no pattern: the error's text alone
           Case{10093, 0, "Successful WSASTARTUP not yet performed"},
       }) {
    EXPECT_EQ(SockErrorMessage(c.error, c.messageId), c.message);
    try {
      RaiseSockError(c.error, c.messageId);
      ADD_FAILURE() << "no exception";
    } catch (const ESockError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SockErrorTest, PlatformErrorsMapOntoTheClassicNumbers) {
  struct Case {
    int platform;
    int classic;
  };
  for (const Case& c : {Case{ECONNREFUSED, 10061}, Case{ETIMEDOUT, 10060}, Case{EADDRINUSE, 10048},
                        Case{ECONNRESET, 10054}, Case{EPIPE, 10054}, Case{EACCES, 10013},
                        Case{EHOSTUNREACH, 10065}, Case{ENETUNREACH, 10051}, Case{EMFILE, 10024},
                        Case{EAGAIN, 10035}, Case{EINPROGRESS, 10036}, Case{0, 0}}) {
    EXPECT_EQ(SockErrorFromErrno(c.platform), c.classic) << "errno " << c.platform;
  }
  for (const Case& c : {Case{EAI_NONAME, 11001}, Case{EAI_AGAIN, 11002}, Case{EAI_FAIL, 11003},
                        Case{EAI_NODATA, 11004}, Case{0, 0}}) {
    EXPECT_EQ(SockErrorFromGai(c.platform), c.classic) << "EAI " << c.platform;
  }
}

TEST(SockErrorTest, ErrorsWithoutAClassicNumberNeverBorrowOneOfAnotherMeaning) {
  // Linux numbers these differently from the classic list: EPROTO is 71, EDEADLK 35.
  for (int platform : {EPROTO, EDEADLK, ENODATA, ENOSR, EIO}) {
    int number = SockErrorFromErrno(platform);
    EXPECT_EQ(ErrorText(number), "Unknown Error " + std::to_string(number)) << "errno " << platform;
  }
  // Any number at all, however large, maps without overflowing (UBSan watches) and to no
  // classic number.
  for (int platform : {INT_MAX, INT_MAX - 29999, INT_MIN, -1}) {
    int number = SockErrorFromErrno(platform);
    EXPECT_TRUE(number < 10000 || number >= 30000) << "errno " << platform;
  }
  // Only a real would-block may read as one: the callers take it for "try again later".
  for (int platform = 1; platform < 134; ++platform) {
    if (platform != EAGAIN) {
      EXPECT_NE(SockErrorFromErrno(platform), 10035) << "errno " << platform;
    }
  }
}

TEST(SockErrorTest, OnlyAResetOrBrokenPipeReadsAsThePeerGone) {
  for (int platform : {ECONNRESET, EPIPE, ECONNABORTED, ENETRESET}) {
    EXPECT_TRUE(IsPeerGone(SockErrorFromErrno(platform))) << "errno " << platform;
  }
  // Would-block is "later", and these are failures to report.
  for (int platform : {0, EAGAIN, ECONNREFUSED, ETIMEDOUT, EACCES, EHOSTUNREACH, EIO, ENOTCONN}) {
    EXPECT_FALSE(IsPeerGone(SockErrorFromErrno(platform))) << "errno " << platform;
  }
}

}  // namespace
}  // namespace qftp
