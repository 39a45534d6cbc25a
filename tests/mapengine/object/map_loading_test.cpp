// Map loading on a device root: the folder search, the two readers, which
// files count as maps, point-of-interest files and map kinds, the limits,
// corrupt files among good ones, the language library and the word tables,
// and the search of loaded maps by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mapengine/format/route/RmfRouteMapCache.h"
#include "mapengine/object/CMap.h"
#include "platform/os/device.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tools/rmfbuild/RmfBuilder.h"

namespace {

namespace fs = std::filesystem;

// Fixture over a fresh device root (`root_`, with forward-slash host paths) and a `CMap` (`map_`).
// The helpers bridge between std strings and the BSTR and VARIANT calls of `CMap`, and each frees
// what it allocates. Device paths given to the engine use backslashes and are relative to that
// root.
class MapLoadingTest : public MapEngineTest {
 protected:
  // The base SetUp runs before `root_` is used. The Debug folder has to exist on disk before the
  // engine's debug directory points at it, because `Log()` reads gpsDebug.txt from there.
  void SetUp() override {
    MapEngineTest::SetUp();
    fs::create_directories(root_ + "/Debug");
    Set(&CMap::SetDebugDirectory, u"\\Debug");
  }

  // A small map of a few tiles whose records lie around (x, y).
  void WriteMap(const std::string& phoneFolder, const std::string& name, std::uint32_t seed = 1,
                bool compressed = false) {
    // Each test passes its own seed for each map it writes. `compressed` selects the compressed
    // form of the same grid, which is used for good2.rmf.
    rmfbuild::MapDescription map = rmfbuild::GenerateGrid(3, 6, 2, seed, rmfbuild::GridOptions{compressed});
    fs::create_directories(root_ + phoneFolder);
    std::string error;
    // An ASSERT in a void helper returns only from the helper, so the test goes on after a failed
    // write, with the builder's error text shown.
    ASSERT_TRUE(rmfbuild::WriteFile(map, root_ + phoneFolder + "/" + name, &error)) << error;
  }
  void WriteBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + path).parent_path());
    // Writes exactly `bytes`. An empty string makes a zero-length file, which is enough for a
    // companion file (.pro, .cou, .pdb) whose presence alone is tested.
    std::ofstream(root_ + path, std::ios::binary) << bytes;
  }
  std::string FileBytes(const std::string& path) {
    std::ifstream in(root_ + path, std::ios::binary);
    // Reads the whole file as raw bytes so that tests can write cut-down copies of a good map.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // `setter` is a pointer to any `CMap` member that takes one BSTR. The text is allocated for the
  // call and freed after it.
  void Set(HRESULT (CMap::*setter)(BSTR), const char16_t* text) {
    BSTR b = SysAllocString(text);
    ASSERT_EQ((map_->*setter)(b), S_OK);
    SysFreeString(b);
  }
  // An empty `folder` with `search` true leaves the engine to its folder search list, while
  // `search` false tries only `folder`. The settings folder is always "\Settings". The result is
  // copied into a `u16string` before its BSTR is freed, so the returned text ("OK", "NO MAPS
  // FOUND", "ALREADY INITIALIZED", ...) outlives it.
  std::u16string Initalize(const char16_t* folder = u"", bool search = true) {
    BSTR mapFolder = SysAllocString(folder);
    BSTR settings = SysAllocString(u"\\Settings");
    BSTR result = nullptr;
    EXPECT_EQ(map_->Initalize(mapFolder, settings, nullptr, search ? VARIANT_TRUE : VARIANT_FALSE, &result), S_OK);
    std::u16string text(BstrView(result));
    SysFreeString(mapFolder);
    SysFreeString(settings);
    SysFreeString(result);
    return text;
  }
  // Reads the whole log on each call, so a find sees every message written since SetUp, including
  // those from earlier Initalize calls.
  std::string Log() {
    std::ifstream in(root_ + "/Debug/gpsDebug.txt", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Returns the names `FindMatchingMaps` lists, in array order. The answer must be a SAFEARRAY of
  // VARIANTs with lower bound 0, and each element must hold a BSTR.
  std::vector<std::u16string> Matching(const char16_t* search) {
    BSTR text = SysAllocString(search);
    VARIANT list;
    VariantInit(&list);
    EXPECT_EQ(map_->FindMatchingMaps(text, &list), S_OK);
    SysFreeString(text);
    std::vector<std::u16string> names;
    EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
    // `upper` starts at -1 so that the loop runs zero times if the bounds cannot be read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(list.parray, 1, &lower);
    SafeArrayGetUBound(list.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    for (LONG i = lower; i <= upper; ++i) {
      VARIANT item;
      VariantInit(&item);
      SafeArrayGetElement(list.parray, &i, &item);
      EXPECT_EQ(item.vt, VT_BSTR);
      names.emplace_back(BstrView(item.bstrVal));
      VariantClear(&item);
    }
    VariantClear(&list);
    return names;
  }
};

// Map indices count from 1 and 0 means not loaded. The lookup ignores case, and the ".rmf"
// extension may be left off. `m_MapPath` is the device folder with a trailing backslash.
TEST_F(MapLoadingTest, FindsMapsInALaterFolderOfTheSearchList) {
  WriteMap("/Storage Card/Maps", "ohio.rmf");
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(std::u16string(BstrView(map_->m_MapPath)), u"\\Storage Card\\Maps\\");
  EXPECT_EQ(map_->m_nMapsLoaded, 1);
  EXPECT_NE(map_->m_Rdr, nullptr);
  EXPECT_NE(map_->m_RdrPOI, nullptr);
  EXPECT_EQ(map_->GetMapIndexByName(u"OHIO.RMF"), 1);
  EXPECT_EQ(map_->GetMapIndexByName(u"Ohio"), 1);
  EXPECT_EQ(map_->GetMapIndexByName(u"utah"), 0);
}

// "\Mine" is tried before the search list. Once its map loads, the map under the differently cased
// search-list folder is not loaded, so a.rmf gives 0.
TEST_F(MapLoadingTest, FolderCaseDoesNotMatterAndTheGivenFolderComesFirst) {
  WriteMap("/storage card/MAPS", "a.rmf");
  WriteMap("/Mine", "b.rmf", 2);
  EXPECT_EQ(Initalize(u"\\Mine"), u"OK");
  EXPECT_EQ(map_->GetMapIndexByName(u"b.rmf"), 1);
  EXPECT_EQ(map_->GetMapIndexByName(u"a.rmf"), 0);
}

// The first call finds no maps at all. Even after a map appears, the second call is refused, and
// only CleanUp drops the map reader.
TEST_F(MapLoadingTest, LifecycleAnswers) {
  EXPECT_EQ(Initalize(), u"NO MAPS FOUND");
  EXPECT_NE(Log().find("Error No Maps Found in any map directory:"), std::string::npos);
  // The failed attempt keeps its readers: the next one is refused until CleanUp.
  WriteMap("/CompactFlash/Maps", "one.rmf");
  EXPECT_EQ(Initalize(), u"ALREADY INITIALIZED");
  ASSERT_EQ(map_->CleanUp(), S_OK);
  EXPECT_EQ(map_->m_Rdr, nullptr);
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(Initalize(), u"ALREADY INITIALIZED");
  ASSERT_EQ(map_->CleanUp(), S_OK);
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(map_->m_nMapsLoaded, 1);
}

// The map-memory setting bounds what the router keeps between routes as
// well as the reader's memory: 2,000 KB unless set, a new setting from the
// next Initalize after CleanUp.
TEST_F(MapLoadingTest, TheMapMemorySettingBoundsWhatTheRouterKeeps) {
  WriteMap("/Storage Card/Maps", "ohio.rmf");
  // Yields 0 unless the figures call reports 1, so a missing figure fails the comparison instead
  // of matching.
  const auto budget = [this] {
    RmfRouteMapCacheFigures f{};
    return RmfRouteMapCacheGetFigures(map_->m_Rdr.get(), &f) == 1 ? f.budget : 0u;
  };
  ASSERT_EQ(Initalize(), u"OK");
  EXPECT_EQ(budget(), 2000u * 1024);
  // The setting is in KB: 6000 means 6000 × 1024 = 6,144,000 bytes. The budget stays at 2,000 ×
  // 1024 because it is read only when Initalize runs.
  ASSERT_EQ(map_->SetMapMemoryAllocated(6000), S_OK);
  EXPECT_EQ(budget(), 2000u * 1024);
  ASSERT_EQ(map_->CleanUp(), S_OK);
  ASSERT_EQ(Initalize(), u"OK");
  EXPECT_EQ(budget(), 6000u * 1024);
}

TEST_F(MapLoadingTest, AnAttemptThatStoppedBeforeItsReadersWereReadyIsTakenUpAgain) {
  WriteMap("/Storage Card/Maps", "ohio.rmf");
  // 16 KB holds no point-of-interest reader: the attempt stops after making
  // the map reader.
  ASSERT_EQ(map_->SetPOIMemoryAllocatedRME(16), S_OK);
  EXPECT_EQ(Initalize(), u"UNABLE TO INITIALIZE MAP ENGINE");
  ASSERT_NE(map_->m_Rdr, nullptr);
  EXPECT_EQ(map_->m_RdrPOI, nullptr);
  // The address is kept to show that the second attempt reuses this reader instead of making a new
  // one.
  const RmfReader* kept = map_->m_Rdr.get();
  // The next call goes on over what was kept and meets the same cause: the
  // same answer, not "ALREADY INITIALIZED" with no point-of-interest reader.
  EXPECT_EQ(Initalize(), u"UNABLE TO INITIALIZE MAP ENGINE");
  EXPECT_EQ(map_->m_Rdr.get(), kept);
  EXPECT_EQ(map_->m_RdrPOI, nullptr);
  // With room after CleanUp it succeeds, and then refuses a second time.
  ASSERT_EQ(map_->CleanUp(), S_OK);
  // 768 KB is a setting under which a point-of-interest reader is made.
  ASSERT_EQ(map_->SetPOIMemoryAllocatedRME(768), S_OK);
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_NE(map_->m_RdrPOI, nullptr);
  EXPECT_EQ(map_->m_nMapsLoaded, 1);
  EXPECT_EQ(Initalize(), u"ALREADY INITIALIZED");
}

TEST_F(MapLoadingTest, WithoutSearchOnlyTheGivenFolderIsTried) {
  WriteMap("/Storage Card/Maps", "x.rmf");
  // With the search off, only "\Elsewhere" is looked at, so the map in a search-list folder is
  // never seen.
  EXPECT_EQ(Initalize(u"\\Elsewhere", false), u"NO MAPS FOUND");
}

TEST_F(MapLoadingTest, PointOfInterestFilesCompanionsAndKinds) {
  const std::string maps = "/CompactFlash/Maps";
  // A map's kind comes from a same-named companion file. ohio.pro gives provincial, France.cou
  // country, wales.rgn regional, and utah, with no companion, is counted as a state map.
  WriteMap(maps, "ohio.rmf", 1);
  WriteBytes(maps + "/ohio.pro", "");
  WriteMap(maps, "france.rmf", 2);
  WriteBytes(maps + "/France.cou", "");
  WriteMap(maps, "wales.rmf", 3);
  WriteBytes(maps + "/wales.rgn", "");
  WriteMap(maps, "utah.rmf", 4);
  // Point-of-interest files: one with its own companion, one finding the
  // shorter companion, one public, one without any companion.
  WriteMap(maps, "City_POI_01.rmf", 5);
  WriteBytes(maps + "/City.pdb", "");
  WriteMap(maps, "Town_POI_02.rmf", 6);
  WriteBytes(maps + "/Town_POI_02.pdb", "");
  WriteMap(maps, "Shops_PUBLIC_POI_01.rmf", 7);
  WriteBytes(maps + "/Shops_PUBLIC.pdb", "");
  WriteMap(maps, "Lost_POI_03.rmf", 8);

  // Files named with _POI_ do not count toward `m_nMapsLoaded`, which is why it is 4 of 8. Each is
  // matched to a .pdb, either its own full name or the part before "_POI". Lost_POI_03 has
  // neither, so the warning names the shorter Lost.pdb.
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(map_->m_nMapsLoaded, 4);
  EXPECT_EQ(map_->m_nLoadedProvincialMaps, 1);
  EXPECT_EQ(map_->m_nLoadedCountryMaps, 1);  // the companion's case does not matter
  EXPECT_EQ(map_->m_nLoadedRegionalMaps, 1);
  EXPECT_EQ(map_->m_nLoadedStateMaps, 1);
  EXPECT_EQ(map_->m_nPOIsLoaded, 2);  // the public file is open but not counted
  // Three entries: the two counted files plus the public one. Keys are the lowercased file names
  // without extension.
  EXPECT_EQ(map_->m_POIFiles.size(), 3u);
  EXPECT_EQ(map_->m_POIFiles[u"city_poi_01"], u"\\CompactFlash\\Maps\\City.pdb");
  EXPECT_EQ(map_->m_POIFiles[u"town_poi_02"], u"\\CompactFlash\\Maps\\Town_POI_02.pdb");
  EXPECT_NE(Log().find("Warning  CMap::LoadMap_POI File not found \\CompactFlash\\Maps\\Lost.pdb, POI not loaded."),
            std::string::npos);
  LONG pois = 0;
  map_->NumberOfPOIsLoaded(&pois);
  EXPECT_EQ(pois, 2);
}

TEST_F(MapLoadingTest, ANameWithADashTakesTheKindOfItsBase) {
  const std::string maps = "/CompactFlash/Maps";
  // "ohio-north" looks for the companion under "ohio", the part before the dash. ohio.cou
  // therefore makes it a country map, and none is counted as a state map.
  WriteMap(maps, "ohio-north.rmf");
  WriteBytes(maps + "/ohio.cou", "");
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(map_->m_nLoadedCountryMaps, 1);
  EXPECT_EQ(map_->m_nLoadedStateMaps, 0);
}

TEST_F(MapLoadingTest, MapLimitSkipsFurtherMapsAndLogsThem) {
  const std::string maps = "/CompactFlash/Maps";
  // Maps are taken in name order: m0 and m1 fill the limit of 2, and m2 is skipped and logged.
  for (int i = 0; i < 3; ++i) WriteMap(maps, "m" + std::to_string(i) + ".rmf", i + 1);
  map_->SetNumberMaxMaps(2);
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(map_->m_nMapsLoaded, 2);
  EXPECT_EQ(map_->GetMapIndexByName(u"m0.rmf"), 1);
  EXPECT_EQ(map_->GetMapIndexByName(u"m1.rmf"), 2);
  EXPECT_EQ(map_->GetMapIndexByName(u"m2.rmf"), 0);
  EXPECT_NE(Log().find("RmfReaderOpen failed to load map: Reached max Map limit"), std::string::npos);
}

TEST_F(MapLoadingTest, NoMoreThan255MapsAreOpenedWhateverTheLimit) {
  const std::string maps = "/CompactFlash/Maps";
  rmfbuild::MapDescription small = rmfbuild::GenerateGrid(3, 1, 1, 1);
  rmfbuild::BuildResult built = rmfbuild::Build(small);
  ASSERT_TRUE(built.ok) << built.error;
  std::string bytes(built.bytes.begin(), built.bytes.end());
  for (int i = 0; i < 256; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/map%03d.rmf", i);
    WriteBytes(maps + name, bytes);
  }
  // The map limit and the map memory are both raised so that neither stops loading before the
  // fixed cap of 255 does.
  map_->SetNumberMaxMaps(400);
  map_->SetMapMemoryAllocated(8000);
  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(map_->m_nMapsLoaded, 255);
  EXPECT_EQ(map_->m_MapFiles.Count(), 255);
  // The zero-padded names sort in number order, so map000 to map254 take indices 1 to 255 and
  // map255 is the one logged as not loaded.
  EXPECT_EQ(map_->GetMapIndexByName(u"map254.rmf"), 255);
  EXPECT_EQ(map_->GetMapIndexByName(u"map255.rmf"), 0);
  EXPECT_NE(Log().find("map not loaded: map255.rmf"), std::string::npos);
}

TEST_F(MapLoadingTest, CorruptFilesAreRefusedAndLoggedWhileGoodOnesLoad) {
  const std::string maps = "/CompactFlash/Maps";
  WriteMap(maps, "good1.rmf", 1);
  // Both the plain and the compressed form must load next to the corrupt files.
  WriteMap(maps, "good2.rmf", 2, /*compressed=*/true);
  WriteBytes(maps + "/short.rmf", std::string(100, 'x'));
  WriteBytes(maps + "/text.rmf", std::string(2000, 'a'));
  WriteBytes(maps + "/empty.rmf", "");
  // Copies of a good map cut short: a whole header and nothing more, and
  // all but the last byte.
  WriteMap(maps, "whole.rmf", 3);
  const std::string whole = FileBytes(maps + "/whole.rmf");
  fs::remove(root_ + maps + "/whole.rmf");
  // The first 150 bytes of a good map are used as a file that is only a header. The next file
  // lacks just the final byte.
  WriteBytes(maps + "/header.rmf", whole.substr(0, 150));
  WriteBytes(maps + "/cut.rmf", whole.substr(0, whole.size() - 1));

  EXPECT_EQ(Initalize(), u"OK");
  EXPECT_EQ(map_->m_nMapsLoaded, 2);
  EXPECT_EQ(map_->GetMapIndexByName(u"good1.rmf"), 1);
  EXPECT_EQ(map_->GetMapIndexByName(u"good2.rmf"), 2);
  const std::string log = Log();
  for (const char* bad : {"short.rmf", "text.rmf", "empty.rmf", "header.rmf", "cut.rmf"}) {
    EXPECT_NE(log.find(std::string("RmfReaderOpen failed to load map: ") + bad), std::string::npos) << bad;
  }
  // The truncated copy is reported with its error code and its cause, not only its name.
  EXPECT_NE(log.find("RmfReaderOpen failed to load map: cut.rmf (error -5: the file is cut short or its header is "
                     "damaged)"),
            std::string::npos)
      << log;
}

TEST_F(MapLoadingTest, OnlyCorruptFilesMeanNoMaps) {
  // 300 zero bytes give "NO MAPS FOUND" but with a different log text from the empty-folder case
  // in LifecycleAnswers.
  WriteBytes("/CompactFlash/Maps/bad.rmf", std::string(300, '\0'));
  EXPECT_EQ(Initalize(), u"NO MAPS FOUND");
  EXPECT_NE(Log().find("Error No maps were found in any known map directory"), std::string::npos);
}

TEST_F(MapLoadingTest, AMapCutToItsHeaderIsNoMap) {
  WriteMap("/CompactFlash/Maps", "whole.rmf");
  const std::string whole = FileBytes("/CompactFlash/Maps/whole.rmf");
  fs::remove(root_ + "/CompactFlash/Maps/whole.rmf");
  // The same 150-byte header alone, with no good map beside it, counts as no map.
  WriteBytes("/CompactFlash/Maps/cut.rmf", whole.substr(0, 150));
  EXPECT_EQ(Initalize(), u"NO MAPS FOUND");
}

TEST_F(MapLoadingTest, MatchingMapsByNormalisedNameInAnyCase) {
  const std::string maps = "/CompactFlash/Maps";
  WriteMap(maps, "usa_01.rmf", 1);
  WriteMap(maps, "usa_02.rmf", 2);
  WriteMap(maps, "paris-fr.rmf", 3);
  WriteMap(maps, "berlin.rmf", 4);
  EXPECT_EQ(Initalize(), u"OK");

  // Results are upper-cased normalised names, and usa_01 and usa_02 share the name "USA", so it is
  // listed once. The search text matches in any case. berlin.rmf has no suffix to strip and keeps
  // its extension, which is why "berlin." finds it.
  EXPECT_EQ(Matching(u"us"), (std::vector<std::u16string>{u"USA"}));
  EXPECT_EQ(Matching(u"PAR"), (std::vector<std::u16string>{u"PARIS"}));
  EXPECT_EQ(Matching(u"berlin."), (std::vector<std::u16string>{u"BERLIN.RMF"}));
  // An empty search lists every loaded map, in the order BERLIN.RMF, PARIS, USA.
  EXPECT_EQ(Matching(u""), (std::vector<std::u16string>{u"BERLIN.RMF", u"PARIS", u"USA"}));
  EXPECT_TRUE(Matching(u"rome").empty());
}

TEST_F(MapLoadingTest, NormalisedNames) {
  struct Case {
    const char16_t* file;
    const char16_t* normal;
  };
  // A trailing "_" plus digits is dropped (New_York_3 → new_york), as is everything from a dash
  // (a_b-c → a_b). Otherwise the whole lowercased name stays, extension included: x_y.rmf keeps it
  // because "y" is not digits.
  const Case cases[] = {{u"usa_02.rmf", u"usa"},       {u"paris-fr.rmf", u"paris"},  {u"berlin.rmf", u"berlin.rmf"},
                        {u"New_York_3.rmf", u"new_york"}, {u"a_b-c.rmf", u"a_b"},     {u"x_y.rmf", u"x_y.rmf"}};
  for (const Case& c : cases) EXPECT_EQ(CMap::NormaliseMapName(c.file), c.normal) << platform::Utf16ToUtf8(c.file);
}

TEST_F(MapLoadingTest, LanguageLibraryFeedsTheWordTables) {
  WriteMap("/CompactFlash/Maps", "a.rmf");
  BSTR missing = SysAllocString(u"\\Windows\\Lexiforn_XX.dll");
  VARIANT_BOOL loaded = VARIANT_TRUE;
  // A missing library still returns S_OK and reports the failure only through `loaded`.
  EXPECT_EQ(map_->SetResources(missing, &loaded), S_OK);
  SysFreeString(missing);
  EXPECT_EQ(loaded, VARIANT_FALSE);
  // Without a library the engine works on with empty tables and empty words.
  EXPECT_EQ(Initalize(), u"OK");
  ASSERT_NE(map_->m_pWordTables[0], nullptr);
  EXPECT_EQ(map_->m_pWordTables[0]->Count(), 0);
  EXPECT_EQ(map_->LoadResourceString(20581), u"");

  BSTR english = SysAllocString(platform::Utf8ToUtf16(LEXIFORN_EN_PATH).c_str());
  EXPECT_EQ(map_->SetResources(english, &loaded), S_OK);
  SysFreeString(english);
  EXPECT_EQ(loaded, VARIANT_TRUE);
  // The expected entry count of each of the five tables built from the English library. The
  // failure message numbers the slots from 1.
  const int expected[5] = {11, 13, 72, 12, 4};
  for (int slot = 0; slot < 5; ++slot) {
    ASSERT_NE(map_->m_pWordTables[slot], nullptr);
    EXPECT_EQ(map_->m_pWordTables[slot]->Count(), expected[slot]) << "slot " << slot + 1;
  }
  // `Lookup` returns a BSTR that the caller frees.
  BSTR state = map_->m_pWordTables[2]->Lookup(u"oh");
  EXPECT_EQ(std::u16string(BstrView(state)), u"Ohio");
  SysFreeString(state);
  const std::u16string word = map_->LoadResourceString(20581);
  EXPECT_NE(word, u"");
  EXPECT_GT(map_->ResourceStrings().size(), 0u);
  // A second read must give the same text as the first, which is held in `ResourceStrings()`.
  EXPECT_EQ(map_->LoadResourceString(20581), word) << "read again from what was kept";

  // A missing library afterwards keeps the tables built from the last one,
  // but none of its texts.
  BSTR again = SysAllocString(u"\\nowhere.dll");
  map_->SetResources(again, &loaded);
  SysFreeString(again);
  EXPECT_EQ(loaded, VARIANT_FALSE);
  // The third table still holds its 72 entries from the English library, while the resource texts
  // and what was kept of them are gone.
  EXPECT_EQ(map_->m_pWordTables[2]->Count(), 72);
  EXPECT_EQ(map_->LoadResourceString(20581), u"");
  EXPECT_EQ(map_->ResourceStrings().size(), 0u);
}

}  // namespace
