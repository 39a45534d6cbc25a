// Tests of the open-file dialog: what it lists of a folder laid out on a
// device root of the test's own, as the terminal front end draws it and as
// the reader hears it, the keys that choose and cancel, and the records it
// refuses.
#include "platform/ui/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/device.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "platform/ui/terminal.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using uitest::Driver;
using uitest::Recorder;
using uitest::U8;

constexpr char16_t kRouteFilter[] = u"Tirvane routes\0*.RTE\0Everything\0*.*\0";

class OpenFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDeviceRoot(root_.string());
    // Files of either case, a dotted name, a trace, a folder, a pipe and a
    // link leading out of the root, all under the route pattern.
    for (const char* name : {"Maps/a.RTE", "Maps/B.rte", "Maps/c.d.RTE", "Maps/x.TRC"}) {
      fs::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << name;
    }
    fs::create_directories(root_ / "Maps/y.RTE");
    ASSERT_EQ(::mkfifo((root_ / "Maps/p.RTE").c_str(), 0600), 0);
    std::ofstream(outside_ / "far.RTE") << "far";
    fs::create_symlink(outside_ / "far.RTE", root_ / "Maps/out.RTE");
  }
  void TearDown() override { platform::SetDeviceRoot(""); }

  // A record for the route filter in the map folder, with room for the path.
  OPENFILENAMEW Record() {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kRouteFilter;
    ofn.lpstrFile = path_;
    ofn.nMaxFile = static_cast<DWORD>(std::size(path_));
    ofn.lpstrFileTitle = name_;
    ofn.nMaxFileTitle = static_cast<DWORD>(std::size(name_));
    ofn.lpstrInitialDir = u"\\maps\\";
    ofn.lpstrTitle = u"Open route";
    return ofn;
  }

  testing_support::TempFolder root_{"open-file-root"};
  testing_support::TempFolder outside_{"open-file-outside"};
  char16_t path_[MAX_PATH] = {};
  char16_t name_[MAX_PATH] = {};
};

// The dialog as the terminal draws it and the reader reads it: the plain
// files that match the filter without regard to case, the folder, the pipe
// and the link left out; Down moves, the left soft key chooses.
TEST_F(OpenFileDialog, ListsThePlainFilesAsDrawnAndReadAndChoosesByKeys) {
  Recorder reader;
  Driver driver;
  std::vector<std::string> drawn;
  driver.Then([&] { drawn = platform::ui::RenderScreen(platform::ui::SnapshotScreen(), 30, 8); });
  driver.Keys({VK_DOWN, VK_TSOFT1});
  driver.Start();
  OPENFILENAMEW ofn = Record();
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_TRUE(driver.Done());

  const std::vector<std::string> expected = {
      "Open route", "  Tirvane routes", "> * a.RTE", "    B.rte", "    c.d.RTE", "", "", "OK                      Cancel",
  };
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(reader.Lines(), (std::vector<std::string>{
                                "dialog: Open route dialog",
                                "focus: List Tirvane routes, a.RTE, 1 of 3",
                                "selection: B.rte, 2 of 3",
                                "closed: Open route",
                            }));
  EXPECT_EQ(U8(path_), "\\maps\\B.rte");
  EXPECT_EQ(U8(name_), "B.rte");
  EXPECT_EQ(ofn.nFileOffset, 6);
  EXPECT_EQ(ofn.nFileExtension, 8);
}

// Every way out and every filter: Enter chooses like OK, Escape and Cancel
// give FALSE with no error and the path untouched, OK on an empty list does
// nothing until Cancel, the second filter lists every plain file, and a
// folder without a separator at its end is taken as a folder.
TEST_F(OpenFileDialog, KeysAndFiltersTable) {
  struct Case {
    const char* what;
    std::vector<UINT> keys;
    DWORD filterIndex;
    const char16_t* folder;
    BOOL result;
    std::string path;
  } const cases[] = {
      {"enter", {VK_DOWN, VK_DOWN, VK_RETURN}, 1, u"\\maps\\", TRUE, "\\maps\\c.d.RTE"},
      {"up wraps nowhere", {VK_UP, VK_RETURN}, 1, u"\\maps\\", TRUE, "\\maps\\a.RTE"},
      {"escape", {VK_DOWN, VK_ESCAPE}, 1, u"\\maps\\", FALSE, ""},
      {"cancel", {VK_TSOFT2}, 1, u"\\maps\\", FALSE, ""},
      {"second filter", {VK_END, VK_RETURN}, 2, u"\\Maps", TRUE, "\\Maps\\x.TRC"},
      {"empty folder", {VK_RETURN, VK_TSOFT1, VK_TSOFT2}, 1, u"\\Maps\\y.RTE", FALSE, ""},
      {"missing folder", {VK_RETURN, VK_ESCAPE}, 1, u"\\Nowhere\\", FALSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Driver driver;
    for (UINT key : c.keys) driver.Keys({key});
    driver.Start();
    OPENFILENAMEW ofn = Record();
    ofn.nFilterIndex = c.filterIndex;
    ofn.lpstrInitialDir = c.folder;
    path_[0] = u'\0';
    EXPECT_EQ(GetOpenFileNameW(&ofn), c.result);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(U8(path_), c.path);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
  }
}

// Records it cannot use are refused before anything opens; a path that does
// not fit says how much room it needs.
TEST_F(OpenFileDialog, RefusesRecordsItCannotUseAndPathsThatDoNotFit) {
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  OPENFILENAMEW ofn = Record();
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  ofn = Record();
  ofn.lpstrFile = nullptr;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);

  Driver driver;
  driver.Keys({VK_RETURN});
  driver.Start();
  ofn = Record();
  ofn.nMaxFile = 8;  // "\maps\a.RTE" needs 12 with its NUL
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(path_[0], 12);
}

}  // namespace
