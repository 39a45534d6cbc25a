// Route files saved and loaded by a started engine: the exact bytes the
// writer gives, the round trip of every field, the refusal of damaged files
// and of paths outside the device (the current route stays), failed writes
// that keep the old file, and a route calculated on the demo maps whose
// features the map engine rebuilds when it is loaded again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/os/files.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/demo_maps.h"

namespace enginetest {
namespace {

RouteWaypointRecord Record(std::u16string name, double x, double y) {
  RouteWaypointRecord record;
  record.Nm = std::move(name);
  record.X = x;
  record.Y = y;
  return record;
}

// The head of every file this engine writes, with the English library.
const std::string kHead =
    "<?xml version=\"1.0\"?>\n<!-- Route file of the Tirvane navigation engine -->\n"
    "<!-- VOV navigation engine 3.3 -->\n\n<ROUTE>";

class RouteFilesTest : public DemoMapsTest {
 protected:
  void StartWithoutMaps() {
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.maps = false, .adjust = [](vov::Utility& utility) {
                                                    utility.SystemSettings().Record().includeSpellDecorators = true;
                                                  }}));
    std::filesystem::create_directories(root_ + "/Routes");
  }

  // The engine's current route, replaced by a new one holding `records`.
  CRouteObject* SetRoute(std::vector<RouteWaypointRecord> records) {
    CRouteObject* route = engine_->NewCurrentRoute();
    EXPECT_NE(route, nullptr);
    for (RouteWaypointRecord& record : records) EXPECT_TRUE(route->AppendRecord(std::move(record)));
    return route;
  }

  // Two waypoints touching every value format: names with UTF-8, the three
  // escaped characters, control characters and spell decorators; reals
  // with and without fractions; empty texts; negative integers.
  CRouteObject* SetSampleRoute() {
    RouteWaypointRecord first = Record(u"<<Größte Straße>>", 45.0, 12.5);
    first.Des = u"A & B <x>";
    first.Tn = 1;
    first.St = u"Tab\there";
    first.Lns = 2;
    first.Tp = 1;
    first.Fwd = 0;
    first.Rvs = 180;
    first.Spd = 30;
    first.Dst = 0.0;
    first.Idx = -1;
    first.Ss = 2;
    RouteWaypointRecord second = Record(u"Line\r\nbreak", -0.25, 13.261);
    second.St = u"Größte Straße";
    second.Fwd = 359;
    second.Rvs = -1;
    second.Spd = -1;
    second.Dst = 1234.5;
    second.Idx = 7;
    second.Crs = u"Ring & Bahnhofstraße";
    CRouteObject* route = SetRoute({first, second});
    CRouteConfigurationObject& configuration = route->Configuration();
    configuration.m_eRouteType = RouteTypeManual;
    configuration.m_eWaypointMode = WaypointModeAll;
    configuration.m_nInitialHeading = 90;
    configuration.m_eFreeway = RouteFreewayAvoidIfPossible;
    configuration.m_eTurnVehicle = RouteTurnVehicleFewest;
    configuration.m_eTurnPedestrian = RouteTurnPedestrianFewest;
    configuration.m_eRoundabout = RouteRoundaboutAvoidIfPossible;
    configuration.m_eTollRoad = RouteTollRoadNone;
    configuration.m_eVehicleMode = RouteVehicleModeMixedPedestrian;
    return route;
  }

  bool Save(const std::u16string& path) {
    VARIANT_BOOL saved = VARIANT_TRUE;
    EXPECT_EQ(engine_->RouteSave(com::NewBstr(path), &saved), S_OK);
    return saved == VARIANT_TRUE;
  }
  bool Load(const std::u16string& path) {
    VARIANT_BOOL loaded = VARIANT_TRUE;
    EXPECT_EQ(engine_->RouteLoad(com::NewBstr(path), &loaded), S_OK);
    return loaded == VARIANT_TRUE;
  }
};

