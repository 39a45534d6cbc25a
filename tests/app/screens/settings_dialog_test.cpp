// The frame the settings dialogs share, driven by keys: Back and Escape leave
// with nothing stored, a Save the dialog refuses keeps it open, a Save it
// takes closes it; and the reading of numbers typed into its fields.
#include "app/screens/SettingsDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/shell/StringCatalog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/shell/device_fixture.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using namespace screens;
using uitest::Driver;

constexpr int kTemplate = 9001;
constexpr int kNumberEdit = 1001;
constexpr platform::ui::DialogItem kItems[] = {
    {platform::ui::ControlKind::kEdit, kNumberEdit, u""},
};
constexpr platform::ui::DialogTemplate kLayout{u"", 0, kItems};

// A dialog of one number field from 1 to 50, stored in `stored` on Save.
class NumberDialog : public CSettingsDialog {
 public:
  // The 156 is the catalog text shown as the dialog's title, which the first step of each case
  // checks with catalog_.GetText(156).
  NumberDialog(shell::CStringCatalog& catalog, long& stored)
      : CSettingsDialog(catalog, kTemplate, 156, kLayout), m_stored(stored) {}
  // Counts every call to Save, refused ones too, so a test can see that Save ran even though the
  // dialog stayed open.
  int saves = 0;

 private:
  bool OnInit() override {
    SetItemText(kNumberEdit, platform::Utf8ToUtf16(std::to_string(m_stored)));
    SetFocus(Item(kNumberEdit));
    return false;
  }
  bool Save() override {
    ++saves;
    // The result decides whether the dialog closes. False keeps it open. A refused text leaves
    // m_stored as it was, as the WholeNumber test shows with its -99.
    return ParseWholeNumber(ItemText(kNumberEdit), 1, 50, &m_stored);
  }
  long& m_stored;
};

class SettingsDialogFrame : public shell_device_test::DeviceServicesTest {
 protected:
  void SetUp() override {
    SetReaderFolder();
    // 0x409 is the US English language id.
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
  }
  // Start comes before DoModal because DoModal blocks until the dialog closes, and the driver's
  // steps must act on the open dialog. Done then checks that every queued step ran.
  INT_PTR Run(NumberDialog& dialog, Driver& driver) {
    driver.Start();
    const INT_PTR answer = dialog.DoModal(nullptr);
    EXPECT_TRUE(driver.Done());
    return answer;
  }
  // Sends the id as a WM_COMMAND to the newest open dialog, the same way a soft key or menu
  // command would arrive.
  static void Command(WORD id) { SendMessageW(shell::NewestOpenDialog(), WM_COMMAND, id, 0); }
};

TEST_F(SettingsDialogFrame, BackAndEscapeStoreNothingAndSaveStoresWhatTheDialogTakes) {
  struct Case {
    const char* name;
    std::function<void(Driver&)> leave;
    INT_PTR answer;
    long stored;
  } cases[] = {
      // The Back key in an empty field leaves the dialog.
      {"Escape", [](Driver& d) {
         d.Then([] { SetDlgItemTextW(shell::NewestOpenDialog(), kNumberEdit, u""); }).Keys({VK_ESCAPE});
       }, kSettingsLeft, 7},
      {"Back command", [](Driver& d) { d.Then([] { Command(kSettingsBackCommand); }); }, kSettingsLeft, 7},
      {"Cancel", [](Driver& d) { d.Then([] { Command(IDCANCEL); }); }, kSettingsLeft, 7},
      {"Next command", [](Driver& d) { d.Then([] { Command(kSettingsNextCommand); }); }, kSettingsSaved, 12},
      {"left soft key", [](Driver& d) { d.Keys({VK_F1}); }, kSettingsSaved, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from 7, and the first step types 12. So the leaving cases expect 7 (nothing
    // stored) and the saving cases expect 12.
    long stored = 7;
    NumberDialog dialog(catalog_, stored);
    Driver driver;
    // Before any way out, this step checks the title and the soft key labels (231 left, 232 right)
    // and types "12" into the field.
    driver.Then([&] {
      const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
      EXPECT_EQ(screen.title, catalog_.GetText(156));
      EXPECT_EQ(screen.leftSoftKey, catalog_.GetText(231));
      EXPECT_EQ(screen.rightSoftKey, catalog_.GetText(232));
      SetDlgItemTextW(shell::NewestOpenDialog(), kNumberEdit, u"12");
    });
    c.leave(driver);
    EXPECT_EQ(Run(dialog, driver), c.answer);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(SettingsDialogFrame, ARefusedSaveKeepsTheDialogOpenUntilTheFieldIsMended) {
  long stored = 7;
  NumberDialog dialog(catalog_, stored);
  Driver driver;
  // "12a" is refused and the dialog stays open with saves at 1. " 30 ", with its outer spaces, is
  // then taken on the second Save.
  driver.Then([] { SetDlgItemTextW(shell::NewestOpenDialog(), kNumberEdit, u"12a"); })
      .Then([] { Command(kSettingsNextCommand); })
      .Then([&] {
        EXPECT_EQ(dialog.saves, 1);
        EXPECT_NE(shell::NewestOpenDialog(), nullptr) << "still open";
        SetDlgItemTextW(shell::NewestOpenDialog(), kNumberEdit, u" 30 ");
      })
      .Then([] { Command(kSettingsNextCommand); });
  EXPECT_EQ(Run(dialog, driver), kSettingsSaved);
  EXPECT_EQ(dialog.saves, 2);
  EXPECT_EQ(stored, 30);
}

// The range is inclusive: 1 and 50 are taken, 0 and 51 refused. Outer spaces are allowed. Inner
// spaces, a '+', a decimal point, trailing text and an overflowing number are refused.
TEST(WholeNumber, OnlyAWholeNumberWithinTheRangeIsTaken) {
  struct Case {
    const char16_t* text;
    bool taken;
    long value;
  } cases[] = {
      {u"12", true, 12},     {u" 12 ", true, 12},   {u"1", true, 1},         {u"50", true, 50},
      {u"-3", false, 0},     {u"12a", false, 0},    {u"5-", false, 0},       {u"", false, 0},
      {u"   ", false, 0},    {u"-", false, 0},      {u"0", false, 0},        {u"51", false, 0},
      {u"1 2", false, 0},    {u"+5", false, 0},     {u"12.5", false, 0},     {u"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // The -99 is there to show that a refused text never writes the output.
    long value = -99;
    EXPECT_EQ(ParseWholeNumber(c.text, 1, 50, &value), c.taken) << platform::Utf16ToUtf8(c.text);
    EXPECT_EQ(value, c.taken ? c.value : -99) << platform::Utf16ToUtf8(c.text);
  }
  long value = 0;
  // A minus sign is taken when the range reaches below zero.
  EXPECT_TRUE(ParseWholeNumber(u"-40", -100, 100, &value));
  EXPECT_EQ(value, -40);
}

}  // namespace
