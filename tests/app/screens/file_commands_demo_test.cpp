// The route-file and trace-file screens and the commands on their files, in
// the main window as the program makes it on the real engine on the demo
// map: the screens shown by their commands, the rows read from the main list
// and heard from the transcript, the dialogs the commands open answered by
// keys as a user answers them. What the commands did is read back from the
// device's files (also outside the device root, which nothing may touch) and
// from the engine through IGPSCore.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ShellUtilities.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Utf8;
using screens_test::PressAt;
using screens_test::ReadFile;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;

// Every file and folder below `folder` (links not followed) with what the
// files hold.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (name.find("device-journal") != std::string::npos || name.starts_with("Settings")) continue;
    all[name] = entry.is_symlink() ? "link" : entry.is_directory() ? "folder" : ReadFile(entry.path());
  }
  return all;
}

class FileCommands : public screens_test::MainDialogKeysTest {
 protected:
  // The engine on the demo map, the window made as start-up makes it and
  // its first screen shown. With `receiver` the VOV stands at `at` with a
  // fix; without, the engine is in virtual mode there.
  void Open(Degrees at, bool receiver) {
    ASSERT_NO_FATAL_FAILURE(OpenAt(at, receiver, {}));
    Heard();
  }

  // Down along the main list from its first row to the row `text`.
  void GoToRow(const std::u16string& text) {
    const std::vector<std::u16string> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), Marked(text));
    ASSERT_NE(at, rows.end()) << Utf8(text);
    SetFocus(dialog_->GetMainList());
    PressAt(nullptr, VK_HOME);
    for (auto i = rows.begin(); i != at; ++i) PressAt(nullptr, VK_DOWN);
    shell_test::PumpMessages();
    ASSERT_EQ(dialog_->SelectedItemName(), text);
  }
  static std::u16string Marked(const std::u16string& name) { return shell::GetInteractiveItemMarker() + name; }

  fs::path MapFolder() const { return fs::path(root_) / "Storage Card" / "Maps"; }
};

// The map folder as a user's may be: routes and traces of either case, a
// dotted name, a folder and a link leading out of the device root under
// each pattern. Each screen lists the plain files of its kind without regard
// to case, each name cut at its last ".", every row opening the kind's menu,
// and speaks its title and first row; the route screen takes the registry's
// folder when one is set. An empty folder gives an empty list and the title
// alone.
TEST_F(FileCommands, TheScreensListThePlainFilesOfTheirKind) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  const testing_support::TempFolder outside("file-screens-outside");
  std::ofstream(outside / "far.RTE") << "far";
  std::ofstream(outside / "far.TRC") << "far";
  for (const char* name : {"a.RTE", "B.rte", "c.d.RTE", "x.TRC", "Y.trc", "notes.txt"}) {
    std::ofstream(MapFolder() / name) << name;
  }
  fs::create_directory(MapFolder() / "y.RTE");
  fs::create_directory(MapFolder() / "z.TRC");
  fs::create_symlink(outside / "far.RTE", MapFolder() / "out.RTE");
  fs::create_symlink(outside / "far.TRC", MapFolder() / "out.TRC");
  fs::create_directories(fs::path(root_) / "Routes");
  std::ofstream(fs::path(root_) / "Routes" / "home.rte") << "home";

  struct Case {
    const char* what;
    UINT command;
    const char16_t* registryFolder;  // MapPOIDirectory; null: not set
    DWORD title;
    std::vector<std::u16string> names;
  } const cases[] = {
      {"routes", 32954, nullptr, 375, {u"a", u"B", u"c.d"}},
      {"traces", 32985, nullptr, 534, {u"x", u"Y"}},
      {"routes of the registry's folder", 32954, u"\\Routes", 375, {u"home"}},
      {"traces never from the registry's folder", 32985, u"\\Routes\\", 534, {u"x", u"Y"}},
      {"no routes", 32954, u"\\Storage Card\\Maps\\y.RTE", 375, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.registryFolder != nullptr) {
      ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"MapPOIDirectory",
                                        c.registryFolder));
    }
    Command(c.command);
    std::vector<std::u16string> expected;
    for (const std::u16string& name : c.names) expected.push_back(Marked(name));
    EXPECT_EQ(Rows(), expected);
    Texts said{T(c.title)};
    if (!expected.empty()) said.push_back(expected.front());
    EXPECT_EQ(Heard(), said);
    if (!expected.empty()) {
      // Enter on the last row opens the kind's file menu.
      notes_.clear();
      GoToRow(c.names.back());
      PressAt(dialog_->GetMainList(), VK_RETURN);
      shell_test::PumpMessages();
      Pass(1000);
      ASSERT_EQ(notes_.size(), 1u);
      EXPECT_TRUE(notes_[0].starts_with("menu ")) << notes_[0];
      Heard();
    }
  }
}