TEST_F(RouteFilesTest, WritesTheExactBytes) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  SetSampleRoute();
  ASSERT_TRUE(Save(u"\\Routes\\sample.rte"));
  const std::string expected =
      kHead +
      "\n\t<Version>4</Version>\n\t<RouteType>3</RouteType>\n\t<WaypointMode>0</WaypointMode>"
      "\n\t<InitialHeading>90</InitialHeading>\n\t<FreewayPreference>3</FreewayPreference>"
      "\n\t<VehicleTurnPreference>1</VehicleTurnPreference>\n\t<PedestrianTurnPreference>1</PedestrianTurnPreference>"
      "\n\t<RoundaboutPreference>2</RoundaboutPreference>\n\t<TollRoadPreference>1</TollRoadPreference>"
      "\n\t<VehicleMode>2</VehicleMode>"
      "\n\t<WP>"
      "\n\t\t<Nm>Gr\xC3\xB6\xC3\x9Fte Stra\xC3\x9F" "e</Nm>\n\t\t<X>45.</X>\n\t\t<Y>12.5</Y>\n\t\t<Tn>1</Tn>"
      "\n\t\t<Des>A &amp; B &lt;x&gt;</Des>\n\t\t<St>Tab&#9;here</St>\n\t\t<Lns>2</Lns>\n\t\t<Tp>1</Tp>"
      "\n\t\t<Fwd>0</Fwd>\n\t\t<Rvs>180</Rvs>\n\t\t<Spd>30</Spd>\n\t\t<Dst>0.</Dst>\n\t\t<Idx>-1</Idx>"
      "\n\t\t<Crs></Crs>\n\t\t<Ss>2</Ss>"
      "\n\t</WP>"
      "\n\t<WP>"
      "\n\t\t<Nm>Line&#13;&#10;break</Nm>\n\t\t<X>-0.25</X>\n\t\t<Y>13.261</Y>\n\t\t<Tn>0</Tn>"
      "\n\t\t<Des></Des>\n\t\t<St>Gr\xC3\xB6\xC3\x9Fte Stra\xC3\x9F" "e</St>\n\t\t<Lns>0</Lns>\n\t\t<Tp>0</Tp>"
      "\n\t\t<Fwd>359</Fwd>\n\t\t<Rvs>-1</Rvs>\n\t\t<Spd>-1</Spd>\n\t\t<Dst>1234.5</Dst>\n\t\t<Idx>7</Idx>"
      "\n\t\t<Crs>Ring &amp; Bahnhofstra\xC3\x9F" "e</Crs>\n\t\t<Ss>0</Ss>"
      "\n\t</WP>"
      "\n</ROUTE>";
  EXPECT_EQ(ReadHostFile("Routes/sample.rte"), expected);

  // No waypoints: the end tag right after the header; a new route's
  // configuration is the default one.
  SetRoute({});
  ASSERT_TRUE(Save(u"\\Routes\\empty.rte"));
  EXPECT_EQ(ReadHostFile("Routes/empty.rte"),
            kHead +
                "\n\t<Version>4</Version>\n\t<RouteType>0</RouteType>\n\t<WaypointMode>1</WaypointMode>"
                "\n\t<InitialHeading>-1</InitialHeading>\n\t<FreewayPreference>0</FreewayPreference>"
                "\n\t<VehicleTurnPreference>2</VehicleTurnPreference>"
                "\n\t<PedestrianTurnPreference>0</PedestrianTurnPreference>"
                "\n\t<RoundaboutPreference>0</RoundaboutPreference>\n\t<TollRoadPreference>0</TollRoadPreference>"
                "\n\t<VehicleMode>0</VehicleMode>\n</ROUTE>");
}

TEST_F(RouteFilesTest, ALoadedRouteEqualsTheSavedOneAndSavesToTheSameBytes) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  CRouteObject* saved = SetSampleRoute();
  saved->Record(1).Nm = u"Größte Straße";  // the file holds it without decorators
  saved->Record(2).Des = u"  spaces at both ends ";
  const std::vector<RouteWaypointRecord> records = {saved->Record(1), saved->Record(2)};
  VARIANT_BOOL changed = VARIANT_FALSE;
  ASSERT_TRUE(Save(u"\\Routes\\a.rte"));
  ASSERT_EQ(saved->NeedsToBeSaved(&changed), S_OK);
  EXPECT_EQ(changed, VARIANT_FALSE);
  EXPECT_EQ(saved->FileName(), u"\\Routes\\a.rte");

  engine_->RouteClose();
  ASSERT_TRUE(Load(u"\\Routes\\a.rte"));
  CRouteObject* loaded = engine_->CurrentRoute();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(engine_->m_bRouteLoaded);
  // The last waypoint names a map feature, and there is no map engine to
  // rebuild the features.
  EXPECT_FALSE(engine_->m_bRouteValid);
  EXPECT_EQ(loaded->FileName(), u"\\Routes\\a.rte");
  ASSERT_EQ(loaded->NeedsToBeSaved(&changed), S_OK);
  EXPECT_EQ(changed, VARIANT_FALSE);
  const CRouteConfigurationObject& read = loaded->Configuration();
  EXPECT_EQ(read.m_eRouteType, RouteTypeManual);
  EXPECT_EQ(read.m_eWaypointMode, WaypointModeAll);
  EXPECT_EQ(read.m_nInitialHeading, 90);
  EXPECT_EQ(read.m_eFreeway, RouteFreewayAvoidIfPossible);
  EXPECT_EQ(read.m_eTurnVehicle, RouteTurnVehicleFewest);
  EXPECT_EQ(read.m_eTurnPedestrian, RouteTurnPedestrianFewest);
  EXPECT_EQ(read.m_eRoundabout, RouteRoundaboutAvoidIfPossible);
  EXPECT_EQ(read.m_eTollRoad, RouteTollRoadNone);
  EXPECT_EQ(read.m_eVehicleMode, RouteVehicleModeMixedPedestrian);
  ASSERT_EQ(loaded->Count(), 2);
  for (SHORT i = 1; i <= 2; ++i) {
    const RouteWaypointRecord& a = records[static_cast<std::size_t>(i - 1)];
    const RouteWaypointRecord& b = loaded->Record(i);
    EXPECT_EQ(b.Nm, a.Nm) << i;
    EXPECT_EQ(b.X, a.X) << i;
    EXPECT_EQ(b.Y, a.Y) << i;
    EXPECT_EQ(b.Tn, a.Tn) << i;
    EXPECT_EQ(b.Des, a.Des) << i;
    EXPECT_EQ(b.St, a.St) << i;
    EXPECT_EQ(b.Lns, a.Lns) << i;
    EXPECT_EQ(b.Tp, a.Tp) << i;
    EXPECT_EQ(b.Fwd, a.Fwd) << i;
    EXPECT_EQ(b.Rvs, a.Rvs) << i;
    EXPECT_EQ(b.Spd, a.Spd) << i;
    EXPECT_EQ(b.Dst, a.Dst) << i;
    EXPECT_EQ(b.Idx, a.Idx) << i;
    EXPECT_EQ(b.Crs, a.Crs) << i;
    EXPECT_EQ(b.Ss, a.Ss) << i;
  }

  // Saved again (an empty name: the route's own file name) and elsewhere.
  ASSERT_TRUE(Save(u""));
  ASSERT_TRUE(Save(u"\\Routes\\b.rte"));
  EXPECT_EQ(ReadHostFile("Routes/b.rte"), ReadHostFile("Routes/a.rte"));
  EXPECT_EQ(loaded->FileName(), u"\\Routes\\b.rte");
  VARIANT_BOOL optimized = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteIsOptimized(&optimized), S_OK);
  EXPECT_EQ(optimized, VARIANT_FALSE);
  EXPECT_EQ(engine_->RouteIsOptimized(nullptr), E_POINTER);
}

