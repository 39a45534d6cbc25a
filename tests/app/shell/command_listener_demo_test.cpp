// An address from another program on the real engine and the demo map: the
// address wizard stands in as a fake that finds the parsed address through
// the engine's own address search, as the user would step through it; the
// listener then sets it as the destination (and its description) or as the
// virtual position. What comes out is held against the extract's own
// address node (its number, street, city and position) and the engine's
// answers. Without a default map the user is asked for one first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/CommandListener.h"
#include "app/shell/ShellUtilities.h"
#include "engine/core/ValueObjects.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/recording_command_actions.h"
#include "tests/engine/support/com_texts.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace enginetest {
namespace {

com::Bstr Typed(const std::u16string& text) {
  com::Bstr typed;
  EXPECT_TRUE(typed.Assign(text));
  return typed;
}

LONG IndexOf(const std::vector<std::string>& texts, const std::string& wanted) {
  const auto found = std::find(texts.begin(), texts.end(), wanted);
  return found == texts.end() ? -1 : static_cast<LONG>(found - texts.begin());
}

class CommandListenerOnTheDemoMap : public DemoSessionTest {
 protected:
  void SetUp() override {
    DemoSessionTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(actions_.GetCatalog().Load(nullptr, 0x409, TRUE));
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.addresses = true}));
    actions_.GetCoreSession().AttachStartedCore(engine_.get());
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    ASSERT_EQ(engine_->AddressFindMapsForCitySearch(Typed(u""), &list, &count), S_OK);
    const std::vector<std::string> maps = ListTexts(&list);
    ASSERT_EQ(maps.size(), 1u);
    map_ = platform::Utf8ToUtf16(maps.front());
    ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"DefaultMap", map_.c_str()));
    actions_.wizard = [this](const std::u16string& map, const std::u16string& city, const shell::ParsedAddress& parsed) {
      return Search(map, city, parsed);
    };
    ASSERT_TRUE(shell::CreateCommandListener(actions_));
  }
  void TearDown() override {
    shell::DestroyCommandListener();
    actions_.GetCoreSession().AttachStartedCore(nullptr);
    DemoSessionTest::TearDown();
  }

  // The address the user would reach in the wizard: the city taken from the
  // list, the street, then the house number's entry. Null when a step finds
  // nothing, or more than one entry for the number.
  shell::EngineRef<IAddressObject> Search(const std::u16string& map, const std::u16string& city,
                                          const shell::ParsedAddress& parsed) {
    CAddressSearchConfigurationObject* made = nullptr;
    EXPECT_EQ(CAddressSearchConfigurationObject::CreateObject(&made), S_OK);
    const Held<CAddressSearchConfigurationObject> search(made);
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    search->SetStartsWith(VARIANT_TRUE);
    search->SetSearchName(Typed(city));
    engine_->AddressFindCity(Typed(map), made, &list, &count);
    const LONG cityIndex = IndexOf(ListTexts(&list), platform::Utf16ToUtf8(city));
    if (cityIndex < 0) return nullptr;
    const std::u16string street(parsed.szStreet);
    search->SetLastSearchIndex(cityIndex);
    search->SetSearchName(Typed(street));
    engine_->AddressFindStreet(made, &list, &count);
    AddressResults results{};
    search->GetResultsType(&results);
    ListTexts(&list);
    if (results != AddressResultsSingleAddress && results != AddressResultsMultipleAddressMatches) return nullptr;
    search->SetStreetAddressNumber(Typed(parsed.szHouseNumber));
    engine_->AddressFindStreetAddress(made, &list, &count);
    // One entry, or the user would choose among the postal codes.
    const std::vector<std::string> entries = ListTexts(&list);
    if (entries.size() != 1) return nullptr;
    search->SetLastSearchIndex(0);
    search->SetStreetAddressNumber(Typed(platform::Utf8ToUtf16(entries.front())));
    IAddressObject* address = nullptr;
    VARIANT_BOOL found = VARIANT_FALSE;
    engine_->AddressGet(made, &address, &found);
    shell::EngineRef<IAddressObject> held(address);
    if (found == VARIANT_FALSE) return nullptr;
    return held;
  }

  // The payload another program sends, sent here to the listener.
  LRESULT SendAddress(ULONG_PTR action, const std::u16string& address, const std::u16string& city) {
    std::vector<char16_t> payload(2 * shell::kCopyDataFieldChars, u'\0');
    std::copy(address.begin(), address.end(), payload.begin());
    std::copy(city.begin(), city.end(), payload.begin() + shell::kCopyDataFieldChars);
    COPYDATASTRUCT copy{action, static_cast<DWORD>(shell::kCopyDataPayloadBytes), payload.data()};
    return SendMessageW(shell::GetCommandListenerWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  }

  // Addresses of the extract with a city, spread over it.
  static std::vector<OsmAddress> SomeAddresses(std::size_t how_many) {
    std::vector<OsmAddress> all = ReadExtractAddresses(DEMO_OSM_PATH);
    std::erase_if(all, [](const OsmAddress& a) { return a.city.empty() || a.street.empty(); });
    std::vector<OsmAddress> chosen;
    for (std::size_t i = 0; i < how_many && !all.empty(); ++i) chosen.push_back(all[i * all.size() / how_many]);
    return chosen;
  }

  static Degrees Position(ILocationObject* location) {
    Degrees at;
    EXPECT_EQ(location->GetLatitude(&at.latitude), S_OK);
    EXPECT_EQ(location->GetLongitude(&at.longitude), S_OK);
    return at;
  }

  shell_test::RecordingCommandActions actions_;
  std::u16string map_;
};

