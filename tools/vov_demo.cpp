// vov-demo: the navigation engine as the user program meets it. It registers
// the navigation engine, the map engine and the database server in a device
// root, creates VOV.GPSCore by its ProgID, starts it, points its receiver at
// a recorded trace, sets a destination, registers an event callback and
// lets the engine's own tick thread replay the trace, one tick per second of
// a virtual clock (so an hour's walk runs in seconds). It prints every
// automatic event as the callback receives it, then stops the engine.
//
//   vov-demo [--root DEVICE_ROOT] [--ticks N] TRACE
//
// TRACE is a host file; it is copied into the device root, where the engine
// reads it as the phone would read a trace on its storage card. The maps
// are those the device root already holds (scripts/demo.sh puts the demo
// maps on its storage card). The destination is the trace's last position.
// The demo starts as a new user: the history, favorites, annotations and
// points of the user's own that an earlier run left beside the maps are
// removed first, so a second run on the same device root says the same.
//
// The walk runs with the look-around of streets, cities, maps, intersections
// and points of interest switched on. After it, the demo asks at a few
// addresses of the town where am I and which intersection is nearest, finds
// one address the way a user types it (city, street, house number), asks what
// is near one address (the categories, the nearest points in growing distance
// bands, the nearest of each category), adds a point of the user's own, finds
// it by its name as typed and by the map engine's search, and removes it, and
// saves a favorite and an annotation with a recording, listing them nearest
// first with the history. Then it walks the map in thought from an address
// (forward, a turn, backing up), asks for a walking and a driving route to
// another address and tells them waypoint by waypoint, and turns the trace
// it replayed into a route. Then it walks the walking route: a trace it
// makes along the route (a position a second, with a receiver's noise) is
// replayed while the engine follows the route, the guidance events printed
// as they come; the route is saved, loaded back and its directions written.
// Last a walker's whole trip: three minutes into the demo walk (replayed
// again) where am I, an address typed, set as the destination and asked
// where it lies, a walking route there followed to the arrival, and the
// destination kept as a favorite, found again after the engine restarts.
//
// Event lines: tick=<n> type=<EventType number> <name> urgency=<0-3> text="<what is said>"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/accessors.h"
#include "platform/com/atl.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/module.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "typelib/VovLib.h"

namespace {

const char* EventName(EventType type) {
  static const char* const kNames[] = {
      "unknown",          "arrived-near-destination", "arrived-near-virtual", "connection-gained",
      "connection-lost",  "fix-gained",               "fix-lost",             "intersection",
      "point-of-interest", "route-start",             "approaching-waypoint", "arrived-waypoint",
      "approaching-turn", "arrived-near-turn",        "continue-straight",    "off-route",
      "skipped-points",   "wrong-direction",          "light-approaching",    "light-arrived",
      "media-point",      "street-change",            "city-change",          "map-change",
      "calibrated",       "annotation"};
  const int index = static_cast<int>(type);
  return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "unknown";
}

// Prints each event as it comes, with the tick the demo is at.
class EventPrinter : public com::ComClass<EventPrinter, IAutoEventCallback> {
 public:
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      EventType type = EventUnknown;
      UrgencyLevel urgency = UrgencyLow;
      BSTR text = nullptr;
      automatic->GetEventType(&type);
      automatic->GetUrgencyLevel(&urgency);
      automatic->GetDescription(&text);
      std::printf("tick=%ld type=%d %s urgency=%d text=\"%s\"\n", tick, static_cast<int>(type), EventName(type),
                  static_cast<int>(urgency), platform::Utf16ToUtf8(com::BstrView(text)).c_str());
      SysFreeString(text);
      automatic->Release();
      ++count;
    }
    // The event came with a reference for this callback.
    event->Release();
    return S_OK;
  }
  long tick = 0;
  long count = 0;
};

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

HRESULT RegisterServer(const std::string& library) {
  const HRESULT hr = RegisterServerLibrary(platform::Utf8ToUtf16(library).c_str());
  const char* why = platform::LastModuleError();
  if (FAILED(hr) && why != nullptr && why[0] != '\0') {
    std::fprintf(stderr, "vov-demo: cannot load %s: %s\n", library.c_str(), why);
  }
  return hr;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "vov-demo: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

com::Bstr Text(std::u16string_view text) {
  com::Bstr value;
  if (!value.Assign(text)) std::abort();
  return value;
}

std::string Said(BSTR text) {
  std::string said = platform::Utf16ToUtf8(com::BstrView(text));
  SysFreeString(text);
  return said;
}

// Addresses of the OpenStreetMap extract (address nodes, their position as
// tagged).
struct DemoAddress {
  const char16_t* street;
  const char16_t* number;
  double latitude;
  double longitude;
};
constexpr DemoAddress kAddresses[] = {
    {u"Ihlenfelder Straße", u"15", 53.5639666, 13.2712675},  // node 780305250
    {u"Ravensburgstraße", u"14", 53.5628553, 13.2719177},    // node 2685273241
    {u"Prenzlauer Straße", u"11", 53.5669761, 13.2751322},   // node 2704027061
    {u"Stargarder Straße", u"17", 53.5572798, 13.2613851},   // node 1159394515
};
// The address the trip goes to.
constexpr DemoAddress kTripAddress = {u"Wartlaustraße", u"10", 53.5567501, 13.2632487};  // node 2794744775

// A new object of the engine's class `progId`, asked for interface I.
template <class I>
I* NewObject(const char16_t* progId) {
  CLSID clsid{};
  IUnknown* unknown = nullptr;
  I* object = nullptr;
  if (SUCCEEDED(CLSIDFromProgID(progId, &clsid)) &&
      SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)))) {
    unknown->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&object));
    unknown->Release();
  }
  return object;
}

ILocationObject* NewLocation(double latitude, double longitude) {
  ILocationObject* location = NewObject<ILocationObject>(u"VOV.LocationObject");
  if (location != nullptr) {
    location->SetLatitude(latitude);
    location->SetLongitude(longitude);
  }
  return location;
}

// The texts of a list the engine hands back (VT_ARRAY of VARIANT texts),
// joined with " | "; the list is cleared.
std::string ListTexts(VARIANT* list) {
  std::string joined;
  com::VariantArrayView texts;
  std::u16string text;
  if (SUCCEEDED(texts.Open(list))) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (FAILED(texts.TextAt(i, text))) continue;
      joined += (joined.empty() ? "" : " | ") + platform::Utf16ToUtf8(text);
    }
  }
  VariantClear(list);
  return joined;
}

// A where-am-I answer as the engine speaks it, with its parts; the answer
// is released.
void PrintWhereAmI(HRESULT hr, IWhereAmIObject* where) {
  if (FAILED(hr) || where == nullptr) {
    std::printf("  where am I failed (0x%08X)\n", static_cast<unsigned>(hr));
    return;
  }
  BSTR text = nullptr;
  where->GetDescription(&text);
  std::printf("  where am I: \"%s\"\n", Said(text).c_str());
  std::string parts;
  where->GetHouseNumber(&text);
  parts += "house number \"" + Said(text) + "\"";
  where->GetStreetName(&text);
  parts += ", street \"" + Said(text) + "\"";
  where->GetCity(&text);
  parts += ", city \"" + Said(text) + "\"";
  where->GetZipPostalcode(&text);
  parts += ", postal code \"" + Said(text) + "\"";
  std::printf("    %s\n", parts.c_str());
  where->Release();
}