// What a hand-made file may hold and still be read: the reader's defaults
// for what is missing, "Tn" other than "1", white space around values,
// entities of any kind, unknown elements, CR LF line ends.
TEST_F(RouteFilesTest, ReadsWhatTheFileLeavesOutAndWhatItAddsAsTheReaderSays) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  WriteHostFile("Routes/hand.rte",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROUTE>\r\n <RouteType> 1 </RouteType>\r\n"
                " <Extra><Nested>9</Nested></Extra>\r\n"
                " <WP><Nm> &#x47;r&#246;&#223;te &quot;Stra&#xDF;e&quot; &amp;c </Nm><Tn>true</Tn><Unknown>x</Unknown>"
                "<Idx></Idx><X>53.5</X><Y> 13.25 </Y></WP>\r\n"
                " <WP><Nm><![CDATA[a &amp; <b>]]></Nm><Tn>1</Tn><Des>&bogus; & &#0; &#xD800;</Des>"
                "<X>53.6</X><Y>13.3</Y></WP>\r\n"
                "</ROUTE>");
  ASSERT_TRUE(Load(u"\\Routes\\hand.rte"));
  CRouteObject* route = engine_->CurrentRoute();
  ASSERT_EQ(route->Count(), 2);
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypePedestrian);
  EXPECT_EQ(route->Configuration().m_eTurnVehicle, RouteTurnVehicleFavorsRight);
  EXPECT_EQ(route->Configuration().m_nInitialHeading, -1);
  EXPECT_EQ(route->Record(1).Nm, u"Größte \"Straße\" &c");
  EXPECT_EQ(route->Record(1).Tn, 0);
  EXPECT_EQ(route->Record(1).X, 53.5);
  EXPECT_EQ(route->Record(1).Idx, -1);
  EXPECT_EQ(route->Record(1).Fwd, -1);
  EXPECT_EQ(route->Record(1).Lns, 0);
  EXPECT_EQ(route->Record(2).Nm, u"a &amp; <b>");
  EXPECT_EQ(route->Record(2).Tn, 1);
  EXPECT_EQ(route->Record(2).Des, u"&bogus; & &#0; &#xD800;");
  // A pedestrian route without feature indexes cannot be guided along.
  EXPECT_FALSE(engine_->m_bRouteValid);
  EXPECT_TRUE(engine_->m_bRouteLoaded);
}

struct Damaged {
  const char* what;
  std::string bytes;
};

// A waypoint holding only a position, and a route of `count` of them.
const std::string kPlace = "<WP><X>53.5</X><Y>13.25</Y></WP>";
std::string Waypoints(int count) {
  std::string text = "<ROUTE>";
  for (int i = 0; i < count; ++i) text += kPlace;
  return text + "</ROUTE>";
}

