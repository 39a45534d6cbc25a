// The surroundings of a position with a stand-in map engine and address
// database: the intersection descriptions and their bounds, the map
// engine's answer lists unpacked, the where-am-I summary, and the address
// steps of the address wizard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GPSObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/surroundings/IntersectionObject.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/runtime.h"
#include "platform/os/text.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/support/event_sink.h"
#include "tests/engine/surroundings/surroundings_fakes.h"

namespace {

// The position every search is made from; a cross street added without coordinates sits exactly
// here, so the intersection found is at the user's position unless a test moves the street away.
constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;

// Copies the getter's BSTR into an owned string and frees it, so each text read in these tests is
// freed once; the BSTR must not be used after this call.
std::u16string Take(BSTR text) {
  std::u16string copy(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

// Each test gets a freshly taken shared utility, a GPS object and a map object. The map object is
// also reachable through the m_pCartovel pointer that the core consults.
class Surroundings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared instance is released at both ends of every test, so the settings written below
    // are the ones each test starts from.
    vov::Utility::Release();
    utility_ = vov::Utility::Instance();
    ASSERT_TRUE(utility_->LanguageLoaded());
    // The expected texts use "ahead", "to the left", feet and miles, so these two settings must be
    // in place before any search.
    utility_->SystemSettings().Record().headingMode = AheadLeft;
    utility_->SystemSettings().Record().units = Imperial;
    core_.m_pUtility = utility_;
    core_.m_pGPS = Make<CGPSObject>();
    map_.reset(SurroundingsMap::New());
    // The map is published through m_pCartovel. TearDown sets it back to null before map_ itself
    // is released with the fixture.
    m_pCartovel = map_.get();
  }
  void TearDown() override {
    m_pCartovel = nullptr;
    // streets_ holds the creation reference of every street made by AddCrossStreet. Clearing
    // map_->crossStreets does not drop these references; only this loop does.
    for (FakeCrossStreet* street : streets_) street->Release();
    core_.m_pAddressDatabase.reset();
    core_.m_pUtility.reset();
    utility_.reset();
    vov::Utility::Release();
  }

  // Loads a resource text by id. Tests compare against it instead of spelling the text out.
  std::u16string Text(UINT id) const { return utility_->LoadResourceString(id); }

  // A cross street at the position asked about, unless told otherwise.
  void AddCrossStreet(std::u16string name, INT orientation, double latitude = kLatitude,
                      double longitude = kLongitude) {
    // Each street is recorded twice: in streets_, which owns it until TearDown, and in the map's
    // cross street list, which is what the map hands to the core.
    FakeCrossStreet* street = nullptr;
    ASSERT_EQ(FakeCrossStreet::CreateObject(&street), S_OK);
    street->name = std::move(name);
    street->orientation = orientation;
    street->latitude = latitude;
    street->longitude = longitude;
    streets_.push_back(street);
    map_->crossStreets.push_back(street);
  }

  // Places a new intersection at the fixed position and has the core fill in its texts for the
  // given heading. A heading of -1 gives the compass-word cases below. EXPECT rather than ASSERT
  // lets the object be returned even if placing fails.
  Held<CIntersectionObject> Search(SHORT heading) {
    Held<CIntersectionObject> intersection = Make<CIntersectionObject>();
    EXPECT_EQ(intersection->PlaceAt(kLatitude, kLongitude), S_OK);
    core_.UpdateNearestIntersectionDescriptions(intersection.get(), heading);
    return intersection;
  }

  // Calls any of the object's BSTR getters through a member pointer. The pointer type carries
  // STDMETHODCALLTYPE so that it matches the getters' declarations.
  static std::u16string Read(CIntersectionObject& i, HRESULT (STDMETHODCALLTYPE CIntersectionObject::*get)(BSTR*)) {
    BSTR text = nullptr;
    EXPECT_EQ((i.*get)(&text), S_OK);
    return Take(text);
  }
  // Compares with 1, not VARIANT_TRUE, so an object reporting -1 counts as not valid here.
  static bool Valid(CIntersectionObject& i) {
    VARIANT_BOOL valid = 0;
    EXPECT_EQ(i.IsValid(&valid), S_OK);
    return valid == 1;
  }

  std::shared_ptr<vov::Utility> utility_;
  GPSCore core_;
  Held<SurroundingsMap> map_;
  std::vector<FakeCrossStreet*> streets_;
};

// ---- intersections --------------------------------------------------------------------------

struct CrossingCase {
  // One intersection scenario. crossStreets are name and orientation pairs in the order the map
  // returns them. heading is -1 when no heading is known.
  const char* what;
  std::vector<std::pair<std::u16string, INT>> crossStreets;
  SHORT heading;
  std::u16string crossStreetsText;
  std::u16string description;
};

// Directions are the orientation taken relative to the heading. At heading 0, 90 is "to the right"
// and 270 is "to the left"; with heading -1 the same orientations read "east" and "west".
TEST_F(Surroundings, IntersectionTextsNameEachCrossStreetOnceWithItsDirections) {
  // Trace of the third case: Oak's entry at 0 is told first ("ahead"). Its remaining entries
  // follow from the last back, 270 then 180 ("to the left and behind"), and Elm's single entry at
  // 90 comes after.
  const CrossingCase kCases[] = {
      {"one cross street: a dead end", {{u"Oak Street", 90}}, 0, u"Dead end", u"Dead end. Oak Street, to the right"},
      {"two entries of one name: one name, two directions",
       {{u"Oak Street", 270}, {u"Oak Street", 90}}, 0, u"Oak Street", u"Oak Street, to the left and to the right"},
      {"the entries of a name are told first, then from the last back",
       {{u"Oak Street", 0}, {u"Elm Street", 90}, {u"Oak Street", 180}, {u"Oak Street", 270}}, 0,
       u"Oak Street and Elm Street", u"Oak Street, ahead and to the left and behind and Elm Street, to the right"},
      {"without a heading the compass words",
       {{u"Oak Street", 270}, {u"Oak Street", 90}}, -1, u"Oak Street", u"Oak Street, west and east"},
      {"only the street itself: its name", {{u"Main Street", 0}, {u"Main Street", 180}}, 0, u"Main Street",
       u"Main Street"},
      {"the street itself among more: the count of ways",
       {{u"Main Street", 0}, {u"Main Street", 180}, {u"Main Street", 90}}, 0, u"Main Street",
       u"3 ways of Main Street meet"},
  };
  for (const CrossingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Only the map's list is emptied between cases; the streets of earlier cases stay alive in
    // streets_ until TearDown.
    map_->crossStreets.clear();
    for (const auto& [name, orientation] : c.crossStreets) AddCrossStreet(name, orientation);
    const Held<CIntersectionObject> found = Search(c.heading);
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetCrossStreets), c.crossStreetsText);
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetIntersectionDescription), c.description);
    // No case sets a street name, so every case expects the map's own street, Main Street.
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetCurrentStreetName), u"Main Street");
    EXPECT_TRUE(Valid(*found));
  }
}