// Where am I and the nearest intersection at each demo address, as the
// engine speaks them.
void ShowAddresses(IGPSCore* engine) {
  for (const DemoAddress& a : kAddresses) {
    std::printf("\n%s %s (%.7f %.7f)\n", platform::Utf16ToUtf8(a.street).c_str(), platform::Utf16ToUtf8(a.number).c_str(),
                a.latitude, a.longitude);
    ILocationObject* location = NewLocation(a.latitude, a.longitude);
    if (location == nullptr) continue;
    IWhereAmIObject* where = nullptr;
    HRESULT hr = engine->WhereAmIAtLocation(location, -1, &where);
    PrintWhereAmI(hr, where);
    IIntersectionObject* intersection = nullptr;
    hr = engine->GetNearestIntersectionLocation(location, &intersection);
    if (SUCCEEDED(hr) && intersection != nullptr) {
      BSTR text = nullptr;
      intersection->GetIntersectionDescription(&text);
      std::printf("  nearest intersection: \"%s\"\n", Said(text).c_str());
      intersection->GetIntersectionDescriptionDetailed(&text);
      std::printf("    in detail: \"%s\"\n", Said(text).c_str());
      intersection->Release();
    } else {
      std::printf("  nearest intersection failed (0x%08X)\n", static_cast<unsigned>(hr));
    }
    location->Release();
  }
}

// One address found the way a user types it: the map, the city, the first
// letters of the street, the house number. The address made, which the
// caller releases; null when none was.
IAddressObject* FindTypedAddress(IGPSCore* engine, const DemoAddress& a, std::u16string_view typedStreet) {
  std::printf("\nAddress search: city \"Neubrandenburg\", street \"%s\", number \"%s\"\n",
              platform::Utf16ToUtf8(typedStreet).c_str(), platform::Utf16ToUtf8(a.number).c_str());
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  HRESULT hr = engine->AddressFindMapsForCitySearch(Text(u""), &list, &count);
  std::vector<std::string> maps;
  {
    const std::string joined = ListTexts(&list);
    std::printf("  maps for a city search (%d): %s\n", static_cast<int>(count), joined.c_str());
    if (FAILED(hr) || count < 1) return nullptr;
    maps.push_back(joined.substr(0, joined.find(" | ")));
  }
  IAddressSearchConfigurationObject* search =
      NewObject<IAddressSearchConfigurationObject>(u"VOV.AddressSearchConfigurationObject");
  if (search == nullptr) return nullptr;
  search->SetStartsWith(VARIANT_TRUE);
  search->SetSearchName(Text(u"Neubrandenburg"));
  const com::Bstr map = Text(platform::Utf8ToUtf16(maps.front()));
  hr = engine->AddressFindCity(map, search, &list, &count);
  std::printf("  cities (%d): %s\n", static_cast<int>(count), ListTexts(&list).c_str());
  search->SetSearchName(Text(typedStreet));
  hr = engine->AddressFindStreet(search, &list, &count);
  std::printf("  streets (%d): %s\n", static_cast<int>(count), ListTexts(&list).c_str());
  search->SetStreetAddressNumber(Text(a.number));
  hr = engine->AddressFindStreetAddress(search, &list, &count);
  std::printf("  addresses (%d): %s\n", static_cast<int>(count), ListTexts(&list).c_str());
  IAddressObject* address = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  hr = engine->AddressGet(search, &address, &found);
  if (SUCCEEDED(hr) && found && address != nullptr) {
    BSTR text = nullptr;
    address->GetName(&text);
    const std::string name = Said(text);
    ILocationObject* location = nullptr;
    ILocationObject* tagged = NewLocation(a.latitude, a.longitude);
    double latitude = 0, longitude = 0;
    std::string away;
    if (SUCCEEDED(address->GetLocation(&location)) && location != nullptr) {
      location->GetLatitude(&latitude);
      location->GetLongitude(&longitude);
      if (tagged != nullptr && SUCCEEDED(location->GetDistanceDescription(tagged, &text))) away = Said(text);
      location->Release();
    }
    if (tagged != nullptr) tagged->Release();
    std::printf("  found: \"%s\" at %.7f %.7f, %s from the address as tagged\n", name.c_str(), latitude, longitude,
                away.c_str());
  } else {
    std::printf("  no address found (0x%08X)\n", static_cast<unsigned>(hr));
    if (address != nullptr) address->Release();
    address = nullptr;
  }
  search->Release();
  return address;
}

// ---- points of interest and the user's places ----------------------------------------

template <class I>
struct Held {
  I* p = nullptr;
  ~Held() {
    if (p != nullptr) p->Release();
  }
  I* operator->() const { return p; }
  I** operator&() { return &p; }
  explicit operator bool() const { return p != nullptr; }
};

std::string NameOf(IPOIObject* poi) {
  BSTR text = nullptr;
  if (poi == nullptr || FAILED(poi->GetName(&text))) return {};
  return Said(text);
}

// The objects of a list of category or subcategory objects, as
// "number name" texts joined with " | "; the list is cleared.
std::string CategoryTexts(VARIANT* list, std::vector<SHORT>* numbers) {
  std::string joined;
  com::VariantArrayView entries;
  if (SUCCEEDED(entries.Open(list))) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      IPOICategoryObject* category = nullptr;
      if (FAILED(entries.ObjectAt(i, &category))) continue;
      SHORT number = 0;
      BSTR name = nullptr;
      category->GetCategoryNumber(&number);
      category->GetCategoryName(&name);
      joined += (joined.empty() ? "" : " | ") + std::to_string(number) + " " + Said(name);
      if (numbers != nullptr) numbers->push_back(number);
      category->Release();
    }
  }
  VariantClear(list);
  return joined;
}

// The spoken texts of the last search's points, one a line.
void PrintLastSearch(IGPSCore* engine, Mode mode, long from) {
  Held<IPOIDescriptionConfigurationObject> describe;
  describe.p = NewObject<IPOIDescriptionConfigurationObject>(u"VOV.POIDescriptionConfigurationObject");
  if (!describe) return;
  describe->SetDescriptionDynamic(VARIANT_TRUE);
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  if (FAILED(engine->POIGetLastSearchDescriptions(mode, describe.p, &list, &count))) return;
  com::VariantArrayView texts;
  std::u16string text;
  if (SUCCEEDED(texts.Open(&list))) {
    for (std::size_t i = static_cast<std::size_t>(from); i < texts.size(); ++i) {
      if (SUCCEEDED(texts.TextAt(i, text))) std::printf("    %zu. %s\n", i + 1, platform::Utf16ToUtf8(text).c_str());
    }
  }
  VariantClear(&list);
}

