// Coordinate entry driven by keys while its dialogs run modally, in the
// screens' test window with the English catalogue: what is typed is taken
// or refused (the same dialog opens again with the refusal as its prompt
// and the typed text), Back in the longitude dialog returns to the
// latitude dialog with its last entry, and the dialogs start from what
// was last entered, else from the pair given.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/screens/CoordinateEntry.h"
#include "app/shell/InputDialog.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/screen_fixture.h"
#include "tests/app/shell/shell_registry.h"

namespace {

using platform::Utf8ToUtf16;

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

class CoordinateEntry : public screens_test::ScreenTest {
 protected:
  // What one dialog showed as it opened.
  struct Shown {
    std::string prompt;
    std::string text;
  };
  using Answer = std::function<void(HWND)>;

  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure()) return;
    shell_test::DeleteKey(shell::kProgramKey);
    listener_ = platform::ui::AddScreenListener([this](platform::ui::ScreenEvent event, HWND window,
                                                       const std::u16string&) {
      if (event != platform::ui::ScreenEvent::kDialogShown || GetDlgItem(window, shell::kInputEditId) == nullptr)
        return;
      char16_t prompt[512] = {};
      char16_t text[512] = {};
      GetDlgItemTextW(window, shell::kInputPromptId, prompt, 512);
      GetDlgItemTextW(window, shell::kInputEditId, text, 512);
      shown_.push_back({U8(prompt), U8(text)});
      if (answers_.empty() || shown_.size() > 12) {
        PressAt(window, VK_TSOFT2);
        return;
      }
      const Answer answer = std::move(answers_.front());
      answers_.erase(answers_.begin());
      answer(window);
    });
  }
  void TearDown() override {
    platform::ui::RemoveScreenListener(listener_);
    ScreenTest::TearDown();
  }

  static void PressAt(HWND window, UINT vk) {
    platform::ui::InjectKey(window, vk, true);
    platform::ui::InjectKey(window, vk, false);
  }
  // Types `text` over the preset (which the dialog selects) and presses OK.
  static Answer Type(std::u16string text) {
    return [text](HWND window) {
      platform::ui::InjectChar(nullptr, VK_BACK);
      for (char16_t c : text) platform::ui::InjectChar(nullptr, c);
      PressAt(window, VK_TSOFT1);
    };
  }
  static Answer Back() {
    return [](HWND window) { PressAt(window, VK_TSOFT2); };
  }

  BOOL Enter(screens::CoordinatePair& pair) {
    shown_.clear();
    const BOOL entered = screens::EnterCoordinates(catalog_, main_, pair);
    Pump();
    return entered;
  }
  std::string T(DWORD number) { return U8(catalog_.GetText(number)); }

  std::vector<Answer> answers_;
  std::vector<Shown> shown_;
  int listener_ = 0;
};

// Each entry typed into the dialog it belongs to: a number in range with a
// point or a comma is taken; anything else opens the same dialog again with
// the refusal and the typed text, where Back ends the entry.
TEST_F(CoordinateEntry, TypedDegreesAreTakenOrAskedAgain) {
  struct Case {
    const char16_t* typed;
    bool latitude;  // typed into the latitude dialog, else the longitude dialog
    bool taken;
    double degrees;
  };
  const Case cases[] = {
      {u"53.5578", true, true, 53.5578},  {u"53,5578", true, true, 53.5578},   {u"-13.26", false, true, -13.26},
      {u"90", true, true, 90.0},          {u"-180", false, true, -180.0},      {u"5-", true, false, 0},
      {u"", true, false, 0},              {u"-", false, false, 0},             {u",", true, false, 0},
      {u"91", true, false, 0},            {u"-90.000001", true, false, 0},     {u"-181", false, false, 0},
      {u"180.5", false, false, 0},        {u"nan", true, false, 0},            {u"1e999", false, false, 0},
      {u"inf", false, false, 0},          {u"12 5", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.typed) + (c.latitude ? " as latitude" : " as longitude"));
    shell_test::DeleteKey(shell::kProgramKey);
    const std::u16string other = u"10.5";
    if (c.latitude)
      answers_ = {Type(c.typed), Type(other)};
    else
      answers_ = {Type(other), Type(c.typed)};
    if (!c.taken) answers_.push_back(Back());  // the refusal: Back (in the longitude dialog, Back twice)
    screens::CoordinatePair pair{1.0, 2.0};
    const BOOL entered = Enter(pair);
    ASSERT_GE(shown_.size(), 2u);
    if (c.taken) {
      EXPECT_TRUE(entered);
      EXPECT_EQ(shown_.size(), 2u);
      EXPECT_DOUBLE_EQ(c.latitude ? pair.latitude : pair.longitude, c.degrees);
      EXPECT_DOUBLE_EQ(c.latitude ? pair.longitude : pair.latitude, 10.5);
      continue;
    }
    EXPECT_FALSE(entered);
    EXPECT_EQ(pair.latitude, 1.0) << "the pair is left alone";
    EXPECT_EQ(pair.longitude, 2.0);
    // The dialog the text was typed into, again: the refusal and the text.
    ASSERT_GE(shown_.size(), 3u);
    const Shown& again = shown_[c.latitude ? 1 : 2];
    EXPECT_EQ(again.prompt, T(c.latitude ? screens::kLatitudeRefusedText : screens::kLongitudeRefusedText));
    EXPECT_EQ(again.text, U8(c.typed));
    if (!c.latitude) {
      EXPECT_EQ(shown_[0].prompt, T(screens::kLatitudePromptText));
      EXPECT_EQ(shown_[1].prompt, T(screens::kLongitudePromptText));
    }
  }
}

// The first time the dialogs start from the pair; Back in the longitude
// dialog shows the latitude dialog with what was entered there, and the
// entry goes on from it. The next entry starts from both last entries.
TEST_F(CoordinateEntry, BackInTheLongitudeDialogReturnsToTheLatitudeWithItsLastEntry) {
  screens::CoordinatePair pair{53.25, -1.5};
  answers_ = {Type(u"53.1"), Back(), Type(u"54.2"), Type(u"13,75")};
  ASSERT_TRUE(Enter(pair));
  ASSERT_EQ(shown_.size(), 4u);
  EXPECT_EQ(shown_[0].text, "53.250000");
  EXPECT_EQ(shown_[0].prompt, T(screens::kLatitudePromptText));
  EXPECT_EQ(shown_[1].text, "-1.500000");
  EXPECT_EQ(shown_[1].prompt, T(screens::kLongitudePromptText));
  EXPECT_EQ(shown_[2].text, "53.1") << "the latitude's last entry";
  EXPECT_EQ(shown_[2].prompt, T(screens::kLatitudePromptText));
  EXPECT_EQ(shown_[3].text, "-1.500000");
  EXPECT_DOUBLE_EQ(pair.latitude, 54.2);
  EXPECT_DOUBLE_EQ(pair.longitude, 13.75);

  // Cancel in the latitude dialog: nothing entered, the pair unchanged.
  answers_ = {Back()};
  ASSERT_FALSE(Enter(pair));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "54.2");
  EXPECT_DOUBLE_EQ(pair.latitude, 54.2);

  answers_ = {[](HWND window) { PressAt(window, VK_TSOFT1); }, [](HWND window) { PressAt(window, VK_TSOFT1); }};
  screens::CoordinatePair other{0.0, 0.0};
  ASSERT_TRUE(Enter(other));
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1].text, "13,75");
  EXPECT_DOUBLE_EQ(other.latitude, 54.2);
  EXPECT_DOUBLE_EQ(other.longitude, 13.75);
}

}  // namespace
