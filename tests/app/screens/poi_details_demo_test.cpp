// The point-of-interest details screen (7) in the main window on the real
// engine on the demo map with its points of interest: the window made as the
// program makes it, rows chosen with Enter, the dialogs, menus and questions
// answered by keys as a user answers them. Points come from the engine's own
// search and are held against the extract (read with libosmium on their
// own); what was saved is read back from the engine after a restart; what
// was opened is what a stand-in opener on PATH recorded; the call is read
// from the device journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/screens/POIDetailsScreen.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/TextEntryDialog.h"
#include "engine/core/POIObjects.h"
#include "engine/core/ValueObjects.h"
#include "platform/device/journal.h"
#include "platform/os/debug.h"
#include "platform/os/open_target.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/extract_tags.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Text;
using enginetest::Utf8;
using screens_test::PressAt;
using screens_test::ReadFile;
using shell_test::FillByHand;

std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }

std::u16string Decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return U16(text);
}

class PoiDetailsOnTheDemoMap : public screens_test::MainDialogKeysTest {
 protected:
  // Every question, dialog and menu is answered by the next answer in
  // line; with none left, Escape.
  void Shown(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) override {
    const char* kind = event == platform::ui::ScreenEvent::kMessageBox ? "box "
                       : event == platform::ui::ScreenEvent::kMenuShown ? "menu "
                       : event == platform::ui::ScreenEvent::kDialogShown && window != main_ ? "dialog "
                                                                                             : nullptr;
    if (kind == nullptr) return;
    notes_.push_back(kind + Utf8(text));
    if (answers_.empty()) {
      PressAt(event == platform::ui::ScreenEvent::kMenuShown ? nullptr : window, VK_ESCAPE);
      return;
    }
    AnswerNext(window, VK_ESCAPE);
  }

  // The answers beside the fixture's: Yes (the first soft key), No
  // (Escape), a menu's first item (its digit).
  static Answer Yes() { return Ok(); }
  static Answer No() { return Cancel(); }
  static Answer FirstItem() {
    return [](HWND) { PressAt(nullptr, '1'); };
  }

  // The engine on the demo map with its points of interest, in virtual mode
  // at `at`; the window made as start-up makes it, its first screen shown.
  // With `receiver` the receiver stands at `at` with a fix, in VOV mode.
  void Open(Degrees at, bool receiver = false) {
    here_ = at;
    ASSERT_NO_FATAL_FAILURE(OpenAt(at, receiver, {.addresses = true, .pointsOfInterest = true}));
  }
  // A command as the menus send it, then its timers run out.
  void Command(UINT id) { MainDialogKeysTest::Command(id, 1500); }
  // Enter on row `row` of the main list, then the activation's second.
  void Enter(int row) {
    SelectRow(row);
    HWND list = dialog_->GetMainList();
    SetFocus(list);
    PressAt(list, VK_RETURN);
    shell_test::PumpMessages();
    Pass(1500);
  }
  screens::CPOIDetailsScreen* Details() {
    return dynamic_cast<screens::CPOIDetailsScreen*>(dialog_->Screens().GetCurrentScreen());
  }
  // Screen 7 shown for selected index `index`, as a row of another screen
  // shows it.
  void ShowDetails(int index) {
    dialog_->GetPoiSelection().nSelectedIndex = index;
    dialog_->ShowScreen(screens::kPOIDetailsScreen, 0);
    shell_test::PumpMessages();
  }

