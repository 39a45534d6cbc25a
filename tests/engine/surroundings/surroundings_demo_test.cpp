// The surroundings through the running engine on the demo maps, checked
// against the OpenStreetMap extract the maps are made of, read on its own
// with libosmium: where am I at every address node of the extract, and the
// look-around intersection announcements along the demo walk, replayed
// through the engine on the virtual clock, and addresses found the way a user
// types them (city, street, house number) through the address database. The shares measured are printed;
// the floors asserted sit below them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/ValueObjects.h"
#include "mapengine/object/Geometry.h"
#include "platform/com/variant_array.h"
#include "platform/os/text.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"

namespace enginetest {
namespace {

// Floors in percent, below the shares measured on the demo maps (printed by
// the tests): where am I at 7,549 address nodes gave a valid answer at
// 100.0%, the node's street at 91.0%, its own number at 28.9% and its own or
// a neighbour's (within 4) at 77.7%, the city at 99.9% and the postal code
// at 100.0% of the nodes tagged with them. The first 1,500 seconds of the
// walk heard 27 announcements, 96.3% at a junction of the extract, 76.9% of
// those the walker reached heard before reaching them (median lead 25 s).
constexpr double kFloorValid = 99.0;
constexpr double kFloorStreet = 87.0;
constexpr double kFloorNumber = 72.0;
constexpr double kFloorCity = 99.0;
constexpr double kFloorPostcode = 99.0;
constexpr double kFloorAtJunction = 90.0;
constexpr double kFloorAhead = 65.0;
constexpr long kWalkTicks = 1500;

std::string Utf8(BSTR text) {
  std::string copy = platform::Utf16ToUtf8(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

long LeadingNumber(const std::string& text) {
  return text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

class SurroundingsOnTheDemoMaps : public DemoMapsTest {};

TEST_F(SurroundingsOnTheDemoMaps, WhereAmIAtEveryAddressNodeTellsItsStreetNumberCityAndPostalCode) {
  const std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  ASSERT_GT(addresses.size(), 100u);
  StartWithTheDemoMaps();
  std::size_t street = 0, own = 0, neighbour = 0, withCity = 0, city = 0, withPostcode = 0, postcode = 0,
              valid = 0;
  for (const OsmAddress& a : addresses) {
    const Degrees at = ToDegrees(a.point);
    ILocationObject* location = nullptr;
    ASSERT_EQ(CLocationObject::CreateInstance(&location), S_OK);
    location->SetLatitude(at.latitude);
    location->SetLongitude(at.longitude);
    IWhereAmIObject* answer = nullptr;
    const HRESULT hr = engine_->WhereAmIAtLocation(location, -1, &answer);
    location->Release();
    ASSERT_EQ(hr, S_OK);
    BSTR text = nullptr;
    answer->GetStreetName(&text);
    const std::string streetName = Utf8(text);
    answer->GetHouseNumber(&text);
    const long number = LeadingNumber(Utf8(text));
    answer->GetCity(&text);
    const std::string cityName = Utf8(text);
    answer->GetZipPostalcode(&text);
    const std::string postal = Utf8(text);
    answer->GetDescription(&text);
    const std::string summary = Utf8(text);
    VARIANT_BOOL isValid = 0;
    answer->IsValid(&isValid);
    answer->Release();
    valid += isValid == 1;
    const bool onStreet = streetName == a.street;
    street += onStreet;
    own += onStreet && number == a.number;
    neighbour += onStreet && number > 0 && std::labs(number - a.number) <= 4;
    if (!a.city.empty()) {
      ++withCity;
      city += cityName == a.city;
    }
    if (!a.postcode.empty()) {
      ++withPostcode;
      postcode += postal == a.postcode;
    }
    // The summary speaks the street the answer names.
    if (!streetName.empty()) {
      EXPECT_NE(summary.find(streetName), std::string::npos) << summary;
    }
  }
  const auto share = [](std::size_t part, std::size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; };
  std::printf("where am I at %zu address nodes: valid %.1f%%, street %.1f%%, own number %.1f%%, "
              "own or a neighbour's (within 4) %.1f%%, city %.1f%% of %zu, postal code %.1f%% of %zu\n",
              addresses.size(), share(valid, addresses.size()), share(street, addresses.size()),
              share(own, addresses.size()), share(neighbour, addresses.size()), share(city, withCity), withCity,
              share(postcode, withPostcode), withPostcode);
  EXPECT_GE(share(valid, addresses.size()), kFloorValid);
  EXPECT_GE(share(street, addresses.size()), kFloorStreet);
  EXPECT_GE(share(neighbour, addresses.size()), kFloorNumber);
  EXPECT_GE(share(city, withCity), kFloorCity);
  EXPECT_GE(share(postcode, withPostcode), kFloorPostcode);
}

LONG IndexOf(const std::vector<std::string>& texts, const std::string& wanted) {
  const auto found = std::find(texts.begin(), texts.end(), wanted);
  return found == texts.end() ? -1 : static_cast<LONG>(found - texts.begin());
}

// The first `letters` characters of a text (UTF-8, whole characters).
std::string FirstLetters(const std::string& text, std::size_t letters) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < letters; ++taken) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

com::Bstr Typed(const std::string& text) {
  com::Bstr typed;
  EXPECT_TRUE(typed.Assign(platform::Utf8ToUtf16(text)));
  return typed;
}

// Floors in percent for the address search, below the shares measured on
// the demo maps (printed by the test): of 500 addresses, 99.8% found by the
// whole street and by its first five letters alike, 45.0% made within 30 m
// of the address node (the rest lie on their street, placed by the map
// engine's even spread of a way's numbers along it: median 59 m off).
constexpr double kFloorAddressFound = 97.0;
constexpr double kFloorAddressWithin30m = 40.0;
constexpr std::size_t kAddressesSearched = 500;

// Addresses of the extract found through the engine the way the user
// program's address steps find them: the city typed and taken from the
// list, then the street typed (whole, and its first letters) and taken from
// the list, then the house number; the address made is held against the
// address node's own position.
TEST_F(SurroundingsOnTheDemoMaps, AddressesTypedAsAUserTypesThemAreFoundNearTheirNodes) {
  std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  std::erase_if(addresses, [](const OsmAddress& a) { return a.city.empty(); });
  ASSERT_GT(addresses.size(), kAddressesSearched);
  // An even spread over the extract's addresses, the same at every run.
  std::vector<OsmAddress> chosen;
  for (std::size_t i = 0; i < kAddressesSearched; ++i) {
    chosen.push_back(addresses[i * addresses.size() / kAddressesSearched]);
  }
  StartWithTheDemoMaps({.addresses = true});
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  ASSERT_EQ(engine_->AddressFindMapsForCitySearch(Typed(""), &list, &count), S_OK);
  const std::vector<std::string> maps = ListTexts(&list);
  ASSERT_EQ(maps.size(), 1u);
  const com::Bstr map = Typed(maps.front());

  std::map<std::string, std::size_t> failures;
  std::size_t found[2] = {0, 0}, near[2] = {0, 0};
  std::vector<double> misses;
  for (const OsmAddress& a : chosen) {
    for (int byLetters = 0; byLetters < 2; ++byLetters) {
      const std::string typedStreet = byLetters ? FirstLetters(a.street, 5) : a.street;
      const std::string kind = byLetters ? "first letters: " : "whole street: ";
      CAddressSearchConfigurationObject* made = nullptr;
      ASSERT_EQ(CAddressSearchConfigurationObject::CreateObject(&made), S_OK);
      const std::unique_ptr<CAddressSearchConfigurationObject, com::Releaser> search(made);
      search->SetStartsWith(VARIANT_TRUE);
      search->SetSearchName(Typed(a.city));
      engine_->AddressFindCity(map, search.get(), &list, &count);
      const LONG city = IndexOf(ListTexts(&list), a.city);
      if (city < 0) {
        ++failures[kind + "city not listed"];
        continue;
      }
      search->SetLastSearchIndex(city);
      search->SetSearchName(Typed(typedStreet));
      engine_->AddressFindStreet(search.get(), &list, &count);
      AddressResults results{};
      search->GetResultsType(&results);
      std::vector<std::string> streets = ListTexts(&list);
      if (results == 3) {
        // Several streets: the user takes the one wanted, which is searched
        // again alone.
        if (IndexOf(streets, a.street) < 0) {
          ++failures[kind + "street not listed"];
          continue;
        }
        search->SetLastSearchIndex(city);
        search->SetSearchName(Typed(a.street));
        engine_->AddressFindStreet(search.get(), &list, &count);
        search->GetResultsType(&results);
        ListTexts(&list);
      }
      if (results != AddressResultsSingleAddress && results != AddressResultsMultipleAddressMatches) {
        ++failures[kind + "street not found"];
        continue;
      }
      search->SetStreetAddressNumber(Typed(std::to_string(a.number)));
      engine_->AddressFindStreetAddress(search.get(), &list, &count);
      const std::vector<std::string> entries = ListTexts(&list);
      if (entries.empty()) {
        ++failures[kind + "no house-number entry"];
        continue;
      }
      // The entry of the address's postal code when the list names several.
      LONG entry = 0;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!a.postcode.empty() && entries[i].ends_with(": " + a.postcode)) entry = static_cast<LONG>(i);
      }
      search->SetLastSearchIndex(entry);
      search->SetStreetAddressNumber(Typed(entries[static_cast<std::size_t>(entry)]));
      IAddressObject* address = nullptr;
      VARIANT_BOOL made2 = VARIANT_FALSE;
      engine_->AddressGet(search.get(), &address, &made2);
      const std::unique_ptr<IAddressObject, com::Releaser> held(address);
      if (!made2 || address == nullptr) {
        ++failures[kind + "no address made"];
        continue;
      }
      ++found[byLetters];
      ILocationObject* location = nullptr;
      ASSERT_EQ(address->GetLocation(&location), S_OK);
      Degrees at;
      location->GetLatitude(&at.latitude);
      location->GetLongitude(&at.longitude);
      location->Release();
      const double metres = Metres(at, ToDegrees(a.point));
      if (metres <= 30.0) {
        ++near[byLetters];
      } else {
        ++failures[kind + "made farther than 30 m"];
        if (!byLetters) misses.push_back(metres);
      }
    }
  }
  std::sort(misses.begin(), misses.end());
  const auto share = [](std::size_t part, std::size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; };
  for (int byLetters = 0; byLetters < 2; ++byLetters) {
    std::printf("address search of %zu addresses by %s: found %.1f%%, within 30 m %.1f%%\n", chosen.size(),
                byLetters ? "the street's first letters" : "the whole street", share(found[byLetters], chosen.size()),
                share(near[byLetters], chosen.size()));
    EXPECT_GE(share(found[byLetters], chosen.size()), kFloorAddressFound);
    EXPECT_GE(share(near[byLetters], chosen.size()), kFloorAddressWithin30m);
  }
  for (const auto& [what, times] : failures) std::printf("  %s: %zu\n", what.c_str(), times);
  if (!misses.empty()) {
    std::printf("  farther than 30 m (whole street): median %.0f m, 90th percentile %.0f m\n",
                misses[misses.size() / 2], misses[misses.size() * 9 / 10]);
  }
}

// Hears the intersection announcements with the position each one names.
class IntersectionSink : public com::ComClass<IntersectionSink, IAutoEventCallback> {
 public:
  struct Heard {
    long tick;
    Degrees at;
    std::u16string text;
  };
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      EventType type = EventUnknown;
      automatic->GetEventType(&type);
      ILocationObject* location = nullptr;
      if (type == EventLookaroundIntersections && SUCCEEDED(automatic->GetLocation(&location)) &&
          location != nullptr) {
        Heard heard{tick, {}, {}};
        location->GetLatitude(&heard.at.latitude);
        location->GetLongitude(&heard.at.longitude);
        location->Release();
        BSTR text = nullptr;
        if (SUCCEEDED(automatic->GetDescription(&text))) heard.text.assign(com::BstrView(text));
        SysFreeString(text);
        std::lock_guard<std::mutex> hold(lock);
        heard_.push_back(heard);
      }
      automatic->Release();
    }
    event->Release();
    return S_OK;
  }
  std::vector<Heard> Taken() {
    std::lock_guard<std::mutex> hold(lock);
    return heard_;
  }
  long tick = 0;
  std::mutex lock;

