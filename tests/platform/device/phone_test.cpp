// The services a computer cannot perform, kept as the phone's state and
// journaled: vibration, the lights, calls, text messages, the Bluetooth
// radio.
#include <cstring>

#include "platform/device/bluetooth.h"
#include "platform/device/notify.h"
#include "platform/device/phone.h"
#include "tests/platform/device/device_fixture.h"

namespace {

// Each test gets its own device root whose registry starts empty, so the results below are what a
// device with no settings gives.
class Vibration : public device_test::DeviceTest {};

TEST_F(Vibration, EachRequestIsJournaledWithItsPattern) {
  // In the journal's pattern, each note's three numbers are joined with colons and the notes are
  // separated by commas.
  const VIBRATENOTE notes[] = {{300, 255, 255}, {500, 0, 0}, {900, 255, 255}};
  struct Case {
    DWORD count;
    const VIBRATENOTE* notes;
    BOOL repeat;
    DWORD timeout;
    HRESULT result;
    const char* pattern;
    const char* word;
  };
  // The cases are: three notes; no notes with repeat and INFINITE, which is accepted; a count of 2
  // with no notes; and one note over kVibrateNotesMax. The refused cases still journal the count
  // and repeat, but with an empty pattern.
  const Case cases[] = {
      {3, notes, FALSE, 5000, S_OK, "300:255:255,500:0:0,900:255:255", "vibrating"},
      {0, nullptr, TRUE, INFINITE, S_OK, "", "vibrating"},
      {2, nullptr, FALSE, 100, E_INVALIDARG, "", "invalid"},
      {kVibrateNotesMax + 1, notes, FALSE, 100, E_INVALIDARG, "", "invalid"},
  };
  for (const Case& c : cases) {
    // Every call, accepted or refused, leaves a vibrate record. The streamed pattern identifies
    // which case failed.
    EXPECT_EQ(Vibrate(c.count, c.notes, c.repeat, c.timeout), c.result) << c.pattern;
    auto record = Last("vibrate");
    EXPECT_EQ(record.Get("notes"), std::to_string(c.count));
    EXPECT_EQ(record.Get("pattern"), c.pattern);
    EXPECT_EQ(record.Get("repeat"), c.repeat ? "1" : "0");
    // INFINITE is journaled as the word infinite, and any other timeout as its decimal value.
    EXPECT_EQ(record.Get("timeout"), c.timeout == INFINITE ? "infinite" : std::to_string(c.timeout));
    EXPECT_EQ(record.Get("result"), c.word);
  }
  // VibrateStop journals under its own service name, vibrate-stop, which is separate from vibrate.
  EXPECT_EQ(VibrateStop(), S_OK);
  EXPECT_EQ(platform::device::ReadJournal("vibrate-stop").size(), 1u);
}

TEST_F(Vibration, TheVibratorIsALightWhoseCycleCannotBeAdjusted) {
  // With no Vibrator value in the registry, a vibrator is present: amplitude and frequency each
  // report 1, and VDC_LAST reports 0.
  EXPECT_EQ(VibrateGetDeviceCaps(VDC_AMPLITUDE), 1);
  EXPECT_EQ(VibrateGetDeviceCaps(VDC_FREQUENCY), 1);
  EXPECT_EQ(VibrateGetDeviceCaps(VDC_LAST), 0);
  NLED_COUNT_INFO count{};
  // There are two lights. Light 1 reports an lCycleAdjust of -1 and light 0 does not, matching the
  // test's name for the vibrator.
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count));
  EXPECT_EQ(count.cLeds, 2u);
  NLED_SUPPORTS_INFO supports{};
  supports.LedNum = 1;
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports));
  EXPECT_EQ(supports.lCycleAdjust, -1);
  supports.LedNum = 0;
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports));
  EXPECT_NE(supports.lCycleAdjust, -1);
  // Only lights 0 and 1 exist. A null info pointer, or an info id other than the known ones, also
  // fails.
  supports.LedNum = 2;
  EXPECT_FALSE(NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports));
  EXPECT_FALSE(NLedGetDeviceInfo(NLED_COUNT_INFO_ID, nullptr));
  EXPECT_FALSE(NLedGetDeviceInfo(7, &count));

  // A device without a vibrator: no vibration, one light.
  SetDword(u"System\\Device", u"Vibrator", 0);
  // Setting Vibrator to 0 removes vibration: the caps read 0, Vibrate fails with E_FAIL and
  // journals no-vibrator, and only one light is counted.
  EXPECT_EQ(VibrateGetDeviceCaps(VDC_AMPLITUDE), 0);
  EXPECT_EQ(Vibrate(0, nullptr, FALSE, 100), E_FAIL);
  EXPECT_EQ(Last("vibrate").Get("result"), "no-vibrator");
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count));
  EXPECT_EQ(count.cLeds, 1u);
}