// A search of the points near `location`; the first point found or null.
IPOIObject* Search(IGPSCore* engine, ILocationObject* location, IPOISearchConfigurationObject* search, LONG* count) {
  IPOIObject* first = nullptr;
  *count = 0;
  if (FAILED(engine->POIsFindByLocation(location, search, &first, count))) return nullptr;
  return first;
}

std::string SearchedDistance(IGPSCore* engine) {
  BSTR text = nullptr;
  if (FAILED(engine->POIGetLastSearchDistanceDescription(&text))) return "?";
  return Said(text);
}

// What is near a demo address, asked as the user program asks it: the
// categories the maps hold, the nearest points of all of them in growing
// distance bands (the search continued outwards with the same key), and the
// nearest point of each category.
void ShowWhatIsNear(IGPSCore* engine, const DemoAddress& a) {
  std::printf("\nWhat is near %s %s\n", platform::Utf16ToUtf8(a.street).c_str(),
              platform::Utf16ToUtf8(a.number).c_str());
  Held<ILocationObject> location;
  location.p = NewLocation(a.latitude, a.longitude);
  if (!location) return;
  // The user stands there, facing north: distances and directions are told
  // from there.
  engine->GPSForceLocation(location.p, 0);

  VARIANT list;
  VariantInit(&list);
  std::vector<SHORT> categories;
  engine->POIGetCategories(&list);
  std::printf("  categories: %s\n", CategoryTexts(&list, &categories).c_str());

  Held<IPOISearchConfigurationObject> search;
  search.p = NewObject<IPOISearchConfigurationObject>(u"VOV.POISearchConfigurationObject");
  if (!search) return;
  search->SetMaxSearchResults(4);
  LONG before = 0;
  for (int band = 1; band <= 3; ++band) {
    search->SetNewSearch(band == 1 ? VARIANT_TRUE : VARIANT_FALSE);
    LONG count = 0;
    Held<IPOIObject> first;
    first.p = Search(engine, location.p, search.p, &count);
    std::printf("  all categories, %s: %d points, searched to %s\n", band == 1 ? "nearest" : "find more",
                static_cast<int>(count), SearchedDistance(engine).c_str());
    PrintLastSearch(engine, GPSMode, before);
    before = count;
  }
  for (SHORT category : categories) {
    if (category == 0 || category == 18) continue;
    Held<IPOISearchConfigurationObject> one;
    one.p = NewObject<IPOISearchConfigurationObject>(u"VOV.POISearchConfigurationObject");
    if (!one) return;
    one->SetMaxSearchResults(1);
    one->SetCategoryNumber(category);
    LONG count = 0;
    Held<IPOIObject> first;
    first.p = Search(engine, location.p, one.p, &count);
    VARIANT_BOOL exceeded = VARIANT_FALSE;
    engine->POIGetLastSearchExceededMaxDistance(&exceeded);
    std::printf("  category %d, searched to %s%s:\n", category, SearchedDistance(engine).c_str(),
                exceeded ? " (the farthest)" : "");
    PrintLastSearch(engine, GPSMode, 0);
  }
}

// A point of the user's own: made at a demo address, found by its name as a
// user types it (the first letters, without accents) and by the map engine's
// search of the user's points, then removed.
void ShowUserPoint(IGPSCore* engine, const DemoAddress& a) {
  std::printf("\nA point of the user's own at %s %s\n", platform::Utf16ToUtf8(a.street).c_str(),
              platform::Utf16ToUtf8(a.number).c_str());
  Held<ILocationObject> location;
  location.p = NewLocation(a.latitude, a.longitude);
  if (!location) return;
  Held<IPOIObject> point;
  if (FAILED(engine->POICreateUser(location.p, &point)) || !point) {
    std::printf("  POICreateUser failed\n");
    return;
  }
  point->SetName(Text(u"Größte Eiche am Wall"));
  point->SetTags(Text(u"tree"));
  VARIANT_BOOL added = VARIANT_FALSE;
  HRESULT hr = engine->POIAdd(&point, &added);
  LONG key = -1;
  point->GetKey(&key);
  BSTR text = nullptr;
  point->GetAddressNumber(&text);
  std::string address = Said(text);
  point->GetStreet(&text);
  address += " " + Said(text);
  point->GetCity(&text);
  address += ", " + Said(text);
  LONG users = 0;
  engine->POIsGetNumberOfUser(&users);
  std::printf("  POIAdd \"%s\": %s (0x%08X), key %d, address filled from where am I: \"%s\"; user points: %d\n",
              NameOf(point.p).c_str(), added ? "added" : "NOT added", static_cast<unsigned>(hr), static_cast<int>(key),
              address.c_str(), static_cast<int>(users));

  // By name, typed as a user types it.
  Held<IPOISearchConfigurationObject> byName;
  byName.p = NewObject<IPOISearchConfigurationObject>(u"VOV.POISearchConfigurationObject");
  if (!byName) return;
  Held<IPOIObject> typed;
  byName->GetPOISearchObject(&typed);
  if (typed) typed->SetName(Text(u"grosste ei"));
  LONG count = 0;
  Held<IPOIObject> found;
  found.p = Search(engine, location.p, byName.p, &count);
  std::printf("  search by name \"grosste ei\": %d found, first \"%s\"\n", static_cast<int>(count),
              NameOf(found.p).c_str());

  // The user's points by the map engine: category 18, no text.
  auto userSearch = [&](const char* when) {
    Held<IPOISearchConfigurationObject> mine;
    mine.p = NewObject<IPOISearchConfigurationObject>(u"VOV.POISearchConfigurationObject");
    if (!mine) return;
    mine->SetCategoryNumber(18);
    mine->SetSubCategoryNumber(0);
    LONG n = 0;
    Held<IPOIObject> nearest;
    nearest.p = Search(engine, location.p, mine.p, &n);
    std::printf("  the user's points nearby %s: %d found%s%s%s\n", when, static_cast<int>(n), n > 0 ? ", nearest \"" : "",
                n > 0 ? NameOf(nearest.p).c_str() : "", n > 0 ? "\"" : "");
  };
  userSearch("after adding");

  VARIANT_BOOL deleted = VARIANT_FALSE;
  hr = engine->POIDelete(point.p, &deleted);
  engine->POIsGetNumberOfUser(&users);
  std::printf("  POIDelete: %s (0x%08X); user points: %d\n", deleted ? "deleted" : "NOT deleted",
              static_cast<unsigned>(hr), static_cast<int>(users));
  userSearch("after deleting");
}

