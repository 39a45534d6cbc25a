// What the system reports about itself, from the platform registry: its
// defaults, values set, values of the wrong kind or too long, and buffers too
// small for an answer.
#include "platform/os/system.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "tests/support/temp_folder.h"

namespace {

// Each test points the device root at its own temp folder before it runs and clears it afterwards,
// so registry values written by one test are not seen by the next. The defaults test depends on
// this, since it sees no values.
class SystemInfo : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetDeviceRoot(folder_.string()); }
  void TearDown() override { platform::SetDeviceRoot(""); }

  // Creates the key if it is missing and writes one value. An ASSERT inside a void helper returns
  // only from the helper, so the calling test goes on after a failure.
  void Set(const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(handle);
  }
  void SetText(const char16_t* key, const char16_t* name, const std::u16string& text) {
    // The byte count includes the terminating NUL. For example, "PocketPC" is 8 characters, so it
    // is written as 9 × 2 = 18 bytes.
    Set(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  }
  void SetDword(const char16_t* key, const char16_t* name, DWORD value) { Set(key, name, REG_DWORD, &value, 4); }

  // A return of 0 means success. The buffer starts zeroed, so a refused call comes back as an
  // empty string.
  std::u16string PowerState(DWORD* flags = nullptr) {
    char16_t buffer[64] = {};
    EXPECT_EQ(GetSystemPowerState(buffer, 64, flags), 0u);
    return buffer;
  }
  std::u16string PlatformName() {
    char16_t buffer[64] = {};
    // This size is in bytes: 128 bytes, which is 64 characters.
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof buffer, buffer, 0));
    return buffer;
  }

  testing_support::TempFolder folder_{"system"};
};

TEST_F(SystemInfo, ADeviceThatSaysNothingIsTheUsualPhone) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 2u);
  EXPECT_EQ(PlatformName(), u"Smartphone");
  DWORD flags = 0;
  EXPECT_EQ(PowerState(&flags), u"on");
  EXPECT_EQ(flags, POWER_STATE_ON);
  // It starts at 9 so that reading 0 shows the call really wrote it.
  DWORD lock = 9;
  EXPECT_EQ(QueryDeviceLockState(&lock), 0u);
  EXPECT_EQ(lock, 0u);
}

TEST_F(SystemInfo, ValuesSetAreReportedAndBadOnesCountAsMissing) {
  SetDword(u"System\\Version", u"Major", 6);
  SetText(u"System\\Platform", u"Type", u"PocketPC");
  SetText(u"System\\State\\Power", u"State", u"Unattended");
  SetDword(u"System\\State\\Lock", u"Device", 2);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 6u);
  EXPECT_EQ(PlatformName(), u"PocketPC");
  DWORD flags = 0;
  EXPECT_EQ(PowerState(&flags), u"Unattended");
  EXPECT_EQ(flags, POWER_STATE_UNATTENDED);
  DWORD lock = 0;
  EXPECT_EQ(QueryDeviceLockState(&lock), 0u);
  EXPECT_EQ(lock, 2u);

  // Each value is now of the wrong kind, or is a 64-character text. Each one is treated as
  // missing, so the defaults come back.
  SetText(u"System\\Version", u"Major", u"7");
  SetText(u"System\\Platform", u"Type", std::u16string(64, u'x'));
  SetDword(u"System\\State\\Power", u"State", 1);
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(PlatformName(), u"Smartphone");
  EXPECT_EQ(PowerState(), u"on");
  // A text state that is not one of the known names is still reported as it stands, with no flag.
  SetText(u"System\\State\\Power", u"State", u"boost");
  EXPECT_EQ(PowerState(&flags), u"boost");
  EXPECT_EQ(flags, 0u) << "a state without a flag";
}

TEST_F(SystemInfo, BuffersTooSmallAndWrongCallsAreRefused) {
  OSVERSIONINFOW version{};
  // A size field one byte short is refused, and so is a null pointer.
  version.dwOSVersionInfoSize = sizeof version - 1;
  EXPECT_FALSE(GetVersionExW(&version));
  EXPECT_FALSE(GetVersionExW(nullptr));

  char16_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // "Smartphone" is 10 characters, so 10 units leave no room for the NUL. 11 units (22 bytes) is
  // the least that succeeds.
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, 10 * sizeof(char16_t), buffer, 0)) << "Smartphone + NUL";
  EXPECT_EQ(buffer[0], u'#') << "nothing written";
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, 11 * sizeof(char16_t), buffer, 0));
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof buffer, nullptr, 0));
  EXPECT_FALSE(SystemParametersInfoW(0x30 /* another action */, sizeof buffer, buffer, 0));

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The length here counts characters, not bytes. A nonzero return is a refusal, and nothing is
  // written.
  EXPECT_NE(GetSystemPowerState(buffer, 2, nullptr), 0u) << "\"on\" needs 3";
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(GetSystemPowerState(buffer, 3, nullptr), 0u);
  EXPECT_NE(GetSystemPowerState(nullptr, 3, nullptr), 0u);
  EXPECT_NE(QueryDeviceLockState(nullptr), 0u);
}

// The counter is read before the resets and compared after them, instead of starting from zero.
TEST(IdleTimer, EachResetIsCounted) {
  const unsigned long before = platform::IdleTimerResetCount();
  SystemIdleTimerReset();
  SystemIdleTimerReset();
  EXPECT_EQ(platform::IdleTimerResetCount(), before + 2);
}

}  // namespace