// One waypoint with a position, then `field` (which wins over it).
std::string WithField(const std::string& field) {
  return "<ROUTE><WP><X>53.5</X><Y>13.25</Y>" + field + "</WP></ROUTE>";
}
std::string WithHeader(const std::string& header) { return "<ROUTE>" + header + kPlace + "</ROUTE>"; }
std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}
// Start tags a route file may hold: the root, ten header elements and
// sixteen per waypoint of a full route, with one element more per waypoint.
constexpr std::size_t kMostElements = 17 * 32768;
// Attributes, which a route file does not use.
constexpr std::size_t kMostAttributes = 1024;
// Attributes named a0, a1, ...
std::string Attributes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

TEST_F(RouteFilesTest, DamagedFilesAndForeignPathsAreRefusedAndTheRouteIsKept) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  SetSampleRoute();
  ASSERT_TRUE(Save(u"\\Routes\\good.rte"));
  const std::string good = ReadHostFile("Routes/good.rte");
  std::string binary;
  for (int i = 0; i < 600; ++i) binary += static_cast<char>((i * 37 + 11) % 256);

  const std::vector<Damaged> files = {
      {"empty file", ""},
      {"cut in the declaration", good.substr(0, 10)},
      {"cut after the root's start tag", good.substr(0, good.find("<ROUTE>") + 7)},
      {"cut inside a waypoint", good.substr(0, good.find("<Dst>"))},
      {"cut before the root's end tag", good.substr(0, good.size() - 3)},
      {"binary junk", binary},
      {"text, not XML", "this is not a route"},
      {"another root", "<TRACK><WP><Nm>x</Nm></WP></TRACK>"},
      {"a second root", "<ROUTE></ROUTE><ROUTE></ROUTE>"},
      {"a waypoint outside the root", "<ROUTE></ROUTE><WP></WP>"},
      {"a waypoint in a waypoint", "<ROUTE><WP><WP></WP></WP></ROUTE>"},
      {"a waypoint in an unknown element", "<ROUTE><Group><WP></WP></Group></ROUTE>"},
      {"a root in the root", "<ROUTE><ROUTE></ROUTE></ROUTE>"},
      {"a field holding an element", WithField("<Nm><X>1</X></Nm>")},
      {"a header holding an element", WithHeader("<RouteType><b>1</b></RouteType>")},
      {"40000 waypoints", Waypoints(40000)},
      {"mismatched end tag", "<ROUTE><WP></Wp></ROUTE>"},
      {"latitude garbage", WithField("<X>north</X>")},
      {"latitude out of range", WithField("<X>91</X>")},
      {"longitude not a number", WithField("<Y>nan</Y>")},
      {"distance infinite", WithField("<Dst>1e999</Dst>")},
      {"feature index past 16 bits", WithField("<Idx>99999</Idx>")},
      {"feature index below -1", WithField("<Idx>-2</Idx>")},
      {"speed overflowing a long", WithField("<Spd>99999999999999999999999</Spd>")},
      {"lanes negative", WithField("<Lns>-1</Lns>")},
      {"side of street unknown value", WithField("<Ss>3</Ss>")},
      {"orientation with trailing text", WithField("<Fwd>90deg</Fwd>")},
      {"route type out of range", WithHeader("<RouteType>8</RouteType>")},
      {"initial heading out of range", WithHeader("<InitialHeading>400</InitialHeading>")},
      {"vehicle turn preference 0", WithHeader("<VehicleTurnPreference>0</VehicleTurnPreference>")},
      // Each field within what it can mean.
      {"forward orientation 360", WithField("<Fwd>360</Fwd>")},
      {"forward orientation 30000", WithField("<Fwd>30000</Fwd>")},
      {"reverse orientation -2", WithField("<Rvs>-2</Rvs>")},
      {"reverse orientation -32768", WithField("<Rvs>-32768</Rvs>")},
      {"distance 1e308", WithField("<Dst>1e308</Dst>")},
      {"distance negative", WithField("<Dst>-1</Dst>")},
      {"a leg longer than once round the Earth", WithField("<Dst>40075018</Dst>")},
      {"legs longer together than once round the Earth",
       "<ROUTE>" + kPlace + Repeated("<WP><X>53.5</X><Y>13.25</Y><Dst>20037509</Dst></WP>", 3) + "</ROUTE>"},
      {"point type 2", WithField("<Tp>2</Tp>")},
      {"point type -1", WithField("<Tp>-1</Tp>")},
      {"speed 1001 km/h", WithField("<Spd>1001</Spd>")},
      {"speed -2", WithField("<Spd>-2</Spd>")},
      {"256 lanes", WithField("<Lns>256</Lns>")},
      // A route needs a waypoint, and each waypoint its position.
      {"no waypoint", "<ROUTE><RouteType>3</RouteType></ROUTE>"},
      {"a waypoint without a position", "<ROUTE>" + kPlace + "<WP><Nm>nowhere</Nm></WP></ROUTE>"},
      {"a waypoint without a longitude", WithHeader("<WP><X>53.5</X></WP>")},
      {"a waypoint with an empty latitude", "<ROUTE><WP><X> </X><Y>13.25</Y></WP></ROUTE>"},
      // More markup than a route holds, refused before it is parsed.
      {"32 MB of empty unknown elements", "<ROUTE>" + Repeated("<a/>", 8000000) + "</ROUTE>"},
      {"one element too many", "<ROUTE>" + kPlace + Repeated("<a/>", kMostElements - 3) + "</ROUTE>"},
      {"2,000,000 attributes on one element", "<ROUTE" + Attributes(2000000) + ">" + kPlace + "</ROUTE>"},
      {"one attribute too many", "<ROUTE" + Attributes(kMostAttributes + 1) + ">" + kPlace + "</ROUTE>"},
  };
  ASSERT_EQ(files.size(), 51u);
  std::filesystem::create_directories(root_ + "/Routes/folder.rte");
  std::vector<std::u16string> paths = {u"\\Routes\\missing.rte", u"\\Routes\\folder.rte",
                                       u"\\Routes\\..\\..\\outside.rte", u"/etc/hostname", u""};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "Routes/bad" + std::to_string(i) + ".rte";
    WriteHostFile(name, files[i].bytes);
    paths.push_back(u"\\" + platform::Utf8ToUtf16(name));
  }
  // A file outside the device root that would be a good route.
  const std::filesystem::path outside = std::filesystem::path(root_).parent_path() / "outside.rte";
  std::ofstream(outside, std::ios::binary) << good;

  engine_->m_bRouteLoaded = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string what = i < 5 ? Utf8(paths[i]) : files[i - 5].what;
    EXPECT_FALSE(Load(paths[i])) << what;
    CRouteObject* route = engine_->CurrentRoute();
    ASSERT_NE(route, nullptr) << what;
    EXPECT_EQ(route->Count(), 2) << what;
    EXPECT_EQ(route->Record(1).Nm, u"<<Größte Straße>>") << what;
    EXPECT_FALSE(engine_->m_bRouteLoaded) << what;
  }
  // The same files with a well-formed twin are read: the refusals above are
  // for what was damaged, not for the shape of the test files.
  EXPECT_TRUE(Load(u"\\Routes\\good.rte"));
  const std::vector<std::string> twins = {
      WithField("<Idx>32767</Idx><Lns>255</Lns><X>-90</X><Y>180</Y><Ss>2</Ss><Tp>1</Tp><Spd>1000</Spd>"
                "<Fwd>359</Fwd><Rvs>-1</Rvs><Dst>40075017</Dst>"),
      WithField("<Fwd>0</Fwd><Rvs>0</Rvs><Spd>-1</Spd><Tp>0</Tp><Dst>0</Dst>"),
      "<ROUTE>" + kPlace + Repeated("<WP><X>53.5</X><Y>13.25</Y><Dst>20037508.5</Dst></WP>", 2) + "</ROUTE>",
      "<ROUTE>" + kPlace + Repeated("<a/>", kMostElements - 4) + "</ROUTE>",
      "<ROUTE" + Attributes(kMostAttributes) + ">" + kPlace + "</ROUTE>",
  };
  for (std::size_t i = 0; i < twins.size(); ++i) {
    WriteHostFile("Routes/twin.rte", twins[i]);
    EXPECT_TRUE(Load(u"\\Routes\\twin.rte")) << "twin " << i;
  }
  // As many waypoints as a route holds, all unnamed but the last: every one
  // is completed toward it, in one pass (the load stays quick).
  std::string full = Waypoints(32766);
  full.insert(full.size() - 8, "<WP><Nm>Main</Nm><X>53.5</X><Y>13.25</Y></WP>");
  WriteHostFile("Routes/full.rte", full);
  EXPECT_TRUE(Load(u"\\Routes\\full.rte"));
  ASSERT_EQ(engine_->CurrentRoute()->Count(), 32767);
  EXPECT_EQ(engine_->CurrentRoute()->Record(1).Nm, u"toward Main");
  EXPECT_EQ(engine_->CurrentRoute()->Record(32766).Nm, u"toward Main");
  EXPECT_EQ(engine_->CurrentRoute()->Record(32767).Nm, u"Main");
  // A short run is completed toward the next known name, which marks the
  // loaded route changed.
  WriteHostFile("Routes/short.rte",
                "<ROUTE><RouteType>3</RouteType>" + kPlace + "<WP><Nm>Main</Nm><X>53.6</X><Y>13.3</Y></WP></ROUTE>");
  EXPECT_TRUE(Load(u"\\Routes\\short.rte"));
  EXPECT_TRUE(engine_->m_bRouteValid);  // a manual route without feature indexes needs none
  const std::u16string completed = engine_->CurrentRoute()->Record(1).Nm;
  EXPECT_TRUE(completed.size() > 4 && completed.ends_with(u" Main")) << Utf8(completed);
  VARIANT_BOOL changed = VARIANT_FALSE;
  ASSERT_EQ(engine_->CurrentRoute()->NeedsToBeSaved(&changed), S_OK);
  EXPECT_EQ(changed, VARIANT_TRUE);
  std::filesystem::remove(outside);
}

