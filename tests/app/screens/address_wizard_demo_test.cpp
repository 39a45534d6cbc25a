// The address wizard on the real engine on the demo map, started as the
// engine's own tests start it, with the demo extract's address database:
// addresses of the extract typed as a user types them (the first letters of
// the city, of the street, the house number) and the spin lists moved with
// Right to the wanted row, the address made held against the address
// node's own position (read with libosmium); where the registry's defaults
// start the wizard; Back to the map step; and every way out, which leaves
// look-around announcements as they were.
#include "app/screens/AddressWizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/DialogMessageFilter.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/text.h"
#include "tests/app/shell/quiet_session_window.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace enginetest {
namespace {

// Floor in percent of the addresses made within 30 m of their node, below
// the share measured (printed by the test). The engine's own search of the
// same addresses places a little under half of them that close: the map
// engine spreads a way's numbers evenly along it.
constexpr double kFloorWithin30m = 38.0;
constexpr double kFloorMade = 95.0;
constexpr std::size_t kAddressesTyped = 200;
// Actions a wizard run may take before the test ends it as hung.
constexpr int kMostActions = 60;

std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }
com::Bstr Typed(std::u16string_view text) { return com::NewBstr(text); }

// The step whose dialog `dialog` is, by the label only that step has; 0
// for none.
int StepOf(HWND dialog) {
  if (dialog == nullptr) return 0;
  if (GetDlgItem(dialog, screens::kMapLabelId) != nullptr) return 1;
  if (GetDlgItem(dialog, screens::kCityLabelId) != nullptr) return 2;
  if (GetDlgItem(dialog, screens::kStreetPlaceLabelId) != nullptr) return 3;
  if (GetDlgItem(dialog, screens::kNumberStreetLabelId) != nullptr) return 4;
  return 0;
}

std::vector<std::u16string> Rows(HWND dialog) {
  std::vector<std::u16string> rows;
  HWND list = GetDlgItem(dialog, screens::kAddressListId);
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[512] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    rows.emplace_back(text);
  }
  return rows;
}

// Presses Right until the spin list's row `row` is current, then Next.
void ChooseRow(HWND dialog, int row) {
  HWND list = GetDlgItem(dialog, screens::kAddressListId);
  const int current = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < (row - current + count) % std::max(count, 1); ++i) uitest::Press(VK_RIGHT);
  uitest::Press(VK_TSOFT1);
}

void TypeText(const std::u16string& text) {
  for (char16_t c : text) platform::ui::InjectChar(nullptr, c);
}

// What the next turn does before anything else: a key for a menu opened
// this turn, which only has the focus once it is open.
std::function<void()> g_nextTurn;

// Chooses the menu's item `n` (1 Clear entry, 2 Back, 3 Cancel): the menu
// opens this turn, the item is chosen the next.
void MenuItem(char n) {
  uitest::Press(VK_TSOFT2);
  g_nextTurn = [n] { uitest::Press(static_cast<UINT>(n)); };
}

// Plays the user: each turn, once what the last one queued is handled,
// looks at the newest dialog and acts on it. A turn for a dialog not seen
// before starts its phase at 0.
class User {
 public:
  using Act = std::function<void(HWND dialog, int step, int phase)>;
  explicit User(Act act) : act_(std::move(act)), window_(uitest::MakeWindow(&handler_)) {}
  ~User() {
    DestroyWindow(window_);
    uitest::Drain();
  }
  void Start() { PostMessageW(window_, WM_APP, 0, 0); }
  // The steps of the dialogs met, in order.
  const std::vector<int>& StepsSeen() const { return steps_; }
  bool Hung() const { return hung_; }

 private:
  uitest::Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_APP) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (g_nextTurn) {
      const std::function<void()> turn = std::move(g_nextTurn);
      g_nextTurn = nullptr;
      turn();
      PostMessageW(hwnd, WM_APP, 0, 0);
      return 0;
    }
    HWND dialog = shell::NewestOpenDialog();
    if (dialog == nullptr) return 0;  // the wizard is over
    if (dialog != last_) {
      last_ = dialog;
      phase_ = 0;
      steps_.push_back(StepOf(dialog));
    }
    if (++actions_ > kMostActions) {
      // A wizard that never ends: closed here so that the test can say so.
      hung_ = true;
      EndMenu();
      EndDialog(dialog, IDCANCEL);
    } else {
      act_(dialog, StepOf(dialog), phase_++);
    }
    PostMessageW(hwnd, WM_APP, 0, 0);
    return 0;
  };
  Act act_;
  HWND window_;
  HWND last_ = nullptr;
  int phase_ = 0;
  int actions_ = 0;
  bool hung_ = false;
  std::vector<int> steps_;
};