// Writes a short recording (a second of a 440 Hz tone, 8 kHz, 8-bit mono
// wave) for the annotation below.
bool WriteRecording(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::uint32_t samples = 8000;
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + samples);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  out.write("data", 4);
  u32(samples);
  for (std::uint32_t i = 0; i < samples; ++i) {
    out.put(static_cast<char>(128 + static_cast<int>(100.0 * std::sin(i * 2.0 * 3.14159265358979 * 440.0 / 8000.0))));
  }
  return static_cast<bool>(out);
}

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A favorite and an annotation saved at demo addresses and listed nearest
// first from where the user stands; the annotation's recording copied back
// out of the database; the history the walk's destination went into.
void ShowPlaces(IGPSCore* engine) {
  std::printf("\nThe user's places\n");
  Held<ILocationObject> favorite;
  favorite.p = NewLocation(kAddresses[1].latitude, kAddresses[1].longitude);
  if (!favorite) return;
  favorite->SetName(Text(u"Dentist, Ravensburgstraße 14"));
  VARIANT_BOOL added = VARIANT_FALSE;
  engine->FavoritesAddLocation(favorite.p, &added);
  std::printf("  FavoritesAddLocation \"Dentist, Ravensburgstraße 14\": %s\n", added ? "added" : "NOT added");

  const std::filesystem::path recording = std::filesystem::path(platform::DeviceRoot()) / "My Documents" / "bench.wav";
  WriteRecording(recording);
  Held<ILocationObject> here;
  here.p = NewLocation(kAddresses[2].latitude, kAddresses[2].longitude);
  Held<IPOIObject> note;
  if (!here || FAILED(engine->POICreate(GPSMode, POICreationAnnotation, &note)) || !note) return;
  note->SetLocation(here.p);
  note->SetName(Text(u"Bench in the sun"));
  note->SetTags(Text(u"quiet, good for a rest"));
  note->SetMediaFile(Text(u"\\My Documents\\bench.wav"));
  added = VARIANT_FALSE;
  engine->AnnotationsAdd(note.p, &added);
  std::printf("  AnnotationsAdd \"Bench in the sun\" with a recording of %zu bytes: %s\n",
              static_cast<std::size_t>(std::filesystem::file_size(recording)), added ? "added" : "NOT added");
  // A second one, saved later but nearer to where the user stands.
  Held<ILocationObject> there;
  there.p = NewLocation(kAddresses[1].latitude, kAddresses[1].longitude);
  Held<IPOIObject> meeting;
  if (!there || FAILED(engine->POICreate(GPSMode, POICreationAnnotation, &meeting)) || !meeting) return;
  meeting->SetLocation(there.p);
  meeting->SetName(Text(u"Meeting point"));
  added = VARIANT_FALSE;
  engine->AnnotationsAdd(meeting.p, &added);
  std::printf("  AnnotationsAdd \"Meeting point\": %s\n", added ? "added" : "NOT added");

  VARIANT list;
  VariantInit(&list);
  SHORT count = 0;
  engine->FavoritesGetList(GPSMode, &list, &count);
  std::printf("  favorites (%d): %s\n", count, ListTexts(&list).c_str());
  engine->AnnotationsGetList(GPSMode, &list, &count);
  std::printf("  annotations, nearest first (%d): %s\n", count, ListTexts(&list).c_str());
  engine->HistoryGetList(GPSMode, &list, &count);
  std::printf("  history, newest first (%d): %s\n", count, ListTexts(&list).c_str());

  // The farther annotation, second nearest, holds the recording.
  Held<IPOIObject> item;
  BSTR description = nullptr;
  if (SUCCEEDED(engine->AnnotationsGetItem(GPSMode, 1, &item, &description)) && item) {
    std::printf("  second nearest annotation: \"%s\"\n", Said(description).c_str());
    BSTR media = nullptr;
    item->GetMediaFile(&media);
    const com::Bstr mediaName = Text(com::BstrView(media));
    SysFreeString(media);
    VARIANT_BOOL copied = VARIANT_FALSE;
    engine->POIGetMediaFile(item.p, mediaName, Text(u"\\My Documents\\bench-copy.wav"), &copied);
    const std::filesystem::path copy = std::filesystem::path(platform::DeviceRoot()) / "My Documents" / "bench-copy.wav";
    const bool same = copied && FileBytes(copy) == FileBytes(recording);
    std::printf("  its recording \"%s\" copied out: %s\n", platform::Utf16ToUtf8(com::BstrView(mediaName)).c_str(),
                same ? "the same bytes" : "NOT the same bytes");
  }
}

// ---- virtual exploration and routes ------------------------------------------------------

std::string Where(IVirtualObject* position) {
  double latitude = 0, longitude = 0;
  position->GetLatitude(&latitude);
  position->GetLongitude(&longitude);
  BSTR street = nullptr;
  position->GetCurrentStreetName(&street);
  SHORT heading = -1;
  position->GetHeadingDegrees(&heading);
  char line[160];
  std::snprintf(line, sizeof line, "(%.6f %.6f, heading %d, on \"%s\")", latitude, longitude, heading,
                Said(street).c_str());
  return line;
}

