// The engine with the map engine and the database server of the build
// registered: the demo maps, their address databases and the user's places
// files load, a map switch
// reloads them, maps found elsewhere are kept in the settings, and the
// process-wide map engine goes with the last engine object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "engine/core/GPSCore.h"
#include "tests/engine/server/engine_fixture.h"
#include "typelib/CartovelLib.h"

namespace enginetest {
namespace {

std::u16string Text(BSTR text) {
  std::u16string copy(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

class EngineLife : public EngineTest {
 protected:
  // The maps folder the engine's system settings hold now.
  std::u16string MapFolderSetting() {
    ISystemSettingsObject* settings = nullptr;
    EXPECT_EQ(engine_->SystemGetSettings(&settings), S_OK);
    if (settings == nullptr) return u"";
    BSTR folder = nullptr;
    settings->GetMapPOIDirectory(&folder);
    settings->Release();
    return Text(folder);
  }
};

TEST_F(EngineLife, WithTheMapEngineAndTheDatabaseServerTheMapsLoad) {
  Register(CARTOVEL_LIBRARY_PATH);
  Register(DORVANTA_LIBRARY_PATH);
  std::filesystem::create_directories(root_ + "/Storage Card/Maps");
  for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb",
                           "Neubrandenburg.cdb", "Neubrandenburg.zdb"}) {
    std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
  }
  WriteSettings(u"", [](vov::Utility& utility) {
    utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
  });
  MakeEngine();
  EXPECT_EQ(Start(), u"OK");
  SHORT maps = 0;
  EXPECT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 1);
  LONG poiFiles = 0;
  EXPECT_EQ(engine_->POIGetNumberOfCommercialFilesLoaded(&poiFiles), S_OK);
  EXPECT_EQ(poiFiles, 1);
  // The user's places files are made at the first start.
  for (const char* file : {"History.hdb", "Favorites.fdb", "Annotations.adb"}) {
    EXPECT_TRUE(std::filesystem::exists(root_ + "/Storage Card/Maps/" + file)) << file;
  }
  SHORT favorites = -1;
  EXPECT_EQ(engine_->FavoritesGetCount(&favorites), S_OK);
  EXPECT_EQ(favorites, 0);
  // A map switch reloads them and keeps the receiver's source.
  EXPECT_EQ(engine_->SystemMapsPOIsLoad(&maps), S_OK);
  EXPECT_EQ(maps, 1);
  const std::string log = ReadHostFile("settings/Debug/gpsDebug.txt");
  EXPECT_NE(log.find("  LoadMapsAndPOIs::City/Postal DBs Loaded = 2"), std::string::npos);
  // Each places file's own count, not the server's running total.
  for (const char* line : {"  LoadMapsAndPOIs::History DBs Loaded = 1\n", "  LoadMapsAndPOIs::Favorites DBs Loaded = 1\n",
                           "  LoadMapsAndPOIs::Annotations DBs Loaded = 1\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(log.find("SystemMapsPOIsLoadInternal: Switching Maps and POIs"), std::string::npos);
  // The folder named without its trailing separator is the folder the maps
  // are in: the settings keep it as the user gave it.
  EXPECT_EQ(log.find("Unable to find map"), std::string::npos);
  EXPECT_EQ(MapFolderSetting(), u"\\Storage Card\\Maps");
}

// A second engine object made while the first runs leaves the shared map
// engine as it is: the first keeps its maps, also after the second goes.
TEST_F(EngineLife, ASecondEngineObjectLeavesTheRunningEnginesMaps) {
  Register(CARTOVEL_LIBRARY_PATH);
  std::filesystem::create_directories(root_ + "/Storage Card/Maps");
  std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/Neubrandenburg.rmf",
                             root_ + "/Storage Card/Maps/Neubrandenburg.rmf");
  WriteSettings(u"", [](vov::Utility& utility) {
    utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
  });
  MakeEngine();
  Start();
  GPSCore* second = nullptr;
  ASSERT_EQ(GPSCore::CreateObject(&second), S_OK);
  SHORT maps = 0;
  EXPECT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 1);
  second->Release();
  EXPECT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 1);
}