class AddressWizardOnTheDemoMap : public DemoMapsTest {
 protected:
  void SetUp() override {
    DemoMapsTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    Register(VOV_LIBRARY_PATH);
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.addresses = true}));
    session_.emplace(catalog_, sessionWindow_);
    session_->AttachStartedCore(engine_.get());
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    ASSERT_EQ(engine_->AddressFindMapsForCitySearch(Typed(u""), &list, &count), S_OK);
    const std::vector<std::string> maps = ListTexts(&list);
    ASSERT_EQ(maps.size(), 1u);
    map_ = U16(maps.front());
  }
  void TearDown() override {
    session_.reset();
    uitest::Drain();
    DemoMapsTest::TearDown();
  }

  static void SetValue(const char16_t* name, const std::u16string& text) {
    ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, name, text.c_str()));
  }

  // The user's turns that enter `a` step by step: the typed beginnings,
  // then the row naming the city, the street, the entry of the postal code.
  // `stopAt` (a step) ends there with `leave` instead.
  User::Act Enter(const OsmAddress& a, int stopAt = 0, std::function<void(HWND)> leave = {}) {
    return [=, this](HWND dialog, int step, int phase) {
      if (step == stopAt) {
        leave(dialog);
        return;
      }
      const std::u16string city = U16(a.city), street = U16(a.street), number = U16(std::to_string(a.number));
      if (step == 1) {
        uitest::Press(VK_TSOFT1);
        return;
      }
      if (phase == 0) {
        // The preset is selected as the step opens: typing replaces it.
        TypeText(step == 2 ? city.substr(0, 4) : step == 3 ? street.substr(0, 5) : number);
        uitest::Press(VK_TSOFT1);
        return;
      }
      const std::vector<std::u16string> rows = Rows(dialog);
      int row = -1;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool wanted = step == 2   ? rows[i] == city
                            : step == 3 ? rows[i] == street
                                        : row < 0 || (!a.postcode.empty() && rows[i].ends_with(u": " + U16(a.postcode)));
        if (wanted) row = static_cast<int>(i);
      }
      // The search runs once the soft key's command comes, after this turn:
      // a few turns may pass before the rows are there.
      if (rows.empty() && phase < 4) return;
      if (row < 0) {
        failure_ = step == 2 ? "city not listed" : step == 3 ? "street not listed" : "no house-number entry";
        MenuItem('3');
        return;
      }
      ChooseRow(dialog, row);
    };
  }

  shell::EngineRef<IAddressObject> RunWizard(User& user, DWORD searchMode = screens::kSearchByCity) {
    user.Start();
    return screens::RunAddressWizard(catalog_, *session_, nullptr, searchMode);
  }

  shell::CStringCatalog catalog_;
  shell_test::QuietSessionWindow sessionWindow_;
  std::optional<shell::CCoreSession> session_;
  std::u16string map_;
  std::string failure_;
};

TEST_F(AddressWizardOnTheDemoMap, AddressesTypedByKeysAreMadeNearTheirNodes) {
  std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  std::erase_if(addresses, [](const OsmAddress& a) { return a.city.empty(); });
  ASSERT_GT(addresses.size(), kAddressesTyped);
  std::map<std::string, int> failures;
  std::size_t made = 0, near = 0;
  for (std::size_t i = 0; i < kAddressesTyped; ++i) {
    const OsmAddress& a = addresses[i * addresses.size() / kAddressesTyped];
    failure_.clear();
    User user(Enter(a));
    const shell::EngineRef<IAddressObject> address = RunWizard(user);
    ASSERT_FALSE(user.Hung()) << a.street << " " << a.number;
    if (address == nullptr) {
      ++failures[failure_.empty() ? "no address made" : failure_];
      continue;
    }
    ++made;
    Degrees at;
    ASSERT_EQ(address->GetLatitude(&at.latitude), S_OK);
    ASSERT_EQ(address->GetLongitude(&at.longitude), S_OK);
    if (Metres(at, ToDegrees(a.point)) <= 30.0) ++near;
    else ++failures["made farther than 30 m"];
  }
  const double madeShare = 100.0 * static_cast<double>(made) / kAddressesTyped;
  const double nearShare = 100.0 * static_cast<double>(near) / kAddressesTyped;
  std::printf("address wizard, %zu addresses typed: made %.1f%%, within 30 m %.1f%%\n", kAddressesTyped, madeShare,
              nearShare);
  for (const auto& [what, times] : failures) std::printf("  %s: %d\n", what.c_str(), times);
  EXPECT_GE(madeShare, kFloorMade);
  EXPECT_GE(nearShare, kFloorWithin30m);
}