 private:
  std::vector<Heard> heard_;
};

TEST_F(SurroundingsOnTheDemoMaps, TheWalkHearsOfIntersectionsBeforeReachingThem) {
  const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_TRUE(extract.error.empty()) << extract.error;
  std::vector<Degrees> junctions;
  for (const auto& [node, junction] : extract.junctions) junctions.push_back(ToDegrees(junction.point));
  ASSERT_GT(junctions.size(), 100u);

  std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
  WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
  StartWithTheDemoMaps({.trace = u"\\walk.trc"});
  IntersectionSink* made = nullptr;
  ASSERT_EQ(IntersectionSink::CreateObject(&made), S_OK);
  const std::unique_ptr<IntersectionSink, com::Releaser> sink(made);
  ASSERT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink.get())), S_OK);
  StartTicking();

  // The walker's position at every tick, as the engine's fix has it.
  std::vector<Degrees> track;
  for (long tick = 1; tick <= kWalkTicks; ++tick) {
    {
      std::lock_guard<std::mutex> hold(sink->lock);
      sink->tick = tick;
    }
    RunTicks(1);
    IGPSObject* gps = nullptr;
    ASSERT_EQ(engine_->GPSGet(&gps), S_OK);
    Degrees at;
    gps->GetLatitude(&at.latitude);
    gps->GetLongitude(&at.longitude);
    gps->Release();
    track.push_back(at);
  }
  const std::vector<IntersectionSink::Heard> heard = sink->Taken();
  ASSERT_GT(heard.size(), 20u);

  // Each announcement: is it a junction of the extract, and when does the
  // walker reach it (within 15 m) after hearing of it?
  std::size_t atJunction = 0, reached = 0, ahead = 0, empty = 0;
  std::vector<long> leads;
  for (const auto& h : heard) {
    empty += h.text.empty();
    double nearest = 1e9;
    for (const Degrees& j : junctions) nearest = std::min(nearest, Metres(h.at, j));
    atJunction += nearest <= 20.0;
    for (long t = h.tick; t <= static_cast<long>(track.size()); ++t) {
      if (Metres(track[static_cast<std::size_t>(t - 1)], h.at) <= 15.0) {
        ++reached;
        leads.push_back(t - h.tick);
        ahead += t > h.tick;
        break;
      }
    }
  }
  std::sort(leads.begin(), leads.end());
  const auto share = [](std::size_t part, std::size_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; };
  const long median = leads.empty() ? -1 : leads[leads.size() / 2];
  const long p10 = leads.empty() ? -1 : leads[leads.size() / 10];
  std::printf("walk of %zu ticks: %zu intersection announcements, %.1f%% at a junction of the extract (within "
              "20 m), %.1f%% reached by the walker, of those %.1f%% heard before reaching; lead median %ld s, "
              "10th percentile %ld s\n",
              track.size(), heard.size(), share(atJunction, heard.size()), share(reached, heard.size()),
              share(ahead, reached), median, p10);
  EXPECT_EQ(empty, 0u) << "every announcement says something";
  EXPECT_GE(share(atJunction, heard.size()), kFloorAtJunction);
  EXPECT_GE(share(ahead, reached), kFloorAhead);
  EXPECT_GE(median, 1);
  // No intersection is told twice in a row.
  for (std::size_t i = 1; i < heard.size(); ++i) {
    EXPECT_FALSE(heard[i].at.latitude == heard[i - 1].at.latitude &&
                 heard[i].at.longitude == heard[i - 1].at.longitude)
        << "announcement " << i;
  }
}