// One step of a virtual walk: what the engine says, and where it leaves the
// virtual position.
void VirtualStep(IGPSCore* engine, const char* what, HRESULT (STDMETHODCALLTYPE IGPSCore::*step)(BSTR*)) {
  BSTR text = nullptr;
  const HRESULT hr = (engine->*step)(&text);
  IVirtualObject* position = nullptr;
  std::string where;
  if (SUCCEEDED(engine->VirtualGet(&position))) {
    where = Where(position);
    position->Release();
  }
  if (FAILED(hr)) {
    std::printf("  %-12s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
    return;
  }
  std::printf("  %-12s \"%s\"\n               %s\n", what, Said(text).c_str(), where.c_str());
}

// A walk of the map in thought from a demo address: forward to the next
// intersections, a turn, forward, and backing up (only one step can be
// undone, so the second back-up is refused).
void ShowVirtualWalk(IGPSCore* engine, const DemoAddress& a) {
  std::printf("\n== A virtual walk from %s %s\n", platform::Utf16ToUtf8(a.street).c_str(),
              platform::Utf16ToUtf8(a.number).c_str());
  engine->SystemSetCurrentMode(VirtualMode);
  ILocationObject* location = NewLocation(a.latitude, a.longitude);
  if (location == nullptr) return;
  location->SetName(Text(std::u16string(a.number) + u" " + a.street));
  const HRESULT hr = engine->VirtualSet(location, -1);
  location->Release();
  if (FAILED(hr)) {
    std::printf("  VirtualSet failed (0x%08X)\n", static_cast<unsigned>(hr));
    return;
  }
  VirtualStep(engine, "on street:", &IGPSCore::VirtualGetOnStreetMessage);
  VirtualStep(engine, "forward:", &IGPSCore::VirtualForward);
  VirtualStep(engine, "forward:", &IGPSCore::VirtualForward);
  VirtualStep(engine, "turn left:", &IGPSCore::VirtualTurnLeft);
  VirtualStep(engine, "forward:", &IGPSCore::VirtualForward);
  VirtualStep(engine, "back up:", &IGPSCore::VirtualBackup);
  VirtualStep(engine, "back up:", &IGPSCore::VirtualBackup);
  VirtualStep(engine, "turn right:", &IGPSCore::VirtualTurnRight);
  VirtualStep(engine, "on street:", &IGPSCore::VirtualGetOnStreetMessage);
}

const char* RouteTypeName(RouteType type) {
  switch (type) {
    case RouteTypePedestrian: return "walking";
    case RouteTypeVehicle: return "driving";
    case RouteTypeManual: return "manual";
    case RouteTypePedestrianFromSimulation: return "walking, from a trace";
    case RouteTypeVehicleFromSimulation: return "driving, from a trace";
    case RouteTypeFromVirtualExploration: return "from a virtual exploration";
    default: return "unknown";
  }
}

// The engine's current route told waypoint by waypoint (at most `most`
// lines: the first ones and the last), as the user hears them explored.
void TellRoute(IGPSCore* engine, int most) {
  IRouteObject* route = nullptr;
  if (engine->RouteGet(&route) != S_OK || route == nullptr) {
    std::printf("  no route\n");
    return;
  }
  IRouteConfigurationObject* configuration = nullptr;
  RouteType type = RouteTypeUnknown;
  if (SUCCEEDED(route->GetRouteConfiguration(&configuration)) && configuration != nullptr) {
    configuration->GetRouteType(&type);
    configuration->Release();
  }
  SHORT count = 0;
  route->GetWaypointCount(&count);
  BSTR text = nullptr;
  route->TotalRouteDistanceDescription(&text);
  std::printf("  a %s route of %d waypoints: \"%s\"\n", RouteTypeName(type), count, Said(text).c_str());
  for (SHORT i = 1; i <= count; ++i) {
    if (count > most && i > most - 3 && i <= count - 3) {
      if (i == most - 2) std::printf("    ...\n");
      continue;
    }
    IWaypointObject* waypoint = nullptr;
    if (route->GetWaypoint(i, &waypoint) != S_OK || waypoint == nullptr) continue;
    BSTR name = nullptr, street = nullptr;
    waypoint->GetName(&name);
    waypoint->GetStreetNameForward(&street);
    VARIANT_BOOL turn = VARIANT_FALSE;
    waypoint->IsTurningPoint(&turn);
    double metres = 0, latitude = 0, longitude = 0;
    waypoint->GetDistanceFromLastWaypoint(&metres);
    waypoint->GetLatitude(&latitude);
    waypoint->GetLongitude(&longitude);
    BSTR turning = nullptr;
    waypoint->GetTurningInfo(-1, &turning);
    std::string turnText = Said(turning);
    // A route made from a trace knows no distances along the streets.
    char along[48] = "";
    if (metres > 0) std::snprintf(along, sizeof along, ", %.0f m from the last", metres);
    std::printf("    %2d. \"%s\", along \"%s\"%s%s%s%s (%.6f %.6f)\n", i, Said(name).c_str(), Said(street).c_str(),
                turn ? ", turn" : "", turnText.empty() ? "" : ": ", turnText.c_str(), along, latitude, longitude);
    waypoint->Release();
  }
  route->Release();
}

// A route asked of the engine from the position of `mode` (the virtual
// position, or the receiver's) to its destination.
void CreateRoute(IGPSCore* engine, RouteType type, const char16_t* traceFile, Mode mode = VirtualMode) {
  IRouteConfigurationObject* configuration = NewObject<IRouteConfigurationObject>(u"VOV.RouteConfigurationObject");
  if (configuration == nullptr) {
    std::printf("  no route configuration object\n");
    return;
  }
  configuration->SetRouteType(type);
  configuration->SetWaypointMode(WaypointModeTurnsOnly);
  if (traceFile != nullptr) configuration->SetSimulationFileToUse(Text(traceFile));
  VARIANT_BOOL created = VARIANT_FALSE;
  const HRESULT hr = engine->RouteCreateAutomatic(mode, configuration, &created);
  configuration->Release();
  if (FAILED(hr) || !created) {
    std::printf("  no route made (0x%08X)\n", static_cast<unsigned>(hr));
    return;
  }
  TellRoute(engine, 40);
}

std::string AddressText(const DemoAddress& a) {
  return platform::Utf16ToUtf8(std::u16string(a.number) + u" " + a.street);
}

// A trip in the virtual mode: the destination at `to`, the virtual position
// at `from` (with the heading along its street), each named by its address.
void SetTrip(IGPSCore* engine, const DemoAddress& from, const DemoAddress& to) {
  engine->SystemSetCurrentMode(VirtualMode);
  ILocationObject* start = NewLocation(from.latitude, from.longitude);
  ILocationObject* destination = NewLocation(to.latitude, to.longitude);
  if (start != nullptr && destination != nullptr) {
    start->SetName(Text(std::u16string(from.number) + u" " + from.street));
    destination->SetName(Text(std::u16string(to.number) + u" " + to.street));
    engine->DestinationSetByLocation(destination);
    engine->VirtualSet(start, -1);
  }
  if (start != nullptr) start->Release();
  if (destination != nullptr) destination->Release();
}

// A walking and a driving route between two demo addresses, and the demo
// walk's trace turned into a route.
void ShowRoutes(IGPSCore* engine, const DemoAddress& from, const DemoAddress& to) {
  for (RouteType type : {RouteTypePedestrian, RouteTypeVehicle}) {
    std::printf("\n== A %s route from %s to %s\n", RouteTypeName(type), AddressText(from).c_str(),
                AddressText(to).c_str());
    engine->RouteClose();
    SetTrip(engine, from, to);
    CreateRoute(engine, type, nullptr);
  }
  std::printf("\n== The demo walk's trace turned into a route\n");
  engine->RouteClose();
  CreateRoute(engine, RouteTypeCreateFromSimulation, u"\\My Documents\\walk.trc");
  engine->RouteClose();
}

// ---- a walk guided along a route ---------------------------------------------------------

// One NMEA sentence with its checksum and line end.
std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// "ddmm.mmmm,H" for a latitude (2 degree digits) or longitude (3).
std::string NmeaAngle(double degrees, int digits, char positive, char negative) {
  const double magnitude = std::fabs(degrees);
  const int whole = static_cast<int>(magnitude);
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%07.4f,%c", digits, whole, (magnitude - whole) * 60.0,
                degrees < 0 ? negative : positive);
  return text;
}