// The registry's defaults against the step the wizard opens at. The demo
// has one map, which the map step takes at once: a start at step 1 shows the
// city step first.
TEST_F(AddressWizardOnTheDemoMap, TheRegistryDefaultsChooseTheFirstStep) {
  const struct {
    bool defaultMap;
    bool defaultCity;
    DWORD mode;
    int start;
    int firstSeen;
  } kCases[] = {
      {false, false, screens::kSearchByCity, 1, 2},       {false, true, screens::kSearchByCity, 1, 2},
      {true, false, screens::kSearchByCity, 2, 2},        {true, true, screens::kSearchByCity, 3, 3},
      {true, true, screens::kSearchByPostalCode, 2, 2},   {false, false, screens::kSearchByPostalCode, 1, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "map " << c.defaultMap << " city " << c.defaultCity << " mode " << c.mode);
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, u"DefaultMap");
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, u"DefaultCity");
    if (c.defaultMap) SetValue(u"DefaultMap", map_);
    if (c.defaultCity) SetValue(u"DefaultCity", u"Neubrandenburg");
    const screens::AddressWizardStart start = screens::ReadAddressWizardStart(c.mode);
    EXPECT_EQ(start.step, c.start);
    EXPECT_EQ(start.map, c.defaultMap ? map_ : u"");
    EXPECT_EQ(start.city, c.start == 3 ? u"Neubrandenburg" : u"");
    User user([](HWND, int step, int) { step == 1 ? uitest::Press(VK_TSOFT2) : MenuItem('3'); });
    EXPECT_EQ(RunWizard(user, c.mode), nullptr);
    ASSERT_FALSE(user.StepsSeen().empty());
    EXPECT_EQ(user.StepsSeen().front(), c.firstSeen);
  }
}

// Back from the city step opens the map step again, and its one map is not
// taken at once this time: the user came back to choose.
TEST_F(AddressWizardOnTheDemoMap, BackFromTheCityStepLetsTheUserChooseTheMapAgain) {
  SetValue(u"DefaultMap", map_);
  int cityVisits = 0;
  User user([&](HWND, int step, int phase) {
    if (step == 1) {
      uitest::Press(VK_TSOFT1);
    } else if (step == 2 && phase == 0) {
      MenuItem(++cityVisits == 1 ? '2' : '3');
    }
  });
  EXPECT_EQ(RunWizard(user), nullptr);
  EXPECT_EQ(user.StepsSeen(), (std::vector<int>{2, 1, 2}));
  EXPECT_FALSE(user.Hung());
}

// Every way out of every step: no address, the wizard over, and
// look-around announcements as they were before it (off while it ran).
TEST_F(AddressWizardOnTheDemoMap, EveryWayOutEndsTheWizardWithLookaroundAsItWas) {
  std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  std::erase_if(addresses, [](const OsmAddress& a) { return a.city.empty(); });
  ASSERT_FALSE(addresses.empty());
  const OsmAddress& a = addresses.front();
  enum class Way { kMenuCancel, kMapBack, kUnexpectedResult, kFailedDialog };
  const struct {
    int step;
    Way way;
  } kCases[] = {
      {1, Way::kMapBack},          {1, Way::kUnexpectedResult}, {2, Way::kMenuCancel},
      {2, Way::kUnexpectedResult}, {2, Way::kFailedDialog},     {3, Way::kMenuCancel},
      {3, Way::kUnexpectedResult}, {4, Way::kMenuCancel},       {4, Way::kUnexpectedResult},
  };
  for (const auto& c : kCases) {
    for (const bool lookaround : {false, true}) {
      SCOPED_TRACE(testing::Message() << "step " << c.step << " way " << static_cast<int>(c.way) << " look-around "
                                      << lookaround);
      session_->SetLookaroundEnabled(lookaround);
      bool offMeanwhile = false;
      bool left = false;
      const auto leave = [&](HWND dialog) {
        if (left) return;  // the wizard must be over by the next turn
        left = true;
        offMeanwhile = !session_->IsLookaroundEnabled();
        switch (c.way) {
          case Way::kMenuCancel:
            MenuItem('3');
            break;
          case Way::kMapBack:
            uitest::Press(VK_TSOFT2);
            break;
          case Way::kUnexpectedResult:
            EndDialog(dialog, 7);
            break;
          case Way::kFailedDialog:
            EndDialog(dialog, -1);
            break;
        }
      };
      failure_.clear();
      User::Act act = Enter(a, c.step, leave);
      int cityVisits = 0;
      // The map step is reached by Back from the city step.
      User user(c.step != 1 ? act : [&](HWND dialog, int step, int phase) {
        if (step == 2 && phase == 0 && ++cityVisits == 1) MenuItem('2');
        else if (step == 1) leave(dialog);
      });
      EXPECT_EQ(RunWizard(user), nullptr);
      EXPECT_TRUE(left) << "step " << c.step << " not reached: " << failure_;
      EXPECT_TRUE(offMeanwhile);
      EXPECT_FALSE(user.Hung()) << "the wizard went on after its way out";
      ASSERT_FALSE(user.StepsSeen().empty());
      EXPECT_EQ(user.StepsSeen().back(), c.step);
      EXPECT_EQ(session_->IsLookaroundEnabled(), lookaround);
    }
  }
}

}  // namespace
}  // namespace enginetest