// How far from its node the engine may place an address: it spreads a
// way's numbers evenly along the way, so a number lies on its street but
// not always at its node.
constexpr double kAddressSlackMetres = 400.0;

TEST_F(CommandListenerOnTheDemoMap, AnAddressBecomesTheDestinationWithItsDescription) {
  int set = 0;
  for (const OsmAddress& a : SomeAddresses(6)) {
    const std::u16string number = platform::Utf8ToUtf16(std::to_string(a.number));
    const std::u16string street = platform::Utf8ToUtf16(a.street);
    const std::u16string city = platform::Utf8ToUtf16(a.city);
    const LRESULT answer = SendAddress(shell::kCopyDataSetDestination, u"  " + number + u"   " + street + u" ", city);
    const std::vector<std::string> calls = actions_.Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "RunAddressWizard " + platform::Utf16ToUtf8(map_) + "|" + a.city + "|" +
                                 std::to_string(a.number) + "|" + a.street);
    if (answer == 0) continue;  // the search found no single entry for this number
    ++set;
    EXPECT_EQ(answer, 1);
    // The destination is where the extract has the address.
    IDestinationObject* destination = nullptr;
    ASSERT_EQ(engine_->DestinationGet(&destination), S_OK);
    const Held<IDestinationObject> heldDestination(destination);
    ILocationObject* location = nullptr;
    ASSERT_EQ(destination->GetLocation(&location), S_OK);
    const Held<ILocationObject> heldLocation(location);
    EXPECT_LT(Metres(Position(location), ToDegrees(a.point)), kAddressSlackMetres) << a.street << " " << a.number;
    // What stays stored is the address's description, the number, street
    // and city of the extract, with its position.
    std::u16string description;
    double latitude = 0;
    double longitude = 0;
    ASSERT_TRUE(shell::CCoreSession::ReadLastDestination(&description, &latitude, &longitude));
    EXPECT_EQ(platform::Utf16ToUtf8(description), std::to_string(a.number) + " " + a.street + ", " + a.city);
    EXPECT_NEAR(latitude, Position(location).latitude, 1e-5);
    EXPECT_NEAR(longitude, Position(location).longitude, 1e-5);
    // The new destination is spoken a second later, and the route menu
    // offered.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{"StartTimer " + std::to_string(shell::kTimerDestinationMenu) + " 1000",
                                        "StartTimer 14 1000"}));
  }
  EXPECT_GE(set, 4) << "addresses set as destination";
}