  // The engine's search for the `count` points nearest `at`, as screen 6
  // lists them.
  std::vector<Held<IPOIObject>> Search(Degrees at, LONG count, const std::u16string& name = {}) {
    IPOISearchConfigurationObject* raw = nullptr;
    EXPECT_EQ(CPOISearchConfigurationObject::CreateInstance(&raw), S_OK);
    const Held<IPOISearchConfigurationObject> config(raw);
    config->SetMaxSearchResults(count);
    if (!name.empty()) {
      IPOIObject* object = nullptr;
      EXPECT_EQ(CPOIObject::CreateInstance(&object), S_OK);
      const Held<IPOIObject> held(object);
      object->SetName(com::NewBstr(name));
      config->SetPOISearchObject(object);
    }
    // A search hands out a page of points at a time; "more results"
    // continues it outwards.
    std::vector<Held<IPOIObject>> points;
    for (int page = 0; page < 20 && points.size() < static_cast<std::size_t>(count); ++page) {
      config->SetNewSearch(page == 0 ? VARIANT_TRUE : VARIANT_FALSE);
      IPOIObject* nearest = nullptr;
      LONG found = 0;
      EXPECT_EQ(engine_->POIsFindByLocation(NewLocation(at).get(), config.get(), &nearest, &found), S_OK);
      const Held<IPOIObject> first(nearest);
      if (found == 0) break;
      for (LONG i = 0; i < found && points.size() < static_cast<std::size_t>(count); ++i) {
        IPOIObject* poi = nullptr;
        EXPECT_EQ(engine_->POIGet(i, &poi), S_OK);
        if (poi != nullptr) points.emplace_back(poi);
      }
    }
    return points;
  }
  void List(const std::vector<Held<IPOIObject>>& points) {
    screens::PoiSelection& selection = dialog_->GetPoiSelection();
    selection.listed.clear();
    for (const Held<IPOIObject>& point : points) {
      point->AddRef();
      selection.listed.emplace_back(point.get());
    }
  }
  static std::u16string Field(IPOIObject* point, screens::PoiField field) {
    return screens::ReadPoiField(point, field);
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "  " + line + "\n";
    return all;
  }

  Degrees here_;
};

// ---- the rows ------------------------------------------------------------------------------