// A receiver's trace of a walk along the current route's waypoints: a
// position a second at 1.4 m/s, each off by up to 3 m as a receiver's are
// (a fixed sequence, so every run is the same), with the course walked.
std::string TraceAlongRoute(IGPSCore* engine, int* seconds) {
  std::vector<std::pair<double, double>> points;
  IRouteObject* route = nullptr;
  if (engine->RouteGet(&route) == S_OK && route != nullptr) {
    SHORT count = 0;
    route->GetWaypointCount(&count);
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* waypoint = nullptr;
      if (route->GetWaypoint(i, &waypoint) != S_OK || waypoint == nullptr) continue;
      double latitude = 0, longitude = 0;
      waypoint->GetLatitude(&latitude);
      waypoint->GetLongitude(&longitude);
      points.emplace_back(latitude, longitude);
      waypoint->Release();
    }
    route->Release();
  }
  constexpr double kMetresPerDegree = 111195.0;
  constexpr double kPi = 3.14159265358979;
  constexpr double kStep = 1.4;  // metres a second
  unsigned noise = 12345;
  const auto jitter = [&noise] {
    noise = noise * 1103515245u + 12345u;
    return (static_cast<double>((noise >> 8) % 2001) / 1000.0 - 1.0) * 3.0;  // -3 .. 3 m
  };
  std::string trace;
  int second = 0;
  const auto emit = [&](double latitude, double longitude, double course) {
    const double scale = kMetresPerDegree * std::cos(latitude * kPi / 180.0);
    latitude += jitter() / kMetresPerDegree;
    longitude += jitter() / scale;
    const int t = 10 * 3600 + 12 * 60 + second;
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.00", t / 3600 % 24, t / 60 % 60, t % 60);
    char motion[32];
    std::snprintf(motion, sizeof motion, "%.1f,%.1f", kStep / 0.514444, course);
    const std::string lat = NmeaAngle(latitude, 2, 'N', 'S');
    const std::string lon = NmeaAngle(longitude, 3, 'E', 'W');
    trace += Sentence("GPRMC," + std::string(time) + ",A," + lat + "," + lon + "," + motion + ",030216,,");
    trace += Sentence("GPGGA," + std::string(time) + "," + lat + "," + lon + ",1,08,0.9,50.0,M,0.0,M,,");
    ++second;
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto [lat0, lon0] = points[i - 1];
    const auto [lat1, lon1] = points[i];
    const double scale = kMetresPerDegree * std::cos(lat0 * kPi / 180.0);
    const double north = (lat1 - lat0) * kMetresPerDegree;
    const double east = (lon1 - lon0) * scale;
    const double length = std::sqrt(north * north + east * east);
    if (length < 0.5) continue;
    double course = std::atan2(east, north) * 180.0 / kPi;
    if (course < 0) course += 360.0;
    for (double done = 0.0; done < length; done += kStep) {
      emit(lat0 + north * done / length / kMetresPerDegree, lon0 + east * done / length / scale, course);
    }
  }
  if (!points.empty()) {
    for (int still = 0; still < 15; ++still) emit(points.back().first, points.back().second, 0.0);
  }
  *seconds = second;
  return trace;
}

// The text of a file in the device root, its CR LF lines indented.
void PrintDeviceFile(const std::u16string& devicePath) {
  std::string path = platform::DeviceRoot();
  for (char16_t c : devicePath) path += c == u'\\' ? '/' : static_cast<char>(c);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The directions are in the phone's 8-bit code page: shown here as
    // Latin-1, which it extends.
    std::string shown;
    for (unsigned char c : line) platform::AppendUtf8(shown, c);
    std::printf("    %s\n", shown.c_str());
  }
}

// Points the receiver at a trace in the device root. The receiver is
// changed with the tick thread stopped: closing the trace it replays waits
// a second, which on the demo's clock is a second the demo lets pass while
// the tick would wait for the engine.
bool UseTrace(IGPSCore* engine, platform::VirtualClock& clock, const char16_t* devicePath) {
  engine->GPSTurnOffAutomaticPolling();
  IGPSSettingsObject* receiver = nullptr;
  if (FAILED(engine->GPSGetSettings(&receiver))) return false;
  receiver->SetGPSReceiverType(GPSTypeSimulated);
  receiver->SetSimulatedGPSFile(Text(devicePath));
  VARIANT_BOOL opened = VARIANT_FALSE;
  engine->GPSSetSettings(receiver, &opened);
  receiver->Release();
  if (FAILED(engine->GPSTurnOnAutomaticPolling()) || !clock.AwaitTimedWaits(1)) {
    std::printf("  the tick thread did not start again\n");
    return false;
  }
  return opened != VARIANT_FALSE;
}

// Lets `seconds` of the demo's clock pass, a tick each.
void LetTicksPass(EventPrinter* printer, platform::VirtualClock& clock, long seconds) {
  const long first = printer->tick;
  for (long tick = first + 1; tick <= first + seconds; ++tick) {
    printer->tick = tick;
    clock.Advance(1000);
  }
}

// The engine's current route walked: the receiver replays a trace the demo
// makes along it (written to \My Documents\<name>), the engine follows the
// route on its tick and tells the guidance events as they come.
void WalkTheRoute(IGPSCore* engine, EventPrinter* printer, platform::VirtualClock& clock, const char* name) {
  int seconds = 0;
  const std::string trace = TraceAlongRoute(engine, &seconds);
  const std::filesystem::path file = std::filesystem::path(platform::DeviceRoot()) / "My Documents" / name;
  {
    std::ofstream out(file, std::ios::binary);
    out << trace;
  }
  const std::u16string devicePath = u"\\My Documents\\" + platform::Utf8ToUtf16(name);
  const bool opened = UseTrace(engine, clock, devicePath.c_str());
  std::printf("  receiver: a walk of %d seconds along the route, \\My Documents\\%s %s\n", seconds, name,
              opened ? "opened" : "NOT opened");
  engine->SystemSetCurrentMode(GPSMode);
  BSTR text = nullptr;
  VARIANT_BOOL following = VARIANT_FALSE;
  engine->RouteFollow(&text, &following);
  std::printf("  RouteFollow: \"%s\"%s\n", Said(text).c_str(), following ? "" : " (following starts with a fix)");
  LetTicksPass(printer, clock, seconds + 10);
  VARIANT_BOOL active = VARIANT_FALSE;
  engine->RouteActive(&active);
  std::printf("  after the walk: following %s\n", active ? "on" : "off");
}

// A walking route between two demo addresses, walked with the guidance
// told; then the route is saved, loaded back and its directions written.
void ShowGuidedWalk(IGPSCore* engine, EventPrinter* printer, platform::VirtualClock& clock, const DemoAddress& from,
                    const DemoAddress& to) {
  std::printf("\n== A walk guided from %s to %s\n", AddressText(from).c_str(), AddressText(to).c_str());
  engine->RouteClose();
  SetTrip(engine, from, to);
  CreateRoute(engine, RouteTypePedestrian, nullptr);
  WalkTheRoute(engine, printer, clock, "guided.trc");

  VARIANT_BOOL done = VARIANT_FALSE;
  const HRESULT saved = engine->RouteSave(Text(u"\\My Documents\\Tirvane\\guided.rte"), &done);
  std::printf("  RouteSave \\My Documents\\Tirvane\\guided.rte: %s (0x%08X)\n", done ? "saved" : "NOT saved",
              static_cast<unsigned>(saved));
  engine->RouteClose();
  done = VARIANT_FALSE;
  const HRESULT loaded = engine->RouteLoad(Text(u"\\My Documents\\Tirvane\\guided.rte"), &done);
  std::printf("  RouteLoad: %s (0x%08X)\n", done ? "loaded" : "NOT loaded", static_cast<unsigned>(loaded));
  TellRoute(engine, 40);
  BSTR name = SysAllocString(u"\\My Documents\\Tirvane\\guided.rte");
  done = VARIANT_FALSE;
  const HRESULT written = engine->RouteSaveDirections(WaypointModeTurnsOnly, VARIANT_TRUE, &name, &done);
  const std::u16string directions(com::BstrView(name));
  SysFreeString(name);
  std::printf("  RouteSaveDirections: %s \"%s\" (0x%08X)\n", done ? "written" : "NOT written",
              platform::Utf16ToUtf8(directions).c_str(), static_cast<unsigned>(written));
  if (done) PrintDeviceFile(directions);
  engine->RouteClose();
}

