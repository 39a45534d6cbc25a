// House numbers a user can trust, on the demo maps through the running
// engine (with its map engine and the database server), held against the
// addresses of the OpenStreetMap extract the maps are made of, read here
// with libosmium on their own:
//  - where am I at every address node: the map engine's location details
//    ("ALL") and the engine's where am I must tell the node's own number
//    where they tell its street, or a number within 2 of it;
//  - addresses typed as a user types them (the city, the first letters of
//    the street in lower case, the number) must lead to the address node,
//    and where am I there must tell the number typed;
//  - every street and city where am I names must be in the city database,
//    the street under the city named with it.
// Each test prints its shares, the classes of what went wrong and a few
// examples of each, so that a failing run says where the numbers go astray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/ValueObjects.h"
#include "mapengine/object/Geometry.h"
#include "platform/os/text.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/support/osm_streets.h"
#include "typelib/CartovelLib.h"

namespace enginetest {
namespace {

// What the house numbers must reach, in percent: floors just below what the
// demo maps reach (own number 93.3, within 2 95.7; typed: 93.8 within 30 m
// and 97.2 within 100 m of the door, where am I there 44.0). The aims are
// 95 within 2, 99 within 100 m and 85 told at the position found; what
// stands in the way is in the classes printed. A typed address is placed on
// the street's line, and where am I reads the side of a point on the line
// from the bearing of a step of no length (90 degrees): it tells the
// numbers of the side that lies eastwards of the street, whichever side
// the house stands on. A house whose number is on the other side is told
// as the house across or with no number. Seven typed streets are not found
// by their first letters.
constexpr double kOwnNumber = 92.0;           // the own number, of the nodes whose street is told
constexpr double kWithinTwo = 95.0;           // the own number or one within 2 of it, of the same
constexpr double kFoundWithin30m = 93.0;      // of the addresses typed, from the door
constexpr double kFoundWithin100m = 96.0;     // of the addresses typed, from the door
constexpr double kTypedNumberTold = 42.0;     // where am I at the position found, of the addresses typed
constexpr std::size_t kAddressesTyped = 500;  // spread evenly over the extract's address nodes
constexpr std::size_t kExamples = 4;          // printed per class of failure

double Share(std::size_t part, std::size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

long LeadingNumber(const std::string& text) {
  return text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

// The numbers an address is known by: its leading number ("12a" is 12),
// and for a range ("12-14", "12 - 14") its last number as well.
struct OwnNumbers {
  long first = -1;
  long last = -1;
};

OwnNumbers OwnNumbersOf(const std::string& tagged) {
  OwnNumbers own;
  own.first = own.last = LeadingNumber(tagged);
  std::size_t at = tagged.find_first_not_of("0123456789");
  while (at != std::string::npos && at < tagged.size() && tagged[at] == ' ') ++at;
  if (at == std::string::npos || at >= tagged.size() || tagged[at] != '-') return own;
  ++at;
  while (at < tagged.size() && tagged[at] == ' ') ++at;
  const long last = LeadingNumber(tagged.substr(at));
  if (last > own.first) own.last = last;
  return own;
}

// How a number told stands to the address's own numbers.
enum class NumberTold { kOwn, kWithinTwo, kOtherParity, kFarSameParity, kNone };

NumberTold Classify(long told, OwnNumbers own) {
  if (told < 0) return NumberTold::kNone;
  if (told == own.first || told == own.last) return NumberTold::kOwn;
  const long off = std::min(std::labs(told - own.first), std::labs(told - own.last));
  if (off <= 2) return NumberTold::kWithinTwo;
  return (told - own.first) % 2 != 0 ? NumberTold::kOtherParity : NumberTold::kFarSameParity;
}

const char* NameOf(NumberTold kind) {
  switch (kind) {
    case NumberTold::kOwn:
      return "own number";
    case NumberTold::kWithinTwo:
      return "within 2, not its own";
    case NumberTold::kOtherParity:
      return "other parity (the other side), off by more than 2";
    case NumberTold::kFarSameParity:
      return "same parity, off by more than 2";
    case NumberTold::kNone:
      return "no number";
  }
  return "?";
}

// Counts per class with the first few examples of each, printed in the
// order of the classes' names.
class Classes {
 public:
  void Add(const std::string& kind, const std::string& example) {
    Class& c = classes_[kind];
    if (c.count++ < kExamples) c.examples.push_back(example);
  }
  std::size_t Count(const std::string& kind) const {
    const auto it = classes_.find(kind);
    return it == classes_.end() ? 0 : it->second.count;
  }
  void Print(std::size_t of) const {
    for (const auto& [kind, c] : classes_) {
      std::printf("  %s: %zu (%.1f%%)\n", kind.c_str(), c.count, Share(c.count, of));
      for (const std::string& e : c.examples) std::printf("      %s\n", e.c_str());
    }
  }

 private:
  struct Class {
    std::size_t count = 0;
    std::vector<std::string> examples;
  };
  std::map<std::string, Class> classes_;
};

// What a where-am-I answer tells.
struct Told {
  std::string street;
  std::string number;
  std::string city;
};

std::string Quoted(const Told& t) { return "\"" + t.street + "\" \"" + t.number + "\" in \"" + t.city + "\""; }

std::string TakeUtf8(BSTR text) { return Utf8(Take(text)); }

std::string AddressText(const OsmAddress& a) {
  return a.street + " " + a.houseNumber + " (" + std::to_string(ToDegrees(a.point).latitude) + ", " +
         std::to_string(ToDegrees(a.point).longitude) + ")";
}

com::Bstr Typed(const std::string& text) {
  com::Bstr typed;
  EXPECT_TRUE(typed.Assign(platform::Utf8ToUtf16(text)));
  return typed;
}

LONG IndexOf(const std::vector<std::string>& texts, const std::string& wanted) {
  const auto found = std::find(texts.begin(), texts.end(), wanted);
  return found == texts.end() ? -1 : static_cast<LONG>(found - texts.begin());
}

// The first `letters` letters of a name in lower case, as a user types them
// (the capitals of Latin-1 lowered as well).
std::string TypedLetters(const std::string& name, std::size_t letters) {
  std::u16string typed = platform::Utf8ToUtf16(name).substr(0, letters);
  for (char16_t& c : typed) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 0x20);
  }
  return platform::Utf16ToUtf8(typed);
}

class HouseNumbersOnTheDemoMaps : public DemoMapsTest {
 protected:
  // The extract is read once for the tests of the file.
  static void SetUpTestSuite() { addresses_ = new std::vector<OsmAddress>(ReadExtractAddresses(DEMO_OSM_PATH)); }
  static void TearDownTestSuite() {
    delete addresses_;
    addresses_ = nullptr;
  }