// CompareStreetNames reports true as soon as one cross street's name is not the given one. The
// comparison is case-sensitive: "main street" counts as different. An empty list reports false.
TEST_F(Surroundings, AStreetNameDiffersWhenOneCrossStreetIsNamedOtherwise) {
  struct Case {
    const char* what;
    std::vector<std::u16string> crossStreets;
    bool differs;
  };
  const Case kCases[] = {
      {"no cross streets", {}, false},
      {"only the street itself", {u"Main Street", u"Main Street"}, false},
      {"another street among them", {u"Main Street", u"Oak Street"}, true},
      {"the same name in other letters", {u"main street"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Streets made here are adopted by the local list rather than recorded in streets_.
    vov::CrossStreetVector list(vov::kCrossStreetCapacity);
    for (const std::u16string& name : c.crossStreets) {
      FakeCrossStreet* street = nullptr;
      ASSERT_EQ(FakeCrossStreet::CreateObject(&street), S_OK);
      street->name = name;
      ASSERT_TRUE(list.Adopt(street));
    }
    EXPECT_EQ(vov::CompareStreetNames(u"Main Street", list), c.differs);
  }
}

TEST_F(Surroundings, DetailedDescriptionTellsTheWaysTheHeadingAndAFarIntersectionsDistance) {
  // 0.005 degrees of latitude north: about 1,800 feet, far beyond 1.5 times
  // the arrival distance.
  AddCrossStreet(u"Oak Street", 270, kLatitude + 0.005);
  // Heading east (90), Oak at 270 lies behind, Elm at 90 ahead and Ash at 0 to the left. The
  // intersection, 0.005 degrees north, is likewise to the left.
  AddCrossStreet(u"Elm Street", 90, kLatitude + 0.005);
  AddCrossStreet(u"Ash Street", 0, kLatitude + 0.005);
  // Three cross streets make the "3-way intersection" opening. The distance part appears because
  // the intersection is far from the position.
  const Held<CIntersectionObject> found = Search(90);
  const std::u16string detailed = Read(*found, &CIntersectionObject::GetIntersectionDescriptionDetailed);
  EXPECT_EQ(detailed.rfind(u"3-way intersection, Heading east on Main Street. Intersection 0.34 miles to the left. ", 0), 0u) << platform::Utf16ToUtf8(detailed);
  EXPECT_NE(detailed.find(u"Oak Street, behind"), std::u16string::npos) << platform::Utf16ToUtf8(detailed);
  const std::u16string shortText = Read(*found, &CIntersectionObject::GetIntersectionDescription);
  EXPECT_EQ(shortText.rfind(u"Intersection ", 0), 0u) << platform::Utf16ToUtf8(shortText);
  // The intersection is where the first cross street meets.
  double latitude = 0.0;
  // The intersection object takes its coordinates from the first cross street the map returned,
  // not from the searched position.
  EXPECT_EQ(found->GetLatitude(&latitude), S_OK);
  EXPECT_DOUBLE_EQ(latitude, kLatitude + 0.005);

  // With the streets at the position and heading -1, the detailed text carries "Heading unknown."
  // and compass words, and no distance part.
  map_->crossStreets.clear();
  AddCrossStreet(u"Oak Street", 270);
  AddCrossStreet(u"Elm Street", 90);
  const Held<CIntersectionObject> unknown = Search(-1);
  EXPECT_EQ(Read(*unknown, &CIntersectionObject::GetIntersectionDescriptionDetailed),
            u"Heading unknown. Oak Street, west and Elm Street, east");
}

// Resource ids are compared as loaded texts. With a street, heading 90 and heading -1 get
// different texts. An empty street at heading 90 gives the same text as a street with no cross
// streets.
TEST_F(Surroundings, NothingFoundGivesTheNotFoundTextsAndAnInvalidPosition) {
  const struct {
    const char* what;
    std::u16string street;
    SHORT heading;
    UINT text;
  } kCases[] = {
      {"no cross streets ahead", u"Main Street", 90, 20202},
      {"no cross streets, no heading", u"Main Street", -1, 20201},
      {"no street at the position", u"", 90, 20202},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // map_->street is left changed after this loop; the test ends without using it again.
    map_->street = c.street;
    const Held<CIntersectionObject> found = Search(c.heading);
    EXPECT_FALSE(Valid(*found));
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetCrossStreets), Text(c.text));
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetIntersectionDescription), Text(c.text));
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetIntersectionDescriptionDetailed), Text(c.text));
  }
}