// Fifty points of the engine's search, each shown from the search's list:
// every row is the catalogue's text with the point's own field, and the
// name, address, telephone, web and e-mail addresses are those of the
// extract's object drawn at the point.
TEST_F(PoiDetailsOnTheDemoMap, EveryRowIsThePointsOwnField) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 3]));
  const std::vector<Held<IPOIObject>> points = Search(here_, 50);
  ASSERT_EQ(points.size(), 50u);
  List(points);
  ExtractTags extract;
  extract.Read(DEMO_OSM_PATH);
  const std::string country = extract.Country();
  std::multimap<std::pair<std::int32_t, std::int32_t>, const extract_tags::TaggedObject*> objects;
  for (const auto& object : extract.Objects()) objects.emplace(extract_tags::Key(object.at), &object);

  const std::u16string marker = shell::GetInteractiveItemMarker();
  const auto yesNo = [this](VARIANT_BOOL flag) { return T(flag != VARIANT_FALSE ? 218 : 219); };
  std::size_t matched = 0, areas = 0, websites = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    IPOIObject* p = points[i].get();
    const std::u16string name = Text(p, &IPOIObject::GetName);
    SCOPED_TRACE(std::to_string(i) + " " + Utf8(name));
    ShowDetails(static_cast<int>(i));
    ASSERT_EQ(dialog_->GetCurrentScreenId(), screens::kPOIDetailsScreen);

    double latitude = 0, longitude = 0;
    p->GetLatitude(&latitude);
    p->GetLongitude(&longitude);
    BSTR distance = nullptr;
    ASSERT_EQ(engine_->GetDistanceAndHeading(VirtualMode, NewLocation(latitude, longitude).get(), &distance), S_OK);
    IPOICategoryObject* category = nullptr;
    IPOISubCategoryObject* subcategory = nullptr;
    ASSERT_EQ(p->GetCategory(&category), S_OK);
    ASSERT_EQ(p->GetSubCategory(&subcategory), S_OK);
    const Held<IPOICategoryObject> heldCategory(category);
    const Held<IPOISubCategoryObject> heldSubcategory(subcategory);
    VARIANT_BOOL isPrivate = VARIANT_FALSE, isUser = VARIANT_FALSE;
    p->IsPrivate(&isPrivate);
    p->IsUserPOI(&isUser);
    const auto with = [](const std::u16string& text, const std::u16string& value) { return FillByHand(text, {value}); };
    const std::vector<std::u16string> expected = {
        marker + with(T(169), name),
        enginetest::Take(distance),
        marker + with(T(195), Text(p, &IPOIObject::GetDescription)),
        marker + with(T(199), Text(category, &IPOICategoryObject::GetCategoryName)),
        marker + with(T(200), Text(subcategory, &IPOISubCategoryObject::GetSubCategoryName)),
        marker + with(T(203), Text(p, &IPOIObject::GetStreet)),
        marker + with(T(204), Text(p, &IPOIObject::GetAddressNumber)),
        marker + with(T(385), Text(p, &IPOIObject::GetCity)),
        marker + with(T(205), Text(p, &IPOIObject::GetZipCode)),
        marker + with(T(479), Text(p, &IPOIObject::GetEmail)),
        marker + with(T(480), Text(p, &IPOIObject::GetWebAddress)),
        marker + with(T(481), Text(p, &IPOIObject::GetPhoneNumber)),
        marker + with(T(482), Text(p, &IPOIObject::GetFaxNumber)),
        marker + with(T(483), Text(p, &IPOIObject::GetHoursOfOperation)),
        marker + with(T(484), Text(p, &IPOIObject::GetTags)),
        marker + with(T(485), yesNo(isPrivate)),
        with(T(175), Decimal(latitude)),
        with(T(176), Decimal(longitude)),
        with(T(486), yesNo(isUser)),
        with(T(487), Text(p, &IPOIObject::GetDate)),
        with(T(488), Text(p, &IPOIObject::GetPDBFile)),
        with(T(489), Text(p, &IPOIObject::GetAuthor)),
        with(T(508), Text(p, &IPOIObject::GetThirdPartyId)),
        T(201),
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Stored(screens::kCurrentVisiblePOICategoryNameValue), Text(category, &IPOICategoryObject::GetCategoryName));

    // The extract's object at the point says the same.
    const TiPoint at{osm2rmf::LongitudeToUnits(longitude), osm2rmf::LatitudeToUnits(latitude)};
    const auto [from, to] = objects.equal_range(extract_tags::Key(at));
    bool same = false;
    for (auto it = from; it != to && !same; ++it) {
      const extract_tags::TaggedObject& o = *it->second;
      const std::string objectCountry = o.Tag("addr:country").empty() ? country : o.Tag("addr:country");
      std::string phone = o.Tag("phone");
      if (phone.empty()) phone = o.Tag("contact:phone");
      std::string web = o.Tag("website");
      if (web.empty()) web = o.Tag("contact:website");
      if (web.empty()) web = o.Tag("url");
      std::string email = o.Tag("email");
      if (email.empty()) email = o.Tag("contact:email");
      same = Utf8(name) == o.Tag("name") && Utf8(Text(p, &IPOIObject::GetAddressNumber)) == o.Tag("addr:housenumber") &&
             Utf8(Text(p, &IPOIObject::GetStreet)) == o.Tag("addr:street") &&
             Utf8(Text(p, &IPOIObject::GetCity)) == o.Tag("addr:city") &&
             Utf8(Text(p, &IPOIObject::GetZipCode)) == o.Tag("addr:postcode") &&
             Utf8(Text(p, &IPOIObject::GetCountry)) == objectCountry &&
             Utf8(Text(p, &IPOIObject::GetPhoneNumber)) == phone &&
             Utf8(Text(p, &IPOIObject::GetWebAddress)) == web && Utf8(Text(p, &IPOIObject::GetEmail)) == email;
      if (same && !web.empty()) ++websites;
    }
    if (same) {
      ++matched;
    } else if (from == to && extract.IsArea(Utf8(name))) {
      ++areas;  // a multipolygon's point, at the mean of its rings
    } else {
      ADD_FAILURE() << "not the tags of an object of the extract at its point";
    }
  }
  std::printf("50 points shown: %zu the extract's object at their point, %zu multipolygons by name; %zu of them "
              "with a web address\n",
              matched, areas, websites);
  EXPECT_GE(matched, 40u);
}

// ---- editing and saving ----------------------------------------------------------------------