  // The engine's where am I at the position.
  Told WhereAmI(Degrees at) {
    Told told;
    IWhereAmIObject* answer = nullptr;
    EXPECT_EQ(engine_->WhereAmIAtLocation(NewLocation(at).get(), -1, &answer), S_OK);
    if (answer == nullptr) return told;
    const Held<IWhereAmIObject> held(answer);
    BSTR text = nullptr;
    answer->GetStreetName(&text);
    told.street = TakeUtf8(text);
    answer->GetHouseNumber(&text);
    told.number = TakeUtf8(text);
    answer->GetCity(&text);
    told.city = TakeUtf8(text);
    return told;
  }

  // The location details of the engine's map engine at the position, all of
  // them asked for.
  static Told LocationDetails(Degrees at) {
    Told told;
    com::Bstr request = Typed("ALL");
    BSTR requested = request;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(m_pCartovel->GetLocationDetails(at.latitude, at.longitude, -1, &requested, &result), S_OK);
    com::VariantArrayView details;
    if (SUCCEEDED(details.Open(&result)) && details.size() == 1) {
      ILocationDetails* d = nullptr;
      if (SUCCEEDED(details.ObjectAt(0, &d)) && d != nullptr) {
        const Held<ILocationDetails> held(d);
        BSTR text = nullptr;
        d->GetStreetName(&text);
        told.street = TakeUtf8(text);
        d->GetHouseNumber(&text);
        told.number = TakeUtf8(text);
        d->GetCity(&text);
        told.city = TakeUtf8(text);
      }
    } else {
      ADD_FAILURE() << "no one location details object at " << at.latitude << ", " << at.longitude;
    }
    VariantClear(&result);
    return told;
  }

