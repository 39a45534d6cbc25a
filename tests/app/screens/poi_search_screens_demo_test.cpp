// The point-of-interest search screens on the real engine on the demo map:
// the results screen (6) after the nearby search and after searches by the
// settings in the registry, its "more results", and the search settings
// screen (11) with its dialogs answered by keys.
//
// The expected rows come from the engine asked by the test beside the
// screen: a search configuration the test makes itself (category and
// subcategory by number, the text on a point object of its own), POIsFind
// and POIGet, and the distance and heading to each point.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/screens/NearbyPOIsScreen.h"
#include "app/screens/POISearchSettingsScreen.h"
#include "app/screens/PoiSearch.h"
#include "app/screens/PoiSelection.h"
#include "app/screens/Screen.h"
#include "app/shell/AccessibleList.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ShellUtilities.h"
#include "platform/os/text.h"
#include "tests/app/screens/engine_screens_fixture.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Text;
using enginetest::Utf8;
using screens::PoiSearchValue;
using screens_test::Texts;
using shell_test::FillByHand;

constexpr int kAddresses = 20;
const std::u16string kMarker = u"+ ";
const std::u16string kProgram = shell::kProgramKey;

// A point as the engine names it: its database file and key.
using Identity = std::pair<std::u16string, LONG>;

// What a search asks for, set by the test on its own configuration.
struct Criteria {
  bool nearby = false;
  HRESULT (STDMETHODCALLTYPE IPOIObject::*setText)(BSTR) = nullptr;  // null: no text
  std::u16string text{};
  SHORT category = 0;
  SHORT subcategory = 0;
  bool wholeWord = false;
  Directions direction = static_cast<Directions>(5);
  double startingDistance = 0.0;
};

// The points and the rows the engine's answers give.
struct Expected {
  std::vector<Identity> points;
  Texts rows;
};

template <class I>
Held<I> Make(const CLSID& clsid) {
  I* made = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<I>(), reinterpret_cast<void**>(&made)), S_OK);
  return Held<I>(made);
}

// The settings the screens read, all deleted.
void DeleteSearchSettings() {
  for (const char16_t* name :
       {PoiSearchValue::kSearchString, PoiSearchValue::kSearchBy, PoiSearchValue::kCategoryName,
        PoiSearchValue::kSubcategoryName, PoiSearchValue::kStartingDistance, PoiSearchValue::kWholeWord,
        PoiSearchValue::kDirection, PoiSearchValue::kUserPrivateOnly, PoiSearchValue::kIncludeUserPrivate,
        PoiSearchValue::kUserPublicOnly, PoiSearchValue::kMaxSearchTime})
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, name);
}

// What the engine and the test's own configurations answer; shared by the
// two fixtures below.
class EngineAnswers {
 public:
  explicit EngineAnswers(IGPSCore* engine) : engine_(engine) {}