// Each of the twelve editors started from its row (the e-mail, web and
// telephone editors through their rows' menus), a new text typed, then the
// save command: after an engine restart the engine's search gives the
// point with every new text. The point is one of the user's own, found by
// the engine's search as the results screen lists it.
TEST_F(PoiDetailsOnTheDemoMap, TwelveEditorsThenSaveSurviveARestart) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front()));
  IPOIObject* made = nullptr;
  ASSERT_EQ(engine_->POICreateUser(NewLocation(here_).get(), &made), S_OK);
  const Held<IPOIObject> mine(made);
  made->SetName(com::NewBstr(u"Gartenbank"));
  VARIANT_BOOL added = VARIANT_FALSE;
  ASSERT_EQ(engine_->POIAdd(&made, &added), S_OK);
  ASSERT_EQ(added, VARIANT_TRUE);
  const std::vector<Held<IPOIObject>> points = Search(here_, 1, u"Gartenbank");
  ASSERT_EQ(points.size(), 1u);
  List(points);
  LONG key = -1;
  points[0]->GetKey(&key);
  const std::u16string file = Text(points[0].get(), &IPOIObject::GetPDBFile);
  const std::u16string listedName = Text(points[0].get(), &IPOIObject::GetName);
  ShowDetails(0);

  using screens::PoiField;
  const struct {
    PoiField field;
    int row;
    std::u16string typed;
  } kEdits[] = {
      {PoiField::kName, 0, u"Caf\u00e9 am Ring"},
      {PoiField::kDescription, 2, u"Kuchen und Kaffee"},
      {PoiField::kStreet, 5, u"Friedrich-Engels-Ring"},
      {PoiField::kAddressNumber, 6, u"12a"},
      {PoiField::kCity, 7, u"Neubrandenburg"},
      {PoiField::kZipCode, 8, u"17033"},
      {PoiField::kEmail, 9, u"kaffee@example.org"},
      {PoiField::kWebAddress, 10, u"www.example.org/kaffee"},
      {PoiField::kPhoneNumber, 11, u"+49 395 123456"},
      {PoiField::kFaxNumber, 12, u"+49 395 123457"},
      {PoiField::kHoursOfOperation, 13, u"Mo-Fr 8-18"},
      {PoiField::kTags, 14, u"kuchen; wlan"},
  };
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.row);
    const bool behindMenu = e.row >= screens::CPOIDetailsScreen::kEmailRow &&
                            e.row <= screens::CPOIDetailsScreen::kTelephoneRow;
    answers_ = behindMenu ? std::vector<Answer>{FirstItem(), Paste(e.typed)} : std::vector<Answer>{Paste(e.typed)};
    notes_.clear();
    Enter(e.row);
    EXPECT_TRUE(answers_.empty()) << Joined(notes_);
    ASSERT_NE(Details(), nullptr);
    EXPECT_TRUE(Details()->HasUnsavedChanges());
    EXPECT_EQ(Field(Details()->GetPoint(), e.field), e.typed);
  }
  EXPECT_EQ(Field(points[0].get(), PoiField::kName), listedName) << "the listed point is not edited before a save";

  Command(screens::CPOIDetailsScreen::kSaveCommand);
  EXPECT_FALSE(Details()->HasUnsavedChanges());
  ASSERT_EQ(engine_->Stop(), S_OK);
  ASSERT_EQ(Start(), u"OK");

  Held<IPOIObject> saved;
  for (Held<IPOIObject>& point : Search(here_, 1, u"Caf\u00e9 am Ring")) {
    LONG k = -1;
    point->GetKey(&k);
    if (k == key && Text(point.get(), &IPOIObject::GetPDBFile) == file) saved = std::move(point);
  }
  ASSERT_NE(saved, nullptr);
  for (const auto& e : kEdits) EXPECT_EQ(Field(saved.get(), e.field), e.typed) << e.row;
}