TEST_F(RouteFilesTest, RefusedSavesAnswerFalseAndKeepTheOldFile) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  // No route, then a route without a file name and none given.
  EXPECT_FALSE(Save(u"\\Routes\\none.rte"));
  EXPECT_FALSE(Save(u""));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/Routes/none.rte"));
  SetRoute({Record(u"first", 53.5, 13.2)});
  EXPECT_FALSE(Save(u""));
  EXPECT_EQ(engine_->RouteSave(com::NewBstr(u"\\Routes\\x.rte"), nullptr), E_POINTER);

  ASSERT_TRUE(Save(u"\\Routes\\kept.rte"));
  const std::string good = ReadHostFile("Routes/kept.rte");
  SetRoute({Record(u"second", 53.6, 13.3), Record(u"third", 53.7, 13.4)});

  // The write fails part way (a full card): the old file stays whole.
  platform::SetReplaceWriteErrorForTest(ENOSPC);
  EXPECT_FALSE(Save(u"\\Routes\\kept.rte"));
  platform::SetReplaceWriteErrorForTest(0);
  EXPECT_EQ(ReadHostFile("Routes/kept.rte"), good);
  EXPECT_TRUE(engine_->CurrentRoute()->FileName().empty());

  // A folder that does not exist, a folder in the file's place, and paths
  // that leave the device root.
  EXPECT_FALSE(Save(u"\\Missing\\route.rte"));
  std::filesystem::create_directories(root_ + "/Routes/folder.rte");
  EXPECT_FALSE(Save(u"\\Routes\\folder.rte"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/Routes/folder.rte"));
  const std::filesystem::path outside = std::filesystem::path(root_).parent_path() / "escaped.rte";
  EXPECT_TRUE(Save(u"\\..\\escaped.rte"));  // climbs no higher than the root: saved inside it
  EXPECT_TRUE(std::filesystem::exists(root_ + "/escaped.rte"));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(Save(platform::Utf8ToUtf16(outside.string())));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(ReadHostFile("Routes/kept.rte"), good);
  ASSERT_TRUE(Save(u"\\Routes\\kept.rte"));
  EXPECT_NE(ReadHostFile("Routes/kept.rte"), good);
}

// An exploration route still being recorded gets its current segment before
// it is written, and its end becomes the destination.
TEST_F(RouteFilesTest, APendingExplorationRouteIsFinishedBeforeItIsSaved) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  CRouteObject* route = SetRoute({Record(u"start", 53.55, 13.25)});
  route->Configuration().m_eRouteType = RouteTypeFromVirtualExploration;
  engine_->m_bExplorationRoutePending = true;
  const Held<ILocationObject> here = [] {
    ILocationObject* location = nullptr;
    EXPECT_EQ(CLocationObject::CreateInstance(&location), S_OK);
    location->SetLatitude(53.56);
    location->SetLongitude(13.27);
    return Held<ILocationObject>(location);
  }();
  ASSERT_EQ(engine_->VirtualSet(here.get(), 90), S_OK);
  ASSERT_TRUE(Save(u"\\Routes\\explored.rte"));
  EXPECT_FALSE(engine_->m_bExplorationRoutePending);
  ASSERT_EQ(route->Count(), 2);
  EXPECT_EQ(route->Record(2).X, 53.56);
  EXPECT_NE(ReadHostFile("Routes/explored.rte").find("<X>53.56</X>"), std::string::npos);
  IDestinationObject* destination = nullptr;
  ASSERT_EQ(engine_->DestinationGet(&destination), S_OK);
  const Held<IDestinationObject> heldDestination(destination);
  ILocationObject* at = nullptr;
  ASSERT_EQ(destination->GetLocation(&at), S_OK);
  const Held<ILocationObject> heldAt(at);
  double latitude = 0.0, longitude = 0.0;
  at->GetLatitude(&latitude);
  at->GetLongitude(&longitude);
  EXPECT_EQ(latitude, 53.56);
  EXPECT_EQ(longitude, 13.27);
}

