// The main window's commands at typed coordinates and on the user points of
// interest, on the real engine on the demo map: the window made as the
// program makes it, the commands given by their ids as the menus send them,
// the dialogs and message boxes they open answered by keys as a user
// answers them. What they did is read back from the engine through
// IGPSCore; the places are the extract's addresses (libosmium).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/screens/PoiSelection.h"
#include "app/screens/Screen.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ShellUtilities.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/engine/support/demo_addresses.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Text;
using enginetest::Utf8;
using screens_test::PressAt;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;

// "%f" of a degree, with a decimal comma when asked.
std::u16string Typed(double degrees, bool comma = false) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", degrees);
  std::string typed = text;
  if (comma) std::replace(typed.begin(), typed.end(), '.', ',');
  return platform::Utf8ToUtf16(typed);
}

class MainDialogPlaceCommands : public screens_test::MainDialogKeysTest {
 protected:
  // Menus (the route-to-destination menu offered after a new destination)
  // closed unnoted; a dialog noted by its prompt and, with no answer left or
  // once more than twenty things opened, left with the second soft key.
  void Shown(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) override {
    if (event == platform::ui::ScreenEvent::kMenuShown) {
      PressAt(nullptr, VK_ESCAPE);
    } else if (event == platform::ui::ScreenEvent::kMessageBox) {
      AnswerTheBox(window, text);
    } else if (event == platform::ui::ScreenEvent::kDialogShown && window != main_) {
      char16_t prompt[512] = {};
      GetDlgItemTextW(window, shell::kInputPromptId, prompt, 512);
      notes_.push_back("dialog " + Utf8(prompt));
      if (notes_.size() > 20) {
        PressAt(window, VK_TSOFT2);
        return;
      }
      AnswerNext(window, VK_TSOFT2);
    }
  }

  static Answer Back() {
    return [](HWND window) { PressAt(window, VK_TSOFT2); };
  }

  // The engine on the demo map in virtual mode at `at`, the window made as
  // start-up makes it and its first screen shown.
  void Open(Degrees at) {
    ASSERT_NO_FATAL_FAILURE(OpenAt(at, false, {.pointsOfInterest = true}));
    Heard();
  }
  // What opened is noted afresh for each command.
  void Command(UINT id) {
    notes_.clear();
    MainDialogKeysTest::Command(id);
  }
  // The main list's rows without their marker.
  Texts Names() {
    Texts names = Rows();
    for (std::u16string& name : names) {
      if (name.starts_with(u"+ ")) name.erase(0, 2);
    }
    return names;
  }
  LONG UserPoints() {
    LONG count = -1;
    EXPECT_EQ(engine_->POIsGetNumberOfUser(&count), S_OK);
    return count;
  }
};

// The four commands at coordinates typed into the entry dialogs: the
// destination (with its description), the virtual position, the place
// handed to the details screen as a new user point, and a manual waypoint
// of a new empty route are each at the typed point. A refused latitude is
// asked again within the same command; Cancel sets nothing.
TEST_F(MainDialogPlaceCommands, EachCoordinateCommandActsAtTheTypedPoint) {
  const std::vector<Degrees>& addresses = enginetest::DemoAddresses();
  ASSERT_NO_FATAL_FAILURE(Open(addresses.front()));
  const Degrees there = addresses[addresses.size() / 2];

  // The destination, the latitude first refused, then typed with a comma.
  answers_ = {Type(u"91"), Type(Typed(there.latitude, true)), Type(Typed(there.longitude))};
  Command(32957);
  EXPECT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(387)), "dialog " + Utf8(T(600)),
                                              "dialog " + Utf8(T(388))}));
  Degrees destination;
  ASSERT_TRUE(Destination(destination));
  EXPECT_NEAR(destination.latitude, there.latitude, 1e-6);
  EXPECT_NEAR(destination.longitude, there.longitude, 1e-6);
  EXPECT_EQ(Utf8(Stored(u"LastDestinationDescription")),
            "lat/lon: " + Utf8(Typed(there.latitude)) + ", " + Utf8(Typed(there.longitude)));

  // Cancel: the destination stays.
  answers_ = {Back()};
  const Degrees other = addresses[addresses.size() / 4];
  Command(32957);
  ASSERT_TRUE(Destination(destination));
  EXPECT_NEAR(destination.latitude, there.latitude, 1e-6);

  // The virtual position.
  ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
  Heard();
  answers_ = {Type(Typed(other.latitude)), Type(Typed(other.longitude))};
  Command(32958);
  Mode mode = GPSMode;
  ASSERT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
  EXPECT_EQ(mode, VirtualMode);
  ILocationObject* raw = nullptr;
  ASSERT_EQ(engine_->GetLocation(VirtualMode, &raw), S_OK);
  const Held<ILocationObject> virtualPosition(raw);
  EXPECT_LT(enginetest::Metres(Where(raw), other), 25.0);
  EXPECT_TRUE(Has(Heard(), T(352)));

  // The location screen: the place is handed over as a new user point.
  answers_ = {Type(Typed(there.latitude)), Type(Typed(there.longitude))};
  Command(32959);
  ASSERT_NE(dialog_->GetLocationForDetails(), nullptr);
  const Degrees details = Where(dialog_->GetLocationForDetails());
  EXPECT_NEAR(details.latitude, there.latitude, 1e-6);
  EXPECT_NEAR(details.longitude, there.longitude, 1e-6);
  // Screen 7 took the place as a new user point, not saved yet.
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kPOIDetailsScreen);
  EXPECT_EQ(dialog_->GetPoiSelection().nSelectedIndex, screens::kUnsavedUserPOI);

  // A manual waypoint: no route first (nothing asked), then a new empty one.
  answers_ = {};
  Command(32998);
  EXPECT_EQ(notes_, std::vector<std::string>{}) << "no route: nothing asked";
  EXPECT_TRUE(Has(Heard(), T(86)));
  Command(32995);
  answers_ = {Type(Typed(other.latitude)), Type(Typed(other.longitude)), Type(u"gate"), Type(u"")};
  Command(32998);
  EXPECT_EQ(notes_.size(), 4u) << "latitude, longitude, name, description";
  const std::vector<Degrees> waypoints = Waypoints();
  ASSERT_EQ(waypoints.size(), 1u);
  EXPECT_LT(enginetest::Metres(waypoints[0], other), 25.0);
}

