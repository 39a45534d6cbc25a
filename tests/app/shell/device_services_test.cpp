// The platform kind and the keypad lock, from what the system reports.
#include "app/shell/DeviceServices.h"

#include <gtest/gtest.h>

#include "tests/app/shell/shell_registry.h"

namespace {

using shell_test::SetDword;
using shell_test::SetString;

class DeviceServices : public shell_test::DeviceRootTest {};

TEST_F(DeviceServices, PlatformTypeFromTheVersionAndThePlatformName) {
  // With no version values set, the major version is 5 and the platform is a smartphone.
  EXPECT_EQ(shell::GetOSMajorVersion(), 5u);
  EXPECT_EQ(shell::GetPlatformType(), shell::kPlatformSmartphone) << "a device that says nothing";
  struct Case {
    DWORD major;
    const char16_t* name;
    DWORD type;
  };
  // The name is compared without regard to case ("pocketpc" with major 4 gives 2), and major 6
  // gives 0 for any name.
  for (const Case& c : {Case{5, u"PocketPC", 2}, Case{4, u"pocketpc", 2}, Case{5, u"Smartphone", 1},
                        Case{5, u"Tablet", 0}, Case{5, u"", 0}, Case{6, u"Smartphone", 0}, Case{6, u"PocketPC", 0}}) {
    SetDword(u"System\\Version", u"Major", c.major);
    SetString(u"System\\Platform", u"Type", c.name);
    EXPECT_EQ(shell::GetPlatformType(), c.type) << c.major << " " << testing::PrintToString(std::u16string(c.name));
  }
}

TEST_F(DeviceServices, TheKeypadIsLockedOnlyInStateTwo) {
  // The output starts TRUE, so FALSE shows the call wrote it when there is no lock value.
  BOOL locked = TRUE;
  EXPECT_TRUE(shell::IsDeviceLocked(&locked));
  EXPECT_FALSE(locked);
  // Only state 2 locks; 0, 1 and 3 all read as unlocked.
  for (auto [state, expected] : {std::pair<DWORD, BOOL>{2, TRUE}, {1, FALSE}, {0, FALSE}, {3, FALSE}}) {
    SetDword(u"System\\State\\Lock", u"Device", state);
    EXPECT_TRUE(shell::IsDeviceLocked(&locked));
    EXPECT_EQ(locked, expected) << state;
  }
  // A null output is refused.
  EXPECT_FALSE(shell::IsDeviceLocked(nullptr));
}

}  // namespace