// Rename and delete of the chosen row's file, for routes and traces: typed
// names that would leave the folder or that its file system cannot take are
// refused with the kind's text and nothing is touched anywhere; a name taken
// by another file (in any case) is refused by the rename, which never
// replaces it; a good name renames the file and says so.
TEST_F(FileCommands, RenameWithTypedNamesStaysInTheFolderAndNeverReplaces) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  const testing_support::TempFolder outside("file-commands-outside");
  std::ofstream(outside / "victim.RTE") << "precious";
  std::ofstream(outside / "victim.TRC") << "precious";
  struct Kind {
    const char* what;
    const char* extension;
    UINT screen, rename;
    DWORD title, refused;
  } const kinds[] = {
      {"routes", ".RTE", 32954, 32955, 382, 591},
      {"traces", ".TRC", 32985, 32982, 536, 605},
  };
  struct Case {
    const char* what;
    std::u16string name;
    const char* renamedTo;  // the file's new name; null: nothing changes
    bool refused;           // the refusal is said, no box
  } const cases[] = {
      {"existing", u"other", nullptr, false},
      {"existing in another case", u"OTHER", nullptr, false},
      {"empty", u"", nullptr, true},
      {"dot", u".", nullptr, true},
      {"dot dot", u"..", nullptr, true},
      {"slash", u"a/b", nullptr, true},
      {"backslash", u"a\\b", nullptr, true},
      {"climbing", u"..\\..\\..\\victim", nullptr, true},
      {"control character", u"a\x01" u"b", nullptr, true},
      {"300 characters", std::u16string(300, u'r'), nullptr, true},
      {"only the case", u"WALK", "WALK", false},
      {"good", u"T\u00fcr 2", "T\xC3\xBCr 2", false},
  };
  for (const Kind& kind : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.what) + ": " + c.what);
      for (const char* name : {"walk", "other"}) std::ofstream(MapFolder() / (name + std::string(kind.extension))) << name;
      Command(kind.screen);
      ASSERT_NO_FATAL_FAILURE(GoToRow(u"walk"));
      const auto before = Contents(root_);
      const auto outsideBefore = Contents(outside.path());
      answers_ = {Paste(c.name)};
      notes_.clear();
      Heard();
      Command(kind.rename);
      auto expected = before;
      if (c.renamedTo != nullptr) {
        expected.erase("Storage Card/Maps/walk" + std::string(kind.extension));
        expected["Storage Card/Maps/" + std::string(c.renamedTo) + kind.extension] = "walk";
      }
      EXPECT_EQ(Contents(root_), expected);
      EXPECT_EQ(Contents(outside.path()), outsideBefore);
      const Texts said = Heard();
      ASSERT_FALSE(notes_.empty());
      EXPECT_EQ(notes_[0], "dialog " + Utf8(T(kind.title)) + " dialog");
      if (c.refused) {
        EXPECT_EQ(notes_.size(), 1u) << "no box";
        EXPECT_TRUE(Has(said, T(kind.refused)));
      } else {
        const std::u16string box = c.renamedTo != nullptr ? FillByHand(T(383), {u"walk", c.name})
                                                          : FillByHand(T(384), {u"walk"});
        ASSERT_EQ(notes_.size(), 2u);
        EXPECT_EQ(notes_[1], "box " + Utf8(T(kind.title)) + ": " + Utf8(box));
        // The kind's screen again, with the file's new name.
        EXPECT_TRUE(Has(said, T(kind.screen == 32954 ? 375 : 534)));
      }
      for (const auto& entry : fs::directory_iterator(MapFolder())) {
        if (entry.path().extension() == kind.extension) fs::remove(entry.path());
      }
    }
  }
}