  Held<IPOISearchConfigurationObject> Configuration(const Criteria& c) {
    Held<IPOISearchConfigurationObject> config =
        Make<IPOISearchConfigurationObject>(CLSID_POISearchConfigurationObject);
    if (!c.nearby) {
      const Held<IPOIObject> point = Make<IPOIObject>(CLSID_POIObject);
      if (c.setText != nullptr) {
        com::Bstr text;
        EXPECT_TRUE(text.Assign(c.text));
        EXPECT_EQ((point.get()->*c.setText)(text), S_OK);
      }
      EXPECT_EQ(config->SetPOISearchObject(point.get()), S_OK);
      EXPECT_EQ(config->SetCategoryNumber(c.category), S_OK);
      EXPECT_EQ(config->SetSubCategoryNumber(c.subcategory), S_OK);
      EXPECT_EQ(config->SetWholeWord(c.wholeWord ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
      EXPECT_EQ(config->SetSearchDirection(c.direction), S_OK);
      EXPECT_EQ(config->SetUserPrivateOnly(VARIANT_FALSE), S_OK);
      EXPECT_EQ(config->SetIncludeUserPrivateAsWell(VARIANT_TRUE), S_OK);
      EXPECT_EQ(config->SetUserPublicOnly(VARIANT_FALSE), S_OK);
    }
    EXPECT_EQ(config->SetDistanceStarting(c.startingDistance), S_OK);
    EXPECT_EQ(config->SetMaxSearchTime(10), S_OK);
    return config;
  }

  // POIsFind with `config` (new or continued); the engine's count.
  LONG Find(IPOISearchConfigurationObject* config, bool continued) {
    EXPECT_EQ(config->SetNewSearch(continued ? VARIANT_FALSE : VARIANT_TRUE), S_OK);
    IPOIObject* nearest = nullptr;
    LONG count = 0;
    EXPECT_EQ(engine_->POIsFind(VirtualMode, config, &nearest, &count), S_OK);
    if (nearest != nullptr) nearest->Release();
    return count;
  }

  // The engine's results 0 to `count` - 1 not in `into` yet, appended to it
  // with their rows.
  void Append(LONG count, Expected& into) {
    for (LONG i = 0; i < count; ++i) {
      IPOIObject* raw = nullptr;
      EXPECT_EQ(engine_->POIGet(i, &raw), S_OK);
      const Held<IPOIObject> poi(raw);
      VARIANT_BOOL valid = VARIANT_FALSE;
      if (raw == nullptr || raw->IsValid(&valid) != S_OK || valid == VARIANT_FALSE) continue;
      LONG key = 0;
      EXPECT_EQ(raw->GetKey(&key), S_OK);
      Identity identity{Text(raw, &IPOIObject::GetPDBFile), key};
      if (std::find(into.points.begin(), into.points.end(), identity) != into.points.end()) continue;
      ILocationObject* there = nullptr;
      EXPECT_EQ(raw->GetLocation(&there), S_OK);
      const Held<ILocationObject> held(there);
      BSTR distance = nullptr;
      EXPECT_EQ(engine_->GetDistanceAndHeading(VirtualMode, there, &distance), S_OK);
      into.rows.push_back(kMarker + Text(raw, &IPOIObject::GetName) + u", " + Take(distance));
      into.points.push_back(std::move(identity));
    }
  }

  // The rows of the present points, in order (the search not run again).
  Texts RowsOf(const std::vector<Held<IPOIObject>>& points) {
    Texts rows;
    for (const auto& poi : points) {
      ILocationObject* there = nullptr;
      EXPECT_EQ(poi->GetLocation(&there), S_OK);
      const Held<ILocationObject> held(there);
      BSTR distance = nullptr;
      EXPECT_EQ(engine_->GetDistanceAndHeading(VirtualMode, there, &distance), S_OK);
      rows.push_back(kMarker + Text(poi.get(), &IPOIObject::GetName) + u", " + Take(distance));
    }
    return rows;
  }

  static std::vector<Identity> Identities(const std::vector<Held<IPOIObject>>& points) {
    std::vector<Identity> ids;
    for (const auto& poi : points) {
      LONG key = 0;
      EXPECT_EQ(poi->GetKey(&key), S_OK);
      ids.emplace_back(Text(poi.get(), &IPOIObject::GetPDBFile), key);
    }
    return ids;
  }

  // The nearest point of interest, or null.
  Held<IPOIObject> Nearest() {
    IPOIObject* raw = nullptr;
    LONG count = 0;
    EXPECT_EQ(engine_->POIsFindNearest(VirtualMode, &raw, &count), S_OK);
    Held<IPOIObject> poi(raw);
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (raw == nullptr || raw->IsValid(&valid) != S_OK || valid == VARIANT_FALSE) return nullptr;
    return poi;
  }

  // The categories the database holds (number, name), the "all" entry left
  // out; the subcategories of one likewise.
  std::vector<std::pair<SHORT, std::u16string>> Categories() {
    VARIANT list;
    VariantInit(&list);
    EXPECT_EQ(engine_->POIGetCategories(&list), S_OK);
    std::vector<std::pair<SHORT, std::u16string>> found;
    com::VariantArrayView view;
    if (SUCCEEDED(view.Open(&list))) {
      for (std::size_t i = 0; i < view.size(); ++i) {
        IPOICategoryObject* category = nullptr;
        if (FAILED(view.ObjectAt(i, &category))) continue;
        const Held<IPOICategoryObject> held(category);
        SHORT number = 0;
        EXPECT_EQ(category->GetCategoryNumber(&number), S_OK);
        if (number != 0) found.emplace_back(number, Text(category, &IPOICategoryObject::GetCategoryName));
      }
    }
    VariantClear(&list);
    return found;
  }
  std::vector<std::pair<SHORT, std::u16string>> Subcategories(SHORT categoryNumber) {
    const Held<IPOICategoryObject> category = Make<IPOICategoryObject>(CLSID_POICategoryObject);
    EXPECT_EQ(category->SetCategoryNumber(categoryNumber), S_OK);
    VARIANT list;
    VariantInit(&list);
    EXPECT_EQ(engine_->POIGetSubCategories(category.get(), &list), S_OK);
    std::vector<std::pair<SHORT, std::u16string>> found;
    com::VariantArrayView view;
    if (SUCCEEDED(view.Open(&list))) {
      for (std::size_t i = 0; i < view.size(); ++i) {
        IPOISubCategoryObject* sub = nullptr;
        if (FAILED(view.ObjectAt(i, &sub))) continue;
        const Held<IPOISubCategoryObject> held(sub);
        SHORT number = 0;
        EXPECT_EQ(sub->GetSubCategoryNumber(&number), S_OK);
        if (number != 0) found.emplace_back(number, Text(sub, &IPOISubCategoryObject::GetSubCategoryName));
      }
    }
    VariantClear(&list);
    return found;
  }

 private:
  IGPSCore* engine_;
};

std::u16string FirstWord(const std::u16string& text) { return text.substr(0, text.find(u' ')); }

std::vector<std::string> U8(const Texts& texts) {
  std::vector<std::string> all;
  for (const std::u16string& text : texts) all.push_back(Utf8(text));
  return all;
}

class PoiSearchScreens : public screens_test::EngineScreensTest {
 protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    if (HasFatalFailure()) return;
    onTimer_ = [this](UINT_PTR id) {
      if (id == screens::kTimerRefreshWithFeedback) manager_.RefreshScreen(TRUE);
    };
    DeleteSearchSettings();
    ASSERT_NO_FATAL_FAILURE(Start(false, true));
    ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
    answers_ = std::make_unique<EngineAnswers>(engine_.get());
  }
  // The fixture's own, with the points listed let go between the screens
  // and the session.
  void TearDown() override {
    manager_.Clear();
    poiSelection_.listed.clear();
    session_.AttachStartedCore(nullptr);
    ScreenHostTest::TearDown();
  }
  bool IsLookaroundEnabled() override { return session_.IsLookaroundEnabled(); }
  void SetLookaroundEnabled(bool on) override {
    lookaroundSwitches_.push_back(on);
    session_.SetLookaroundEnabled(on);
  }

  void MoveTo(const Degrees& at) { ASSERT_EQ(engine_->VirtualSet(NewLocation(at).get(), -1), S_OK); }
  // Focuses row `row` and acts on it as Enter does, at once (a dialog it
  // opens runs inside).
  void ActOnRow(int row) {
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    shell::ActivateMainListItem(list_);
  }
  std::u16string T(DWORD number) { return catalog_.GetText(number); }
  void ExpectRows(const Texts& expected) {
    const Texts rows = Rows();
    EXPECT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < std::min(rows.size(), expected.size()); ++i)
      EXPECT_EQ(Utf8(rows[i]), Utf8(expected[i])) << "row " << i;
  }
  // The rows after the points: nothing found, more results, the settings.
  Texts WithTail(Texts rows, bool nearby, bool startsHere) {
    if (rows.empty()) rows.push_back(T(368));
    if (nearby || startsHere) rows.push_back(kMarker + T(355));
    if (!nearby) rows.push_back(kMarker + T(521));
    return rows;
  }