// Screen 9's rows and their menu's commands: select hands the selected
// row's point over to the details screen; delete asks first with the
// point's name (No keeps it, Yes deletes it in the engine and the list is
// filled again). Neither acts when screen 9 is not current.
TEST_F(MainDialogPlaceCommands, SelectAndDeleteActOnTheSelectedUserPoint) {
  const std::vector<Degrees>& addresses = enginetest::DemoAddresses();
  ASSERT_NO_FATAL_FAILURE(Open(addresses.front()));
  const LONG before = UserPoints();
  std::size_t placed = 0;
  for (const char16_t* name : {u"Bakery", u"Bench", u"Well"}) {
    IPOIObject* raw = nullptr;
    const Degrees at = addresses[++placed * addresses.size() / 4];
    ASSERT_EQ(engine_->POICreateUser(NewLocation(at).get(), &raw), S_OK);
    ASSERT_EQ(raw->SetName(com::NewBstr(name)), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(engine_->POIAdd(&raw, &ok), S_OK);
    const Held<IPOIObject> held(raw);
    ASSERT_EQ(ok, VARIANT_TRUE);
  }
  ASSERT_EQ(UserPoints(), before + 3);

  // Not on screen 9: nothing happens.
  SelectRow(0);
  Command(32952);
  Command(32953);
  EXPECT_EQ(dialog_->GetPoiSelection().chosen, nullptr);
  EXPECT_EQ(notes_, std::vector<std::string>{});
  EXPECT_EQ(UserPoints(), before + 3);

  dialog_->ShowScreen(screens::kUserPOIsScreen, 0);
  Pass(1000);
  const Texts names = Names();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(before + 3));
  const int row = static_cast<int>(names.size()) - 2;
  SelectRow(row);
  Command(32952);
  ASSERT_NE(dialog_->GetPoiSelection().chosen, nullptr);
  EXPECT_EQ(Utf8(Text(dialog_->GetPoiSelection().chosen.get(), &IPOIObject::GetName)), Utf8(names[row]));
  EXPECT_EQ(dialog_->GetPoiSelection().nSelectedIndex, screens::kChosenPOI);
  // The details screen shows the chosen point; back to the list.
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kPOIDetailsScreen);
  EXPECT_TRUE(Has(Names(), FillByHand(T(169), {names[row]})));
  dialog_->ShowScreen(screens::kUserPOIsScreen, 0);
  Pass(1000);

  const std::string question = "box " + Utf8(T(317)) + ": " + Utf8(FillByHand(T(378), {names[row]}));
  yes_ = false;
  SelectRow(row);
  Command(32953);
  EXPECT_EQ(notes_, std::vector<std::string>{question});
  EXPECT_EQ(UserPoints(), before + 3) << "No keeps it";

  yes_ = true;
  SelectRow(row);
  Heard();
  Command(32953);
  EXPECT_EQ(notes_, std::vector<std::string>{question});
  EXPECT_EQ(UserPoints(), before + 2) << "Yes deletes it";
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kUserPOIsScreen);
  Texts expected = names;
  expected.erase(expected.begin() + row);
  EXPECT_EQ(Names(), expected);
  // The row that took the deleted one's place is said again.
  EXPECT_TRUE(Has(Heard(), u"+ " + expected[row]));
}

}  // namespace