// Delete asks first: No keeps the file, Yes deletes it (text 380), and a
// file gone meanwhile gives text 381. A listed name that names no file of
// the folder of its own ("..RTE" lists as ".") is refused before the
// question; the link out of the folder is never listed, and its file stays.
TEST_F(FileCommands, DeleteAsksAndTakesOnlyTheFolderFiles) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  const testing_support::TempFolder outside("file-commands-outside");
  std::ofstream(outside / "victim.TRC") << "precious";
  fs::create_symlink(outside / "victim.TRC", MapFolder() / "victim.TRC");
  std::ofstream(MapFolder() / "walk.TRC") << "walk";
  std::ofstream(MapFolder() / "..RTE") << "dots";
  std::ofstream(MapFolder() / "gone.RTE") << "gone";

  Command(32985);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{Marked(u"walk")}));
  ASSERT_NO_FATAL_FAILURE(GoToRow(u"walk"));
  yes_ = false;
  notes_.clear();
  Command(32983);
  EXPECT_EQ(notes_, (std::vector<std::string>{"box " + Utf8(T(538)) + ": " + Utf8(FillByHand(T(378), {u"walk"}))}));
  EXPECT_TRUE(fs::exists(MapFolder() / "walk.TRC"));

  yes_ = true;
  notes_.clear();
  Heard();
  ASSERT_NO_FATAL_FAILURE(GoToRow(u"walk"));
  Command(32983);
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[1], "box " + Utf8(T(538)) + ": " + Utf8(T(380)));
  EXPECT_FALSE(fs::exists(MapFolder() / "walk.TRC"));
  EXPECT_TRUE(Rows().empty()) << "the trace screen again";
  EXPECT_EQ(ReadFile(outside / "victim.TRC"), "precious");

  Command(32954);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{Marked(u"."), Marked(u"gone")}));
  ASSERT_NO_FATAL_FAILURE(GoToRow(u"."));
  notes_.clear();
  Heard();
  Command(32956);
  EXPECT_TRUE(notes_.empty());
  EXPECT_TRUE(Has(Heard(), T(591)));
  EXPECT_EQ(ReadFile(MapFolder() / "..RTE"), "dots");

  ASSERT_NO_FATAL_FAILURE(GoToRow(u"gone"));
  fs::remove(MapFolder() / "gone.RTE");
  notes_.clear();
  Command(32956);
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[1], "box " + Utf8(T(379)) + ": " + Utf8(T(381)));
}

// A route saved by the engine is opened through the open-file dialog,
// answered by keys (down to the route's row, Enter), and becomes the
// engine's active route: the same waypoints from the same beginning to the
// same end. Cancel leaves the engine as it was.
TEST_F(FileCommands, ASavedRouteOpensThroughTheOpenFileDialog) {
  const Degrees here = enginetest::DemoAddresses().front();
  ASSERT_NO_FATAL_FAILURE(Open(here, true));
  const Degrees there = enginetest::AddressAway(here, 800.0, 2000.0);
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(there, u"there").get()), S_OK);
  Command(32912);
  const auto route = [&] {
    std::vector<Degrees> points;
    IRouteObject* raw = nullptr;
    EXPECT_EQ(engine_->RouteGet(&raw), S_OK);
    const Held<IRouteObject> held(raw);
    if (raw == nullptr) return points;
    SHORT count = 0;
    EXPECT_EQ(raw->GetWaypointCount(&count), S_OK);
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* point = nullptr;
      EXPECT_EQ(raw->GetWaypoint(i, &point), S_OK);
      const Held<IWaypointObject> p(point);
      Degrees at;
      if (point != nullptr) {
        EXPECT_EQ(point->GetLatitude(&at.latitude), S_OK);
        EXPECT_EQ(point->GetLongitude(&at.longitude), S_OK);
      }
      points.push_back(at);
    }
    return points;
  };
  const std::vector<Degrees> saved = route();
  ASSERT_GE(saved.size(), 2u);
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteSave(com::NewBstr(u"\\Storage Card\\Maps\\walk.RTE"), &done), S_OK);
  ASSERT_EQ(done, VARIANT_TRUE);
  std::ofstream(MapFolder() / "another.rte") << "not a route";
  ASSERT_EQ(engine_->RouteClose(), S_OK);

  // Cancel: no route.
  notes_.clear();
  Command(32869);
  EXPECT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(12)) + " dialog"}));
  VARIANT_BOOL active = VARIANT_TRUE;
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_FALSE);

  // "another.rte" lists first, so the route is one row down.
  std::vector<std::u16string> listed;
  answers_ = {[&listed](HWND window) {
    HWND list = GetDlgItem(window, platform::ui::kOpenFileListId);
    for (const auto& control : platform::ui::SnapshotScreen().controls) {
      if (control.window == list) listed = control.rows;
    }
    PressAt(nullptr, VK_DOWN);
    PressAt(nullptr, VK_RETURN);
  }};
  Command(32869);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"another.rte", u"walk.RTE"}));
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_TRUE);
  const std::vector<Degrees> opened = route();
  ASSERT_EQ(opened.size(), saved.size());
  EXPECT_LT(enginetest::Metres(opened.front(), saved.front()), 1.0);
  EXPECT_LT(enginetest::Metres(opened.back(), saved.back()), 1.0);
  EXPECT_LT(enginetest::Metres(opened.back(), there), 100.0) << "the route still ends at its destination";
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
}

}  // namespace