  std::unique_ptr<EngineAnswers> answers_;
  std::vector<bool> lookaroundSwitches_;
};

// Twenty addresses of the extract, each searched by the screen and by the
// test: the nearby search, and settings searches by a category, a
// subcategory, a text in the name, the street or the city, whole words, in
// every direction, with a field number that carries no text, with a
// category name no category has, and from a starting distance. One screen
// runs them one after the other, so a criterion left over from the search
// before shows as well.
TEST_F(PoiSearchScreens, AtTwentyAddressesTheRowsAreThePointsTheEngineFindsForTheSameSearch) {
  const auto categories = answers_->Categories();
  ASSERT_GE(categories.size(), 2u);
  std::vector<std::pair<std::pair<SHORT, std::u16string>, std::pair<SHORT, std::u16string>>> withSubcategory;
  for (const auto& category : categories) {
    const auto subs = answers_->Subcategories(category.first);
    if (!subs.empty()) withSubcategory.emplace_back(category, subs.back());
  }
  ASSERT_FALSE(withSubcategory.empty());

  struct Case {
    const char* name;
    // Writes the settings for address `i` (nearest: the point nearest it)
    // and says what the search asks for.
    std::function<Criteria(int i, IPOIObject* nearest)> set;
  };
  const auto settings = [](DWORD by, const std::u16string& text) {
    shell_test::SetDword(kProgram, PoiSearchValue::kSearchBy, by);
    shell_test::SetString(kProgram, PoiSearchValue::kSearchString, text);
  };
  const Case cases[] = {
      {"nearby", [](int, IPOIObject*) { return Criteria{.nearby = true}; }},
      {"no criterion, each direction",
       [](int i, IPOIObject*) {
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, static_cast<DWORD>(i % 9));
         return Criteria{.direction = static_cast<Directions>(i % 9)};
       }},
      {"a category",
       [&](int i, IPOIObject*) {
         const auto& category = categories[static_cast<std::size_t>(i) % categories.size()];
         shell_test::SetString(kProgram, PoiSearchValue::kCategoryName, category.second);
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.category = category.first, .direction = static_cast<Directions>(0)};
       }},
      {"a subcategory",
       [&](int i, IPOIObject*) {
         const auto& pair = withSubcategory[static_cast<std::size_t>(i) % withSubcategory.size()];
         shell_test::SetString(kProgram, PoiSearchValue::kCategoryName, pair.first.second);
         shell_test::SetString(kProgram, PoiSearchValue::kSubcategoryName, pair.second.second);
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.category = pair.first.first, .subcategory = pair.second.first,
                         .direction = static_cast<Directions>(0)};
       }},
      {"a text in the name",
       [&](int, IPOIObject* nearest) {
         const std::u16string word = FirstWord(Text(nearest, &IPOIObject::GetName));
         settings(0, word);
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.setText = &IPOIObject::SetName, .text = word, .direction = static_cast<Directions>(0)};
       }},
      {"a whole word of the name",
       [&](int, IPOIObject* nearest) {
         const std::u16string word = FirstWord(Text(nearest, &IPOIObject::GetName));
         settings(0, word);
         shell_test::SetDword(kProgram, PoiSearchValue::kWholeWord, 1);
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.setText = &IPOIObject::SetName, .text = word, .wholeWord = true,
                         .direction = static_cast<Directions>(0)};
       }},
      {"the street",
       [&](int, IPOIObject* nearest) {
         const std::u16string street = Text(nearest, &IPOIObject::GetStreet);
         settings(2, street);
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.setText = street.empty() ? nullptr : &IPOIObject::SetStreet, .text = street,
                         .direction = static_cast<Directions>(0)};
       }},
      {"the city, ahead",
       [&](int, IPOIObject* nearest) {
         const std::u16string city = Text(nearest, &IPOIObject::GetCity);
         settings(4, city);
         return Criteria{.setText = city.empty() ? nullptr : &IPOIObject::SetCity, .text = city};
       }},
      {"a text with a field number that carries none",
       [&](int, IPOIObject* nearest) {
         settings(13, Text(nearest, &IPOIObject::GetName));
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.direction = static_cast<Directions>(0)};
       }},
      {"a category name no category has",
       [&](int, IPOIObject*) {
         shell_test::SetString(kProgram, PoiSearchValue::kCategoryName, u"No such category");
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.direction = static_cast<Directions>(0)};
       }},
      {"from a starting distance",
       [&](int, IPOIObject*) {
         shell_test::SetString(kProgram, PoiSearchValue::kStartingDistance, u"0.3");
         shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
         return Criteria{.direction = static_cast<Directions>(0), .startingDistance = 0.3};
       }},
  };

  const auto& addresses = enginetest::DemoAddresses();
  ASSERT_GE(addresses.size(), static_cast<std::size_t>(kAddresses));
  std::vector<int> found(std::size(cases), 0);
  for (int i = 0; i < kAddresses; ++i) {
    ASSERT_NO_FATAL_FAILURE(MoveTo(addresses[static_cast<std::size_t>(i) * addresses.size() / kAddresses]));
    const Held<IPOIObject> nearest = answers_->Nearest();
    ASSERT_NE(nearest, nullptr) << "address " << i;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(std::string(cases[c].name) + " at address " + std::to_string(i));
      DeleteSearchSettings();
      const Criteria criteria = cases[c].set(i, nearest.get());
      lookaroundSwitches_.clear();
      const bool lookaround = IsLookaroundEnabled();
      manager_.ShowScreen(screens::kNearbyPOIsScreen,
                          criteria.nearby ? screens::CNearbyPOIsScreen::kNearbySearch
                                          : screens::CNearbyPOIsScreen::kSettingsSearch,
                          FALSE, FALSE);
      const std::vector<Identity> listed = EngineAnswers::Identities(poiSelection_.listed);

      Expected expected;
      const Held<IPOISearchConfigurationObject> config = answers_->Configuration(criteria);
      answers_->Append(answers_->Find(config.get(), false), expected);
      ExpectRows(WithTail(expected.rows, criteria.nearby, criteria.startingDistance == 0.0));
      EXPECT_EQ(listed, expected.points);
      // Look-around off for the fill and as it was after it.
      ASSERT_GE(lookaroundSwitches_.size(), 2u);
      EXPECT_EQ(std::vector<bool>(lookaroundSwitches_.end() - 2, lookaroundSwitches_.end()),
                (std::vector<bool>{false, lookaround}));
      found[c] += expected.points.empty() ? 0 : 1;
    }
  }
  for (std::size_t c = 0; c < std::size(cases); ++c)
    EXPECT_GE(found[c], kAddresses / 2) << cases[c].name << ": addresses with points found";
}

