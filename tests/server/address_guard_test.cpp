/*
 * Tests AddressGuard, which counts failed logins per address, bans an address once enough failures
 * fall within a window, caps how many connections that are not yet logged in each address may
 * hold, rate-limits the lines logged for failures and keeps its table of addresses bounded. Every
 * call takes an explicit time point, an offset from start_, so the tests set the clock themselves.
 * An admitted connection holds a Place until Release or destruction. The fixture keeps each Place
 * alive in places_, so the counts persist until a test releases or resets one.
 */
#include "server/address_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qftp {
namespace {

using namespace std::chrono_literals;
using std::chrono::minutes;
using std::chrono::seconds;
using Admission = AddressGuard::Admission;

class AddressGuardTest : public ::testing::Test {
 protected:
  AddressGuard::Clock::time_point At(AddressGuard::Clock::duration offset) const {
    return start_ + offset;
  }
  // Each call gets a new Place, including refused ones, so places_[i] belongs to the i-th call of
  // this helper.
  Admission Admit(const std::string& address, AddressGuard::Clock::duration at) {
    places_.push_back(std::make_unique<AddressGuard::Place>());
    return guard_.Admit(address, At(at), *places_.back());
  }

  AddressGuard guard_;
  const AddressGuard::Clock::time_point start_ = AddressGuard::Clock::now();
  std::vector<std::unique_ptr<AddressGuard::Place>> places_;
};

TEST_F(AddressGuardTest, FailedLoginsWithinTheWindowBanTheAddress) {
  struct Case {
    const char* what;
    AddressGuard::Limits limits;
    std::vector<seconds> failures;
    seconds connectAt;
    bool banned;
  };
  // Limits read as {failures that ban, ban minutes, connections per address}. In the spread case
  // the first failure is ten minutes before the fifth, so five never fall inside one window.
  const std::vector<Case> cases = {
      {"five in a minute", {5, 10, 0}, {0s, 1s, 2s, 3s, 4s}, 5s, true},
      {"four are not enough", {5, 10, 0}, {0s, 1s, 2s, 3s}, 5s, false},
      {"the ban ends", {5, 10, 0}, {0s, 1s, 2s, 3s, 4s}, 4s + minutes(10), false},
      {"just before it ends", {5, 10, 0}, {0s, 1s, 2s, 3s, 4s}, 3s + minutes(10), true},
      {"spread over more than ten minutes",
       {5, 10, 0},
       {0s, 1s, 2s, 3s, minutes(10)},
       minutes(10) + 1s,
       false},
      {"BanAfter=0 is off", {0, 10, 0}, {0s, 1s, 2s, 3s, 4s, 5s, 6s}, 7s, false},
      {"BanMinutes=0 is off", {5, 0, 0}, {0s, 1s, 2s, 3s, 4s}, 5s, false},
      {"one failure can ban", {1, 60, 0}, {0s}, minutes(59), true},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh guard so that failures from earlier cases do not carry over. The last
    // check shows that a ban on one address leaves another unaffected.
    AddressGuard guard;
    guard.SetLimits(c.limits);
    for (seconds at : c.failures) guard.Failed("192.0.2.1", At(at));
    AddressGuard::Place place;
    const Admission admission = guard.Admit("192.0.2.1", At(c.connectAt), place);
    EXPECT_EQ(admission, c.banned ? Admission::kBanned : Admission::kAdmitted) << c.what;
    EXPECT_EQ(guard.Banned("192.0.2.1", At(c.connectAt)), c.banned) << c.what;
    EXPECT_EQ(guard.Admit("192.0.2.2", At(c.connectAt), place), Admission::kAdmitted) << c.what;
  }
}

TEST_F(AddressGuardTest, TheBanStartsOnceAndIsNotExtendedByRefusals) {
  guard_.SetLimits({3, 10, 0});
  std::vector<bool> started;
  // banStarted is true only on the failure that reaches the limit, which here is the third.
  for (int i = 0; i < 3; ++i) started.push_back(guard_.Failed("a", At(seconds(i))).banStarted);
  EXPECT_EQ(started, (std::vector<bool>{false, false, true}));
  // A hundred refused connections at five minutes do not push the end back: at 10 min 2 s, after
  // the ban that began at 2 s has run out, the address is admitted.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Admit("a", minutes(5)), Admission::kBanned);
  EXPECT_EQ(Admit("a", minutes(10) + 2s), Admission::kAdmitted);
}

TEST_F(AddressGuardTest, ConnectionsNotLoggedInAreLimitedPerAddress) {
  // Trace: places 0 to 2 are admitted and place 3 is refused, which does not count. Releasing 0
  // frees a slot, and 5 fills it. Resetting 1 frees another slot, and 7 fills it. Resetting the
  // already released 0 frees nothing, so the next call is refused.
  guard_.SetLimits({5, 10, 3});
  EXPECT_EQ(Admit("a", 0s), Admission::kAdmitted);
  EXPECT_EQ(Admit("a", 0s), Admission::kAdmitted);
  EXPECT_EQ(Admit("a", 0s), Admission::kAdmitted);
  EXPECT_EQ(Admit("a", 0s), Admission::kTooMany);
  EXPECT_EQ(Admit("b", 0s), Admission::kAdmitted);
  places_[0]->Release();  // logged in: no longer counted, also not when it ends later
  EXPECT_EQ(Admit("a", 0s), Admission::kAdmitted);
  EXPECT_EQ(Admit("a", 0s), Admission::kTooMany);
  places_[1].reset();  // ended before logging in
  places_[0].reset();
  EXPECT_EQ(Admit("a", 0s), Admission::kAdmitted);
  EXPECT_EQ(Admit("a", 0s), Admission::kTooMany);

  // A third limit of 0 removes the per-address cap.
  guard_.SetLimits({5, 10, 0});
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Admit("a", 0s), Admission::kAdmitted);
}