// Zero loaded maps, or no map engine at all, give empty texts rather than the not-found texts that
// an empty search gives, and the position is invalid in both passes.
TEST_F(Surroundings, WithoutMapsThePositionIsInvalidAndTheTextsEmpty) {
  AddCrossStreet(u"Oak Street", 90);
  for (const bool noMapEngine : {false, true}) {
    map_->maps = 0;
    if (noMapEngine) m_pCartovel = nullptr;
    const Held<CIntersectionObject> found = Search(0);
    EXPECT_FALSE(Valid(*found)) << noMapEngine;
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetCrossStreets), u"") << noMapEngine;
    EXPECT_EQ(Read(*found, &CIntersectionObject::GetIntersectionDescription), u"") << noMapEngine;
  }
}

TEST_F(Surroundings, AHundredAndFiftyLongNamesStayWithinTheBounds) {
  // More cross streets than the list keeps, each name distinct and long.
  for (int i = 0; i < 160; ++i) {
    // Each name is 200 copies of one letter plus a letter from i / 26 and a digit from i % 10. For
    // i below 160 the pair i % 26 and i / 26 fixes i, so all 160 names differ. The orientations
    // step by 2 degrees, from 0 to 318.
    AddCrossStreet(std::u16string(200, static_cast<char16_t>(u'A' + i % 26)) + std::u16string(1, u'a' + i / 26) +
                       std::u16string(1, u'0' + i % 10),
                   i * 2);
  }
  // With this setting each name in the output is wrapped in "<<" and ">>". The loop below counts
  // these marks to find names cut off by the length bound.
  utility_->SystemSettings().Record().includeSpellDecorators = true;
  const Held<CIntersectionObject> found = Search(0);
  for (auto get : {&CIntersectionObject::GetCrossStreets, &CIntersectionObject::GetIntersectionDescription,
                   &CIntersectionObject::GetIntersectionDescriptionDetailed}) {
    const std::u16string text = Read(*found, get);
    // More than 1000 characters shows the texts were filled, not given up, while 2048 is the upper
    // bound each text must keep.
    EXPECT_GT(text.size(), 1000u);
    EXPECT_LE(text.size(), 2048u);
    // Whole names only: every name that was begun is closed.
    std::size_t opened = 0, closed = 0;
    for (std::size_t at = text.find(u"<<"); at != std::u16string::npos; at = text.find(u"<<", at + 2)) ++opened;
    for (std::size_t at = text.find(u">>"); at != std::u16string::npos; at = text.find(u">>", at + 2)) ++closed;
    EXPECT_EQ(opened, closed);
    EXPECT_LE(opened, 50u);
  }
  // Short names: the bound is the 50 names, the street among them.
  map_->crossStreets.clear();
  // These names are three characters long, so the character bound is never reached and only the
  // count of names limits the text.
  for (int i = 0; i < 150; ++i) AddCrossStreet(u"S" + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26), 90);
  const Held<CIntersectionObject> many = Search(0);
  const std::u16string names = Read(*many, &CIntersectionObject::GetCrossStreets);
  // The count starts at 1 because n names are joined by n - 1 " and ". The expected 49 is the 50
  // kept entries less the current street's own.
  std::size_t count = 1;
  for (std::size_t at = names.find(u" and "); at != std::u16string::npos; at = names.find(u" and ", at + 5)) ++count;
  EXPECT_EQ(count, 49u);
}