TEST_F(Vibration, ALightKeepsWhatWasSetAndRefusesWhatCannotBe) {
  // Switches light 1 on. The led record names the state as a word, and the setting is kept so that
  // a later get reads it back.
  NLED_SETTINGS_INFO on{1, NLED_ON, 0, 0, 0, 0, 0};
  ASSERT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &on));
  auto record = Last("led");
  EXPECT_EQ(record.Get("number"), "1");
  EXPECT_EQ(record.Get("state"), "on");
  EXPECT_EQ(record.Get("result"), "set");
  NLED_SETTINGS_INFO read{};
  read.LedNum = 1;
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &read));
  EXPECT_EQ(read.OffOnBlink, NLED_ON);

  // Blinks light 0 with a cycle of 1000, on for 200 and off for 800. Each timing is journaled
  // under its own field name.
  NLED_SETTINGS_INFO blink{0, NLED_BLINK, 1000, 200, 800, 0, 0};
  ASSERT_TRUE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &blink));
  record = Last("led");
  EXPECT_EQ(record.Get("state"), "blink");
  EXPECT_EQ(record.Get("cycle"), "1000");
  EXPECT_EQ(record.Get("on"), "200");
  EXPECT_EQ(record.Get("off"), "800");

  // State 5 is not a known state, so it is refused and journaled as refused. Light 9 does not
  // exist, a null pointer fails, and the count info id cannot be set.
  NLED_SETTINGS_INFO bad{1, 5, 0, 0, 0, 0, 0};
  EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &bad));
  EXPECT_EQ(Last("led").Get("result"), "refused");
  NLED_SETTINGS_INFO missing{9, NLED_ON, 0, 0, 0, 0, 0};
  EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, &missing));
  EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, nullptr));
  EXPECT_FALSE(NLedSetDevice(NLED_COUNT_INFO_ID, &on));
  read.LedNum = 1;
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &read));
  EXPECT_EQ(read.OffOnBlink, NLED_ON) << "a refused setting changes nothing";
}

// Helpers for building SMS addresses and for sending UTF-16 text with a plain text provider block.
class Telephone : public device_test::DeviceTest {
 protected:
  // Copies the number and its terminator into ptsAddress. memcpy does not check the length, so the
  // caller must keep the number within ptsAddress.
  static SMS_ADDRESS Address(const std::u16string& number, SMS_ADDRESS_TYPE type = SMSAT_UNKNOWN) {
    SMS_ADDRESS address{};
    address.smsatAddressType = type;
    std::memcpy(address.ptsAddress, number.c_str(), (number.size() + 1) * sizeof(char16_t));
    return address;
  }
  // The body length is in bytes, two per UTF-16 unit, so "hello" is sent as 10 bytes. The returned
  // message id is discarded.
  static HRESULT SendText(SMS_HANDLE handle, const SMS_ADDRESS* to, const std::u16string& text) {
    TEXT_PROVIDER_SPECIFIC_DATA provider{0, PS_MESSAGE_CLASSUNSPECIFIED, PSRO_NONE};
    SMS_MESSAGE_ID id = 0;
    return SmsSendMessage(handle, nullptr, to, nullptr, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * 2), reinterpret_cast<const BYTE*>(&provider),
                          sizeof provider, SMSDE_OPTIMAL, 0, &id);
  }
};