// Leaving with unsaved changes asks first: Cancel keeps the screen and the
// edits (and the save item of the soft-key menu stays on), OK leaves and
// drops them, so the point shown again is the search's.
TEST_F(PoiDetailsOnTheDemoMap, LeavingWithChangesAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front()));
  const std::vector<Held<IPOIObject>> points = Search(here_, 3);
  ASSERT_FALSE(points.empty());
  List(points);
  const std::u16string name = Text(points[0].get(), &IPOIObject::GetName);
  ShowDetails(0);
  answers_ = {Paste(u"Renamed")};
  Enter(0);
  ASSERT_TRUE(Details()->HasUnsavedChanges());

  const std::string question = Utf8(T(289) + u": " + T(498));
  answers_ = {No()};
  notes_.clear();
  dialog_->ShowScreen(screens::kMainStatusScreen, 0);
  shell_test::PumpMessages();
  EXPECT_EQ(notes_, std::vector<std::string>{"box " + question});
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kPOIDetailsScreen);
  EXPECT_TRUE(Details()->HasUnsavedChanges());
  EXPECT_EQ(Field(Details()->GetPoint(), screens::PoiField::kName), u"Renamed");
  Pass(1000);
  EXPECT_EQ(Rows().front(), std::u16string(shell::GetInteractiveItemMarker()) + FillByHand(T(169), {u"Renamed"}));

  // Going back by the previous-screen key asks too.
  answers_ = {Yes()};
  notes_.clear();
  dialog_->ShowPreviousScreen();
  shell_test::PumpMessages();
  EXPECT_EQ(notes_, std::vector<std::string>{"box " + question});
  EXPECT_NE(dialog_->GetCurrentScreenId(), screens::kPOIDetailsScreen);

  notes_.clear();
  ShowDetails(0);
  EXPECT_TRUE(notes_.empty()) << Joined(notes_);
  EXPECT_FALSE(Details()->HasUnsavedChanges());
  EXPECT_EQ(Field(Details()->GetPoint(), screens::PoiField::kName), name);
  // Without changes nothing is asked.
  dialog_->ShowScreen(screens::kMainStatusScreen, 0);
  shell_test::PumpMessages();
  EXPECT_TRUE(notes_.empty()) << Joined(notes_);
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
}

// ---- a new user point ------------------------------------------------------------------------

// The location details of a demo address make a new user point there: the
// author is asked for once and remembered, the point is the user's (category
// 18), its street, city and postal code are the engine's where-am-I there;
// named and saved it goes from -5 to -6 and the engine's name search finds it.
TEST_F(PoiDetailsOnTheDemoMap, ANewUserPointAtAnAddress) {
  const Degrees at = enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 2];
  ASSERT_NO_FATAL_FAILURE(Open(at, true));
  IWhereAmIObject* raw = nullptr;
  ASSERT_EQ(engine_->WhereAmIAtLocation(NewLocation(at).get(), -1, &raw), S_OK);
  const Held<IWhereAmIObject> where(raw);
  const std::u16string street = Text(raw, &IWhereAmIObject::GetStreetName);
  const std::u16string city = Text(raw, &IWhereAmIObject::GetCity);
  const std::u16string zip = Text(raw, &IWhereAmIObject::GetZipPostalcode);
  ASSERT_FALSE(street.empty());
  ASSERT_EQ(Stored(screens::kPOIAuthorNameValue), u"<none>");

  // The current position's location details (32855): the author asked.
  answers_ = {Paste(u"Anna")};
  notes_.clear();
  Command(32855);
  ASSERT_EQ(dialog_->GetCurrentScreenId(), screens::kPOIDetailsScreen) << Joined(notes_);
  ASSERT_EQ(notes_.size(), 1u) << Joined(notes_);
  EXPECT_EQ(notes_[0].rfind("dialog " + Utf8(T(1)), 0), 0u) << notes_[0];
  EXPECT_EQ(Stored(screens::kPOIAuthorNameValue), u"Anna");
  IPOIObject* point = Details()->GetPoint();
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(Details()->GetSelectedIndex(), screens::kUnsavedUserPOI);
  EXPECT_TRUE(Details()->HasUnsavedChanges());
  SHORT category = 0;
  point->GetCategoryNumber(&category);
  EXPECT_EQ(category, 18);
  VARIANT_BOOL user = VARIANT_FALSE;
  point->IsUserPOI(&user);
  EXPECT_EQ(user, VARIANT_TRUE);
  EXPECT_EQ(Text(point, &IPOIObject::GetAuthor), u"Anna");
  EXPECT_EQ(Field(point, screens::PoiField::kStreet), street);
  EXPECT_EQ(Field(point, screens::PoiField::kCity), city);
  EXPECT_EQ(Field(point, screens::PoiField::kZipCode), zip);
  double latitude = 0;
  point->GetLatitude(&latitude);
  EXPECT_NEAR(latitude, at.latitude, 1e-6);

  // Named, made public and saved.
  answers_ = {Paste(u"Bank am Teich")};
  Enter(0);
  Enter(screens::CPOIDetailsScreen::kPrivateRow);
  point = Details()->GetPoint();
  VARIANT_BOOL isPrivate = VARIANT_TRUE;
  point->IsPrivate(&isPrivate);
  EXPECT_EQ(isPrivate, VARIANT_FALSE);
  SHORT subcategory = 0;
  point->GetSubCategoryNumber(&subcategory);
  EXPECT_EQ(subcategory, screens::kPublicUserPOISubcategory);
  Command(screens::CPOIDetailsScreen::kSaveCommand);
  EXPECT_EQ(Details()->GetSelectedIndex(), screens::kSavedUserPOI);
  EXPECT_EQ(dialog_->GetPoiSelection().nSelectedIndex, screens::kSavedUserPOI);
  EXPECT_FALSE(Details()->HasUnsavedChanges());
  const std::vector<Held<IPOIObject>> found = Search(at, 5, u"Bank am Teich");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(Text(found.front().get(), &IPOIObject::GetName), u"Bank am Teich");
  EXPECT_EQ(Text(found.front().get(), &IPOIObject::GetAuthor), u"Anna");

  // A second point: the author is not asked again.
  notes_.clear();
  answers_ = {};
  Command(32855);
  EXPECT_TRUE(notes_.empty()) << Joined(notes_);
  ASSERT_NE(Details(), nullptr);
  EXPECT_EQ(Text(Details()->GetPoint(), &IPOIObject::GetAuthor), u"Anna");
}