// ---- look-around ------------------------------------------------------------------------

TEST_F(Surroundings, LookaroundTellsAnIntersectionOnceWhenItComesWithinTheSearchDistance) {
  // The sink collects the core's auto events. Resetting m_pAutoEvent at the end of the test drops
  // the core's reference before the fixture is torn down.
  enginetest::EventSink* sink = nullptr;
  ASSERT_EQ(enginetest::EventSink::CreateObject(&sink), S_OK);
  core_.m_pAutoEvent.reset(sink);
  // Oak Street crosses 300 feet north of the user, who walks north at 3 mph:
  // the search reaches 200 feet.
  constexpr double kDegreesPerFoot = 1.0 / 364567.0;
  // Two entries of one name at the same point make one intersection, told "to the left and to the
  // right".
  AddCrossStreet(u"Oak Street", 270, kLatitude + 300 * kDegreesPerFoot);
  AddCrossStreet(u"Oak Street", 90, kLatitude + 300 * kDegreesPerFoot);
  core_.m_pGPS->SetLatitude(kLatitude);
  core_.m_pGPS->SetLongitude(kLongitude);
  // Speed and heading are written while the GPS object's lock is held, so both fields of the fix
  // change together.
  const auto move = [&](double speed, SHORT heading) {
    std::lock_guard<std::recursive_mutex> hold(core_.m_pGPS->Lock());
    core_.m_pGPS->Fix().speed = speed;
    core_.m_pGPS->Fix().heading = heading;
  };
  move(3.0, 0);
  // At 3 mph the search reaches 200 feet and the intersection is 300 feet away, so nothing is
  // told. The next look is marked 100 feet on.
  core_.CheckLookaroundIntersections();
  EXPECT_TRUE(sink->Events().empty());
  EXPECT_NEAR(core_.m_dLookaroundMarkDistance, 100.0, 1.0) << "looks again 100 feet on";
  EXPECT_FALSE(core_.m_bLookaroundBusy);

  // Until then only a turn of 45 degrees or more looks again.
  EXPECT_FALSE(core_.HasMovedEnoughForLookaround());
  // 44 degrees off the heading 0 is too small a turn, while 315 is 45 degrees the other way,
  // counted across 360.
  move(3.0, 44);
  EXPECT_FALSE(core_.HasMovedEnoughForLookaround());
  move(3.0, 315);
  EXPECT_TRUE(core_.HasMovedEnoughForLookaround());
  move(60.0, 0);
  EXPECT_FALSE(core_.HasMovedEnoughForLookaround()) << "faster than the reporting speed";
  move(3.0, 0);
  // The pedometer is in metres and the mark is in feet: 100 × 0.3048 × 0.99 is 99 feet, short of
  // the mark, and adding 0.02 more brings it to 101 feet, past it.
  core_.m_dPedometerMetres += 100 * 0.3048 * 0.99;
  EXPECT_FALSE(core_.HasMovedEnoughForLookaround());
  core_.m_dPedometerMetres += 100 * 0.3048 * 0.02;
  EXPECT_TRUE(core_.HasMovedEnoughForLookaround());

  // 150 feet before it: told once, with the street walked on and, as it is
  // farther than 1.5 times the arrival distance (50 feet), its distance.
  core_.m_pGPS->SetLatitude(kLatitude + 150 * kDegreesPerFoot);
  // 150 feet lies within the 200-foot search, and it is more than 75 feet (1.5 × 50), so the
  // distance is included.
  core_.CheckLookaroundIntersections();
  EXPECT_EQ(sink->Texts(EventLookaroundIntersections),
            std::vector<std::u16string>{u"On Main Street, approaching Intersection 150 feet ahead. Oak Street, to the left and to the right"});
  // 1000 metres walked is past any mark, yet no new event is raised for the intersection already
  // told.
  core_.m_dPedometerMetres += 1000.0;
  core_.CheckLookaroundIntersections();
  EXPECT_EQ(sink->Events().size(), 1u) << "the same intersection again is not told again";
  // From 15 mph on the cross streets are told alone; below it with the
  // street walked on.
  for (const double speed : {14.9, 15.0, 20.0}) {
    // Zeroing the remembered intersection latitude, together with another 1000 metres walked, lets
    // the same intersection be told again in each pass.
    core_.m_dLastIntersectionLatitude = 0.0;
    core_.m_dPedometerMetres += 1000.0;
    move(speed, 0);
    core_.CheckLookaroundIntersections();
    // Throughout the loop the position stays 150 feet before the intersection, so only the speed
    // decides the form. 15.0 itself already gives the street names alone.
    const std::u16string told = sink->Texts(EventLookaroundIntersections).back();
    if (speed < 15.0) {
      EXPECT_EQ(told.rfind(u"On Main Street, approaching Intersection ", 0), 0u) << speed << " mph";
    } else {
      EXPECT_EQ(told, u"Oak Street") << speed << " mph";
    }
  }
  // One event from the 150-foot check plus one for each of the three speeds.
  EXPECT_EQ(sink->Events().size(), 4u);
  core_.m_pAutoEvent.reset();
}