TEST_F(Telephone, OnlyANumberThatCanBeDialledIsCalled) {
  struct Case {
    const char16_t* number;
    LONG result;
  };
  // TAPIMAXDESTADDRESSSIZE - 1 digits is the longest number accepted; one more digit is refused.
  const std::u16string longest(TAPIMAXDESTADDRESSSIZE - 1, u'1');
  const std::u16string tooLong(TAPIMAXDESTADDRESSSIZE, u'1');
  // Accepted numbers may contain +, spaces, brackets, dashes, dots, *, #, p and w. Refused are
  // null, empty, a lone +, other letters, a semicolon and the over-long number.
  const Case cases[] = {
      {u"+47 (22) 33-44.55", 0}, {u"*#06#", 0}, {u"555p123w4", 0}, {longest.c_str(), 0},
      {nullptr, TAPIERR_INVALDESTADDRESS}, {u"", TAPIERR_INVALDESTADDRESS}, {u"+", TAPIERR_INVALDESTADDRESS},
      {u"12a4", TAPIERR_INVALDESTADDRESS}, {u"12;reboot", TAPIERR_INVALDESTADDRESS},
      {tooLong.c_str(), TAPIERR_INVALDESTADDRESS},
  };
  for (const Case& c : cases) {
    // A null number is journaled as the word null, the same way the null party is checked below.
    const std::string shown = c.number != nullptr ? platform::Utf16ToUtf8(c.number) : "null";
    // Every attempt journals a call record whose result is the decimal return code, 0 when the
    // call is placed.
    EXPECT_EQ(tapiRequestMakeCallW(c.number, u"Tirvane", nullptr, u"from the list"), c.result) << shown;
    auto record = Last("call");
    EXPECT_EQ(record.Get("number"), shown);
    EXPECT_EQ(record.Get("result"), std::to_string(c.result));
    EXPECT_EQ(record.Get("app"), "Tirvane");
    EXPECT_EQ(record.Get("party"), "null");
    EXPECT_EQ(record.Get("comment"), "from the list");
  }
}

