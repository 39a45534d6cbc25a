// Claims of a name: one holder at a time among processes, let go when the
// holder ends however it ends, and a race of claimers won by exactly one.
#include "platform/os/instance.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/device.h"
#include "platform/os/files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

// A device root of the test's own, so that its claims meet no other test's.
class InstanceClaimTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetDeviceRoot(root_.string()); }
  void TearDown() override { platform::SetDeviceRoot(""); }

  testing_support::TempFolder root_{"claim-root"};
};

// A child that claims `name`, writes whether it holds it ('1' or '0') to
// `report`, then waits until the write end of `hold` is closed (its own copy,
// `holdWrite`, first).
pid_t StartClaimer(const std::u16string& name, int report, int hold, int holdWrite) {
  return testing_support::StartChild([=] {
    if (holdWrite >= 0) ::close(holdWrite);
    platform::InstanceClaim claim(name);
    const char held = claim.held() ? '1' : '0';
    if (::write(report, &held, 1) != 1) ::_exit(2);
    char ignored = 0;
    while (::read(hold, &ignored, 1) > 0) {
    }
  });
}

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (ends[0] >= 0) ::close(ends[0]);
    ends[0] = -1;
  }
  void CloseWrite() {
    if (ends[1] >= 0) ::close(ends[1]);
    ends[1] = -1;
  }
  char ReadOne() {
    char c = 0;
    return ::read(ends[0], &c, 1) == 1 ? c : '?';
  }
};

TEST_F(InstanceClaimTest, AClaimHeldByAnotherProcessFailsUntilItEnds) {
  const std::u16string name = u"Tirvane2";
  Pipe report;
  Pipe hold;
  const pid_t holder = StartClaimer(name, report.ends[1], hold.ends[0], hold.ends[1]);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(report.ReadOne(), '1');
  {
    platform::InstanceClaim second(name);
    EXPECT_FALSE(second.held()) << "held by the child";
    platform::InstanceClaim other(u"Another name");
    EXPECT_TRUE(other.held()) << "another name is free";
  }
  // Killed: it never lets go itself.
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  EXPECT_EQ(testing_support::WaitForChild(holder), -1);
  platform::InstanceClaim after(name);
  EXPECT_TRUE(after.held()) << "the claim went with its process";

  // The same name on another device root is another claim.
  testing_support::TempFolder otherRoot("claim-other-root");
  platform::SetDeviceRoot(otherRoot.string());
  platform::InstanceClaim elsewhere(name);
  EXPECT_TRUE(elsewhere.held());
  platform::SetDeviceRoot(root_.string());
}

TEST_F(InstanceClaimTest, WithinOneProcessTheSecondClaimWaitsForTheFirstToLetGo) {
  platform::InstanceClaim first(u"Tirvane2");
  ASSERT_TRUE(first.held());
  platform::InstanceClaim second(u"Tirvane2");
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_FALSE(first.held());
  platform::InstanceClaim third(u"Tirvane2");
  EXPECT_TRUE(third.held());

  // A child claims once the holder let go, not before.
  Pipe report;
  Pipe hold;
  hold.CloseWrite();  // the child leaves at once
  const pid_t child = StartClaimer(u"Tirvane2", report.ends[1], hold.ends[0], hold.ends[1]);
  EXPECT_EQ(report.ReadOne(), '0');
  EXPECT_EQ(testing_support::WaitForChild(child), 0);
  third.Release();
  const pid_t later = StartClaimer(u"Tirvane2", report.ends[1], hold.ends[0], hold.ends[1]);
  EXPECT_EQ(report.ReadOne(), '1');
  EXPECT_EQ(testing_support::WaitForChild(later), 0);
}

TEST_F(InstanceClaimTest, NamesThatAreNotValidAreNeverHeld) {
  const std::u16string cases[] = {u"", u"back\\slash", std::u16string(u"nul\0inside", 10),
                                  std::u16string(MAX_PATH + 1, u'n')};
  for (const std::u16string& name : cases) EXPECT_FALSE(platform::InstanceClaim(name).held()) << name.size();
  EXPECT_TRUE(platform::InstanceClaim(std::u16string(MAX_PATH, u'n')).held()) << "the longest name";
}

TEST_F(InstanceClaimTest, OfClaimersRacingExactlyOneHolds) {
  constexpr int kClaimers = 8;
  for (int round = 0; round < 4; ++round) {
    Pipe report;
    Pipe hold;
    std::vector<pid_t> children;
    for (int i = 0; i < kClaimers; ++i)
      children.push_back(StartClaimer(u"Raced", report.ends[1], hold.ends[0], hold.ends[1]));
    int held = 0;
    for (int i = 0; i < kClaimers; ++i) held += report.ReadOne() == '1' ? 1 : 0;
    EXPECT_EQ(held, 1) << "round " << round;
    hold.CloseWrite();
    for (const pid_t child : children) EXPECT_EQ(testing_support::WaitForChild(child), 0);
  }
}

}  // namespace