TEST_F(RouteFilesTest, LoadingStopsFollowingTheRouteBeingFollowed) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  SetSampleRoute();
  ASSERT_TRUE(Save(u"\\Routes\\followed.rte"));
  // The route is being followed (as after a start of following with a fix).
  engine_->m_bRouteFollowing = true;
  engine_->m_bRouteFollowRequested = true;
  VARIANT_BOOL active = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  ASSERT_EQ(active, VARIANT_TRUE);
  // A refused load changes nothing; a good one ends the following.
  EXPECT_FALSE(Load(u"\\Routes\\missing.rte"));
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_TRUE);
  ASSERT_TRUE(Load(u"\\Routes\\followed.rte"));
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_FALSE);
  EXPECT_FALSE(engine_->m_bRouteFollowRequested);
}

// A route calculated on the demo maps, saved, closed and loaded: the map
// engine rebuilds its features from the ends and the last feature index.
// A file whose last index does not match the route is loaded but not valid.
TEST_F(RouteFilesTest, ALoadedCalculatedRouteGetsItsFeaturesRebuilt) {
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps());
  std::filesystem::create_directories(root_ + "/Routes");
  const auto location = [](double latitude, double longitude, const std::u16string& name) {
    ILocationObject* made = nullptr;
    EXPECT_EQ(CLocationObject::CreateInstance(&made), S_OK);
    made->SetLatitude(latitude);
    made->SetLongitude(longitude);
    if (!name.empty()) made->SetName(com::NewBstr(name));
    return Held<ILocationObject>(made);
  };
  ASSERT_EQ(engine_->GPSForceLocation(location(53.5578, 13.2610, u"").get(), -1), S_OK);
  ASSERT_EQ(engine_->DestinationSetByLocation(location(53.5600, 13.2650, u"there").get()), S_OK);
  CRouteConfigurationObject* made = nullptr;
  ASSERT_EQ(CRouteConfigurationObject::CreateObject(&made), S_OK);
  const Held<CRouteConfigurationObject> configuration(made);
  made->m_eRouteType = RouteTypePedestrian;
  made->m_eWaypointMode = WaypointModeAll;
  VARIANT_BOOL created = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteCreateAutomatic(GPSMode, made, &created), S_OK);
  ASSERT_EQ(created, VARIANT_TRUE);
  const SHORT count = engine_->CurrentRoute()->Count();
  ASSERT_GE(count, 2);
  const SHORT lastIndex = engine_->CurrentRoute()->Record(count).Idx;
  ASSERT_GE(lastIndex, 0);
  ASSERT_TRUE(Save(u"\\Routes\\walk.rte"));
  const std::string saved = ReadHostFile("Routes/walk.rte");

  ASSERT_EQ(engine_->RouteClose(), S_OK);
  ASSERT_TRUE(Load(u"\\Routes\\walk.rte"));
  EXPECT_TRUE(engine_->m_bRouteValid);
  EXPECT_TRUE(engine_->m_bRouteFeatureIdsKnown);
  EXPECT_EQ(engine_->CurrentRoute()->Count(), count);
  ASSERT_TRUE(Save(u"\\Routes\\again.rte"));
  EXPECT_EQ(ReadHostFile("Routes/again.rte"), saved);

  // The last feature index one too far: the map engine finds another
  // number of features and the route is not valid.
  std::string wrong = saved;
  const std::string last = "<Idx>" + std::to_string(lastIndex) + "</Idx>";
  const std::size_t at = wrong.rfind(last);
  ASSERT_NE(at, std::string::npos);
  wrong.replace(at, last.size(), "<Idx>" + std::to_string(lastIndex + 1) + "</Idx>");
  WriteHostFile("Routes/wrong.rte", wrong);
  ASSERT_TRUE(Load(u"\\Routes\\wrong.rte"));
  EXPECT_FALSE(engine_->m_bRouteValid);
  EXPECT_EQ(engine_->CurrentRoute()->Count(), count);
}