  // The map the address search offers for a city search (the demo map).
  com::Bstr TheMap() {
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    EXPECT_EQ(engine_->AddressFindMapsForCitySearch(Typed(""), &list, &count), S_OK);
    const std::vector<std::string> maps = ListTexts(&list);
    EXPECT_EQ(maps.size(), 1u);
    return Typed(maps.empty() ? "" : maps.front());
  }

  // The index of the city in the list the city search gives for its whole
  // name; -1 when it is not listed.
  LONG FindCity(IAddressSearchConfigurationObject* search, const com::Bstr& map, const std::string& city) {
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    search->SetStartsWith(VARIANT_TRUE);
    search->SetLastSearchIndex(-1);
    search->SetSearchName(Typed(city));
    engine_->AddressFindCity(map, search, &list, &count);
    return IndexOf(ListTexts(&list), city);
  }

  // The street search in the city at `cityIndex` for `typed` (the start of
  // a name or, without `startsWith`, a whole name), the street `street`
  // taken from the list when it names several and searched again alone:
  // whether it ends at that street's records (one or several), as an
  // address needs. With one street found the engine makes it the search
  // name and lists its house-number entries at once.
  bool FindStreet(IAddressSearchConfigurationObject* search, LONG cityIndex, const std::string& typed,
                  const std::string& street, bool startsWith) {
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    search->SetStartsWith(startsWith ? VARIANT_TRUE : VARIANT_FALSE);
    search->SetLastSearchIndex(cityIndex);
    search->SetSearchName(Typed(typed));
    engine_->AddressFindStreet(search, &list, &count);
    AddressResults results{};
    search->GetResultsType(&results);
    const std::vector<std::string> streets = ListTexts(&list);
    const auto found = [&results] {
      return results == AddressResultsSingleAddress || results == AddressResultsMultipleAddressMatches;
    };
    if (!found()) {
      if (IndexOf(streets, street) < 0) return false;
      search->SetStartsWith(VARIANT_FALSE);
      search->SetLastSearchIndex(cityIndex);
      search->SetSearchName(Typed(street));
      engine_->AddressFindStreet(search, &list, &count);
      search->GetResultsType(&results);
      ListTexts(&list);
    }
    BSTR name = nullptr;
    search->GetSearchName(&name);
    return found() && TakeUtf8(name) == street;
  }

