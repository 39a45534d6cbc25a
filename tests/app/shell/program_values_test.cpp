// The program's table of registry values: what each value reads as on a
// device that never set it, a mistyped value read as its default, and writes
// that keep a value the user already has.
#include "app/shell/ProgramValues.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/os/registry.h"
#include "tests/app/shell/device_fixture.h"

namespace {

using namespace shell;

class ProgramValues : public shell_device_test::DeviceServicesTest {};

// The defaults the program's design gives each number, written out here on
// their own so that a slip in the table shows.
TEST_F(ProgramValues, EveryNumberReadsAsItsDesignedDefaultOnAFreshDevice) {
  const struct {
    const char16_t* name;
    DWORD number;
  } kDefaults[] = {
      {u"CityStreetSearchMode", 1},       {u"AutomaticRecalculation", 1}, {u"PromptOnRouteRecalculation", 1},
      {u"MarkInteractiveItems", 1},       {u"NotificationHistorySize", 10}, {u"AutoTurnOffBluetooth", 0},
      {u"GPSAutoSwitchCommandLayout", 1}, {u"GPSKeepDeviceOn", 1},        {u"HasKeyboard", 0},
  };
  for (const auto& expected : kDefaults) {
    const ProgramValue* found = nullptr;
    for (const ProgramValue* value : kProgramValues)
      if (std::u16string(value->name) == expected.name) found = value;
    ASSERT_NE(found, nullptr) << "missing from the table";
    EXPECT_EQ(found->type, ProgramValueType::kDword);
    EXPECT_EQ(ReadProgramDword(*found), expected.number);
    EXPECT_FALSE(HasProgramDword(*found, nullptr));
  }
  // No value is in the table twice under the same key.
  std::set<std::u16string> seen;
  for (const ProgramValue* value : kProgramValues)
    EXPECT_TRUE(seen.insert(std::u16string(value->key) + u"\\" + value->name).second);
}

TEST_F(ProgramValues, AValueOfAnotherTypeReadsAsMissingAndWritesGoUnderTheirOwnKey) {
  // A history size written as text by another tool reads as the default.
  ASSERT_TRUE(RegWriteString(kRootLocalMachine, kProgramKey, u"NotificationHistorySize", u"25"));
  EXPECT_EQ(ReadProgramDword(values::kNotificationHistorySize), 10u);
  std::u16string text;
  EXPECT_FALSE(ReadProgramString(values::kGPSPortName, text));

  EXPECT_TRUE(WriteProgramDword(values::kNotificationHistorySize, 25));
  DWORD number = 0;
  EXPECT_TRUE(HasProgramDword(values::kNotificationHistorySize, &number));
  EXPECT_EQ(number, 25u);

  // The keyboard flag is the shell's, under the current user.
  EXPECT_TRUE(WriteProgramDword(values::kHasKeyboard, 1));
  EXPECT_TRUE(RegReadDword(kRootCurrentUser, kShellKey, u"HasKeyboard", &number, 0));
  EXPECT_EQ(number, 1u);
  EXPECT_FALSE(RegReadDword(kRootLocalMachine, kProgramKey, u"HasKeyboard", &number, 0));

  EXPECT_TRUE(WriteProgramString(values::kGPSPortName, u"COM"));
  EXPECT_TRUE(ReadProgramString(values::kGPSPortName, text));
  EXPECT_EQ(text, u"COM");
  EXPECT_TRUE(DeleteProgramValue(values::kGPSPortName));
  EXPECT_FALSE(ReadProgramString(values::kGPSPortName, text));
}

TEST_F(ProgramValues, AWriteWithoutOverwritingKeepsAValueOfAnyType) {
  ASSERT_TRUE(WriteProgramString(values::kVersionString, u"2.1"));
  EXPECT_TRUE(WriteProgramString(values::kVersionString, u"9.9", false));
  std::u16string text;
  ASSERT_TRUE(ReadProgramString(values::kVersionString, text));
  EXPECT_EQ(text, u"2.1");

  // A DWORD left as text by someone else is not replaced either.
  ASSERT_TRUE(RegWriteString(kRootLocalMachine, kProgramKey, u"GPSKeepDeviceOn", u"no"));
  EXPECT_TRUE(WriteProgramDword(values::kGPSKeepDeviceOn, 0, false));
  EXPECT_TRUE(RegReadString(kRootLocalMachine, kProgramKey, u"GPSKeepDeviceOn", text));
  EXPECT_EQ(text, u"no");

  // A missing one is written.
  EXPECT_TRUE(WriteProgramDword(values::kMarkInteractiveItems, 0, false));
  EXPECT_EQ(ReadProgramDword(values::kMarkInteractiveItems), 0u);
}

}  // namespace