TEST_F(Telephone, ATextMessageGoesOnlyThroughAnOpenServiceToANumber) {
  SMS_HANDLE handle = 0;
  HANDLE event = INVALID_HANDLE_VALUE;
  // Opening in send mode replaces the INVALID_HANDLE_VALUE set beforehand with a null event, and
  // journals the handle it returns.
  ASSERT_EQ(SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &handle, &event), S_OK);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(Last("sms-open").Get("handle"), std::to_string(handle));

  const SMS_ADDRESS friendly = Address(u"+4712345678", SMSAT_INTERNATIONAL);
  // The brackets, comma and quotes come back unchanged, and SMSAT_INTERNATIONAL is journaled as
  // type 1.
  ASSERT_EQ(SendText(handle, &friendly, u"I am at (59.9, 10.7) \"Storgata\""), S_OK);
  auto record = Last("sms");
  EXPECT_EQ(record.Get("to"), "+4712345678");
  EXPECT_EQ(record.Get("type"), "1");
  EXPECT_EQ(record.Get("text"), "I am at (59.9, 10.7) \"Storgata\"");
  EXPECT_EQ(record.Get("result"), "sent");
  EXPECT_NE(record.Get("id"), "<none>");

  // Every character is '5', so ptsAddress contains no terminator anywhere.
  SMS_ADDRESS unterminated{};
  for (char16_t& c : unterminated.ptsAddress) c = u'5';
  const SMS_ADDRESS empty = Address(u"");
  struct Refusal {
    SMS_HANDLE handle;
    const SMS_ADDRESS* to;
    std::u16string text;
    const char* why;
  };
  // Each refusal returns E_INVALIDARG and journals its reason as the result. The last one is
  // kSmsMaxDataBytes / 2 + 1 characters, which is kSmsMaxDataBytes + 2 bytes once sent.
  const Refusal refusals[] = {
      {handle + 100, &friendly, u"hello", "not-open"},
      {handle, nullptr, u"hello", "no-number"},
      {handle, &empty, u"hello", "no-number"},
      {handle, &unterminated, u"hello", "unterminated-number"},
      {handle, &friendly, u"", "no-text"},
      {handle, &friendly, std::u16string(kSmsMaxDataBytes / 2 + 1, u'x'), "bad-size"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(SendText(r.handle, r.to, r.text), E_INVALIDARG) << r.why;
    EXPECT_EQ(Last("sms").Get("result"), r.why);
  }
  const char16_t text[] = u"hi";
  EXPECT_EQ(SmsSendMessage(handle, nullptr, &friendly, nullptr, reinterpret_cast<const BYTE*>(text), 3, nullptr, 0,
                           SMSDE_OPTIMAL, 0, nullptr),
            E_INVALIDARG)
      << "half a character";
  EXPECT_EQ(SmsSendMessage(handle, nullptr, &friendly, nullptr, reinterpret_cast<const BYTE*>(text), 4,
                           reinterpret_cast<const BYTE*>(text), 4, SMSDE_OPTIMAL, 0, nullptr),
            E_INVALIDARG)
      << "provider data too short";

  // A second close of the same handle fails, and a closed handle can no longer send.
  EXPECT_EQ(SmsClose(handle), S_OK);
  EXPECT_EQ(SmsClose(handle), E_INVALIDARG);
  EXPECT_EQ(SendText(handle, &friendly, u"after close"), E_INVALIDARG);

  SMS_HANDLE other = 0;
  // Only SMS_MSGTYPE_TEXT, send mode on its own, and a non-null handle pointer are accepted.
  EXPECT_EQ(SmsOpen(u"Some Other Protocol", SMS_MODE_SEND, &other, nullptr), E_INVALIDARG);
  EXPECT_EQ(SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_RECEIVE | SMS_MODE_SEND, &other, nullptr), E_INVALIDARG);
  EXPECT_EQ(SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, nullptr, nullptr), E_INVALIDARG);
  // Ten records: one sent, six refusals, two malformed sends and the send after close. The
  // sms-open record is not counted, so the service name must match exactly.
  EXPECT_EQ(platform::device::ReadJournal("sms").size(), 10u);
}

class BluetoothRadio : public device_test::DeviceTest {};

TEST_F(BluetoothRadio, TheModeIsTheDevicesAndOnlyThreeModesExist) {
  DWORD mode = 99;
  // With nothing in the registry, the radio reads as BTH_CONNECTABLE.
  ASSERT_EQ(BthGetMode(&mode), ERROR_SUCCESS);
  EXPECT_EQ(mode, BTH_CONNECTABLE) << "the radio is on until switched off";
  for (DWORD set : {BTH_POWER_OFF, BTH_DISCOVERABLE, BTH_CONNECTABLE}) {
    EXPECT_EQ(BthSetMode(set), ERROR_SUCCESS);
    // Rereads the registry from disk, so the mode read back must have been stored, not just held
    // by this process.
    platform::registry::ReloadFromDisk();  // as another program of the device would see it
    ASSERT_EQ(BthGetMode(&mode), ERROR_SUCCESS);
    EXPECT_EQ(mode, set);
    EXPECT_EQ(Last("bluetooth-set").Get("mode"), std::to_string(set));
  }
  // 3 is not one of the three modes. It is refused, and the decimal error code is journaled as the
  // result.
  EXPECT_EQ(BthSetMode(3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Last("bluetooth-set").Get("result"), std::to_string(ERROR_INVALID_PARAMETER));
  // An unknown stored mode is read back as BTH_POWER_OFF rather than returned as it is.
  SetDword(u"System\\Device\\Bluetooth", u"Mode", 7);
  ASSERT_EQ(BthGetMode(&mode), ERROR_SUCCESS);
  EXPECT_EQ(mode, BTH_POWER_OFF) << "a mode nobody knows is no radio";
  // A null out pointer is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(BthGetMode(nullptr), ERROR_INVALID_PARAMETER);
}

}  // namespace