  static std::vector<OsmAddress>* addresses_;
};

std::vector<OsmAddress>* HouseNumbersOnTheDemoMaps::addresses_ = nullptr;

// Both answers at every address node of the extract. Where the street told
// is another (corner houses, houses set back nearer another street) the
// number cannot be the node's; those are counted apart.
TEST_F(HouseNumbersOnTheDemoMaps, WhereAmIAtEveryAddressNodeTellsItsOwnNumber) {
  const std::vector<OsmAddress>& addresses = *addresses_;
  ASSERT_GT(addresses.size(), 5000u) << "the extract holds several thousand address nodes";
  StartWithTheDemoMaps();
  ASSERT_NE(m_pCartovel, nullptr);

  struct Source {
    const char* name = "";
    std::size_t streetTold = 0, own = 0, withinTwo = 0;
    Classes classes{};
  };
  Source sources[2];
  sources[0].name = "map engine's location details";
  sources[1].name = "engine's where am I";
  for (const OsmAddress& a : addresses) {
    const OwnNumbers own = OwnNumbersOf(a.houseNumber);
    const Told answers[2] = {LocationDetails(ToDegrees(a.point)), WhereAmI(ToDegrees(a.point))};
    for (int s = 0; s < 2; ++s) {
      Source& source = sources[s];
      const Told& told = answers[s];
      if (told.street != a.street) {
        source.classes.Add(told.street.empty() ? "no street" : "another street",
                           AddressText(a) + " told " + Quoted(told));
        continue;
      }
      ++source.streetTold;
      const NumberTold kind = Classify(LeadingNumber(told.number), own);
      source.own += kind == NumberTold::kOwn;
      source.withinTwo += kind == NumberTold::kOwn || kind == NumberTold::kWithinTwo;
      if (kind != NumberTold::kOwn) source.classes.Add(NameOf(kind), AddressText(a) + " told \"" + told.number + "\"");
    }
  }
  for (Source& source : sources) {
    std::printf(
        "%s at %zu address nodes: street told %zu (%.1f%%); of those, own number %zu (%.1f%%), within 2 %zu "
        "(%.1f%%)\n",
        source.name, addresses.size(), source.streetTold, Share(source.streetTold, addresses.size()), source.own,
        Share(source.own, source.streetTold), source.withinTwo, Share(source.withinTwo, source.streetTold));
    source.classes.Print(addresses.size());
    EXPECT_GE(Share(source.own, source.streetTold), kOwnNumber) << source.name;
    EXPECT_GE(Share(source.withinTwo, source.streetTold), kWithinTwo) << source.name;
  }
}

// Address nodes typed through the engine's address steps as the user
// program takes them: the city typed whole and taken from the list, the
// first five letters of the street in lower case (the street taken from the
// list when several start so), the number, and the entry of the address's
// postal code when the street's entries name several. The position found
// lies on the street, as the map engine places every address, so it is
// measured to where the house meets its street: the point of the ways of
// its addr:street nearest to the address node, read from the extract (one
// house in nine of the demo extract stands farther than 30 m from its
// street). The distance to the node itself is reported beside it.
TEST_F(HouseNumbersOnTheDemoMaps, AnAddressTypedLeadsToItsDoorAndWhereAmIThereTellsItsNumber) {
  StartWithTheDemoMaps({.addresses = true});
  const osm_streets::Streets streets(DEMO_OSM_PATH);
  const com::Bstr map = TheMap();
  Held<CAddressSearchConfigurationObject> search = Make<CAddressSearchConfigurationObject>();
  ASSERT_NE(search, nullptr);

  // The address nodes whose city the city database lists; every city
  // where am I names is checked on its own below.
  std::map<std::string, bool> cityKnown;
  std::vector<const OsmAddress*> typeable;
  for (const OsmAddress& a : *addresses_) {
    if (a.city.empty()) continue;
    const auto known = cityKnown.try_emplace(a.city, false);
    if (known.second) known.first->second = FindCity(search.get(), map, a.city) >= 0;
    if (known.first->second) typeable.push_back(&a);
  }
  ASSERT_GT(typeable.size(), kAddressesTyped * 4);
  std::vector<const OsmAddress*> chosen;
  for (std::size_t i = 0; i < kAddressesTyped; ++i) chosen.push_back(typeable[i * typeable.size() / kAddressesTyped]);

  std::size_t within30 = 0, within100 = 0, numberTold = 0, houseWithin30 = 0;
  std::vector<double> metres;
  Classes classes;
  for (const OsmAddress* a : chosen) {
    const std::string number = std::to_string(a->number);
    const std::string typed = a->city + " / " + TypedLetters(a->street, 5) + " / " + number;
    const LONG city = FindCity(search.get(), map, a->city);
    if (city < 0 || !FindStreet(search.get(), city, TypedLetters(a->street, 5), a->street, true)) {
      classes.Add("street not found", AddressText(*a) + " typed " + typed);
      continue;
    }
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    search->SetStreetAddressNumber(Typed(number));
    engine_->AddressFindStreetAddress(search.get(), &list, &count);
    const std::vector<std::string> entries = ListTexts(&list);
    if (entries.empty()) {
      classes.Add("no entry for the number", AddressText(*a) + " typed " + typed);
      continue;
    }
    LONG entry = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!a->postcode.empty() && entries[i].ends_with(": " + a->postcode)) entry = static_cast<LONG>(i);
    }
    search->SetLastSearchIndex(entry);
    search->SetStreetAddressNumber(Typed(entries[static_cast<std::size_t>(entry)]));
    IAddressObject* address = nullptr;
    VARIANT_BOOL made = VARIANT_FALSE;
    engine_->AddressGet(search.get(), &address, &made);
    const Held<IAddressObject> held(address);
    ILocationObject* location = nullptr;
    if (!made || address == nullptr || address->GetLocation(&location) != S_OK || location == nullptr) {
      classes.Add("no address made", AddressText(*a) + " typed " + typed);
      continue;
    }
    Degrees found;
    location->GetLatitude(&found.latitude);
    location->GetLongitude(&found.longitude);
    location->Release();
    const Degrees house = ToDegrees(a->point);
    std::pair<double, double> foot{house.latitude, house.longitude};
    EXPECT_TRUE(streets.NearestPointOf(a->street, house.latitude, house.longitude, &foot)) << a->street;
    const double off = Metres(found, Degrees{foot.first, foot.second});
    metres.push_back(off);
    within30 += off <= 30.0;
    within100 += off <= 100.0;
    houseWithin30 += Metres(found, house) <= 30.0;
    const Told there = WhereAmI(found);
    const bool told = LeadingNumber(there.number) == a->number && there.street == a->street;
    numberTold += told;
    const std::string example = AddressText(*a) + " typed " + typed + ": " + std::to_string(static_cast<int>(off)) +
                                " m off, where am I there " + Quoted(there);
    if (off > 100.0) {
      classes.Add("farther than 100 m", example);
    } else if (off > 30.0) {
      classes.Add("30 to 100 m off", example);
    }
    if (!told) classes.Add("where am I at the position found tells another number or street", example);
  }
  std::sort(metres.begin(), metres.end());
  std::printf(
      "%zu addresses typed (of %zu address nodes in a city the database lists): placed %zu; from where the "
      "house meets its street within 30 m %zu (%.1f%%), within 100 m %zu (%.1f%%), median %.0f m, worst %.0f m; "
      "from the address node itself within 30 m %zu (%.1f%%); where am I there tells the number typed %zu "
      "(%.1f%%)\n",
      chosen.size(), typeable.size(), metres.size(), within30, Share(within30, chosen.size()), within100,
      Share(within100, chosen.size()), metres.empty() ? 0.0 : metres[metres.size() / 2],
      metres.empty() ? 0.0 : metres.back(), houseWithin30, Share(houseWithin30, chosen.size()), numberTold,
      Share(numberTold, chosen.size()));
  classes.Print(chosen.size());
  EXPECT_GE(Share(within30, chosen.size()), kFoundWithin30m);
  EXPECT_GE(Share(within100, chosen.size()), kFoundWithin100m);
  EXPECT_GE(Share(numberTold, chosen.size()), kTypedNumberTold);
}

