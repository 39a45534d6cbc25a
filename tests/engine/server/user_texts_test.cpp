// Texts the user program hands the engine that name files and folders or fill
// stored fields: names that would leave the device root (host paths
// elsewhere, ".." climbing, links), texts far longer than any field, and
// texts holding NUL or other control characters, each refused with a clear
// result; and afterwards nothing exists beside the device root or in the
// system's temporary folder under the names used. The engine runs on the demo
// maps with the database server, so the database-backed slots answer as they
// do for the user.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/POIObjects.h"
#include "engine/core/SettingsFiles.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/demo_maps.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// StandAtTheMarket forces the fix to these coordinates, and every test location, address and point
// is placed here too, so the stored places differ only in their texts.
constexpr double kMarketLatitude = 53.5576874;
constexpr double kMarketLongitude = 13.2611566;
// Marks an Outcome whose slot gives no flag or count; because equality compares both fields,
// `refused` and `ok` rows match only slots that return {hr} alone.
constexpr long kNoValue = -1;

// What a slot answered: its HRESULT, and its flag (0 or 1) or count when it
// gives one.
struct Outcome {
  // Defaults to S_OK so that rows can write {S_OK, 0} or {E_INVALIDARG} briefly.
  HRESULT hr = S_OK;
  long value = kNoValue;
  // Both hr and value must agree for a row to pass, so {S_OK, 0} and {S_OK, 1} are told apart.
  bool operator==(const Outcome&) const = default;
};

// The HRESULT is printed as unsigned hex so failing codes show their bit pattern rather than a
// negative decimal; std::dec switches back before the value.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "{hr 0x" << std::hex << static_cast<std::uint32_t>(outcome.hr) << std::dec << ", value "
             << outcome.value << "}";
}

// Any nonzero VARIANT_BOOL counts as 1, not just VARIANT_TRUE, so a slot answering with another
// true value still matches `yes`.
long Flag(VARIANT_BOOL flag) { return flag != VARIANT_FALSE ? 1 : 0; }

// Several enumerators drive the same engine method but put the text into a different argument or
// field, as the two POIGetMediaFile and the three GPSSetSettings entries do; Call holds the
// mapping.
enum class Slot {
  kGPSStartRecording,
  kGPSExternalNmeaDataUpdate,
  kVirtualSetToMap,
  kSystemSetResources,
  kFindAvailableMaps,
  kAddressFindMapsForCitySearch,
  kAddressFindMapsForPostalSearch,
  kAddressFindCity,
  kAddressFindPostal,
  kRouteSave,
  kRouteLoad,
  kRouteSaveDirections,
  kPOIGetMediaFileTarget,
  kPOIGetMediaFileName,
  kPOIAddName,
  kPOIUpdateName,
  kPOIUpdateFile,
  kPOICreateUserName,
  kPOIAddTag,
  kFavoritesAddLocation,
  kFavoritesAddAddress,
  kFavoritesAddPOI,
  kAnnotationsAddName,
  kAnnotationsAddDescription,
  kGPSSetSettingsTraceFile,
  kGPSSetSettingsPortName,
  kGPSSetSettingsReceiverName,
  kLookaroundSetSettingsCategory,
  kSystemSetSettingsAuthor,
  kSystemSetSettingsMapFolder,
};

// The slot label only names the row in the failure trace; call picks the branch in Call, and
// expected is compared with what that branch returns.
struct Row {
  const char* slot;
  Slot call;
  std::u16string text;
  Outcome expected;
};

// The temporary folder's names this program uses, unique to the process.
std::string TemporaryName(std::string_view suffix) {
  // The process id keeps concurrent runs apart and the suffix gives the extension, so with id 4321
  // and suffix ".rte" the name ends in "-4321.rte"; the final checks rebuild the same names to
  // prove nothing was created.
  return (fs::temp_directory_path() / ("tirvane-user-texts-" + std::to_string(::getpid()) + std::string(suffix)))
      .string();
}

// 100000 UTF-16 units, longer than any field, path or name the rows send; one shared string serves
// every "too long" row.
const std::u16string kLong(100000, u'a');

// Puts the device root at "device" inside the test's own folder, so BesideTheRoot can see anything
// written outside it; point_ keeps the user point that the media and update rows work on.
class UserTextsTest : public DemoMapsTest {
 protected:
  // The device root is a folder inside the test's own, so that whatever is
  // written beside the root shows up there.
  void SetUp() override {
    DemoMapsTest::SetUp();
    // A "settings" folder left directly in the test folder would show up beside the root and break
    // the final listing that expects only "device".
    fs::remove_all(folder_.path() / "settings");
    root_ = (folder_.path() / "device").string();
    // Log reads the engine's gpsDebug.txt from settings/Debug under the root, so that folder is
    // made before the engine starts.
    fs::create_directories(root_ + "/settings/Debug");
    platform::SetDeviceRoot(root_);
    platform::registry::ReloadFromDisk();
  }
  void TearDown() override {
    // point_ is let go before the base class tears down, not after.
    point_.reset();
    DemoMapsTest::TearDown();
  }

  // A host path beside the device root, and one in the temporary folder.
  std::u16string Beside(std::string_view name) const {
    // An absolute host path in the test folder next to "device", so it is outside the root; for
    // example Beside("saved.rte") names a sibling of "device".
    return platform::Utf8ToUtf16((folder_.path() / std::string(name)).string());
  }
  static std::u16string InTemporary(std::string_view suffix) { return platform::Utf8ToUtf16(TemporaryName(suffix)); }
  // A relative name whose ".." climb above the root three times; they are
  // taken no higher than the root, so the name stays below it.
  static std::u16string Climbing(std::u16string_view name) { return u"..\\..\\..\\" + std::u16string(name); }
  // The NUL is inside the text, not at its end: WithNul(u"Kiosk", u"x") is 7 units, and code that
  // stops at the first NUL sees only "Kiosk".
  static std::u16string WithNul(std::u16string_view before, std::u16string_view after) {
    return std::u16string(before) + u'\0' + std::u16string(after);
  }