// ---- the answer lists -----------------------------------------------------------------------

TEST_F(Surroundings, AWronglyTypedAnswerFailsAndReleasesWhatWasConverted) {
  // The baseline is taken before the three streets exist. At the end, exactly those three held by
  // streets_ should remain live, so a reference kept by a failed conversion would show up here.
  const long live = com::LiveObjectCount();
  AddCrossStreet(u"Oak Street", 90);
  AddCrossStreet(u"Elm Street", 90);
  AddCrossStreet(u"Ash Street", 90);
  // Builds an array answer holding the three streets as objects, plus, when asked, a text in a
  // fourth slot. The array is moved into the returned VARIANT.
  const auto answer = [&](bool withText) {
    com::VariantArray array;
    EXPECT_EQ(array.Create(withText ? 4 : 3), S_OK);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(array.PutObject(i, static_cast<IDispatch*>(streets_[i])), S_OK);
    if (withText) {
      EXPECT_EQ(array.PutText(3, u"not a cross street"), S_OK);
    }
    VARIANT list;
    VariantInit(&list);
    array.MoveTo(&list);
    return list;
  };
  // Capacity 2 is below the three streets of a good answer.
  vov::CrossStreetVector kept(2);
  VARIANT list = answer(true);
  // The text in the last slot makes the whole conversion fail. The streets already converted from
  // the first slots are not kept.
  EXPECT_FALSE(vov::GetCrossStreetVectorFromVariant(kept, &list));
  EXPECT_EQ(kept.size(), 0u);
  // The conversion clears the caller's VARIANT even when it fails.
  EXPECT_EQ(list.vt, VT_EMPTY) << "the answer is let go";
  for (FakeCrossStreet* street : streets_) {
    // After AddRef the count is 2; Release returning 1 shows that only the streets_ reference
    // remains.
    street->AddRef();
    EXPECT_EQ(street->Release(), 1u) << "no reference left behind";
  }
  // A good answer beyond the capacity keeps the first ones.
  list = answer(false);
  // A good answer of three into a capacity of 2 still succeeds and keeps 2. Free releases what was
  // kept before the list is reused.
  EXPECT_TRUE(vov::GetCrossStreetVectorFromVariant(kept, &list));
  ASSERT_EQ(kept.size(), 2u);
  kept.Free();

  // Map names must be texts; an answer that is no list fails.
  std::vector<std::u16string> names{u"stale"};
  // Object entries are not texts, so a map name list fails here. The vector's earlier content is
  // emptied rather than left in place.
  list = answer(true);
  EXPECT_FALSE(vov::GetMapVectorFromVariant(names, &list));
  EXPECT_TRUE(names.empty());
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  // A plain number is not a list at all and fails too.
  EXPECT_FALSE(vov::GetMapVectorFromVariant(names, &number));
  EXPECT_EQ(com::LiveObjectCount(), live + 3);
}

// ---- where am I -------------------------------------------------------------------------