// "More results" continues the screen's own search: the rows it had stay in
// their places and only points not listed yet are added, as the test's own
// search continued gives them.
TEST_F(PoiSearchScreens, MoreResultsAddsOnlyPointsNotListedYet) {
  const auto& addresses = enginetest::DemoAddresses();
  int grown = 0;
  for (int i = 0; i < kAddresses; i += 4) {
    SCOPED_TRACE("address " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(MoveTo(addresses[static_cast<std::size_t>(i) * addresses.size() / kAddresses]));
    manager_.ShowScreen(screens::kNearbyPOIsScreen, screens::CNearbyPOIsScreen::kNearbySearch, FALSE, FALSE);
    const Texts before = Rows();
    ASSERT_GE(before.size(), 2u);
    const std::size_t points = poiSelection_.listed.size();
    ASSERT_EQ(Utf8(before[points]), Utf8(kMarker + T(355)));
    // Enter on "more results", on the row below the first point first.
    ActOnRow(static_cast<int>(points));
    const Texts after = Rows();
    const std::vector<Identity> listed = EngineAnswers::Identities(poiSelection_.listed);

    Expected expected;
    const Held<IPOISearchConfigurationObject> config = answers_->Configuration(Criteria{.nearby = true});
    answers_->Append(answers_->Find(config.get(), false), expected);
    answers_->Append(answers_->Find(config.get(), true), expected);
    EXPECT_EQ(listed, expected.points);
    ExpectRows(WithTail(expected.rows, true, true));
    EXPECT_EQ(std::set<Identity>(listed.begin(), listed.end()).size(), listed.size()) << "a point listed twice";
    for (std::size_t r = 0; r < points && r < after.size(); ++r) EXPECT_EQ(Utf8(after[r]), Utf8(before[r]));
    grown += listed.size() > points ? 1 : 0;
  }
  EXPECT_GE(grown, 3) << "addresses where more results added points";
}

// Screen 11: each row writes its value (the dialogs answered by keys, the
// switches switched), the rows show them, a field number without a text
// has its own word, and the reset deletes every value.
TEST_F(PoiSearchScreens, SearchSettingsRowsWriteTheirValuesAndTheResetDeletesThem) {
  ASSERT_NO_FATAL_FAILURE(MoveTo(enginetest::DemoAddresses()[0]));
  manager_.ShowScreen(screens::kSearchSettingsScreen, 0, FALSE, FALSE);
  ASSERT_EQ(Rows().size(), 8u);
  const auto categories = answers_->Categories();
  ASSERT_GE(categories.size(), 2u);

  const auto answer = [this](int row, uitest::Driver& driver) {
    driver.Start();
    ActOnRow(row);
    EXPECT_TRUE(driver.Done()) << "row " << row;
    Wait(500);
  };
  {
    uitest::Driver driver;
    driver.Type(u"Markt").Keys({VK_TSOFT1});
    answer(0, driver);
  }
  EXPECT_EQ(Utf8(shell_test::GetString(kProgram, PoiSearchValue::kSearchString)), "Markt");
  {
    uitest::Driver driver;
    driver.Keys({VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_TSOFT1});
    answer(1, driver);
  }
  EXPECT_EQ(shell_test::GetDword(kProgram, PoiSearchValue::kSearchBy), 4u) << "the city";
  shell_test::SetString(kProgram, PoiSearchValue::kSubcategoryName, u"left over");
  {
    // The database's categories after the "all" entry.
    uitest::Driver driver;
    driver.Keys({VK_RIGHT, VK_RIGHT, VK_TSOFT1});
    answer(2, driver);
  }
  EXPECT_EQ(Utf8(shell_test::GetString(kProgram, PoiSearchValue::kCategoryName)), Utf8(categories[1].second));
  EXPECT_EQ(Utf8(shell_test::GetString(kProgram, PoiSearchValue::kSubcategoryName)), "<no value>")
      << "a new category drops the subcategory";
  const auto subcategories = answers_->Subcategories(categories[1].first);
  if (!subcategories.empty()) {
    uitest::Driver driver;
    driver.Keys({VK_TSOFT1});
    answer(3, driver);
    // The list begins with the "all" entry of the category.
    EXPECT_NE(Utf8(shell_test::GetString(kProgram, PoiSearchValue::kSubcategoryName)), "<no value>");
  }
  const std::vector<int> order = shell::HeadingWordOrder(shell::ReadCurrentHeading(engine_.get()));
  {
    uitest::Driver driver;
    driver.Keys({VK_RIGHT, VK_TSOFT1});
    answer(4, driver);
  }
  EXPECT_EQ(shell_test::GetDword(kProgram, PoiSearchValue::kDirection), static_cast<DWORD>(order[1]));
  ActOnRow(5);
  Wait(500);
  EXPECT_EQ(shell_test::GetDword(kProgram, PoiSearchValue::kWholeWord), 1u);
  ActOnRow(6);
  Wait(500);
  EXPECT_EQ(shell_test::GetDword(kProgram, PoiSearchValue::kIncludeUserPrivate), 0u) << "on when not stored";
  {
    uitest::Driver driver;
    driver.Keys({'2', '5', VK_TSOFT1});
    answer(7, driver);
  }
  EXPECT_EQ(Utf8(shell_test::GetString(kProgram, PoiSearchValue::kStartingDistance)), "25");
  ISystemSettingsObject* system = nullptr;
  ASSERT_EQ(engine_->SystemGetSettings(&system), S_OK);
  const Held<ISystemSettingsObject> heldSystem(system);
  Units units = Metric;
  ASSERT_EQ(system->GetUnits(&units), S_OK);

  // The rows show what was written (the screen filled again by timer 7).
  Wait(1000);
  const Texts rows = Rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(Utf8(rows[0]), Utf8(kMarker + FillByHand(T(435), {u"Markt"})));
  EXPECT_EQ(Utf8(rows[1]), Utf8(kMarker + FillByHand(T(463), {T(469)})));
  EXPECT_EQ(Utf8(rows[2]), Utf8(kMarker + FillByHand(T(436), {categories[1].second})));
  EXPECT_EQ(Utf8(rows[4]), Utf8(kMarker + FillByHand(T(440), {T(454 + static_cast<DWORD>(order[1]))})));
  EXPECT_EQ(Utf8(rows[5]), Utf8(kMarker + FillByHand(T(444), {T(218)})));
  EXPECT_EQ(Utf8(rows[6]), Utf8(kMarker + FillByHand(T(442), {T(219)})));
  EXPECT_EQ(Utf8(rows[7]), Utf8(kMarker + FillByHand(T(433), {u"25", T(units == Imperial ? 328 : 329)})));

  // A field number from 13 on searches without a text: its own word, not
  // the word after the fax number's.
  for (const DWORD by : {13u, 14u, 200u}) {
    shell_test::SetDword(kProgram, PoiSearchValue::kSearchBy, by);
    manager_.RefreshScreen(FALSE);
    EXPECT_EQ(Utf8(Rows()[1]), Utf8(kMarker + FillByHand(T(463), {T(593)}))) << by;
    EXPECT_FALSE(T(593).empty());
  }

  // The reset deletes the values and the rows show the defaults.
  ASSERT_TRUE(manager_.GetCurrentScreen()->OnCommand(screens::CPOISearchSettingsScreen::kResetCommand));
  for (const char16_t* name :
       {PoiSearchValue::kSearchString, PoiSearchValue::kCategoryName, PoiSearchValue::kSubcategoryName,
        PoiSearchValue::kStartingDistance})
    EXPECT_EQ(Utf8(shell_test::GetString(kProgram, name)), "<no value>") << Utf8(name);
  for (const char16_t* name : {PoiSearchValue::kSearchBy, PoiSearchValue::kWholeWord, PoiSearchValue::kDirection,
                               PoiSearchValue::kIncludeUserPrivate, PoiSearchValue::kMaxSearchTime})
    EXPECT_EQ(shell_test::GetDword(kProgram, name), 0xDEADu) << Utf8(name);
  Wait(500);
  EXPECT_EQ(Utf8(Rows()[1]), Utf8(kMarker + FillByHand(T(463), {T(465)})));
  EXPECT_EQ(Utf8(Rows()[4]), Utf8(kMarker + FillByHand(T(440), {T(459)})));
  EXPECT_EQ(Utf8(Rows()[6]), Utf8(kMarker + FillByHand(T(442), {T(218)})));

  // Search: the settings search on screen 6.
  ASSERT_TRUE(manager_.GetCurrentScreen()->OnCommand(screens::CPOISearchSettingsScreen::kSearchCommand));
  EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kNearbyPOIsScreen);
  EXPECT_EQ(static_cast<screens::CNearbyPOIsScreen*>(manager_.GetCurrentScreen())->GetKind(),
            screens::CNearbyPOIsScreen::kSettingsWithoutText);
  // Its last row opens the settings again a second later (timer 15); the
  // focused row was spoken again a second after the fill (timer 14).
  log_.clear();
  const DWORD shown = Now();
  Wait(1000);
  ActOnRow(static_cast<int>(Rows().size()) - 1);
  Wait(1000);
  EXPECT_EQ(log_, (screens_test::Lines{"timer 14 @" + std::to_string(shown + 1000),
                                       "timer 15 @" + std::to_string(shown + 2000)}));
}