// ---- the web address, the e-mail and the telephone -------------------------------------------

class PoiOpeningOnTheDemoMap : public PoiDetailsOnTheDemoMap {
 protected:
  void SetUp() override {
    PoiDetailsOnTheDemoMap::SetUp();
    if (HasFatalFailure()) return;
    const char* path = std::getenv("PATH");
    if (path != nullptr) savedPath_ = path;
    ASSERT_EQ(::setenv("PATH", bin_.string().c_str(), 1), 0);
  }
  void TearDown() override {
    if (savedPath_) {
      ::setenv("PATH", savedPath_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    PoiDetailsOnTheDemoMap::TearDown();
  }
  // The stand-in opener: its arguments, one a line after their count, into
  // the record.
  void WriteOpener() {
    const std::filesystem::path opener = bin_ / platform::kDesktopOpener;
    std::ofstream out(opener);
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" << Record().string() << "'\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << Record().string() << "'; done\n";
    out.close();
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  }
  std::filesystem::path Record() const { return bin_ / "argv.txt"; }
  std::optional<std::string> Opened() {
    if (!std::filesystem::exists(Record())) return std::nullopt;
    const std::string argv = ReadFile(Record());
    std::filesystem::remove(Record());
    return argv;
  }
  // A point of the search shown, with `web` and `email` in its fields.
  void ShowPointWith(const std::u16string& web, const std::u16string& email) {
    IPOIObject* point = Details()->GetPoint();
    ASSERT_NE(point, nullptr);
    point->SetWebAddress(com::NewBstr(web));
    point->SetEmail(com::NewBstr(email));
  }

  testing_support::TempFolder bin_{"opener"};
  std::optional<std::string> savedPath_;
};

// The web addresses and e-mail addresses of a point, opened from the web and
// e-mail menus: after Yes the opener gets exactly one argument, the target;
// a target refused is named in its message and nothing runs; after No
// nothing runs.
TEST_F(PoiOpeningOnTheDemoMap, OnlyWebPagesAndPlainAddressesAreOpened) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front()));
  List(Search(here_, 1));
  ShowDetails(0);
  ASSERT_NE(Details(), nullptr);
  ASSERT_NO_FATAL_FAILURE(WriteOpener());
  const struct {
    bool web;
    std::u16string address;
    std::optional<std::u16string> target;  // none: refused
  } kCases[] = {
      {true, u"www.example.org", u"http://www.example.org"},
      {true, u"https://x.org/a b", u"https://x.org/a b"},
      {true, u"HTTP://x.org", u"HTTP://x.org"},
      {true, u"example.org:8080/menu", u"http://example.org:8080/menu"},
      {true, u"file:///etc/passwd", std::nullopt},
      {true, u"javascript:alert(1)", std::nullopt},
      {true, u"smb://host/share", std::nullopt},
      {true, u"ftp://x.org", std::nullopt},
      {true, u"http://x.org/\nsecond", std::nullopt},
      {true, u"-x.org", u"http://-x.org"},
      {true, u"http://x.org/" + std::u16string(screens::kMaxOpenedAddressChars, u'a'), std::nullopt},
      {false, u"a@b.org", u"mailto:a@b.org"},
      {false, u"a@b.org?subject=x", std::nullopt},
      {false, u"mailto:a@b.org", std::nullopt},
      {false, u"a@b@c.org", std::nullopt},
      {false, u"a b@c.org", std::nullopt},
      {false, u"a@b.org\n", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Utf8(c.address.substr(0, 60)));
    ASSERT_NO_FATAL_FAILURE(ShowPointWith(c.web ? c.address : u"", c.web ? u"" : c.address));
    const UINT command = c.web ? 32975 : 32977;
    notes_.clear();
    answers_ = {Yes()};
    Command(command);
    const std::optional<std::string> opened = Opened();
    if (c.target) {
      ASSERT_EQ(notes_.size(), 1u) << Joined(notes_);
      EXPECT_EQ(notes_[0], "box " + Utf8(T(1) + u": " + FillByHand(T(594), {*c.target})));
      EXPECT_EQ(opened, "1\n" + Utf8(*c.target) + "\n");
      // No opens nothing.
      notes_.clear();
      answers_ = {No()};
      Command(command);
      EXPECT_EQ(notes_.size(), 1u);
      EXPECT_EQ(Opened(), std::nullopt);
    } else {
      EXPECT_EQ(opened, std::nullopt);
      std::u16string shown = c.address.substr(0, screens::kMaxOpenedAddressChars);
      std::replace(shown.begin(), shown.end(), u'\n', u' ');
      ASSERT_EQ(notes_.size(), 1u) << Joined(notes_);
      EXPECT_EQ(notes_[0], "box " + Utf8(T(1) + u": " + FillByHand(T(c.web ? 514 : 515), {shown})));
    }
  }
}