// A receiver switched to another source (a replay after a walk) counts its
// walking anew: the look-around hears the intersections along the new
// source's walk as it heard them along the first, from its start, not only
// once the new walk has gone as far as the old one had.
TEST_F(SurroundingsOnTheDemoMaps, ANewReceiverSourceHearsItsIntersectionsFromItsStart) {
  std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(walk), {});
  // The walk's first 400 seconds (a $GPRMC begins each second).
  std::size_t end = 0;
  for (int second = 0; second <= 400 && end != std::string::npos; ++second) end = whole.find("$GPRMC", end + 1);
  const std::string head = whole.substr(0, end);
  WriteHostFile("walk.trc", head);
  WriteHostFile("again.trc", head);
  StartWithTheDemoMaps({.trace = u"\\walk.trc"});
  IntersectionSink* made = nullptr;
  ASSERT_EQ(IntersectionSink::CreateObject(&made), S_OK);
  const std::unique_ptr<IntersectionSink, com::Releaser> sink(made);
  ASSERT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink.get())), S_OK);
  StartTicking();
  RunTicks(440);
  const std::vector<IntersectionSink::Heard> first = sink->Taken();
  ASSERT_GE(first.size(), 3u);

  IGPSSettingsObject* raw = nullptr;
  ASSERT_EQ(engine_->GPSGetSettings(&raw), S_OK);
  const Held<IGPSSettingsObject> receiver(raw);
  ASSERT_EQ(raw->SetSimulatedGPSFile(com::NewBstr(u"\\again.trc")), S_OK);
  VARIANT_BOOL opened = VARIANT_FALSE;
  ASSERT_EQ(engine_->GPSSetSettings(raw, &opened), S_OK);
  ASSERT_EQ(opened, VARIANT_TRUE);
  RunTicks(440);
  const std::vector<IntersectionSink::Heard> all = sink->Taken();
  const std::vector<IntersectionSink::Heard> second(all.begin() + static_cast<std::ptrdiff_t>(first.size()), all.end());
  ASSERT_EQ(second.size(), first.size());
  // The same intersections, in the same order (how each is told depends
  // on the heading the walker came with, which differs at the start).
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_LT(Metres(second[i].at, first[i].at), 1.0) << i;
}

}  // namespace
}  // namespace enginetest