TEST_F(Surroundings, WhereAmISummaryTellsHouseNumberStreetAndDirection) {
  // The details object stays held for the whole test; map_->details below points at it without
  // owning it.
  FakeFullDetails* details = nullptr;
  ASSERT_EQ(FakeFullDetails::CreateObject(&details), S_OK);
  const Held<FakeFullDetails> held(details);
  details->street = u"Stargarder Straße";
  // The long form of the name is used only when detailed street names are on, as the fifth case
  // shows.
  details->streetLong = u"Stargarder Straße (B 104)";
  details->city = u"Neubrandenburg";
  details->zip = u"17033";
  details->latitude = kLatitude;
  details->longitude = kLongitude;
  const Held<CLocationObject> place = Make<CLocationObject>();
  place->SetLatitude(kLatitude);
  place->SetLongitude(kLongitude);

  // beforeFix defaults to false, so only the last case sets it.
  const struct {
    const char* what;
    std::u16string house;
    bool atThePlace;
    bool detailedNames;
    std::u16string summary;
    bool beforeFix = false;
  } kCases[] = {
      {"away: number, street and direction", u"12", false, false, u"12 Stargarder Straße, ahead"},
      {"house number 0 is left out", u"0", false, false, u"Stargarder Straße, ahead"},
      {"no house number", u"", false, false, u"Stargarder Straße, ahead"},
      {"there: here, without a direction", u"12", true, false, u"here, 12 Stargarder Straße"},
      {"detailed street names", u"7", true, true, u"here, 7 Stargarder Straße (B 104)"},
      // The user's position is not known yet: nothing said of where it lies.
      {"before a fix: number and street alone", u"12", false, false, u"12 Stargarder Straße", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    details->houseNumber = c.house;
    utility_->SystemSettings().Record().streetNamesDetailed = c.detailedNames;
    // The user stands on the place, or 0.01 degrees south of it looking north.
    core_.m_pGPS->SetLatitude(c.beforeFix ? 0.0 : c.atThePlace ? kLatitude : kLatitude - 0.01);
    // 0.01 degrees south with heading 0 puts the place ahead. A position of 0,0 is the case with
    // no fix yet, which drops the direction from the summary.
    core_.m_pGPS->SetLongitude(c.beforeFix ? 0.0 : kLongitude);
    map_->details = details;
    IWhereAmIObject* answer = nullptr;
    // The first answer is dropped unread. Only the second, made after the heading is set to 0, is
    // checked.
    ASSERT_EQ(core_.WhereAmIAtLocation(place.get(), 0, &answer), S_OK);
    const Held<IWhereAmIObject> got(answer);
    {
      std::lock_guard<std::recursive_mutex> hold(core_.m_pGPS->Lock());
      core_.m_pGPS->Fix().heading = 0;
    }
    ASSERT_EQ(core_.WhereAmIAtLocation(place.get(), 0, &answer), S_OK);
    const Held<IWhereAmIObject> again(answer);
    BSTR text = nullptr;
    // The getters' results go unchecked; each text is read through Take, which also frees it.
    again->GetDescription(&text);
    EXPECT_EQ(Take(text), c.summary);
    again->GetHouseNumber(&text);
    EXPECT_EQ(Take(text), c.house);
    again->GetZipPostalcode(&text);
    EXPECT_EQ(Take(text), u"17033");
    VARIANT_BOOL valid = 0;
    again->IsValid(&valid);
    EXPECT_EQ(valid, 1);
  }
  // The details were requested from the map with "ALL".
  EXPECT_EQ(map_->detailRequests.back(), u"ALL");

  // Nothing at the position: the unknown summary and an invalid answer.
  map_->details = nullptr;
  // With no details from the map, the summary is the text loaded from resource 20734.
  IWhereAmIObject* answer = nullptr;
  ASSERT_EQ(core_.WhereAmIAtLocation(place.get(), 0, &answer), S_OK);
  const Held<IWhereAmIObject> nothing(answer);
  BSTR text = nullptr;
  nothing->GetDescription(&text);
  EXPECT_EQ(Take(text), Text(20734));
  // Starting at 1 makes the check fail if IsValid writes nothing.
  VARIANT_BOOL valid = 1;
  nothing->IsValid(&valid);
  EXPECT_NE(valid, 1);
}

// ---- the address steps ------------------------------------------------------------------

class AddressSteps : public Surroundings {
 protected:
  // The core owns the database through m_pAddressDatabase. database_ is a non-owning pointer,
  // valid until the base TearDown resets that member. Each test gets a fresh search configuration.
  void SetUp() override {
    Surroundings::SetUp();
    FakeAddressDatabase* database = nullptr;
    ASSERT_EQ(FakeAddressDatabase::CreateObject(&database), S_OK);
    database_ = database;
    core_.m_pAddressDatabase.reset(database);
    config_ = Make<CAddressSearchConfigurationObject>();
  }

  // Decodes a text list answer. On failure the check is reported and whatever was decoded is
  // returned.
  std::vector<std::u16string> Texts(VARIANT& list) {
    std::vector<std::u16string> texts;
    EXPECT_TRUE(vov::GetMapVectorFromVariant(texts, &list));
    return texts;
  }

  // Non-owning; see SetUp.
  FakeAddressDatabase* database_ = nullptr;
  Held<CAddressSearchConfigurationObject> config_;
};

TEST_F(AddressSteps, StreetMatchesCarryTheirPostalCodeOnceEach) {
  // Records 0 and 1 agree in every field the matches show, so they fold into one match. The kept
  // indexes are the first record of each match, 0, 2 and 3, and the match of record 2 carries no
  // postal code.
  database_->records = {{u"Stargarder Straße", u"Neubrandenburg", 3, 30, 300, 0},
                        {u"Stargarder Straße", u"Neubrandenburg", 3, 31, 301, 0},
                        {u"Stargarder Straße", u"Neubrandenburg", 5, 50, 500, 1},
                        {u"Stargarder Straße", u"Neubrandenburg", 4, 40, 400, 0}};
  const struct {
    std::u16string number;
    std::vector<std::u16string> matches;
  } kCases[] = {
      {u"", {u"Stargarder Straße: 17033", u"Stargarder Straße", u"Stargarder Straße: 17034"}},
      {u"12",
       {u"12 Stargarder Straße: 17033", u"12 Stargarder Straße", u"12 Stargarder Straße: 17034"}},
  };
  for (const auto& c : kCases) {
    // The results type is set before every search.
    config_->SetResultsType(AddressResultsMultipleAddressMatches);
    com::Bstr number;
    ASSERT_TRUE(number.Assign(c.number));
    // A house number, when set, is prefixed to every match text.
    config_->SetStreetAddressNumber(number);
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    ASSERT_EQ(core_.AddressFindStreetAddress(config_.get(), &list, &count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Texts(list), c.matches);
    // m_addressStreetIndexes maps each list position to the record it came from; the wizard's
    // chosen index is looked up through it.
    EXPECT_EQ(core_.m_addressStreetIndexes, (std::vector<LONG>{0, 2, 3}));
  }

  // The second match is record 2: its address, with the number cut at the
  // first blank (the wizard sets the chosen entry as the number).
  com::Bstr chosen;
  // The postal code suffix is not part of the chosen entry. The number asked of the map is the
  // text before the first blank, "12".
  ASSERT_TRUE(chosen.Assign(u"12 Stargarder Straße"));
  config_->SetStreetAddressNumber(chosen);
  // List position 1 is record 2 through the kept indexes.
  config_->SetLastSearchIndex(1);
  IAddressObject* address = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  ASSERT_EQ(core_.AddressGet(config_.get(), &address, &found), S_OK);
  const Held<IAddressObject> got(address);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(map_->lastAddressAsked, u"12");
  BSTR text = nullptr;
  got->GetAddress(&text);
  EXPECT_EQ(Take(text), u"12");
  got->GetName(&text);
  EXPECT_EQ(Take(text), u"12 Stargarder Straße");
  // (The city and postal code go to the address's street object, which is
  // made through the registry: not registered here.)

  // No number: the map engine's "-1" is no address at all.
  config_->SetStreetAddressNumber(nullptr);
  // The same search index is still set from the step above.
  ASSERT_EQ(core_.AddressGet(config_.get(), &address, &found), S_OK);
  const Held<IAddressObject> street(address);
  street->GetAddress(&text);
  EXPECT_EQ(Take(text), u"");
  street->GetName(&text);
  EXPECT_EQ(Take(text), u"Stargarder Straße");
}

// A street written as one record per house-number range is one match; the
// address is placed from the first of its records whose range holds the
// number, else from its first record.
TEST_F(AddressSteps, AHouseNumberIsPlacedFromTheFirstRecordOfItsMatchThatHoldsIt) {
  // Records 0 to 2 fold into one match and record 3 forms the second. heldNumbers says which house
  // numbers each feature holds: 3 holds 1, 13 holds 12, and 23 holds 12 and 15.
  database_->records = {{u"Stargarder Straße", u"Neubrandenburg", 3, 30, 300, 0},
                        {u"Stargarder Straße", u"Neubrandenburg", 13, 31, 301, 0},
                        {u"Stargarder Straße", u"Neubrandenburg", 23, 32, 302, 0},
                        {u"Stargarder Straße", u"Neubrandenburg", 4, 40, 400, 0}};
  map_->heldNumbers = {{3, u"1"}, {13, u"12"}, {23, u"12"}, {23, u"15"}};
  config_->SetResultsType(AddressResultsMultipleAddressMatches);
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  ASSERT_EQ(core_.AddressFindStreetAddress(config_.get(), &list, &count), S_OK);
  EXPECT_EQ(Texts(list), (std::vector<std::u16string>{u"Stargarder Straße: 17033", u"Stargarder Straße: 17034"}));
  EXPECT_EQ(core_.m_addressStreetIndexes, (std::vector<LONG>{0, 3}));
  // m_addressStreetRecords keeps every record of each match in order; these are the records tried
  // when placing a number.
  EXPECT_EQ(core_.m_addressStreetRecords, (std::vector<std::vector<LONG>>{{0, 1, 2}, {3}}));

  const struct {
    LONG match;
    std::u16string number;       // as the wizard sets it
    std::vector<LONG> asked;     // the features GetAddress was asked with
    double latitude;             // where the address was placed
  } kCases[] = {
      {0, u"12 Stargarder Straße", {3, 13}, 53.013},      // held by the second record only
      {0, u"15 Stargarder Straße", {3, 13, 23}, 53.023},  // by the third
      {0, u"1 Stargarder Straße", {3}, 53.003},           // by the first: no other is asked
      {0, u"99 Stargarder Straße", {3, 13, 23}, 53.003},  // by none: the first answer stays
      {0, u"", {3}, 53.003},                              // no number: the street itself
      {1, u"12 Stargarder Straße", {4}, 53.004},          // a match of one record
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.number) + " in match " + std::to_string(c.match));
    com::Bstr number;
    ASSERT_TRUE(number.Assign(c.number));
    config_->SetStreetAddressNumber(number);
    config_->SetLastSearchIndex(c.match);
    // Cleared per pass so each case sees only its own requests.
    map_->addressFeaturesAsked.clear();
    IAddressObject* address = nullptr;
    VARIANT_BOOL found = VARIANT_FALSE;
    ASSERT_EQ(core_.AddressGet(config_.get(), &address, &found), S_OK);
    const Held<IAddressObject> got(address);
    EXPECT_EQ(found, VARIANT_TRUE);
    EXPECT_EQ(map_->addressFeaturesAsked, c.asked);
    double latitude = 0.0;
    got->GetLatitude(&latitude);
    EXPECT_DOUBLE_EQ(latitude, c.latitude);
  }
}