// Without an opener on PATH the user hears that the address could not be
// opened, naming the target.
TEST_F(PoiOpeningOnTheDemoMap, AMissingOpenerIsReported) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front()));
  List(Search(here_, 1));
  ShowDetails(0);
  ASSERT_NO_FATAL_FAILURE(ShowPointWith(u"www.example.org", u"a@b.org"));
  const struct {
    UINT command;
    DWORD failed;
    std::u16string target;
  } kCases[] = {{32975, 514, u"http://www.example.org"}, {32977, 515, u"mailto:a@b.org"}};
  for (const auto& c : kCases) {
    notes_.clear();
    answers_ = {Yes(), Yes()};
    Command(c.command);
    ASSERT_EQ(notes_.size(), 2u) << Joined(notes_);
    EXPECT_EQ(notes_[1], "box " + Utf8(T(1) + u": " + FillByHand(T(c.failed), {c.target})));
  }
}

// The call (32934): the point's number in the number dialog, and its call
// key places the call, which the device journal records.
TEST_F(PoiDetailsOnTheDemoMap, TheCallLandsInTheJournal) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front()));
  List(Search(here_, 1));
  ShowDetails(0);
  Details()->GetPoint()->SetPhoneNumber(com::NewBstr(u"+49 395 5551234"));
  std::u16string shown;
  answers_ = {[&shown](HWND window) {
    char16_t text[256] = {};
    GetDlgItemTextW(window, shell::kTextEntryNumberId, text, 256);
    shown = text;
    PressAt(window, VK_TSOFT1);
  }};
  notes_.clear();
  Command(32934);
  EXPECT_TRUE(answers_.empty()) << Joined(notes_);
  EXPECT_EQ(shown, u"+49 395 5551234");
  const std::vector<platform::device::JournalRecord> calls = platform::device::ReadJournal("call");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Get("number"), "+49 395 5551234");
  EXPECT_EQ(calls[0].Get("result"), "0");
}

}  // namespace