// Links planted at the debug log's name or at its folder, leading out of the
// device root: none of the three servers (the engine, the map engine, the
// database server) writes through them, nor makes a file out there.
TEST_F(EngineLife, NoServerLogsThroughALinkOutOfTheDeviceRoot) {
  namespace fs = std::filesystem;
  Register(CARTOVEL_LIBRARY_PATH);
  Register(DORVANTA_LIBRARY_PATH);
  fs::create_directories(root_ + "/Storage Card/Maps");
  for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb",
                           "Neubrandenburg.cdb", "Neubrandenburg.zdb"}) {
    fs::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
  }
  WriteSettings(u"", [](vov::Utility& utility) {
    utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
  });
  const testing_support::TempFolder outside("outside-root");
  std::ofstream((outside / "victim").string(), std::ios::binary) << "precious";
  // What lies outside the root, each file with its bytes.
  const auto outsideFiles = [&outside] {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(outside.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  const std::string debug = root_ + "/settings/Debug";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } const cases[] = {
      {"a link at the log's name to a file out there",
       [&] { fs::create_symlink(outside / "victim", debug + "/gpsDebug.txt"); }},
      {"a link at the log's name to a file not there yet",
       [&] { fs::create_symlink(outside / "made", debug + "/gpsDebug.txt"); }},
      {"the log's folder a link out of the root",
       [&] {
         fs::remove_all(debug);
         fs::create_directory_symlink(outside.path(), debug);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, std::string> before = outsideFiles();
    c.plant();
    MakeEngine();
    EXPECT_EQ(Start(), u"OK");
    SHORT maps = 0;
    EXPECT_EQ(engine_->SystemMapsPOIsLoad(&maps), S_OK);
    IWhereAmIObject* where = nullptr;
    if (SUCCEEDED(engine_->WhereAmI(VirtualMode, &where)) && where != nullptr) where->Release();
    EXPECT_EQ(engine_->Stop(), S_OK);
    engine_.reset();
    sink_.reset();
    EXPECT_EQ(outsideFiles(), before);
    fs::remove_all(debug);  // a link in place of the folder goes, not what it leads to
    fs::create_directories(debug);
  }
}

// Start answers in the user's words, from the language library, why the
// receiver or the maps are not there, and the engine runs all the same.
TEST_F(EngineLife, StartTellsWhyTheReceiverOrTheMapsAreNotThere) {
  Register(DORVANTA_LIBRARY_PATH);
  std::filesystem::create_directories(root_ + "/Storage Card/Maps");
  for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb",
                           "Neubrandenburg.cdb", "Neubrandenburg.zdb"}) {
    std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
  }
  WriteHostFile("walk.trc", "");
  const std::u16string notOpened = u"The receiver could not be opened";
  struct Case {
    const char* what;
    bool mapEngine;  // registered from this case on: the map engine stays registered
    GPSType receiver;
    std::u16string trace;
    std::u16string answer;
  } const cases[] = {
      {"no map engine", false, GPSTypeNone, u"", u"The maps could not be loaded: the map engine is missing"},
      {"everything there", true, GPSTypeSimulated, u"\\walk.trc", u"OK"},
      {"no receiver at all", true, GPSTypeNone, u"", u"OK"},
      {"a trace that is not there", true, GPSTypeSimulated, u"\\gone.trc", notOpened},
      {"a serial receiver on a port nobody has", true, GPSTypeSerial, u"", notOpened},
      {"a Bluetooth receiver nobody paired", true, GPSTypeBlueTooth, u"",
       u"The Bluetooth receiver could not be opened. Is it switched on and paired?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mapEngine) Register(CARTOVEL_LIBRARY_PATH);
    WriteSettings(c.trace, [&c](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
      utility.GPSSettings().Record().receiverType = c.receiver;
      utility.GPSSettings().Record().portNumber = 9;
    });
    MakeEngine();
    EXPECT_EQ(Start(), c.answer);
    EXPECT_TRUE(engine_->IsStarted());
    SHORT maps = -1;
    EXPECT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
    EXPECT_EQ(maps, c.mapEngine ? 1 : 0);
    EXPECT_EQ(engine_->Stop(), S_OK);
    engine_.reset();
    sink_.reset();
  }
}

// Maps found elsewhere than the settings say: the folder found is kept.
TEST_F(EngineLife, MapsFoundInAnotherFolderAreKeptInTheSettings) {
  Register(CARTOVEL_LIBRARY_PATH);
  std::filesystem::create_directories(root_ + "/Storage Card/Maps");
  std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/Neubrandenburg.rmf",
                             root_ + "/Storage Card/Maps/Neubrandenburg.rmf");
  WriteSettings(u"", [](vov::Utility& utility) {
    utility.SystemSettings().Record().mapPOIDirectory = u"\\No Such Card\\Maps";
  });
  MakeEngine();
  EXPECT_EQ(Start(), u"POI DATABASE FAILED TO INITIALIZE");
  EXPECT_EQ(MapFolderSetting(), u"\\Storage Card\\Maps\\");
}

// Objects the user program holds stay usable after Stop; the process-wide
// map engine is let go with the last engine only.
TEST_F(EngineLife, ObjectsHeldOutliveStopAndTheMapEngineGoesWithTheLastEngine) {
  Register(CARTOVEL_LIBRARY_PATH);
  WriteSettings(u"");
  MakeEngine();
  Start();
  IGPSObject* gps = nullptr;
  ASSERT_EQ(engine_->GPSGet(&gps), S_OK);
  ASSERT_EQ(engine_->Stop(), S_OK);
  EXPECT_EQ(engine_->m_pGPS, nullptr);
  SHORT satellites = -1;
  EXPECT_EQ(gps->GetNumberOfSatellites(&satellites), S_OK);
  gps->Release();

  ASSERT_NE(m_pCartovel, nullptr);
  GPSCore* second = nullptr;
  ASSERT_EQ(GPSCore::CreateObject(&second), S_OK);
  IMap* shared = m_pCartovel;
  engine_.reset();
  EXPECT_EQ(m_pCartovel, shared) << "the second engine still uses it";
  SHORT maps = -1;
  EXPECT_EQ(second->GetNumberOfMapsLoaded(&maps), S_OK);
  second->Release();
  EXPECT_EQ(m_pCartovel, nullptr);
}

}  // namespace
}  // namespace enginetest