// One street found: the street step runs the house number step on its own, and the configuration
// is left as a single address at index 0.
TEST_F(AddressSteps, OneStreetFoundRunsItsHouseNumberStepAndOneMatchIsASingleAddress) {
  database_->streetsFound = {u"Stargarder Straße"};
  database_->streetResults = AddressResultsSingleAddress;
  database_->records = {{u"Stargarder Straße", u"Neubrandenburg", 3, 30, 300, 0}};
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  ASSERT_EQ(core_.AddressFindStreet(config_.get(), &list, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Texts(list), std::vector<std::u16string>{u"Stargarder Straße: 17033"});
  AddressResults type{};
  config_->GetResultsType(&type);
  EXPECT_EQ(type, AddressResultsSingleAddress);
  BSTR name = nullptr;
  config_->GetSearchName(&name);
  EXPECT_EQ(Take(name), u"Stargarder Straße");
  LONG index = -1;
  config_->GetLastSearchIndex(&index);
  EXPECT_EQ(index, 0);
}

TEST_F(AddressSteps, MapListsOfferTheLoadedMapsAndCitySearchNeedsOne) {
  database_->cityMaps = {u"Neubrandenburg", u"Other_Town"};
  map_->loadedMaps = {u"Neubrandenburg"};
  // Only maps of the city list that are also loaded are offered, so Other_Town is dropped. The
  // lists must be loaded before the city and postal steps below.
  core_.LoadAddressMapLists();
  VARIANT list;
  VariantInit(&list);
  LONG count = -1;
  ASSERT_EQ(core_.AddressFindMapsForCitySearch(nullptr, &list, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Texts(list), std::vector<std::u16string>{u"Neubrandenburg"});
  ASSERT_EQ(core_.AddressFindMapsForPostalSearch(nullptr, &list, &count), S_OK);
  EXPECT_EQ(count, 0);
  VariantClear(&list);
  // The second argument picks the direction: 0 turns underscores into spaces and 1 turns spaces
  // into underscores. Every underscore or space is turned, not only the first.
  EXPECT_EQ(GPSCore::MapNameUnderscoresToSpaces(u"Other_Town_2", 0), u"Other Town 2");
  EXPECT_EQ(GPSCore::MapNameUnderscoresToSpaces(u"Other Town", 1), u"Other_Town");

  // A city search needs a map of the city list.
  com::Bstr empty, known, unknown;
  ASSERT_TRUE(known.Assign(u"neubrandenburg"));
  ASSERT_TRUE(unknown.Assign(u"Atlantis"));
  count = -1;
  // An empty name answers S_FALSE and writes a count of 0.
  EXPECT_EQ(core_.AddressFindCity(empty, config_.get(), &list, &count), S_FALSE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(core_.AddressFindCity(unknown, config_.get(), &list, &count), S_FALSE);
  // The city's name finds nothing in the postal map list, which is empty here.
  EXPECT_EQ(core_.AddressFindPostal(known, config_.get(), &list, &count), S_FALSE);
  // The name is matched without regard to case, and the database is asked with the map's own
  // spelling.
  EXPECT_EQ(core_.AddressFindCity(known, config_.get(), &list, &count), S_OK);
  EXPECT_EQ(database_->lastCityMap, u"Neubrandenburg");
  EXPECT_EQ(count, 1);
  VariantClear(&list);
  // Once the lists are cleared, the same city search that just succeeded answers S_FALSE.
  core_.ClearAddressMapLists();
  EXPECT_EQ(core_.AddressFindCity(known, config_.get(), &list, &count), S_FALSE);
}

}  // namespace