// The file is read and parsed without the engine's lock: while a load is
// parsing, another thread takes the lock and asks for the route, which is
// still the one the load will replace.
TEST_F(RouteFilesTest, AFileIsParsedWithoutTheEngineLockAndOtherCallsGoOn) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutMaps());
  SetSampleRoute();
  WriteHostFile("Routes/three.rte", Waypoints(3));
  int parses = 0;
  bool lockFree = false;
  SHORT countMeanwhile = -1;
  engine_->m_routeFileParsedForTest = [&] {
    ++parses;
    std::thread other([&] {
      // A lock held by the loading thread would make this call wait for it.
      lockFree = engine_->m_csCom.try_lock();
      if (!lockFree) return;
      engine_->m_csCom.unlock();
      IRouteObject* route = nullptr;
      if (engine_->RouteGet(&route) == S_OK && route != nullptr) {
        route->GetWaypointCount(&countMeanwhile);
        route->Release();
      }
    });
    other.join();
  };
  ASSERT_TRUE(Load(u"\\Routes\\three.rte"));
  engine_->m_routeFileParsedForTest = nullptr;
  EXPECT_EQ(parses, 1);
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(countMeanwhile, 2);
  EXPECT_EQ(engine_->CurrentRoute()->Count(), 3);
}

// A walking route on the demo maps, reversed, saved and loaded: the file
// holds it as it is walked, so the loaded route (not reversed) starts where
// the reversed one started, each waypoint leaves toward the next one in the
// walked order, and every waypoint tells what it told on the reversed route.
TEST_F(RouteFilesTest, AReversedRouteIsSavedAsWalkedAndLoadsTheSameWay) {
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps());
  std::filesystem::create_directories(root_ + "/Routes");
  ASSERT_TRUE(CalculateRoute({53.5578, 13.2610}, {53.5600, 13.2650}));
  CRouteObject* calculated = engine_->CurrentRoute();
  calculated->Configuration().m_eRouteType = RouteTypePedestrian;
  const SHORT count = calculated->Count();
  ASSERT_GE(count, 4);
  VARIANT_BOOL reversed = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteReverse(&reversed), S_OK);
  ASSERT_EQ(reversed, VARIANT_TRUE);
  struct Told {
    double latitude, longitude, metresFromStart;
    SHORT forward, reverse, lanes, speed;
    LONG side;
    std::u16string name, street;
  };
  const auto told = [](CRouteObject& route, SHORT index, SHORT start) {
    const Held<IWaypointObject> waypoint(route.NewWaypointObject(index));
    Told t{};
    waypoint->GetLatitude(&t.latitude);
    waypoint->GetLongitude(&t.longitude);
    t.metresFromStart = route.DistanceAlongRoute(start, index, -1.0);
    waypoint->GetStreetOrientationForward(&t.forward);
    waypoint->GetStreetOrientationReverse(&t.reverse);
    waypoint->GetNumberOfLanes(&t.lanes);
    waypoint->GetStreetSpeed(&t.speed);
    waypoint->GetSideOfStreet(&t.side);
    t.name = com::TextOf(waypoint.get(), &IWaypointObject::GetName);
    t.street = com::TextOf(waypoint.get(), &IWaypointObject::GetStreetNameForward);
    return t;
  };
  std::vector<Told> walked;
  for (SHORT step = 1; step <= count; ++step) walked.push_back(told(*calculated, count - step + 1, count));
  LONG totalReversed = 0;
  ASSERT_EQ(calculated->TotalRouteDistance(&totalReversed), S_OK);
  ASSERT_GT(totalReversed, 0);
  ASSERT_TRUE(Save(u"\\Routes\\back.rte"));
  ASSERT_EQ(engine_->RouteClose(), S_OK);
  ASSERT_TRUE(Load(u"\\Routes\\back.rte"));
  CRouteObject* loaded = engine_->CurrentRoute();
  ASSERT_EQ(loaded->Count(), count);
  EXPECT_FALSE(loaded->Reversed());
  int towardNext = 0, legs = 0;
  for (SHORT step = 1; step <= count; ++step) {
    const Told a = walked[static_cast<std::size_t>(step - 1)];
    const Told b = told(*loaded, step, 1);
    // Positions go through the file with nine decimals.
    EXPECT_NEAR(b.latitude, a.latitude, 1e-9) << step;
    EXPECT_NEAR(b.longitude, a.longitude, 1e-9) << step;
    EXPECT_NEAR(b.metresFromStart, a.metresFromStart, 0.01) << step;
    EXPECT_EQ(b.forward, a.forward) << step;
    EXPECT_EQ(b.reverse, a.reverse) << step;
    EXPECT_EQ(b.lanes, a.lanes) << step;
    EXPECT_EQ(b.speed, a.speed) << step;
    EXPECT_EQ(b.side, a.side) << step;
    EXPECT_EQ(b.name, a.name) << step;
    EXPECT_EQ(b.street, a.street) << step;
    // The way out of a waypoint against the bearing to the next one walked,
    // computed here from the positions.
    if (step < count && b.forward != -1) {
      const Told& next = walked[static_cast<std::size_t>(step)];
      if (Metres({b.latitude, b.longitude}, {next.latitude, next.longitude}) < 5.0) continue;
      const double dy = next.latitude - b.latitude;
      const double dx = (next.longitude - b.longitude) * std::cos(b.latitude * 3.14159265358979 / 180.0);
      const double bearing = std::fmod(std::atan2(dx, dy) * 180.0 / 3.14159265358979 + 360.0, 360.0);
      const double apart = std::fabs(std::fmod(bearing - b.forward + 540.0, 360.0) - 180.0);
      ++legs;
      if (apart <= 45.0) ++towardNext;
    }
  }
  // Streets bend between waypoints; most legs leave toward the next one.
  ASSERT_GT(legs, 0);
  EXPECT_GE(towardNext * 10, legs * 8) << towardNext << " of " << legs;
  LONG total = 0;
  ASSERT_EQ(loaded->TotalRouteDistance(&total), S_OK);
  EXPECT_EQ(total, totalReversed);
  // Saved again, the loaded route gives the same bytes.
  ASSERT_TRUE(Save(u"\\Routes\\again.rte"));
  EXPECT_EQ(ReadHostFile("Routes/again.rte"), ReadHostFile("Routes/back.rte"));
}

}  // namespace
}  // namespace enginetest