TEST_F(CommandListenerOnTheDemoMap, AnAddressToExploreFromBecomesTheVirtualPosition) {
  int set = 0;
  for (const OsmAddress& a : SomeAddresses(4)) {
    const LRESULT answer = SendAddress(shell::kCopyDataExploreFromThere,
                                       platform::Utf8ToUtf16(std::to_string(a.number) + " " + a.street),
                                       platform::Utf8ToUtf16(a.city));
    const std::vector<std::string> calls = actions_.Take();
    if (answer == 0) continue;
    ++set;
    EXPECT_EQ(answer, 1);
    Mode mode = GPSMode;
    ASSERT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
    EXPECT_EQ(mode, VirtualMode);
    ILocationObject* location = nullptr;
    ASSERT_EQ(engine_->GetLocation(VirtualMode, &location), S_OK);
    const Held<ILocationObject> held(location);
    EXPECT_LT(Metres(Position(location), ToDegrees(a.point)), kAddressSlackMetres) << a.street << " " << a.number;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "ShowScreen 0 0");
    // Back to the receiver for the next one.
    ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
  }
  EXPECT_GE(set, 3) << "addresses explored from";
}

// A window that answers the message box the listener is about to show: the
// message posted to it is handled inside the box's own loop, and the digit
// key picks that button (1 Yes, 2 No).
LRESULT AnswerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    platform::ui::InjectKey(nullptr, static_cast<UINT>(wParam), true);
    platform::ui::InjectKey(nullptr, static_cast<UINT>(wParam), false);
    return 0;
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

// Without a default map the user is asked for one: Yes opens the map list
// with the look-around announcements silenced and sets them back after;
// the map chosen becomes the default and the address is searched there. No
// (or a list cancelled) leaves the address alone.
TEST_F(CommandListenerOnTheDemoMap, WithoutADefaultMapTheUserChoosesOne) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = AnswerProc;
  wc.lpszClassName = u"ListenerTestAnswer";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND answerer = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(answerer, nullptr);
  const OsmAddress a = SomeAddresses(1).front();
  const std::u16string text = platform::Utf8ToUtf16(std::to_string(a.number) + " " + a.street);
  shell::CCoreSession& session = actions_.GetCoreSession();
  struct Case {
    const char* what;
    char key;
    std::u16string chosen;
    bool lookaround;
    std::vector<std::string> calls;
  };
  const std::string wizard = "RunAddressWizard " + platform::Utf16ToUtf8(map_) + "|" + a.city + "|" +
                             std::to_string(a.number) + "|" + a.street;
  const Case cases[] = {
      {"no", '2', map_, true, {}},
      {"yes, the list cancelled", '1', u"", true, {"ChooseMapFromList"}},
      {"yes, a map chosen, look-around on", '1', map_, true, {"ChooseMapFromList", wizard}},
      {"yes, a map chosen, look-around off", '1', map_, false, {"ChooseMapFromList", wizard}},
  };
  for (const Case& c : cases) {
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, u"DefaultMap");
    session.SetLookaroundEnabled(c.lookaround);
    actions_.chosenMap = c.chosen;
    std::vector<bool> lookaroundWhileChoosing;
    actions_.whileChoosing = [&] { lookaroundWhileChoosing.push_back(session.IsLookaroundEnabled()); };
    ASSERT_TRUE(PostMessageW(answerer, WM_APP, static_cast<WPARAM>(c.key), 0));
    SendAddress(shell::kCopyDataSetDestination, text, platform::Utf8ToUtf16(a.city));
    std::vector<std::string> calls = actions_.Take();
    if (calls.size() > c.calls.size()) calls.resize(c.calls.size());  // the destination's timers after
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(lookaroundWhileChoosing, std::vector<bool>(c.calls.empty() ? 0 : 1, false)) << c.what;
    EXPECT_EQ(session.IsLookaroundEnabled(), c.lookaround) << c.what;
    std::u16string stored;
    const bool has = shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, u"DefaultMap", stored);
    EXPECT_EQ(has, c.calls.size() == 2) << c.what;
    if (has) {
      EXPECT_EQ(stored, map_) << c.what;
    }
  }
  DestroyWindow(answerer);
  UnregisterClassW(wc.lpszClassName, nullptr);
}

}  // namespace
}  // namespace enginetest