// ---- a trip ---------------------------------------------------------------------------------

// A walker's trip as the user hears it: three minutes into the demo walk
// (replayed again from its start), where am I; an address typed; the address
// set as the destination and asked where it lies; a walking route there,
// walked with the guidance told; the destination kept as a favorite and
// found again after the engine was stopped and started.
void ShowTrip(IGPSCore* engine, EventPrinter* printer, platform::VirtualClock& clock) {
  std::printf("\n== A trip from the demo walk to %s\n", AddressText(kTripAddress).c_str());
  engine->RouteClose();
  engine->SystemSetCurrentMode(GPSMode);
  const bool opened = UseTrace(engine, clock, u"\\My Documents\\walk.trc");
  std::printf("  receiver: the demo walk from its start %s, three minutes of it\n", opened ? "opened" : "NOT opened");
  LetTicksPass(printer, clock, 180);
  IWhereAmIObject* where = nullptr;
  const HRESULT asked = engine->WhereAmI(GPSMode, &where);
  PrintWhereAmI(asked, where);

  Held<IAddressObject> address;
  address.p = FindTypedAddress(engine, kTripAddress, u"wartl");
  if (!address) return;
  HRESULT hr = engine->DestinationSetByAddress(address.p);
  Held<IDestinationObject> destination;
  BSTR text = nullptr;
  std::string name;
  if (SUCCEEDED(engine->DestinationGet(&destination)) && destination) {
    destination->GetName(&text);
    name = Said(text);
  }
  std::printf("  DestinationSetByAddress: destination \"%s\" (0x%08X)\n", name.c_str(), static_cast<unsigned>(hr));
  Held<IDescriptionConfigurationObject> describe;
  describe.p = NewObject<IDescriptionConfigurationObject>(u"VOV.DescriptionConfigurationObject");
  text = nullptr;
  hr = engine->DestinationWhereIs(GPSMode, describe.p, &text);
  std::printf("  DestinationWhereIs: \"%s\" (0x%08X)\n", Said(text).c_str(), static_cast<unsigned>(hr));

  CreateRoute(engine, RouteTypePedestrian, nullptr, GPSMode);
  // The route tells which side of the street the destination lies on.
  text = nullptr;
  hr = engine->DestinationWhereIs(GPSMode, describe.p, &text);
  std::printf("  DestinationWhereIs, with the route: \"%s\" (0x%08X)\n", Said(text).c_str(), static_cast<unsigned>(hr));
  WalkTheRoute(engine, printer, clock, "trip.trc");
  engine->RouteClose();

  VARIANT_BOOL added = VARIANT_FALSE;
  hr = engine->FavoritesAddAddress(address.p, &added);
  std::printf("  FavoritesAddAddress: %s (0x%08X)\n", added ? "added" : "NOT added", static_cast<unsigned>(hr));
  engine->Stop();
  text = nullptr;
  hr = engine->Start(Text(u"\\My Documents\\Tirvane"), nullptr, &text);
  std::printf("  Stop, then Start: %s (0x%08X)\n", Said(text).c_str(), static_cast<unsigned>(hr));
  engine->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(printer));
  VARIANT list;
  VariantInit(&list);
  SHORT count = 0;
  engine->FavoritesGetList(GPSMode, &list, &count);
  std::printf("  favorites, newest first (%d): %s\n", count, ListTexts(&list).c_str());
  Held<IPOIObject> favorite;
  if (engine->FavoritesGetItem(0, &favorite) == S_OK && favorite) {
    double latitude = 0, longitude = 0;
    favorite->GetLatitude(&latitude);
    favorite->GetLongitude(&longitude);
    std::printf("  the newest favorite: \"%s\" at %.7f %.7f\n", NameOf(favorite.p).c_str(), latitude, longitude);
  }
}

// Look-around on: street, city and map changes and the intersections ahead.
void TurnOnLookaround(IGPSCore* engine) {
  ILookaroundSettingsObject* settings = nullptr;
  if (FAILED(engine->LookaroundGetSettings(&settings)) || settings == nullptr) return;
  settings->EnableLookaround(VARIANT_TRUE);
  settings->EnableStreetChanges(VARIANT_TRUE);
  settings->EnableCityChanges(VARIANT_TRUE);
  settings->EnableMapChanges(VARIANT_TRUE);
  settings->EnableIntersections(VARIANT_TRUE);
  settings->EnableCommercialPOIs(VARIANT_TRUE);
  settings->EnableUserPrivatePOIs(VARIANT_TRUE);
  const HRESULT hr = engine->LookaroundSetSettings(settings);
  settings->Release();
  engine->EngageUIAutoLookaroundEvents(VARIANT_TRUE);
  std::printf("look-around: streets, cities, maps, intersections and points of interest %s\n", SUCCEEDED(hr) ? "on" : "NOT on");
}

// The last position a trace reports, from its last $GPRMC with a fix.
bool LastPosition(const std::string& trace, double* latitude, double* longitude) {
  std::ifstream in(trace);
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("$GPRMC,", 0) != 0) continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
      fields.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    if (fields.size() < 7 || fields[2] != "A" || fields[3].size() < 4 || fields[5].size() < 5) continue;
    try {
      double lat = std::stod(fields[3].substr(0, 2)) + std::stod(fields[3].substr(2)) / 60.0;
      double lon = std::stod(fields[5].substr(0, 3)) + std::stod(fields[5].substr(3)) / 60.0;
      if (fields[4] == "S") lat = -lat;
      if (fields[6] == "W") lon = -lon;
      *latitude = lat;
      *longitude = lon;
      found = true;
    } catch (...) {
    }
  }
  return found;
}