// The main window's own searches between screen 6's: screen 0 filled again
// and the nearest-point key. A row still leads to its own point, the
// screen shown again lists the same points, and "more results" runs the
// screen's own search again and adds only points not listed yet. Screen 6
// searches nearby and by a category in turn: the nearest point's search
// replaces the engine's list of the latter.
class PoiSearchInTheMainWindow : public screens_test::MainDialogDemoTest {
 protected:
  HWND List() const { return GetDlgItem(main_, screens::kMainListId); }
  Texts Rows() const {
    Texts rows;
    const int count = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      char16_t text[1024] = {};
      LVITEMW item{};
      item.pszText = text;
      item.cchTextMax = 1024;
      SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      rows.emplace_back(text);
    }
    return rows;
  }
};

TEST_F(PoiSearchInTheMainWindow, OtherSearchesInBetweenChangeNeitherTheRowsPointsNorMoreResults) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(false, {}, true));
  main_ = dialog_->Create(nullptr);
  ASSERT_NE(main_, nullptr);
  ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  DeleteSearchSettings();
  EngineAnswers answers(engine_.get());
  screens::PoiSelection& selection = dialog_->GetPoiSelection();
  const auto& addresses = enginetest::DemoAddresses();
  const auto categories = answers.Categories();
  ASSERT_FALSE(categories.empty());
  int grown = 0;
  for (int i = 1; i < kAddresses; i += 2) {
    SCOPED_TRACE("address " + std::to_string(i));
    const Degrees at = addresses[static_cast<std::size_t>(i) * addresses.size() / kAddresses];
    ASSERT_EQ(engine_->VirtualSet(NewLocation(at).get(), -1), S_OK);
    const bool nearby = i % 4 == 1;
    Criteria criteria{.nearby = true};
    if (!nearby) {
      const auto& category = categories[static_cast<std::size_t>(i / 4) % categories.size()];
      shell_test::SetString(kProgram, PoiSearchValue::kCategoryName, category.second);
      shell_test::SetDword(kProgram, PoiSearchValue::kDirection, 0);
      criteria = Criteria{.category = category.first, .direction = static_cast<Directions>(0)};
    }
    dialog_->ShowScreen(screens::kNearbyPOIsScreen, nearby ? screens::CNearbyPOIsScreen::kNearbySearch
                                                           : screens::CNearbyPOIsScreen::kSettingsSearch);
    const Texts before = Rows();
    const std::vector<Identity> listedBefore = EngineAnswers::Identities(selection.listed);
    ASSERT_FALSE(listedBefore.empty());
    const unsigned long searches = selection.searchesStarted;

    // Screen 0 (its nearest point) and the nearest-point key.
    dialog_->ShowScreen(screens::kMainStatusScreen, 0);
    EXPECT_EQ(selection.nSelectedIndex, screens::kSelectedNearestPOI);
    dialog_->AnnounceNearestPOI();
    EXPECT_EQ(selection.searchesStarted, searches + 2) << "each search the program starts is counted";

    // Back on screen 6: the same points in the same rows.
    dialog_->ShowScreen(screens::kNearbyPOIsScreen, 0);
    EXPECT_EQ(EngineAnswers::Identities(selection.listed), listedBefore);
    const Texts again = Rows();
    EXPECT_EQ(U8(again), U8(before));
    const Texts pointRows = answers.RowsOf(selection.listed);
    ASSERT_GE(again.size(), pointRows.size());
    EXPECT_EQ(U8(Texts(again.begin(), again.begin() + static_cast<long>(pointRows.size()))), U8(pointRows));

    // Enter on the last point's row chooses that row's point for the
    // details screen.
    const int last = static_cast<int>(listedBefore.size()) - 1;
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(last), reinterpret_cast<LPARAM>(&item));
    shell::ActivateMainListItem(List());
    EXPECT_EQ(selection.nSelectedIndex, last);
    ASSERT_EQ(selection.listed.size(), listedBefore.size());
    EXPECT_EQ(EngineAnswers::Identities(selection.listed)[static_cast<std::size_t>(last)],
              listedBefore[static_cast<std::size_t>(last)]);
    dialog_->ShowScreen(screens::kNearbyPOIsScreen, 0);

    // More results: the screen's own search from the start, continued until
    // new points come.
    dialog_->ShowScreen(screens::kNearbyPOIsScreen, screens::CNearbyPOIsScreen::kMoreResults);
    const std::vector<Identity> listed = EngineAnswers::Identities(selection.listed);
    EXPECT_EQ(std::set<Identity>(listed.begin(), listed.end()).size(), listed.size()) << "a point listed twice";
    ASSERT_GE(listed.size(), listedBefore.size());
    EXPECT_TRUE(std::equal(listedBefore.begin(), listedBefore.end(), listed.begin()));

    Expected expected;
    expected.points = listedBefore;
    const Held<IPOISearchConfigurationObject> config = answers.Configuration(criteria);
    LONG count = answers.Find(config.get(), false);
    answers.Append(count, expected);
    for (int step = 0; step < 8 && count != 0 && expected.points.size() == listedBefore.size(); ++step) {
      count = answers.Find(config.get(), true);
      answers.Append(count, expected);
    }
    EXPECT_EQ(listed, expected.points);
    grown += listed.size() > listedBefore.size() ? 1 : 0;
  }
  EXPECT_GE(grown, 6) << "addresses where more results added points";
}

}  // namespace