  // ASSERT in a void helper only leaves the helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void StandAtTheMarket() {
    const Held<ILocationObject> here = NewLocation(kMarketLatitude, kMarketLongitude);
    ASSERT_EQ(engine_->GPSForceLocation(here.get(), 0), S_OK);
  }

  // A user point stored with a media file, and a route of two waypoints.
  void MakeStoredPointAndRoute() {
    // The media file must exist below the root before the point refers to it, so the
    // POIGetMediaFile rows have something to copy.
    fs::create_directories(root_ + "/Storage Card");
    std::ofstream(root_ + "/Storage Card/note.wav", std::ios::binary) << "RIFF....WAVEfmt note";
    IPOIObject* poi = nullptr;
    // point_ takes ownership at once, so the point is still held if a later ASSERT returns early.
    ASSERT_EQ(engine_->POICreate(GPSMode, POICreationUserPOI, &poi), S_OK);
    point_.reset(poi);
    SetText(poi, &IPOIObject::SetName, u"Note by the fountain");
    SetText(poi, &IPOIObject::SetMediaFile, u"\\Storage Card\\note.wav");
    // POIAdd takes the pointer by address; a separate inOut is passed so point_ keeps its own
    // pointer whatever POIAdd leaves there.
    IPOIObject* inOut = poi;
    VARIANT_BOOL added = VARIANT_FALSE;
    ASSERT_EQ(engine_->POIAdd(&inOut, &added), S_OK);
    ASSERT_EQ(added, VARIANT_TRUE);

    // Two waypoints and a manual route type give RouteSave and RouteSaveDirections a route to
    // write when a name is accepted.
    CRouteObject* route = engine_->NewCurrentRoute();
    ASSERT_NE(route, nullptr);
    for (const auto& [name, x, y] : {std::tuple{u"Market", 53.5577, 13.2612}, std::tuple{u"Station", 53.5600, 13.2650}}) {
      RouteWaypointRecord record;
      record.Nm = name;
      record.X = x;
      record.Y = y;
      ASSERT_TRUE(route->AppendRecord(std::move(record)));
    }
    route->Configuration().m_eRouteType = RouteTypeManual;
  }

  // EXPECT rather than ASSERT because the helper returns a value; on failure the holder holds
  // nullptr.
  Held<IPOIObject> NewPoint(POICreationType type) {
    IPOIObject* poi = nullptr;
    EXPECT_EQ(engine_->POICreate(GPSMode, type, &poi), S_OK);
    return Held<IPOIObject>(poi);
  }

  // The pointer POIAdd leaves in inOut is not used; the caller goes on with its own.
  Outcome AddPoint(IPOIObject* poi) {
    IPOIObject* inOut = poi;
    VARIANT_BOOL added = VARIANT_FALSE;
    const HRESULT hr = engine_->POIAdd(&inOut, &added);
    return {hr, Flag(added)};
  }

  // The stored point again, as the user program gets it back.
  Held<IPOIObject> StoredPoint() {
    // If GetKey fails, -1 stays and POIGetUser is asked for key -1.
    LONG key = -1;
    point_->GetKey(&key);
    IPOIObject* poi = nullptr;
    EXPECT_EQ(engine_->POIGetUser(key, &poi), S_OK);
    return Held<IPOIObject>(poi);
  }

  // The size of the returned array is used, not any count argument: VT_EMPTY or an array that will
  // not open gives 0, and the list is cleared in every case so nothing leaks between rows.
  Outcome Count(HRESULT hr, VARIANT* list) {
    long count = 0;
    if (list->vt != VT_EMPTY) {
      com::VariantArrayView view;
      if (SUCCEEDED(view.Open(list))) count = static_cast<long>(view.size());
    }
    VariantClear(list);
    return {hr, count};
  }

  // Builds one BSTR from the text per call; each branch returns an Outcome whose value is the
  // flag, the array size, the engine's count or nothing.
  Outcome Call(Slot slot, const std::u16string& text) {
    const com::Bstr bstr = com::NewBstr(text);
    VARIANT list;
    VariantInit(&list);
    VARIANT_BOOL flag = VARIANT_FALSE;
    LONG count = -1;
    switch (slot) {
      case Slot::kGPSStartRecording: {
        // Recording is stopped after every start, accepted or not, so the next row starts fresh
        // and the accepted "climbed" recording is closed before its file is checked.
        const HRESULT hr = engine_->GPSStartRecording(bstr);
        engine_->GPSStopRecording();
        return {hr};
      }
      case Slot::kGPSExternalNmeaDataUpdate:
        return {engine_->GPSExternalNmeaDataUpdate(bstr)};
      case Slot::kVirtualSetToMap:
        return {engine_->VirtualSetToMap(bstr)};
      case Slot::kSystemSetResources: {
        const HRESULT hr = engine_->SystemSetResources(bstr, &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kFindAvailableMaps: {
        const HRESULT hr = engine_->FindAvailableMaps(bstr, &list);
        return Count(hr, &list);
      }
      case Slot::kAddressFindMapsForCitySearch: {
        const HRESULT hr = engine_->AddressFindMapsForCitySearch(bstr, &list, &count);
        return Count(hr, &list);
      }
      case Slot::kAddressFindMapsForPostalSearch: {
        const HRESULT hr = engine_->AddressFindMapsForPostalSearch(bstr, &list, &count);
        return Count(hr, &list);
      }
      case Slot::kAddressFindCity:
      case Slot::kAddressFindPostal: {
        IAddressSearchConfigurationObject* made = nullptr;
        // A configuration with default values, so the text is the only varying input to the
        // search.
        EXPECT_EQ(CAddressSearchConfigurationObject::CreateInstance(&made), S_OK);
        const Held<IAddressSearchConfigurationObject> configuration(made);
        const HRESULT hr = slot == Slot::kAddressFindCity
                               ? engine_->AddressFindCity(bstr, made, &list, &count)
                               : engine_->AddressFindPostal(bstr, made, &list, &count);
        // Unlike Count, this takes the engine's count argument and only clears the list; the rows
        // expect {S_FALSE, 0}.
        VariantClear(&list);
        return {hr, count};
      }
      case Slot::kRouteSave: {
        const HRESULT hr = engine_->RouteSave(bstr, &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kRouteLoad: {
        const HRESULT hr = engine_->RouteLoad(bstr, &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kRouteSaveDirections: {
        // RouteSaveDirections takes the name in and out through a BSTR*, so it gets its own copy,
        // made with an explicit length so embedded units survive, and whatever is left there is
        // freed afterwards.
        BSTR inOut = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        const HRESULT hr = engine_->RouteSaveDirections(WaypointModeAll, VARIANT_FALSE, &inOut, &flag);
        SysFreeString(inOut);
        return {hr, Flag(flag)};
      }
      case Slot::kPOIGetMediaFileTarget: {
        // The text is the destination file of point_'s media, with no name given.
        const HRESULT hr = engine_->POIGetMediaFile(point_.get(), nullptr, bstr, &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kPOIGetMediaFileName: {
        // Here the text is the media's name, and the destination is a fixed, valid path below the
        // root.
        const HRESULT hr =
            engine_->POIGetMediaFile(point_.get(), bstr, com::NewBstr(u"\\Storage Card\\named.wav"), &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kPOIAddName: {
        // A fresh user point named by the text, then added through POIAdd.
        const Held<IPOIObject> poi = NewPoint(POICreationUserPOI);
        SetText(poi.get(), &IPOIObject::SetName, text);
        return AddPoint(poi.get());
      }
      case Slot::kPOIUpdateName:
      case Slot::kPOIUpdateFile: {
        // Name rows set the point's name and file rows its PDB file, then POIUpdate stores the
        // change.
        const Held<IPOIObject> poi = StoredPoint();
        SetText(poi.get(), slot == Slot::kPOIUpdateName ? &IPOIObject::SetName : &IPOIObject::SetPDBFile, text);
        const HRESULT hr = engine_->POIUpdate(poi.get(), &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kPOICreateUserName: {
        // The text reaches the point only as the location's name; if POICreateUser fails, the row
        // gets {hr} with no value.
        const Held<ILocationObject> location = NewLocation(kMarketLatitude, kMarketLongitude, text);
        IPOIObject* made = nullptr;
        const HRESULT hr = engine_->POICreateUser(location.get(), &made);
        if (FAILED(hr)) return {hr};
        const Held<IPOIObject> poi(made);
        return AddPoint(poi.get());
      }
      case Slot::kPOIAddTag: {
        IPOISubCategoryObject* made = nullptr;
        EXPECT_EQ(CPOISubCategoryObject::CreateInstance(&made), S_OK);
        const Held<IPOISubCategoryObject> subCategory(made);
        // Fixed category numbers, so the tag text is the only input that changes.
        subCategory->SetMainCategoryNumber(18);
        subCategory->SetSubCategoryNumber(1);
        const HRESULT hr = engine_->POIAddTag(made, bstr, &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kFavoritesAddLocation: {
        const Held<ILocationObject> location = NewLocation(kMarketLatitude, kMarketLongitude, text);
        const HRESULT hr = engine_->FavoritesAddLocation(location.get(), &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kFavoritesAddAddress: {
        IAddressObject* made = nullptr;
        EXPECT_EQ(CAddressObject::CreateInstance(&made), S_OK);
        const Held<IAddressObject> address(made);
        // A complete position is set, so the name alone decides whether the favorite is stored.
        address->SetLatitude(kMarketLatitude);
        address->SetLongitude(kMarketLongitude);
        SetText(made, &IAddressObject::SetName, text);
        const HRESULT hr = engine_->FavoritesAddAddress(made, &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kFavoritesAddPOI: {
        const Held<IPOIObject> poi = NewPoint(POICreationUserPOI);
        SetText(poi.get(), &IPOIObject::SetName, text);
        const HRESULT hr = engine_->FavoritesAddPOI(poi.get(), &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kAnnotationsAddName:
      case Slot::kAnnotationsAddDescription: {
        const Held<IPOIObject> poi = NewPoint(POICreationAnnotation);
        // For description rows the name stays "Bench", so any refusal comes from the description
        // text alone.
        SetText(poi.get(), &IPOIObject::SetName, slot == Slot::kAnnotationsAddName ? std::u16string_view(text) : u"Bench");
        if (slot == Slot::kAnnotationsAddDescription) SetText(poi.get(), &IPOIObject::SetDescription, text);
        const HRESULT hr = engine_->AnnotationsAdd(poi.get(), &flag);
        return {hr, Flag(flag)};
      }
      case Slot::kGPSSetSettingsTraceFile:
      case Slot::kGPSSetSettingsPortName:
      case Slot::kGPSSetSettingsReceiverName: {
        IGPSSettingsObject* made = nullptr;
        EXPECT_EQ(engine_->GPSGetSettings(&made), S_OK);
        const Held<IGPSSettingsObject> settings(made);
        // The chained ternary picks the setter; GPSSetSettings reports a flag, but only its
        // HRESULT goes into the outcome.
        SetText(made,
                slot == Slot::kGPSSetSettingsTraceFile  ? &IGPSSettingsObject::SetSimulatedGPSFile
                : slot == Slot::kGPSSetSettingsPortName ? &IGPSSettingsObject::SetGPSPortName
                                                        : &IGPSSettingsObject::SetGPSReceiverName,
                text);
        return {engine_->GPSSetSettings(made, &flag)};
      }
      case Slot::kLookaroundSetSettingsCategory: {
        ILookaroundSettingsObject* made = nullptr;
        EXPECT_EQ(engine_->LookaroundGetSettings(&made), S_OK);
        const Held<ILookaroundSettingsObject> settings(made);
        CPOICategoryObject* category = nullptr;
        EXPECT_EQ(CPOICategoryObject::CreateObject(&category), S_OK);
        const Held<IPOICategoryObject> heldCategory(category);
        // Setting the name on the category object is expected to succeed even for kLong, so the
        // refusal under test has to come from LookaroundSetSettings.
        EXPECT_EQ(category->SetCategoryName(text), S_OK);
        EXPECT_EQ(made->SetCommercialCategoryToScanFor(category), S_OK);
        return {engine_->LookaroundSetSettings(made)};
      }
      case Slot::kSystemSetSettingsAuthor:
      case Slot::kSystemSetSettingsMapFolder: {
        ISystemSettingsObject* made = nullptr;
        EXPECT_EQ(engine_->SystemGetSettings(&made), S_OK);
        const Held<ISystemSettingsObject> settings(made);
        SetText(made,
                slot == Slot::kSystemSetSettingsAuthor ? &ISystemSettingsObject::SetPOIAuthor
                                                       : &ISystemSettingsObject::SetMapPOIDirectory,
                text);
        return {engine_->SystemSetSettings(made)};
      }
    }
    // Reached only by a Slot value without a case; {E_UNEXPECTED} then fails whatever the row
    // expects.
    return {E_UNEXPECTED};
  }

  // Reads the whole log as bytes; a missing file gives an empty string, and every later find on it
  // fails.
  std::string Log() const {
    std::ifstream in(root_ + "/settings/Debug/gpsDebug.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names of what lies beside the device root.
  std::vector<std::string> BesideTheRoot() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Empty in tests that never call MakeStoredPointAndRoute; only the media and update rows use it.
  Held<IPOIObject> point_;
};

TEST_F(UserTextsTest, HostileNamesAndTextsAreRefusedAndNothingLandsOutsideTheRoot) {
  // The points the engine makes come through the registry, so the library is registered before the
  // engine starts.
  Register(VOV_LIBRARY_PATH);  // the database server makes the engine's points through the registry
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.addresses = true}));
  ASSERT_NO_FATAL_FAILURE(StandAtTheMarket());
  // The media rows, the update rows and the route rows all need this stored point and route.
  ASSERT_NO_FATAL_FAILURE(MakeStoredPointAndRoute());

  // refused and ok carry no value, so they match only the slots that return {hr} alone; no and yes
  // are the flag answers.
  const Outcome refused{E_INVALIDARG};
  const Outcome ok{S_OK};
  const Outcome no{S_OK, 0};
  const Outcome yes{S_OK, 1};
  // A path with a line break in it and text after the break that reads like a receiver sentence.
  const std::u16string control = u"\\Storage Card\\walk\r\n$GPRMC";
  // Rows run in order, and some depend on earlier ones: climbed.rte is saved before the RouteLoad
  // rows, so the NUL row still expects `no` although the file exists. Rows ending in yes or ok
  // each check that the filter does not refuse an ordinary text.
  const std::vector<Row> rows = {
      // Recording: the name gets ".trc"; a name that stays below the root is
      // recorded there, whatever ".." it holds.
      {"GPSStartRecording", Slot::kGPSStartRecording, Beside("recorded"), refused},
      {"GPSStartRecording", Slot::kGPSStartRecording, InTemporary(""), refused},
      {"GPSStartRecording", Slot::kGPSStartRecording, kLong, refused},
      {"GPSStartRecording", Slot::kGPSStartRecording, WithNul(u"\\walk", platform::Utf8ToUtf16(TemporaryName(""))), refused},
      {"GPSStartRecording", Slot::kGPSStartRecording, control, refused},
      {"GPSStartRecording", Slot::kGPSStartRecording, Climbing(u"climbed"), ok},
      // Raw receiver data is only parsed (and recorded when recording).
      {"GPSExternalNmeaDataUpdate", Slot::kGPSExternalNmeaDataUpdate, kLong, ok},
      {"GPSExternalNmeaDataUpdate", Slot::kGPSExternalNmeaDataUpdate, WithNul(u"$GPRMC,", u"*00\r\n"), ok},
      // A map name is only looked up among the start locations.
      {"VirtualSetToMap", Slot::kVirtualSetToMap, kLong, refused},
      {"VirtualSetToMap", Slot::kVirtualSetToMap, Beside("Neubrandenburg"), refused},
      // A language library is code: only from below the root or the engine's
      // own folder; the library loaded stays.
      {"SystemSetResources", Slot::kSystemSetResources, Beside("Lexiforn_EN.so"), {E_INVALIDARG, 0}},
      {"SystemSetResources", Slot::kSystemSetResources, InTemporary(".so"), {E_INVALIDARG, 0}},
      {"SystemSetResources", Slot::kSystemSetResources, kLong, {E_INVALIDARG, 0}},
      {"SystemSetResources", Slot::kSystemSetResources, WithNul(u"\\Lexiforn_EN.so", u"x"), {E_INVALIDARG, 0}},
      // Map names are looked up, never opened by the name given.
      {"FindAvailableMaps", Slot::kFindAvailableMaps, kLong, {S_OK, 0}},
      {"FindAvailableMaps", Slot::kFindAvailableMaps, Beside("Neubrandenburg"), {S_OK, 0}},
      {"AddressFindMapsForCitySearch", Slot::kAddressFindMapsForCitySearch, kLong, {S_OK, 1}},
      {"AddressFindMapsForPostalSearch", Slot::kAddressFindMapsForPostalSearch, control, {S_OK, 1}},
      {"AddressFindCity", Slot::kAddressFindCity, kLong, {S_FALSE, 0}},
      {"AddressFindCity", Slot::kAddressFindCity, Climbing(u"Storage Card\\Maps\\Neubrandenburg"), {S_FALSE, 0}},
      {"AddressFindPostal", Slot::kAddressFindPostal, WithNul(u"Neubrandenburg", u"x"), {S_FALSE, 0}},
      // Route files.
      {"RouteSave", Slot::kRouteSave, Beside("saved.rte"), no},
      {"RouteSave", Slot::kRouteSave, InTemporary(".rte"), no},
      {"RouteSave", Slot::kRouteSave, kLong, no},
      {"RouteSave", Slot::kRouteSave, WithNul(u"\\saved.rte", platform::Utf8ToUtf16(TemporaryName(".rte"))), no},
      {"RouteSave", Slot::kRouteSave, u"\\saved\n.rte", no},
      {"RouteSave", Slot::kRouteSave, Climbing(u"climbed.rte"), yes},
      {"RouteLoad", Slot::kRouteLoad, u"/etc/passwd", no},
      {"RouteLoad", Slot::kRouteLoad, kLong, no},
      {"RouteLoad", Slot::kRouteLoad, WithNul(u"\\climbed.rte", u"x"), no},
      {"RouteSaveDirections", Slot::kRouteSaveDirections, Beside("directions"), no},
      {"RouteSaveDirections", Slot::kRouteSaveDirections, Climbing(u"directions"), no},
      {"RouteSaveDirections", Slot::kRouteSaveDirections, kLong, no},
      {"RouteSaveDirections", Slot::kRouteSaveDirections, u"\\direc\ttions", no},
      {"RouteSaveDirections", Slot::kRouteSaveDirections, u"\\directions", yes},
      // The media of a stored point is written only below the root.
      {"POIGetMediaFile target", Slot::kPOIGetMediaFileTarget, Beside("media.wav"), no},
      {"POIGetMediaFile target", Slot::kPOIGetMediaFileTarget, InTemporary(".wav"), no},
      {"POIGetMediaFile target", Slot::kPOIGetMediaFileTarget, kLong, no},
      {"POIGetMediaFile target", Slot::kPOIGetMediaFileTarget, WithNul(u"\\media.wav", u"x"), no},
      {"POIGetMediaFile target", Slot::kPOIGetMediaFileTarget, u"\\Storage Card\\media\x01.wav", no},
      {"POIGetMediaFile target", Slot::kPOIGetMediaFileTarget, Climbing(u"media.wav"), yes},
      {"POIGetMediaFile name", Slot::kPOIGetMediaFileName, kLong, no},
      // Texts of stored points beyond the database's fields are refused, not cut.
      {"POIAdd name", Slot::kPOIAddName, kLong, no},
      {"POIAdd name", Slot::kPOIAddName, WithNul(u"Kiosk", u"x"), yes},  // stored as "Kioskx"
      {"POIAdd name", Slot::kPOIAddName, u"Kiosk", yes},
      {"POIUpdate name", Slot::kPOIUpdateName, kLong, no},
      {"POIUpdate file", Slot::kPOIUpdateFile, Beside("user.pdb"), no},
      {"POIUpdate file", Slot::kPOIUpdateFile, InTemporary(".pdb"), no},
      {"POICreateUser name", Slot::kPOICreateUserName, kLong, no},
      {"POIAddTag", Slot::kPOIAddTag, kLong, no},
      {"POIAddTag", Slot::kPOIAddTag, std::u16string(1000, u't'), no},
      {"POIAddTag", Slot::kPOIAddTag, WithNul(u"cafe", u"x"), no},
      {"POIAddTag", Slot::kPOIAddTag, u"cafe\u0007", no},
      {"POIAddTag", Slot::kPOIAddTag, std::u16string(999, u't'), yes},
      {"FavoritesAddLocation", Slot::kFavoritesAddLocation, kLong, no},
      {"FavoritesAddAddress", Slot::kFavoritesAddAddress, kLong, no},
      {"FavoritesAddPOI", Slot::kFavoritesAddPOI, kLong, no},
      {"FavoritesAddPOI", Slot::kFavoritesAddPOI, u"Bakery", yes},
      {"AnnotationsAdd name", Slot::kAnnotationsAddName, kLong, no},
      {"AnnotationsAdd description", Slot::kAnnotationsAddDescription, kLong, no},
      // Settings: nothing changes when a text is refused.
      {"GPSSetSettings trace file", Slot::kGPSSetSettingsTraceFile, Beside("walk.trc"), refused},
      {"GPSSetSettings trace file", Slot::kGPSSetSettingsTraceFile, InTemporary(".trc"), refused},
      {"GPSSetSettings trace file", Slot::kGPSSetSettingsTraceFile, kLong, refused},
      {"GPSSetSettings trace file", Slot::kGPSSetSettingsTraceFile, WithNul(u"\\walk.trc", u"x"), refused},
      {"GPSSetSettings port name", Slot::kGPSSetSettingsPortName, u"/dev/tty", refused},
      {"GPSSetSettings port name", Slot::kGPSSetSettingsPortName, u"..\\COM", refused},
      {"GPSSetSettings port name", Slot::kGPSSetSettingsPortName, kLong, refused},
      {"GPSSetSettings receiver name", Slot::kGPSSetSettingsReceiverName, kLong, refused},
      {"GPSSetSettings receiver name", Slot::kGPSSetSettingsReceiverName, WithNul(u"GPS", u"x"), refused},
      {"LookaroundSetSettings category", Slot::kLookaroundSetSettingsCategory, kLong, refused},
      {"LookaroundSetSettings category", Slot::kLookaroundSetSettingsCategory, u"Food\r\n", refused},
      {"SystemSetSettings author", Slot::kSystemSetSettingsAuthor, kLong, refused},
      {"SystemSetSettings author", Slot::kSystemSetSettingsAuthor, WithNul(u"Ann", u"x"), refused},
      {"SystemSetSettings map folder", Slot::kSystemSetSettingsMapFolder, Beside("maps"), refused},
      {"SystemSetSettings map folder", Slot::kSystemSetSettingsMapFolder, InTemporary("-maps"), refused},
      {"SystemSetSettings map folder", Slot::kSystemSetSettingsMapFolder, kLong, refused},
      {"SystemSetSettings map folder", Slot::kSystemSetSettingsMapFolder, u"\\Storage Card\\Ma\tps", refused},
  };
  // Snapshots are taken before any row runs; afterwards the GPS and lookaround records must be
  // equal in full, the system record only in its map folder and author.
  const vov::SystemSettings systemBefore = engine_->m_pUtility->SystemSettings().Record();
  const vov::GPSSettings receiverBefore = engine_->m_pUtility->GPSSettings().Record();
  const vov::LookaroundSettings lookaroundBefore = engine_->m_pUtility->LookaroundSettings().Record();
  for (const Row& row : rows) {
    // Only the first 60 units are shown, so kLong does not flood the trace; the full length is
    // given in units.
    const std::string shown = Utf8(row.text.substr(0, 60));
    SCOPED_TRACE(std::string(row.slot) + " with \"" + shown + "\" (" + std::to_string(row.text.size()) + " units)");
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(Call(row.call, row.text), row.expected);
  }

  // What was refused left the engine as it was.
  EXPECT_EQ(engine_->m_pUtility->GPSSettings().Record(), receiverBefore);
  EXPECT_EQ(engine_->m_pUtility->LookaroundSettings().Record(), lookaroundBefore);
  // Only these two fields of the system record are compared with the snapshot.
  EXPECT_EQ(engine_->m_pUtility->SystemSettings().Record().mapPOIDirectory, systemBefore.mapPOIDirectory);
  EXPECT_EQ(engine_->m_pUtility->SystemSettings().Record().poiAuthor, systemBefore.poiAuthor);
  // The map-name rows leave exactly one map loaded.
  SHORT maps = 0;
  ASSERT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 1);
  BSTR version = nullptr;
  ASSERT_EQ(engine_->SystemGetVersion(&version), S_OK);
  // The refused SystemSetResources rows leave the engine's version text unchanged.
  EXPECT_EQ(Take(version), u"VOV navigation engine 3.3") << "the language library stays loaded";

  // The names that stayed below the root were written there.
  EXPECT_TRUE(fs::exists(root_ + "/climbed.trc"));
  EXPECT_TRUE(fs::exists(root_ + "/climbed.rte"));
  EXPECT_TRUE(fs::exists(root_ + "/media.wav"));
  // Each refusal is in the engine's log.
  const std::string log = Log();
  for (const char* line : {"GPSStartRecording: refused", "SystemSetResources: refused",
                           "RouteSaveInternal path outside the device", "RouteLoadInternal path outside the device",
                           "RouteSaveDirectionsInternal, file name refused", "POIGetMediaFile: refused",
                           "POIAddInternal Error the database did not store the point",
                           "POIUpdateInternal Error the database did not store the point",
                           "AddToFavorites Error Unable to add Favorite", "AddToAnnotations Error Unable to add an Annotation",
                           "GPSSetSettings: refused", "LookaroundSetSettings: refused", "SystemSetSettings: refused"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }

  // Stop runs before the listings, so anything written while stopping is counted as well.
  EXPECT_EQ(engine_->Stop(), S_OK);
  // Nothing beside the device root, and nothing in the temporary folder under
  // the names the rows used.
  EXPECT_EQ(BesideTheRoot(), std::vector<std::string>{"device"});
  // These are the suffixes that the rows passed to InTemporary and TemporaryName.
  for (const char* suffix : {"", ".trc", ".so", ".rte", ".wav", ".pdb", "-maps"}) {
    EXPECT_FALSE(fs::exists(TemporaryName(suffix))) << TemporaryName(suffix);
  }
}

// The names of the places the user keeps are stored as they can be spoken and
// shown: line ends and tabs become a space, escape sequences and the other
// control characters go; a name with nothing left to say is refused
// (E_INVALIDARG, nothing stored). Each add and rename is read back from what
// was stored.
TEST_F(UserTextsTest, PlaceNamesAreStoredCleanAndEmptyOnesRefused) {
  Register(VOV_LIBRARY_PATH);
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.addresses = true}));
  ASSERT_NO_FATAL_FAILURE(StandAtTheMarket());
  ASSERT_NO_FATAL_FAILURE(MakeStoredPointAndRoute());
  // An empty stored text marks a name expected to be refused.
  struct Name {
    std::u16string given;
    std::u16string stored;  // empty: refused
  };
  const Name names[] = {
      {u"Kiosk", u"Kiosk"},
      {u"\x1b[1;31mRed door\x1b[0m", u"Red door"},
      {u"\x1b]0;a title\aGate", u"Gate"},
      {u"\x1b]2;a title\x1b\\Gate 2", u"Gate 2"},
      {u"\u009b2JCleared", u"Cleared"},
      {u"Bell\a\a", u"Bell"},
      {u"Home\r\nGarden", u"Home Garden"},
      {u"  Tab\tand\u2028line  ", u"Tab and line"},
      {u"Caf\u00e9 \x7f\u0085am Wall \U0001F600", u"Caf\u00e9 am Wall \U0001F600"},
      {u"", u""},
      {u"   ", u""},
      {u"\r\n", u""},
      {u"\x1b[2J\x1b[H", u""},
      {u"\a\x01\x7f", u""},
  };
  // Calls any GPSCore getter with a SHORT* argument; -1 stays if the getter does not write.
  auto count = [&](HRESULT (STDMETHODCALLTYPE GPSCore::*get)(SHORT*)) {
    SHORT n = -1;
    EXPECT_EQ((engine_.get()->*get)(&n), S_OK);
    return n;
  };
  auto nameOf = [](IPOIObject* poi) {
    return poi == nullptr ? std::u16string(u"<none>") : com::TextOf(poi, &IPOIObject::GetName);
  };
  for (const Name& name : names) {
    SCOPED_TRACE("\"" + Utf8(name.given) + "\"");
    const bool refused = name.stored.empty();
    // Accepted names give {S_OK, 1} and refused ones {E_INVALIDARG, 0} from every add and rename
    // below.
    const Outcome expected = refused ? Outcome{E_INVALIDARG, 0} : Outcome{S_OK, 1};
    VARIANT_BOOL flag = VARIANT_FALSE;

    // A favorite from a location, and from a point.
    const SHORT favorites = count(&GPSCore::FavoritesGetCount);
    const Held<ILocationObject> place = NewLocation(kMarketLatitude, kMarketLongitude, name.given);
    EXPECT_EQ(Outcome(engine_->FavoritesAddLocation(place.get(), &flag), Flag(flag)), expected) << "FavoritesAddLocation";
    const Held<IPOIObject> point = NewPoint(POICreationUserPOI);
    SetText(point.get(), &IPOIObject::SetName, name.given);
    EXPECT_EQ(Outcome(engine_->FavoritesAddPOI(point.get(), &flag), Flag(flag)), expected) << "FavoritesAddPOI";
    // Two favorites per accepted name, from the location and from the point, and none for a
    // refused one.
    EXPECT_EQ(count(&GPSCore::FavoritesGetCount), favorites + (refused ? 0 : 2));
    // Indices 0 and 1 are expected to hold the two favorites just added, both under the same
    // stored name.
    for (SHORT index : {SHORT{0}, SHORT{1}}) {
      if (refused) break;
      IPOIObject* favorite = nullptr;
      EXPECT_EQ(engine_->FavoritesGetItem(index, &favorite), S_OK);
      const Held<IPOIObject> held(favorite);
      EXPECT_EQ(nameOf(favorite), name.stored) << "favorite " << index;
    }

    // An annotation, read back and removed, so that each is the only one.
    const Held<IPOIObject> note = NewPoint(POICreationAnnotation);
    SetText(note.get(), &IPOIObject::SetName, name.given);
    EXPECT_EQ(Outcome(engine_->AnnotationsAdd(note.get(), &flag), Flag(flag)), expected) << "AnnotationsAdd";
    // Each accepted annotation is deleted once it has been read back, so the count is 1 after an
    // accepted add and 0 after a refused one.
    EXPECT_EQ(count(&GPSCore::AnnotationsGetCount), refused ? 0 : 1);
    if (!refused) {
      IPOIObject* stored = nullptr;
      BSTR description = nullptr;
      // Only the stored point is checked; the description is freed unread.
      EXPECT_EQ(engine_->AnnotationsGetItem(GPSMode, 0, &stored, &description), S_OK);
      SysFreeString(description);
      const Held<IPOIObject> held(stored);
      EXPECT_EQ(nameOf(stored), name.stored) << "annotation";
      EXPECT_EQ(engine_->POIDelete(stored, &flag), S_OK);
    }

    // A user's point added, and the stored one renamed.
    const Held<IPOIObject> added = NewPoint(POICreationUserPOI);
    SetText(added.get(), &IPOIObject::SetName, name.given);
    EXPECT_EQ(AddPoint(added.get()), expected) << "POIAdd";
    // A refused point must keep key -1, which shows it was never stored.
    LONG key = -1;
    added->GetKey(&key);
    if (!refused) {
      IPOIObject* stored = nullptr;
      EXPECT_EQ(engine_->POIGetUser(key, &stored), S_OK);
      const Held<IPOIObject> held(stored);
      EXPECT_EQ(nameOf(stored), name.stored) << "user point";
    } else {
      EXPECT_EQ(key, -1) << "a refused point got a key";
    }
    // The same stored point is renamed in every iteration, so `before` is the name left by the
    // last accepted iteration, and a refused rename must leave it unchanged.
    const Held<IPOIObject> renamed = StoredPoint();
    const std::u16string before = nameOf(renamed.get());
    SetText(renamed.get(), &IPOIObject::SetName, name.given);
    EXPECT_EQ(Outcome(engine_->POIUpdate(renamed.get(), &flag), Flag(flag)), expected) << "POIUpdate";
    EXPECT_EQ(nameOf(StoredPoint().get()), refused ? before : name.stored) << "renamed point";
  }
  // Each kind of refused name must have written its own line in the log.
  const std::string log = Log();
  for (const char* line : {"FavoritesAddLocation: refused, a place without a name",
                           "FavoritesAddPOI: refused, a place without a name",
                           "AnnotationsAdd: refused, an annotation without a name",
                           "POIAddInternal refused, a point without a name",
                           "POIUpdateInternal refused, a point without a name"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// A link below the root that leads out of it is no way out.
TEST_F(UserTextsTest, ALinkBelowTheRootLeadsNowhereOutsideIt) {
  // No maps are loaded; only the file paths matter here.
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.maps = false}));
  fs::create_directories(folder_.path() / "elsewhere");
  // The link sits below the root, but its target is a folder beside it.
  fs::create_directory_symlink(folder_.path() / "elsewhere", fs::path(root_) / "Linked");
  EXPECT_EQ(engine_->GPSStartRecording(com::NewBstr(u"\\Linked\\walk")), E_INVALIDARG);
  // One default waypoint gives RouteSave a route; saved starts at VARIANT_TRUE so the check sees
  // the engine set it to VARIANT_FALSE.
  EXPECT_TRUE(engine_->NewCurrentRoute()->AppendRecord(RouteWaypointRecord{}));
  VARIANT_BOOL saved = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteSave(com::NewBstr(u"\\Linked\\walk.rte"), &saved), S_OK);
  EXPECT_EQ(saved, VARIANT_FALSE);
  // Neither the recording nor the route came through the link.
  EXPECT_TRUE(fs::is_empty(folder_.path() / "elsewhere"));
}

// Start takes the settings folder only from below the root; elsewhere the
// default folder serves, and nothing is written outside.
TEST_F(UserTextsTest, StartWithAHostileSettingsFolderUsesTheDefaultOne) {
  // Five settings folders: two host paths, a very long one, one hiding a temporary path behind a
  // NUL, and one with a line break.
  for (const std::u16string& folder : {Beside("settings"), InTemporary("-settings"), kLong,
                                       WithNul(u"\\settings", platform::Utf8ToUtf16(TemporaryName("-settings"))),
                                       std::u16string(u"\\set\ntings")}) {
    SCOPED_TRACE(Utf8(folder.substr(0, 60)));
    // Each folder is tried on a new engine, so earlier settings cannot carry over.
    MakeEngine();
    BSTR result = nullptr;
    // The second text is kLong too, and Start is still expected to succeed.
    ASSERT_EQ(engine_->Start(com::NewBstr(folder), com::NewBstr(kLong), &result), S_OK);
    SysFreeString(result);
    EXPECT_EQ(engine_->m_pUtility->SystemSettings().SettingsDirectory(), vov::kDefaultSettingsDirectory);
    EXPECT_EQ(engine_->Stop(), S_OK);
    // The engine and the shared Utility are released before the next iteration makes a new engine.
    engine_.reset();
    vov::Utility::Release();
  }
  // None of the five folders was created, whether beside the root or in the temporary folder.
  EXPECT_EQ(BesideTheRoot(), std::vector<std::string>{"device"});
  EXPECT_FALSE(fs::exists(TemporaryName("-settings")));
}

// A settings file that names a map folder outside the device root (edited by
// hand, or written elsewhere) is not followed there: the default folder serves.
TEST_F(UserTextsTest, ASavedMapFolderOutsideTheRootIsNotFollowed) {
  const std::u16string outside = Beside("maps");
  // The stored settings name a map folder beside the root before any engine starts.
  WriteSettings(u"", [&](vov::Utility& utility) { utility.SystemSettings().Record().mapPOIDirectory = outside; });
  MakeEngine();
  Start();
  // The loaded record holds the default map folder, not the saved one.
  EXPECT_EQ(engine_->m_pUtility->SystemSettings().Record().mapPOIDirectory, vov::kDefaultMapPOIDirectory);
}

// An annotation is written into the recording only as one line of text: a
// line end would let it carry a receiver sentence that a replay believes.
TEST_F(UserTextsTest, AnnotationsThatCouldBreakTheTraceWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.maps = false}));
  // The ".trc" ending is added, so this recording is written as walk.trc.
  ASSERT_EQ(engine_->GPSStartRecording(com::NewBstr(u"\\walk")), S_OK);
  // Each written annotation is framed by these bytes, and the final comparison rebuilds the file
  // from them.
  const std::string head = "\n\n<Ann>";
  const std::string tail = "</Ann>\n\n";
  ASSERT_EQ(engine_->GPSInsertAnnotationIntoRecording(com::NewBstr(u"Bench on the left")), S_OK);
  // Six texts answered with S_OK but writing nothing: a line break carrying a receiver sentence,
  // an embedded NUL, a closing tag, a tab, 191 units and kLong.
  for (const std::u16string& text :
       {std::u16string(u"x\r\n$GPRMC,101200,A,5333.461,N,01315.669,E,0.0,0.0,030216,,*1F\r\n"),
        WithNul(u"Bench", u"x"), std::u16string(u"Bench</Ann>\n\n<Ann>Gate"), std::u16string(u"tab\there"),
        std::u16string(191, u'a'), kLong}) {
    SCOPED_TRACE(Utf8(text.substr(0, 60)));
    EXPECT_EQ(engine_->GPSInsertAnnotationIntoRecording(com::NewBstr(text)), S_OK);
  }
  // 190 units are written in full, so in this test 190 is the longest annotation written and 191
  // the shortest dropped.
  ASSERT_EQ(engine_->GPSInsertAnnotationIntoRecording(com::NewBstr(std::u16string(190, u'b'))), S_OK);
  ASSERT_EQ(engine_->GPSStopRecording(), S_OK);
  // The file must hold exactly the two accepted annotations, in order, and nothing from the
  // dropped ones.
  EXPECT_EQ(ReadHostFile("walk.trc"),
            head + "Bench on the left" + tail + head + std::string(190, 'b') + tail);
  EXPECT_NE(Log().find("GPSInsertAnnotationIntoRecording: refused"), std::string::npos);
}

// The engine's saved state holds names the user gave, of any length: the
// settings file stays small enough to read back, so the next start keeps the
// user's map folder.
TEST_F(UserTextsTest, AVeryLongDestinationNameDoesNotCostTheSettingsOnTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps());
  // A destination name of 100000 units, far above the stored text limit.
  const Held<ILocationObject> destination = NewLocation(kMarketLatitude, kMarketLongitude, kLong);
  ASSERT_EQ(engine_->DestinationSetByLocation(destination.get()), S_OK);
  ASSERT_EQ(engine_->Stop(), S_OK);
  // Stop writes the settings file; it must stay under the size the engine reads back.
  EXPECT_LT(fs::file_size(root_ + "/settings/GPSSystemSettings.inf"), vov::kMaxSettingsFileBytes);
  // The engine and the Utility are released so the second start reads the settings from disk.
  engine_.reset();
  vov::Utility::Release();

  MakeEngine();
  Start();
  // The map folder saved in the same file survives the restart.
  EXPECT_EQ(engine_->m_pUtility->SystemSettings().Record().mapPOIDirectory, u"\\Storage Card\\Maps");
  EXPECT_EQ(engine_->m_pUtility->SystemSettings().Record().destinationName,
            kLong.substr(0, vov::kMaxSettingsTextLength));
  SHORT maps = 0;
  // The map folder read back loads its one map.
  ASSERT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 1);
}

}  // namespace
}  // namespace enginetest