int Run(const std::string& trace, long ticks) {
  double destinationLatitude = 0, destinationLongitude = 0;
  if (!LastPosition(trace, &destinationLatitude, &destinationLongitude)) {
    std::fprintf(stderr, "vov-demo: %s holds no position\n", trace.c_str());
    return 1;
  }
  std::error_code error;
  const std::filesystem::path traces = std::filesystem::path(platform::DeviceRoot()) / "My Documents";
  std::filesystem::create_directories(traces, error);
  std::filesystem::copy_file(trace, traces / "walk.trc", std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "vov-demo: cannot copy %s into the device root: %s\n", trace.c_str(), error.message().c_str());
    return 1;
  }
  std::filesystem::create_directories(std::filesystem::path(platform::DeviceRoot()) / "My Documents" / "Tirvane",
                                      error);
  // A new user: the places an earlier run saved beside the maps would be
  // listed again with this run's (the engine keeps every place it is given).
  const std::filesystem::path mapFolder = std::filesystem::path(platform::DeviceRoot()) / "Storage Card" / "Maps";
  for (const char* file : {"History.hdb", "Favorites.fdb", "Annotations.adb", "user.pdb"}) {
    std::filesystem::remove(mapFolder / file, error);
    if (error) {
      std::fprintf(stderr, "vov-demo: cannot remove %s: %s\n", (mapFolder / file).string().c_str(),
                   error.message().c_str());
      return 1;
    }
  }

  for (const char* name : {"VOV.so", "Cartovel.so", "Dorvanta.so"}) {
    const std::string path = ProgramFolder() + "/" + name;
    const HRESULT hr = RegisterServer(path);
    if (FAILED(hr)) return Fail(name, hr);
    std::printf("registered: %s\n", name);
  }
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);

  // The engine's clock: a second passes when the demo says so.
  platform::VirtualClock clock(SYSTEMTIME{2016, 2, 3, 10, 12, 0, 0, 0});
  platform::SetClock(&clock);

  CLSID clsid{};
  IUnknown* unknown = nullptr;
  IGPSCore* engine = nullptr;
  if (FAILED(hr = CLSIDFromProgID(u"VOV.GPSCore", &clsid))) return Fail("CLSIDFromProgID(VOV.GPSCore)", hr);
  if (FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)))) {
    return Fail("CoCreateInstance(VOV.GPSCore)", hr);
  }
  OleRun(unknown);
  hr = unknown->QueryInterface(IidOf<IGPSCore>(), reinterpret_cast<void**>(&engine));
  unknown->Release();
  if (FAILED(hr)) return Fail("QueryInterface(IGPSCore)", hr);

  BSTR text = nullptr;
  engine->SystemGetVersion(&text);
  std::printf("engine: %s\n", Said(text).c_str());
  hr = engine->Start(Text(u"\\My Documents\\Tirvane"), nullptr, &text);
  if (FAILED(hr)) return Fail("Start", hr);
  std::printf("Start: %s\n", Said(text).c_str());
  SHORT maps = 0;
  engine->GetNumberOfMapsLoaded(&maps);
  std::printf("maps loaded: %d\n", maps);

  // The virtual position at the start of the maps' region.
  if (SUCCEEDED(engine->VirtualSetToMap(Text(u"Neubrandenburg")))) {
    IVirtualObject* virtualObject = nullptr;
    if (SUCCEEDED(engine->VirtualGet(&virtualObject))) {
      double latitude = 0, longitude = 0;
      virtualObject->GetLatitude(&latitude);
      virtualObject->GetLongitude(&longitude);
      virtualObject->GetName(&text);
      std::printf("virtual position at the start of Neubrandenburg: %.7f %.7f \"%s\"\n", latitude, longitude,
                  Said(text).c_str());
      virtualObject->Release();
    }
  }

  // The receiver: the trace, replayed as a receiver would send it.
  IGPSSettingsObject* receiver = nullptr;
  if (FAILED(hr = engine->GPSGetSettings(&receiver))) return Fail("GPSGetSettings", hr);
  receiver->SetGPSReceiverType(GPSTypeSimulated);
  receiver->SetSimulatedGPSFile(Text(u"\\My Documents\\walk.trc"));
  VARIANT_BOOL opened = VARIANT_FALSE;
  hr = engine->GPSSetSettings(receiver, &opened);
  receiver->Release();
  if (FAILED(hr)) return Fail("GPSSetSettings", hr);
  std::printf("receiver: trace \\My Documents\\walk.trc %s\n", opened ? "opened" : "NOT opened");

  IUnknown* locationUnknown = nullptr;
  ILocationObject* destination = nullptr;
  if (SUCCEEDED(CLSIDFromProgID(u"VOV.LocationObject", &clsid)) &&
      SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                 reinterpret_cast<void**>(&locationUnknown))) &&
      SUCCEEDED(locationUnknown->QueryInterface(IidOf<ILocationObject>(), reinterpret_cast<void**>(&destination)))) {
    destination->SetLatitude(destinationLatitude);
    destination->SetLongitude(destinationLongitude);
    destination->SetName(Text(u"the end of the walk"));
    engine->DestinationSetByLocation(destination);
    destination->Release();
    std::printf("destination: the end of the walk, %.6f %.6f\n", destinationLatitude, destinationLongitude);
  }
  if (locationUnknown != nullptr) locationUnknown->Release();

  TurnOnLookaround(engine);

  EventPrinter* printer = nullptr;
  if (FAILED(hr = EventPrinter::CreateObject(&printer))) return Fail("the event callback", hr);
  engine->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(printer));
  if (FAILED(hr = engine->GPSTurnOnAutomaticPolling())) return Fail("GPSTurnOnAutomaticPolling", hr);
  if (!clock.AwaitTimedWaits(1)) return Fail("the tick thread", E_FAIL);
  std::printf("ticking\n");
  for (long tick = 1; tick <= ticks; ++tick) {
    printer->tick = tick;
    clock.Advance(1000);
  }
  engine->PedometerGet(GPSMode, &text);
  std::printf("after %ld ticks: %ld events; walked %s\n", ticks, printer->count, Said(text).c_str());

  // Where the walk ended, the demo addresses are told as seen from there.
  ShowAddresses(engine);
  if (IAddressObject* found = FindTypedAddress(engine, kAddresses[3], u"stargarder str")) found->Release();
  ShowWhatIsNear(engine, kAddresses[3]);
  ShowUserPoint(engine, kAddresses[0]);
  ShowPlaces(engine);
  ShowVirtualWalk(engine, kAddresses[1]);
  ShowRoutes(engine, kAddresses[1], kAddresses[2]);
  ShowGuidedWalk(engine, printer, clock, kAddresses[1], kAddresses[2]);
  ShowTrip(engine, printer, clock);
  engine->Stop();
  engine->Release();
  printer->Release();
  CoUninitialize();
  platform::SetClock(nullptr);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long ticks = 0;
  std::string trace;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
      char* end = nullptr;
      ticks = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || ticks < 1 || ticks > 1000000) {
        std::fprintf(stderr, "vov-demo: --ticks takes a number from 1 to 1000000\n");
        return 2;
      }
    } else if (trace.empty() && argv[i][0] != '-') {
      trace = argv[i];
    } else {
      std::fprintf(stderr, "usage: vov-demo [--root DEVICE_ROOT] [--ticks N] TRACE\n");
      return 2;
    }
  }
  if (trace.empty()) {
    std::fprintf(stderr, "usage: vov-demo [--root DEVICE_ROOT] [--ticks N] TRACE\n");
    return 2;
  }
  if (ticks == 0) {
    // Every second of the trace, and twenty more for the receiver to fall
    // silent.
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) ticks += line.rfind("$GPRMC", 0) == 0 ? 1 : 0;
    ticks += 20;
  }
  std::printf("device root: %s\n", platform::DeviceRoot().c_str());
  return Run(trace, ticks);
}