TEST_F(AddressGuardTest, FailedLoginLinesAtMostOncePerSecond) {
  guard_.SetLimits({0, 10, 0});
  struct Step {
    std::chrono::milliseconds at;
    bool logLine;
    long leftOut;
  };
  const std::vector<Step> steps = {
      {0ms, true, 0},    {10ms, false, 0},   {500ms, false, 0}, {999ms, false, 0},
      {1000ms, true, 3}, {1001ms, false, 0}, {5000ms, true, 1}, {7000ms, true, 0},
  };
  for (const Step& step : steps) {
    AddressGuard::Failure failure = guard_.Failed("a", At(step.at));
    EXPECT_EQ(failure.logLine, step.logLine) << step.at.count();
    EXPECT_EQ(failure.leftOut, step.leftOut) << step.at.count();
    // "other" is logged at the same whole seconds as "a", so the once-per-second limit is not
    // shared between addresses.
    EXPECT_TRUE(guard_.Failed("other", At(step.at)).logLine || step.at.count() % 1000 != 0);
  }
}

// SECURITY: addresses that hold nothing are forgotten, and the table never grows past its bound.
TEST_F(AddressGuardTest, TheTableIsBounded) {
  guard_.SetLimits({5, 10, 3});
  // Every one of these addresses has a failure at 0 s, yet the table stays within kMaxTracked, and
  // an address it has never seen is still admitted.
  for (size_t i = 0; i < AddressGuard::kMaxTracked + 1000; ++i) {
    guard_.Failed("10." + std::to_string(i), At(0s));
  }
  EXPECT_LE(guard_.Tracked(), AddressGuard::kMaxTracked);
  EXPECT_EQ(Admit("untracked", 0s), Admission::kAdmitted);
  // Once their failures are older than the window, the old addresses make room.
  EXPECT_EQ(Admit("late", minutes(11)), Admission::kAdmitted);
  // At eleven minutes the failures are outside the ten-minute window, so those entries are dropped
  // and only the few addresses still holding places remain.
  EXPECT_LE(guard_.Tracked(), 10u);
}

}  // namespace
}  // namespace qftp
