// The library binding: its name property and its start-up and shut-down with the controls.
#include "tests/net/net_fixture.h"

namespace qftp::testing {
namespace {

using WinsockApiTest = NetTest;

TEST_F(WinsockApiTest, NameMayChangeOnlyUntilTheLibraryIsLoaded) {
  // The name can change only before the library is loaded, so the test needs it unloaded at the
  // start.
  ASSERT_FALSE(tWinsockAPI::Exists() && tWinsockAPI::Instance().Loaded());
  tWinsockAPI& api = tWinsockAPI::Instance();
  // A bare name gets ".DLL" added, so "MYSOCK" becomes "MYSOCK.DLL", while a name with an
  // extension is kept as given.
  api.SetLibraryName("MYSOCK");
  EXPECT_EQ(api.LibraryName(), "MYSOCK.DLL");
  api.SetLibraryName("other.lib");
  EXPECT_EQ(api.LibraryName(), "other.lib");
  api.SetLibraryName("MYSOCK");
  {
    TClientSocket control(loop_);  // loads and starts the library
    EXPECT_TRUE(SocketsStarted());
    EXPECT_EQ(tWinsockAPI::Instance().LibraryName(), "MYSOCK.DLL");
    try {
      tWinsockAPI::Instance().SetLibraryName("OTHER");
      ADD_FAILURE() << "no exception";
    } catch (const ESockError& e) {
      EXPECT_STREQ(e.what(), "Winsock DLL Already Loaded, Cannot change name");
    }
    // Compared without regard to case, "mysock.dll" matches the loaded "MYSOCK.DLL", so no
    // exception is thrown and the stored spelling stays.
    tWinsockAPI::Instance().SetLibraryName("mysock.dll");  // the same name: nothing to do
    EXPECT_EQ(tWinsockAPI::Instance().LibraryName(), "MYSOCK.DLL");
  }
}

TEST_F(WinsockApiTest, LastControlGoneShutsDownAndTheNextStartsAgain) {
  auto first = std::make_unique<TServerSocket>(loop_);
  auto second = std::make_unique<TClientSocket>(loop_);
  EXPECT_EQ(LiveControlCount(), 2);
  first.reset();
  // One control left keeps the library object alive; only the last one's destruction removes it.
  EXPECT_TRUE(tWinsockAPI::Exists());
  second.reset();
  EXPECT_EQ(LiveControlCount(), 0);
  EXPECT_FALSE(tWinsockAPI::Exists());

  // A new control after the shutdown loads and starts the library again.
  TServerSocket again(loop_);
  EXPECT_TRUE(SocketsStarted());
  EXPECT_EQ(LiveControlCount(), 1);
  ListenOnFreePort(again);  // usable as before
  EXPECT_TRUE(again.Listening());
  again.Close();
  loop_.RunOnce(0);
}

}  // namespace
}  // namespace qftp::testing
