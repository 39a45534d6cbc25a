// The user's places through the running engine: the history of
// destinations, the favorites and the annotations, stored by the database
// server of the build beside the demo maps; their spoken lists, items and
// near lists. A database object of the test's own stands in where a rule
// hangs on answers the real server never gives (a failed add that reports
// an index, a count that disagrees with its list).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/POIObjects.h"
#include "engine/core/ValueObjects.h"
#include "platform/com/variant_array.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "typelib/DorvantaLib.h"

namespace enginetest {
namespace {

// The market square in Neubrandenburg is where every test stands between its actions. North()
// measures its offsets from here, and the list distances are taken from here.
constexpr double kMarketLatitude = 53.5576874;
constexpr double kMarketLongitude = 13.2611566;
// The engine's earth: a great circle of 360 x 60 nautical miles.
constexpr double kMetresPerDegree = 60.0 * 1852.0;

// Copies the text into an owned BSTR. A failed Assign is recorded as a test failure, but the value
// is returned anyway so the caller goes on.
com::Bstr MakeBstr(std::u16string_view text) {
  com::Bstr value;
  EXPECT_TRUE(value.Assign(text));
  return value;
}

// A position `metres` north of the market square.
double North(double metres) { return kMarketLatitude + metres / kMetresPerDegree; }

// Makes a point object through its class factory and sets its position and name. The raw pointer
// is then handed to Held, as the tests do with every object they do not Release by hand.
Held<IPOIObject> NewPOI(double latitude, double longitude, std::u16string_view name) {
  IPOIObject* poi = nullptr;
  EXPECT_EQ(CPOIObject::CreateInstance(&poi), S_OK);
  poi->SetLatitude(latitude);
  poi->SetLongitude(longitude);
  SetText(poi, &IPOIObject::SetName, name);
  return Held<IPOIObject>(poi);
}

// Reads each element of the SAFEARRAY variant as text, in array order. A failed open or element
// read counts as a test failure. An empty array gives an empty vector. At the end the variant is
// cleared, so the caller's VARIANT is emptied and must not be read again.
std::vector<std::u16string> Texts(VARIANT* list) {
  std::vector<std::u16string> texts;
  com::VariantArrayView view;
  EXPECT_EQ(view.Open(list), S_OK);
  for (std::size_t i = 0; i < view.size(); ++i) {
    std::u16string text;
    EXPECT_EQ(view.TextAt(i, text), S_OK);
    texts.push_back(text);
  }
  VariantClear(list);
  return texts;
}

// rfind with start position 0 can only match at index 0, which makes this a prefix test. For
// example, "Place 26, …" does not start with "Place 2, ", because the comma in the prefix keeps
// the two apart.
bool StartsWith(const std::u16string& text, const std::u16string& prefix) { return text.rfind(prefix, 0) == 0; }

// Starts each new search one past the last hit, so overlapping matches count: "aaa" holds "aa"
// twice. The favorites test uses it to see that a street or city is said exactly once.
std::size_t Occurrences(const std::u16string& text, const std::u16string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Builds on EngineTest with the steps these tests share: starting on the demo maps, standing at a
// place, and reading back lists, annotation items and media. root_, engine_, WriteSettings,
// MakeEngine and Start come from EngineTest.
class PlacesTest : public EngineTest {
 protected:
  // The steps run in a fixed order: register the servers, copy the map, write the settings, make
  // the engine, start it, then force the position. With servers false the start result is not
  // checked, and ScriptedPlacesTest then puts its own database in.
  void StartOnTheDemoMaps(bool servers = true) {
    if (servers) {
      Register(CARTOVEL_LIBRARY_PATH);
      Register(DORVANTA_LIBRARY_PATH);
      // The database server makes the engine's point objects through the
      // registry.
      Register(VOV_LIBRARY_PATH);
    }
    // The settings name this folder as "\\Storage Card\\Maps" under the host root. copy_file with
    // default options throws when the target already exists, so this runs once per fresh root.
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/Neubrandenburg.rmf",
                               root_ + "/Storage Card/Maps/Neubrandenburg.rmf");
    // The settings are written before the engine is made, so the engine starts with them. Units
    // are metric, and both the arrival and the arrived-near distance are 100 feet.
    WriteSettings(u"", [](vov::Utility& utility) {
      vov::SystemSettings& settings = utility.SystemSettings().Record();
      settings.mapPOIDirectory = u"\\Storage Card\\Maps";
      settings.units = Metric;
      settings.arrivalDistanceFeet = 100;
      settings.arrivedNearThresholdFeet = 100;  // about 30 m
    });
    MakeEngine();
    const std::u16string result = Start();
    if (servers) {
      ASSERT_EQ(result, u"OK");
    }
    // The near checks and the distances in the spoken lists are measured from this forced
    // position.
    StandAt(kMarketLatitude, kMarketLongitude);
  }
  void StandAt(double latitude, double longitude) {
    const Held<ILocationObject> here = NewLocation(latitude, longitude);
    ASSERT_EQ(engine_->GPSForceLocation(here.get(), 0), S_OK);
  }
  // Calls one of the engine's list getters through a pointer to member, in GPSMode. The count
  // starts at -1, so a count the getter leaves untouched fails the comparison with the number of
  // texts. The result must be an array of variants.
  std::vector<std::u16string> List(HRESULT (STDMETHODCALLTYPE GPSCore::*get)(Mode, VARIANT*, SHORT*)) {
    VARIANT list;
    VariantInit(&list);
    SHORT count = -1;
    EXPECT_EQ((engine_.get()->*get)(GPSMode, &list, &count), S_OK);
    EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
    std::vector<std::u16string> texts = Texts(&list);
    EXPECT_EQ(static_cast<std::size_t>(count), texts.size());
    return texts;
  }
  // On S_FALSE the engine still hands out an object: the tests expect a placeholder with key -1
  // and an empty description. Take owns the returned BSTR, and the description is given back only
  // when a pointer is passed.
  Held<IPOIObject> Annotation(SHORT index, std::u16string* description = nullptr, HRESULT expected = S_OK) {
    IPOIObject* poi = nullptr;
    BSTR text = nullptr;
    EXPECT_EQ(engine_->AnnotationsGetItem(GPSMode, index, &poi, &text), expected);
    EXPECT_NE(poi, nullptr);
    const std::u16string said = Take(text);
    if (description != nullptr) *description = said;
    return Held<IPOIObject>(poi);
  }
  // POICreate gets no coordinates, so the annotation takes the position the engine stands at. That
  // is why the engine walks there first and then returns to the market square, where later lists
  // are measured from. The return value is the engine's added flag.
  bool AddAnnotation(double latitude, std::u16string_view name, std::u16string_view tags = u"",
                     std::u16string_view media = u"") {
    StandAt(latitude, kMarketLongitude);
    IPOIObject* poi = nullptr;
    EXPECT_EQ(engine_->POICreate(GPSMode, POICreationAnnotation, &poi), S_OK);
    const Held<IPOIObject> held(poi);
    SetText(poi, &IPOIObject::SetName, name);
    SetText(poi, &IPOIObject::SetTags, tags);
    SetText(poi, &IPOIObject::SetMediaFile, media);
    VARIANT_BOOL added = VARIANT_FALSE;
    EXPECT_EQ(engine_->AnnotationsAdd(poi, &added), S_OK);
    StandAt(kMarketLatitude, kMarketLongitude);
    return added != VARIANT_FALSE;
  }
  // Asks the engine to write the point's media into a fixed file, reads its bytes, then deletes
  // the file so the next call cannot read stale data.
  std::string MediaOf(IPOIObject* poi) {
    const com::Bstr name = MakeBstr(Text(poi, &IPOIObject::GetMediaFile));
    const com::Bstr target = MakeBstr(u"\\Storage Card\\read back.wav");
    VARIANT_BOOL written = VARIANT_FALSE;
    EXPECT_EQ(engine_->POIGetMediaFile(poi, name, target, &written), S_OK);
    EXPECT_EQ(written, VARIANT_TRUE);
    const std::string bytes = ReadHostFile("Storage Card/read back.wav");
    std::filesystem::remove(root_ + "/Storage Card/read back.wav");
    return bytes;
  }
};

// ---- history ---------------------------------------------------------------------------

TEST_F(PlacesTest, HistoryKeepsTheNewestTwentyFivePlacesNewestFirst) {
  StartOnTheDemoMaps();
  // Sets 26 destinations, each 10 m further north. That is one more than the 25 kept, so Place 1
  // must be dropped.
  for (int i = 1; i <= 26; ++i) {
    const std::u16string name = u"Place " + platform::Utf8ToUtf16(std::to_string(i));
    const Held<ILocationObject> place = NewLocation(North(10.0 * i), kMarketLongitude, name);
    ASSERT_EQ(engine_->DestinationSetByLocation(place.get()), S_OK);
  }
  const std::vector<std::u16string> texts = List(&GPSCore::HistoryGetList);
  ASSERT_EQ(texts.size(), 25u);
  EXPECT_TRUE(StartsWith(texts.front(), u"Place 26, ")) << platform::Utf16ToUtf8(texts.front());
  EXPECT_TRUE(StartsWith(texts.back(), u"Place 2, ")) << platform::Utf16ToUtf8(texts.back());
  // Counts the records in the history store itself, not only those in the spoken list.
  EXPECT_EQ(engine_->CountUserRecords(engine_->m_pUserDatabase.get(), u"History.hdb"), 25);

  // Index 0 is the newest place, at 260 m, and 24 the oldest kept, at 20 m. -1, 25 and the SHORT
  // extremes are out of range: they give S_FALSE with a non-null, unnamed, invalid location.
  struct Item {
    SHORT index;
    HRESULT result;
    std::u16string name;
    double metres;
  } items[] = {{0, S_OK, u"Place 26", 260.0}, {24, S_OK, u"Place 2", 20.0}, {-1, S_FALSE, u"", 0.0},
               {25, S_FALSE, u"", 0.0}, {-32768, S_FALSE, u"", 0.0}, {32767, S_FALSE, u"", 0.0}};
  for (const Item& item : items) {
    SCOPED_TRACE(item.index);
    ILocationObject* location = nullptr;
    EXPECT_EQ(engine_->HistoryGetItem(item.index, &location), item.result);
    ASSERT_NE(location, nullptr);
    const Held<ILocationObject> held(location);
    EXPECT_EQ(Text(location, &ILocationObject::GetName), item.name);
    VARIANT_BOOL valid = VARIANT_FALSE;
    location->IsValid(&valid);
    EXPECT_EQ(valid != VARIANT_FALSE, item.result == S_OK);
    if (item.result == S_OK) {
      double latitude = 0.0;
      location->GetLatitude(&latitude);
      // A tolerance of 1e-9 degrees is about 0.1 mm at 111120 m per degree.
      EXPECT_NEAR(latitude, North(item.metres), 1e-9);
    }
  }
}

// The destination is named with what the point's own name does not say.
TEST_F(PlacesTest, ADestinationFromAPointIsNamedWithItsAddressAndRemembered) {
  StartOnTheDemoMaps();
  // In the second case the street is already in the name, matched without regard to case, so
  // neither the number nor the street is added. An empty city adds nothing, and a city named in
  // the point's own name is not repeated.
  struct Case {
    std::u16string name, number, street, city, expected;
  } cases[] = {
      {u"Bakery", u"5", u"Treptower Straße", u"Neubrandenburg", u"Bakery, 5 Treptower Straße, Neubrandenburg"},
      {u"Bakery Treptower Straße", u"5", u"treptower straße", u"", u"Bakery Treptower Straße"},
      {u"Bakery", u"", u"", u"Neubrandenburg", u"Bakery, Neubrandenburg"},
      {u"Bakery", u"", u"Ring", u"", u"Bakery, Ring"},
      {u"Bakery in Neubrandenburg", u"", u"Ring", u"Neubrandenburg", u"Bakery in Neubrandenburg, Ring"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.expected));
    const Held<IPOIObject> poi = NewPOI(North(50), kMarketLongitude, c.name);
    SetText(poi.get(), &IPOIObject::SetAddressNumber, c.number);
    SetText(poi.get(), &IPOIObject::SetStreet, c.street);
    SetText(poi.get(), &IPOIObject::SetCity, c.city);
    // Setting a destination also stores it in the history, so the newest history item carries the
    // same built name.
    ASSERT_EQ(engine_->DestinationSetByPOI(poi.get()), S_OK);
    IDestinationObject* destination = nullptr;
    ASSERT_EQ(engine_->DestinationGet(&destination), S_OK);
    const Held<IDestinationObject> held(destination);
    EXPECT_EQ(Text(destination, &IDestinationObject::GetName), c.expected);
    ILocationObject* newest = nullptr;
    ASSERT_EQ(engine_->HistoryGetItem(0, &newest), S_OK);
    const Held<ILocationObject> heldNewest(newest);
    EXPECT_EQ(Text(newest, &ILocationObject::GetName), c.expected);
  }
}

// ---- favorites ---------------------------------------------------------------------------

TEST_F(PlacesTest, FavoriteListTextsSayAStreetOrCityOnlyWhenTheNameDoesNot) {
  StartOnTheDemoMaps();
  struct Case {
    std::u16string name, number, street, city, prefix;
  } cases[] = {
      {u"Corner shop", u"12", u"Treptower Straße", u"Neubrandenburg",
       u"Corner shop, 12 Treptower Straße, Neubrandenburg, "},
      {u"Bakery Stargarder Straße", u"5", u"Stargarder Straße", u"Neubrandenburg",
       u"Bakery Stargarder Straße, Neubrandenburg, "},
      {u"Neubrandenburg station", u"", u"Bahnhofstraße", u"Neubrandenburg",
       u"Neubrandenburg station, Bahnhofstraße, "},
      {u"House 7 on the Ring", u"7", u"Ring", u"", u"House 7 on the Ring, "},
  };
  for (const Case& c : cases) {
    const Held<IPOIObject> poi = NewPOI(North(100), kMarketLongitude, c.name);
    SetText(poi.get(), &IPOIObject::SetAddressNumber, c.number);
    SetText(poi.get(), &IPOIObject::SetStreet, c.street);
    SetText(poi.get(), &IPOIObject::SetCity, c.city);
    VARIANT_BOOL added = VARIANT_FALSE;
    ASSERT_EQ(engine_->FavoritesAddPOI(poi.get(), &added), S_OK);
    ASSERT_EQ(added, VARIANT_TRUE);
  }
  const std::vector<std::u16string> texts = List(&GPSCore::FavoritesGetList);
  ASSERT_EQ(texts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The list is newest first, so list position i holds the case added at i from the end.
    const Case& c = cases[std::size(cases) - 1 - i];  // newest first
    const std::u16string& text = texts[i];
    SCOPED_TRACE(platform::Utf16ToUtf8(text));
    EXPECT_TRUE(StartsWith(text, c.prefix));
    // The street is said exactly once, either by the name or by the added address, never by both.
    EXPECT_EQ(Occurrences(text, c.street), 1u);
    if (!c.city.empty()) {
      EXPECT_EQ(Occurrences(text, u"Neubrandenburg"), 1u);
    }
    EXPECT_GT(text.size(), c.prefix.size()) << "the distance and heading follow";
  }
  SHORT count = 0;
  EXPECT_EQ(engine_->FavoritesGetCount(&count), S_OK);
  EXPECT_EQ(count, static_cast<SHORT>(std::size(cases)));

  IPOIObject* newest = nullptr;
  ASSERT_EQ(engine_->FavoritesGetItem(0, &newest), S_OK);
  const Held<IPOIObject> heldNewest(newest);
  EXPECT_EQ(Text(newest, &IPOIObject::GetName), u"House 7 on the Ring");
  EXPECT_EQ(Text(newest, &IPOIObject::GetStreet), u"Ring");
  // Without an author in the settings, the favorite carries the engine's default author text.
  EXPECT_EQ(Text(newest, &IPOIObject::GetAuthor), u"CV SDK") << "no author in the settings";
  SHORT category = 0;
  newest->GetCategoryNumber(&category);
  EXPECT_EQ(category, 18);
  IPOIObject* outside = nullptr;
  // An index equal to the count is one past the end: S_FALSE with a placeholder of key -1. It is
  // released by hand because it is not held.
  EXPECT_EQ(engine_->FavoritesGetItem(count, &outside), S_FALSE);
  ASSERT_NE(outside, nullptr);
  LONG key = 0;
  outside->GetKey(&key);
  outside->Release();
  EXPECT_EQ(key, -1);
}

TEST_F(PlacesTest, FavoritesFromALocationAndFromAnAddress) {
  StartOnTheDemoMaps();
  VARIANT_BOOL added = VARIANT_FALSE;
  const Held<ILocationObject> place = NewLocation(North(30), kMarketLongitude, u"Fountain");
  ASSERT_EQ(engine_->FavoritesAddLocation(place.get(), &added), S_OK);
  EXPECT_EQ(added, VARIANT_TRUE);
  IAddressObject* address = nullptr;
  ASSERT_EQ(CAddressObject::CreateInstance(&address), S_OK);
  const Held<IAddressObject> heldAddress(address);
  address->SetLatitude(North(60));
  address->SetLongitude(kMarketLongitude);
  SetText(address, &IAddressObject::SetStreet, u"Turmstraße");
  // The address has a street but no name, so its list text starts with a generic label and then
  // the street.
  ASSERT_EQ(engine_->FavoritesAddAddress(address, &added), S_OK);
  EXPECT_EQ(added, VARIANT_TRUE);
  const std::vector<std::u16string> texts = List(&GPSCore::FavoritesGetList);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(StartsWith(texts[0], u"Saved address, Turmstraße, ")) << platform::Utf16ToUtf8(texts[0]);
  EXPECT_TRUE(StartsWith(texts[1], u"Fountain, ")) << platform::Utf16ToUtf8(texts[1]);
  // A place without a position is not kept.
  ILocationObject* invalid = nullptr;
  // A location made without coordinates has no valid position. The add still returns S_OK, but
  // reports that nothing was added.
  ASSERT_EQ(CLocationObject::CreateInstance(&invalid), S_OK);
  const Held<ILocationObject> heldInvalid(invalid);
  SetText(invalid, &ILocationObject::SetName, u"Nowhere");
  ASSERT_EQ(engine_->FavoritesAddLocation(invalid, &added), S_OK);
  EXPECT_EQ(added, VARIANT_FALSE);
}

// ---- annotations --------------------------------------------------------------------------

TEST_F(PlacesTest, AnnotationsAreListedNearestFirstWithTheirDistances) {
  StartOnTheDemoMaps();
  // Annotations are added far, near, middle, so the nearest-first order can only come from
  // sorting.
  ASSERT_TRUE(AddAnnotation(North(200), u"Far"));
  ASSERT_TRUE(AddAnnotation(North(20), u"Near"));
  ASSERT_TRUE(AddAnnotation(North(80), u"Middle"));

  const std::vector<std::u16string> texts = List(&GPSCore::AnnotationsGetList);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(StartsWith(texts[0], u"Near, "));
  EXPECT_TRUE(StartsWith(texts[1], u"Middle, "));
  EXPECT_TRUE(StartsWith(texts[2], u"Far, "));
  // The engine fills this when it builds the list: distances in metres, in ascending order,
  // matching the spoken order.
  const std::vector<GPSCore::AnnotationNearRecord>& near = engine_->m_annotationsNearGPS;
  ASSERT_EQ(near.size(), 3u);
  const double metres[] = {20, 80, 200};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(near[i].distance, metres[i], 1.0) << i;

  std::u16string description;
  EXPECT_EQ(Text(Annotation(0, &description).get(), &IPOIObject::GetName), u"Near");
  EXPECT_EQ(description, u"Near");
  Annotation(1, &description);
  EXPECT_EQ(description, u"Middle");
  // 3 is one past the end and -1 is before the start. Both give the key -1 placeholder and an
  // empty description.
  for (const SHORT outside : {SHORT{3}, SHORT{-1}}) {
    LONG key = 0;
    Annotation(outside, &description, S_FALSE)->GetKey(&key);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(description, u"");
  }

  VARIANT_BOOL isNear = VARIANT_FALSE;
  EXPECT_EQ(engine_->AnnotationsIsNear(GPSMode, &isNear), S_OK);
  EXPECT_EQ(isNear, VARIANT_TRUE) << "20 m is within the 30 m threshold";
  // 1000 m south puts all three annotations far outside the 30 m threshold.
  StandAt(North(-1000), kMarketLongitude);
  EXPECT_EQ(engine_->AnnotationsIsNear(GPSMode, &isNear), S_OK);
  EXPECT_EQ(isNear, VARIANT_FALSE);
  StandAt(kMarketLatitude, kMarketLongitude);

  // A deleted annotation leaves the list at once, and all survive a restart.
  VARIANT_BOOL deleted = VARIANT_FALSE;
  // Index 1 is "Middle". The stop and restart reload from storage, so the result Near then Far
  // shows both the deletion and that the annotations persist.
  ASSERT_EQ(engine_->POIDelete(Annotation(1).get(), &deleted), S_OK);
  EXPECT_EQ(deleted, VARIANT_TRUE);
  ASSERT_EQ(engine_->Stop(), S_OK);
  ASSERT_EQ(Start(), u"OK");
  StandAt(kMarketLatitude, kMarketLongitude);
  const std::vector<std::u16string> after = List(&GPSCore::AnnotationsGetList);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(StartsWith(after[0], u"Near, "));
  EXPECT_TRUE(StartsWith(after[1], u"Far, "));
}

TEST_F(PlacesTest, AnAnnotationsRecordingComesBackByteForByteAlsoFromAFavoriteMadeOfIt) {
  StartOnTheDemoMaps();
  // The fixed seed gives the same bytes on every run. 12345 arbitrary bytes catch any truncation
  // or conversion to text.
  std::mt19937 random(20160203);
  std::string recording(12345, '\0');
  for (char& byte : recording) byte = static_cast<char>(random() & 0xFF);
  WriteHostFile("Storage Card/rec 1.wav", recording);
  ASSERT_TRUE(AddAnnotation(North(10), u"Pond", u"", u"\\Storage Card\\rec 1.wav"));

  const Held<IPOIObject> annotation = Annotation(0);
  // Only the file part of the media path is stored; the folder is dropped.
  EXPECT_EQ(Text(annotation.get(), &IPOIObject::GetMediaFile), u"rec 1.wav");
  EXPECT_EQ(MediaOf(annotation.get()), recording);
  const std::vector<std::u16string> texts = List(&GPSCore::AnnotationsGetList);
  ASSERT_EQ(texts.size(), 1u);
  // The list text ends with the 12-character " (recording)" mark.
  EXPECT_EQ(texts[0].substr(texts[0].size() - 12), u" (recording)");

  // The favorite is stored from the annotation's own record: its media is
  // taken out into the temporary folder and stored with the favorite.
  std::filesystem::remove(root_ + "/Storage Card/rec 1.wav");
  // The source file was removed, so the favorite's media can only come from the stored annotation
  // record.
  VARIANT_BOOL added = VARIANT_FALSE;
  ASSERT_EQ(engine_->FavoritesAddPOI(annotation.get(), &added), S_OK);
  EXPECT_EQ(added, VARIANT_TRUE);
  IPOIObject* favorite = nullptr;
  ASSERT_EQ(engine_->FavoritesGetItem(0, &favorite), S_OK);
  const Held<IPOIObject> heldFavorite(favorite);
  EXPECT_EQ(MediaOf(favorite), recording);
  // The TEMP folder under the map directory is made for the copy and left empty afterwards.
  const std::filesystem::path temp = root_ + "/Storage Card/Maps/TEMP";
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the copy goes once stored";
  // Making the favorite leaves the annotation's own media name unchanged.
  EXPECT_EQ(Text(Annotation(0).get(), &IPOIObject::GetMediaFile), u"rec 1.wav");
}

// An intersection with a recorded annotation at it is told with the
// annotation's mark, and the detailed description names it with its tags; an
// annotation farther than the arrived-near distance is not told.
TEST_F(PlacesTest, AnIntersectionTellsTheAnnotationRecordedAtIt) {
  StartOnTheDemoMaps();
  struct Told {
    std::u16string description, detailed;
    double latitude = 0, longitude = 0;
  };
  // Asks for the nearest intersection to a fixed street point. It returns both descriptions and
  // the intersection's own position, so the annotations can be placed relative to it.
  const auto ask = [this]() {
    const Held<ILocationObject> at = NewLocation(53.5572798, 13.2613851);  // Stargarder Straße 17
    IIntersectionObject* made = nullptr;
    EXPECT_EQ(engine_->GetNearestIntersectionLocation(at.get(), &made), S_OK);
    const Held<IIntersectionObject> intersection(made);
    Told told;
    told.description = Text(made, &IIntersectionObject::GetIntersectionDescription);
    told.detailed = Text(made, &IIntersectionObject::GetIntersectionDescriptionDetailed);
    made->GetLatitude(&told.latitude);
    made->GetLongitude(&told.longitude);
    return told;
  };
  // Adds a tagged annotation at an explicit position through AnnotationsAdd, without moving the
  // engine.
  const auto annotate = [this](double latitude, double longitude, std::u16string_view name) {
    const Held<IPOIObject> poi = NewPOI(latitude, longitude, name);
    SetText(poi.get(), &IPOIObject::SetTags, u"benches both sides");
    VARIANT_BOOL added = VARIANT_FALSE;
    EXPECT_EQ(engine_->AnnotationsAdd(poi.get(), &added), S_OK);
    EXPECT_EQ(added, VARIANT_TRUE);
  };
  const Told plain = ask();
  ASSERT_FALSE(plain.description.empty());
  // 200 m is well beyond the arrived-near distance of about 30 m, so the descriptions must stay
  // exactly as before.
  annotate(plain.latitude + 200.0 / kMetresPerDegree, plain.longitude, u"Far corner");
  const Told far = ask();
  EXPECT_EQ(far.description, plain.description);
  EXPECT_EQ(far.detailed, plain.detailed);

  // 10 m is inside the threshold. The short description gains the mark, and the detailed one gains
  // the name and the tags.
  annotate(plain.latitude + 10.0 / kMetresPerDegree, plain.longitude, u"Corner bench");
  const Told near = ask();
  EXPECT_EQ(near.description, plain.description + u" (annotation)");
  EXPECT_EQ(near.detailed, plain.detailed + u". Corner bench, benches both sides");
}

TEST_F(PlacesTest, WithoutAnnotationsTheListIsAnArrayOfNoElements) {
  StartOnTheDemoMaps();
  VARIANT list;
  VariantInit(&list);
  SHORT count = -1;
  // Even with no annotations the list is an array of variants with zero elements, not an empty
  // variant.
  ASSERT_EQ(engine_->AnnotationsGetList(GPSMode, &list, &count), S_OK);
  EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(Texts(&list).empty());
  // isNear starts as true and the description as "unset", so both must be actively overwritten.
  VARIANT_BOOL isNear = VARIANT_TRUE;
  EXPECT_EQ(engine_->AnnotationsIsNear(GPSMode, &isNear), S_OK);
  EXPECT_EQ(isNear, VARIANT_FALSE);
  std::u16string description = u"unset";
  Annotation(0, &description, S_FALSE);
  EXPECT_EQ(description, u"");
}

// ---- rules on the database's answers ------------------------------------------------------

// A user database of the test's own: it lists the keys it is given (with a
// count of its own, and as an array of the element type asked for), answers
// adds as scripted and notes every add and remove.
class ScriptedDatabase : public com::ComClass<ScriptedDatabase, IDatabase> {
 public:
  // What the next DbAddRecord reports: the success flag and the index written to its key output.
  struct AddAnswer {
    bool added;
    LONG index;
  };
  // The keys that DbListRecords returns and that DbGetRecordCount counts.
  std::vector<LONG> keys;
  // Only the count from DbListRecords uses this; DbGetRecordCount always gives the real size.
  LONG reportedCount = -1;  // -1: the keys' own number
  // The element type of the listed array. DbListRecords writes VT_I2, VT_R8, or otherwise VT_I4.
  VARTYPE keyType = VT_I4;
  // Answers are used front first. Once the script is empty, each add succeeds with key 1000 +
  // adds, so the third add gets 1003.
  std::deque<AddAnswer> addAnswers;
  struct Place {
    LONG key;
    double metresNorth;
    std::u16string tags;
  };
  // Annotations listed by DbGetAnnotationPositions and looked up by key in DbPOIGetRecord.
  std::vector<Place> annotations;
  // The number of DbAddRecord calls, and the keys passed to DbRemoveRecord, in call order.
  int adds = 0;
  std::vector<LONG> removed;

// Each method not scripted here returns E_NOTIMPL, so an engine call that reaches one gets a
// failing result.
#define NOT_OFFERED(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR, LONG* count) override {
    *count = 1;
    return S_OK;
  }
  // Reports the real number of keys, so only the count returned by the list can disagree with the
  // list.
  HRESULT STDMETHODCALLTYPE DbGetRecordCount(BSTR, LONG* count) override {
    *count = static_cast<LONG>(keys.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DbAddRecord(BSTR, IDispatch*, LONG, LONG* key, VARIANT_BOOL* success) override {
    ++adds;
    const AddAnswer answer = addAnswers.empty() ? AddAnswer{true, 1000 + adds} : addAnswers.front();
    if (!addAnswers.empty()) addAnswers.pop_front();
    *key = answer.index;
    *success = answer.added ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DbClose() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DbRemoveRecord(BSTR, LONG key, VARIANT_BOOL* success) override {
    removed.push_back(key);
    *success = VARIANT_TRUE;
    return S_OK;
  }
  NOT_OFFERED(DbUpdateRecord, BSTR, IDispatch*, VARIANT_BOOL*)
  HRESULT STDMETHODCALLTYPE DbListRecords(BSTR, BSTR, VARIANT* names, VARIANT* list, LONG* count) override {
    VariantInit(names);
    VariantInit(list);
    list->vt = static_cast<VARTYPE>(VT_ARRAY | keyType);
    list->parray = SafeArrayCreateVector(keyType, 1, static_cast<ULONG>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      LONG index = 1 + static_cast<LONG>(i);
      SHORT shortKey = static_cast<SHORT>(keys[i]);
      LONG longKey = keys[i];
      double doubleKey = keys[i];
      // Picks the local that holds the key in the chosen type; SafeArrayPutElement reads the value
      // through this pointer. For example, key 13 with VT_I2 is stored as the short 13.
      void* value = keyType == VT_I2 ? static_cast<void*>(&shortKey)
                    : keyType == VT_R8 ? static_cast<void*>(&doubleKey)
                                       : static_cast<void*>(&longKey);
      SafeArrayPutElement(list->parray, &index, value);
    }
    *count = reportedCount >= 0 ? reportedCount : static_cast<LONG>(keys.size());
    return S_OK;
  }
  // Fills three parallel arrays of variants with lower bound 0: each key as VT_I4, and its
  // latitude and longitude as VT_R8.
  HRESULT STDMETHODCALLTYPE DbGetAnnotationPositions(BSTR, VARIANT* keyList, VARIANT* latitudes, VARIANT* longitudes,
                                                     LONG* count) override {
    for (VARIANT* list : {keyList, latitudes, longitudes}) {
      VariantInit(list);
      list->vt = VT_ARRAY | VT_VARIANT;
      list->parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(annotations.size()));
    }
    for (std::size_t i = 0; i < annotations.size(); ++i) {
      LONG index = static_cast<LONG>(i);
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_I4;
      value.lVal = annotations[i].key;
      SafeArrayPutElement(keyList->parray, &index, &value);
      // The same VARIANT is reused for each element. Only vt and dblVal change, and it owns
      // nothing, so it is never cleared.
      value.vt = VT_R8;
      value.dblVal = North(annotations[i].metresNorth);
      SafeArrayPutElement(latitudes->parray, &index, &value);
      value.dblVal = kMarketLongitude;
      SafeArrayPutElement(longitudes->parray, &index, &value);
    }
    *count = static_cast<LONG>(annotations.size());
    return S_OK;
  }
  NOT_OFFERED(Reserved15)
  NOT_OFFERED(Reserved16)
  NOT_OFFERED(Reserved17)
  HRESULT STDMETHODCALLTYPE DbPOIGetRecord(BSTR, ULONG key, IDispatch** out, VARIANT_BOOL* success) override {
    CPOIObject* poi = nullptr;
    if (FAILED(CPOIObject::CreateObject(&poi))) return E_OUTOFMEMORY;
    poi->SetKey(static_cast<LONG>(key));
    poi->SetLatitude(kMarketLatitude);
    poi->SetLongitude(kMarketLongitude);
    const std::u16string name = u"Key " + platform::Utf8ToUtf16(std::to_string(key));
    com::Bstr text;
    if (!text.Assign(name)) return E_OUTOFMEMORY;
    poi->SetName(text);
    for (const Place& place : annotations) {
      if (place.key != static_cast<LONG>(key)) continue;
      poi->SetLatitude(North(place.metresNorth));
      if (!text.Assign(place.tags)) return E_OUTOFMEMORY;
      poi->SetTags(text);
    }
    *out = static_cast<IPOIObject*>(poi);
    *success = VARIANT_TRUE;
    return S_OK;
  }
  NOT_OFFERED(Reserved19)
  NOT_OFFERED(Reserved20)
  NOT_OFFERED(Reserved21)
  NOT_OFFERED(Reserved22)
  NOT_OFFERED(Reserved23)
  NOT_OFFERED(DbPOIGetCategories, VARIANT*, LONG*)
  NOT_OFFERED(DbPOIGetSubCategories, SHORT, VARIANT*, LONG*)
  NOT_OFFERED(DbPOICompressDatabase, BSTR, VARIANT_BOOL*)
  NOT_OFFERED(DbPOISetCachePages, SHORT)
  NOT_OFFERED(DbPOISetMemoryKB, SHORT)
  NOT_OFFERED(Reserved29)
  NOT_OFFERED(DbPOIListSearchInfos, BSTR, VARIANT*, VARIANT_BOOL*)
  NOT_OFFERED(DbPOIFind, IUnknown*, IUnknown*, LONG*, IUnknown**, VARIANT_BOOL*)
  NOT_OFFERED(DbPOIAcceptFound, BSTR, ULONG, VARIANT_BOOL*)
  NOT_OFFERED(Reserved33)
  NOT_OFFERED(Reserved34)
  NOT_OFFERED(Reserved35)
  NOT_OFFERED(Reserved36)
  NOT_OFFERED(Reserved37)
  NOT_OFFERED(Reserved38)
  NOT_OFFERED(DbGetNamesAndKeys, BSTR, BSTR, VARIANT*, VARIANT*, LONG*)
  NOT_OFFERED(Reserved40)
  NOT_OFFERED(DbPOIGetMediaFile, BSTR, ULONG, BSTR, BSTR, VARIANT_BOOL*)
  NOT_OFFERED(DbPOINextFreeKey, BSTR, LONG*)
  NOT_OFFERED(Reserved43)
  NOT_OFFERED(Reserved44)
  NOT_OFFERED(Reserved45)
  NOT_OFFERED(Reserved46)
  NOT_OFFERED(Reserved47)
  NOT_OFFERED(Reserved48)
  NOT_OFFERED(Reserved49)
  NOT_OFFERED(Reserved50)
  NOT_OFFERED(DbSetDebugFolder, BSTR)
#undef NOT_OFFERED
};

// Starts the engine without registering servers, then replaces its user database with a scripted
// one.
class ScriptedPlacesTest : public PlacesTest {
 protected:
  void SetUp() override {
    PlacesTest::SetUp();
    StartOnTheDemoMaps(/*servers=*/false);
    ScriptedDatabase* database = nullptr;
    ASSERT_EQ(ScriptedDatabase::CreateObject(&database), S_OK);
    // A raw pointer is kept so each test can script and inspect the database. It is valid only as
    // long as the engine holds it.
    database_ = database;
    engine_->m_pUserDatabase.reset(database);  // the engine holds the one reference
  }
  ScriptedDatabase* database_ = nullptr;
};

TEST_F(ScriptedPlacesTest, AFailedAddIsRetriedOnlyAfterRemovingTheIndexItReported) {
  struct Case {
    const char* name;
    std::vector<ScriptedDatabase::AddAnswer> answers;
    int adds;
    std::vector<LONG> removed;
    bool added;
  } cases[] = {
      {"added at once", {{true, 4}}, 1, {}, true},
      {"failed without an index", {{false, -1}}, 1, {}, false},
      {"failed at index 7, then added", {{false, 7}, {true, 8}}, 2, {7}, true},
      {"failed twice", {{false, 7}, {false, 7}}, 2, {7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script and the counters are reset for each case. The engine and its database carry over
    // from one case to the next.
    database_->addAnswers.assign(c.answers.begin(), c.answers.end());
    database_->adds = 0;
    database_->removed.clear();
    const Held<ILocationObject> place = NewLocation(North(5), kMarketLongitude, u"Gate");
    VARIANT_BOOL added = VARIANT_FALSE;
    ASSERT_EQ(engine_->FavoritesAddLocation(place.get(), &added), S_OK);
    EXPECT_EQ(added != VARIANT_FALSE, c.added);
    EXPECT_EQ(database_->adds, c.adds);
    EXPECT_EQ(database_->removed, c.removed);
  }
}

TEST_F(ScriptedPlacesTest, AFullHistoryGivesUpItsOldestBeforeTheNextPlace) {
  for (const std::size_t stored : {std::size_t{24}, std::size_t{25}, std::size_t{27}}) {
    SCOPED_TRACE(stored);
    database_->keys.clear();
    for (std::size_t i = 0; i < stored; ++i) database_->keys.push_back(static_cast<LONG>(100 + i));
    database_->removed.clear();
    const Held<ILocationObject> place = NewLocation(North(5), kMarketLongitude, u"Gate");
    ASSERT_EQ(engine_->DestinationSetByLocation(place.get()), S_OK);
    std::vector<LONG> oldest;
    // i + 25 <= stored picks the stored - 24 oldest keys. So 24 stored removes none, 25 removes
    // key 100, and 27 removes 100 to 102, leaving 24 before the new place is added.
    for (std::size_t i = 0; i + 25 <= stored; ++i) oldest.push_back(static_cast<LONG>(100 + i));
    EXPECT_EQ(database_->removed, oldest);
  }
}

// The index list is read by its own bounds: a count beside it that says
// more is not believed, and a list of other numbers is no list.
TEST_F(ScriptedPlacesTest, HistoryItemsAreIndexedByTheListItself) {
  database_->keys = {11, 12, 13};
  // Three keys, but the count claims 30. The engine must go by the array's own bounds.
  database_->reportedCount = 30;
  for (const VARTYPE type : {VARTYPE{VT_I2}, VARTYPE{VT_I4}}) {
    SCOPED_TRACE(type);
    database_->keyType = type;
    const std::vector<std::u16string> texts = List(&GPSCore::HistoryGetList);
    ASSERT_EQ(texts.size(), 3u);
    // The newest entry is the last key, so the list starts with Key 13. Index 2 is the oldest, Key
    // 11, and index 3 is out of range.
    EXPECT_TRUE(StartsWith(texts[0], u"Key 13, "));
    ILocationObject* location = nullptr;
    EXPECT_EQ(engine_->HistoryGetItem(2, &location), S_OK);
    EXPECT_EQ(Text(location, &ILocationObject::GetName), u"Key 11");
    location->Release();
    EXPECT_EQ(engine_->HistoryGetItem(3, &location), S_FALSE);
    location->Release();
  }
  // An array of doubles is not taken as a key list. The history reads as empty, and item 0 gives
  // S_FALSE.
  database_->keyType = VT_R8;
  EXPECT_TRUE(List(&GPSCore::HistoryGetList).empty());
  ILocationObject* location = nullptr;
  EXPECT_EQ(engine_->HistoryGetItem(0, &location), S_FALSE);
  location->Release();
}

TEST_F(ScriptedPlacesTest, AnAnnotationIsDescribedByItsNameAndItsTags) {
  // At 300, 15 and 120 m, the nearest-first order is keys 6, 7, 5. Each description is the name,
  // then ", " and the tags when there are any.
  database_->annotations = {{5, 300.0, u""}, {6, 15.0, u"bench, shade"}, {7, 120.0, u"steps"}};
  // Loads the positions through DbGetAnnotationPositions and the names and tags through
  // DbPOIGetRecord.
  ASSERT_TRUE(engine_->LoadAnnotationsList());
  struct Item {
    SHORT index;
    std::u16string description;
  } items[] = {{0, u"Key 6, bench, shade"}, {1, u"Key 7, steps"}, {2, u"Key 5"}};
  for (const Item& item : items) {
    std::u16string description;
    Annotation(item.index, &description);
    EXPECT_EQ(description, item.description);
  }
  VARIANT_BOOL isNear = VARIANT_FALSE;
  EXPECT_EQ(engine_->AnnotationsIsNear(GPSMode, &isNear), S_OK);
  // Key 6 lies at 15 m, inside the 30 m arrived-near threshold.
  EXPECT_EQ(isNear, VARIANT_TRUE);
}

}  // namespace
}  // namespace enginetest