// Where am I is asked at the middle of the longest segment of every named
// street way of the extract (the classes where am I names) and at every
// address node; each city it names must be listed by the city search, and
// each street it names must be found by its whole name in the city named
// with it, as must the way's own name in that city. A street told without a
// city cannot be typed under one; those are counted and shown apart.
TEST_F(HouseNumbersOnTheDemoMaps, EveryStreetAndCityWhereAmINamesIsInTheCityDatabase) {
  const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_TRUE(extract.error.empty()) << extract.error;
  StartWithTheDemoMaps({.addresses = true});
  const com::Bstr map = TheMap();
  Held<CAddressSearchConfigurationObject> search = Make<CAddressSearchConfigurationObject>();
  ASSERT_NE(search, nullptr);

  // The names the extract's street ways carry; where am I names a street
  // without one by a text of its own ("Unnamed road"), which no user types.
  std::set<std::string> labels;
  for (const OsmStreetRun& run : extract.runs) labels.insert(run.Label());
  labels.erase("");
  // (city, street) to where it was told.
  std::map<std::pair<std::string, std::string>, std::string> pairs;
  std::set<std::string> streetNames;
  std::size_t ways = 0, ownNameTold = 0;
  for (const OsmStreetRun& run : extract.runs) {
    if (run.classDigit < 5 || run.Label().empty() || run.points.size() < 2) continue;
    ++ways;
    streetNames.insert(run.Label());
    std::size_t longest = 1;
    double length = -1;
    for (std::size_t i = 1; i < run.points.size(); ++i) {
      const double d = Metres(ToDegrees(run.points[i - 1]), ToDegrees(run.points[i]));
      if (d > length) {
        length = d;
        longest = i;
      }
    }
    const Degrees a = ToDegrees(run.points[longest - 1]), b = ToDegrees(run.points[longest]);
    const Degrees middle{(a.latitude + b.latitude) / 2, (a.longitude + b.longitude) / 2};
    const Told told = WhereAmI(middle);
    const std::string where = "way " + std::to_string(run.way) + " \"" + run.Label() + "\" told " + Quoted(told);
    ownNameTold += told.street == run.Label();
    pairs.try_emplace({told.city, run.Label()}, where);
    if (labels.contains(told.street)) pairs.try_emplace({told.city, told.street}, where);
  }
  for (const OsmAddress& a : *addresses_) {
    const Told told = WhereAmI(ToDegrees(a.point));
    if (labels.contains(told.street)) {
      pairs.try_emplace({told.city, told.street}, AddressText(a) + " told " + Quoted(told));
    }
  }

  std::map<std::string, LONG> cities;
  std::size_t streetsFound = 0, noCity = 0;
  Classes classes;
  for (const auto& [pair, where] : pairs) {
    const auto& [city, street] = pair;
    if (city.empty()) {
      // Nothing a user could type the street under.
      ++noCity;
      classes.Add("no city told", where);
      continue;
    }
    auto known = cities.try_emplace(city, -1);
    if (known.second) {
      known.first->second = FindCity(search.get(), map, city);
      if (known.first->second < 0) classes.Add("city not listed", "\"" + city + "\": " + where);
    }
    if (known.first->second < 0) {
      classes.Add("street under a city not listed", "\"" + street + "\" in \"" + city + "\"");
      continue;
    }
    if (FindStreet(search.get(), known.first->second, street, street, false)) {
      ++streetsFound;
    } else {
      classes.Add("street not found in the city named with it", "\"" + street + "\" in \"" + city + "\": " + where);
    }
  }
  std::size_t citiesListed = 0;
  for (const auto& [city, index] : cities) citiesListed += index >= 0;
  std::printf(
      "where am I at %zu named street ways (%zu names; the way's own name told at %zu) and %zu address nodes: "
      "%zu cities named, listed %zu; %zu (city, street) pairs (%zu without a city), the street found in its "
      "city %zu (%.1f%% of those with a city)\n",
      ways, streetNames.size(), ownNameTold, addresses_->size(), cities.size(), citiesListed, pairs.size(), noCity,
      streetsFound, Share(streetsFound, pairs.size() - noCity));
  classes.Print(pairs.size());
  EXPECT_GT(streetNames.size(), 500u) << "the demo map names several hundred streets";
  EXPECT_EQ(citiesListed, cities.size());
  // One street is written two ways in the extract ("Peter-Tschaikowski-Straße"
  // and "...-Str."), which the street search takes for one name and lists by
  // the other spelling: it is the one street allowed not to be found here.
  EXPECT_GE(streetsFound + 1, pairs.size() - noCity);
}

}  // namespace
}  // namespace enginetest
