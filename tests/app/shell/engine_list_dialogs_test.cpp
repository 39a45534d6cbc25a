// The list dialogs filled from the real engine on the demo map, each held
// against the engine's own answer to the same call: the categories of the
// look-around, one category's subcategories, the maps of a city search,
// the direction words from the engine's heading; and the look-around
// dialog's boxes against the engine's look-around settings. The engine is
// created by its ProgID, as the program creates it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/shell/ListDialog.h"
#include "app/shell/LookaroundDialog.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using shell_test::U8;

class EngineDialogs : public shell_test::WindowTest {
 protected:
  void SetUp() override {
    platform::registry::ReloadFromDisk();
    for (const char* library : {VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH, DORVANTA_LIBRARY_PATH})
      ASSERT_EQ(RegisterServerLibrary(platform::Utf8ToUtf16(library).c_str()), S_OK) << library;
    const std::string root = folder_.string();
    std::filesystem::create_directories(root + "/settings");
    std::filesystem::create_directories(root + "/CompactFlash/maps");
    for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb",
                             "Neubrandenburg.cdb", "Neubrandenburg.zdb"})
      std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root + "/CompactFlash/maps/" + file);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    liveAtStart_ = com::LiveObjectCount();
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VOV.GPSCore", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, 23, IidOf<IGPSCore>(), reinterpret_cast<void**>(&core_)), S_OK);
    BSTR folder = SysAllocString(u"\\settings");
    BSTR answer = nullptr;
    ASSERT_TRUE(SUCCEEDED(core_->Start(folder, nullptr, &answer)));
    SysFreeString(folder);
    SysFreeString(answer);
  }
  void TearDown() override {
    if (core_ != nullptr) {
      core_->Stop();
      core_->Release();
    }
    EXPECT_EQ(com::LiveObjectCount(), liveAtStart_) << "a COM object outlived the test";
    CoUninitialize();
    platform::registry::ReloadFromDisk();
  }

  // The engine's own answers, read here from the lists it gives.
  std::vector<std::u16string> EngineCategoryNames() {
    std::vector<std::u16string> names;
    VARIANT list;
    VariantInit(&list);
    EXPECT_EQ(core_->POIGetCategories(&list), S_OK);
    com::VariantArrayView view;
    EXPECT_EQ(view.Open(&list), S_OK);
    for (std::size_t i = 0; i < view.size(); ++i) {
      IPOICategoryObject* category = nullptr;
      EXPECT_EQ(view.ObjectAt(i, &category), S_OK);
      BSTR name = nullptr;
      category->GetCategoryName(&name);
      names.emplace_back(name, SysStringLen(name));
      SysFreeString(name);
      if (i == 1) category->GetCategoryNumber(&firstCategory_);
      if (i == 1) {
        VARIANT subs;
        VariantInit(&subs);
        EXPECT_EQ(core_->POIGetSubCategories(category, &subs), S_OK);
        com::VariantArrayView subView;
        EXPECT_EQ(subView.Open(&subs), S_OK);
        for (std::size_t j = 0; j < subView.size(); ++j) {
          IPOISubCategoryObject* sub = nullptr;
          EXPECT_EQ(subView.ObjectAt(j, &sub), S_OK);
          BSTR subName = nullptr;
          sub->GetSubCategoryName(&subName);
          firstSubcategories_.emplace_back(subName, SysStringLen(subName));
          SysFreeString(subName);
          sub->Release();
        }
        VariantClear(&subs);
      }
      category->Release();
    }
    VariantClear(&list);
    return names;
  }
  std::vector<std::u16string> EngineMaps() {
    std::vector<std::u16string> maps;
    VARIANT list;
    VariantInit(&list);
    LONG count = -1;
    BSTR search = SysAllocString(u"");
    EXPECT_EQ(core_->AddressFindMapsForCitySearch(search, &list, &count), S_OK);
    SysFreeString(search);
    com::VariantArrayView view;
    EXPECT_EQ(view.Open(&list), S_OK);
    for (std::size_t i = 0; i < view.size(); ++i) {
      std::u16string name;
      EXPECT_EQ(view.TextAt(i, name), S_OK);
      maps.push_back(name);
    }
    EXPECT_EQ(count, static_cast<LONG>(maps.size()));
    VariantClear(&list);
    return maps;
  }

  // Runs `dialog`, looks at its list, takes the row `right` presses on.
  std::vector<std::u16string> Run(shell::CListDialog& dialog, int right, INT_PTR expected = IDOK) {
    platform::ui::ScreenControl list;
    uitest::Driver driver;
    driver.Then([&] { list = Control(shell::kListDialogListId); });
    for (int i = 0; i < right; ++i) driver.Keys({VK_RIGHT});
    driver.Keys({VK_TSOFT1});
    driver.Start();
    EXPECT_EQ(dialog.DoModal(nullptr), expected);
    return list.rows;
  }

  // The program's catalogue from the reader's folder, as the program finds it.
  void LoadCatalogue() {
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(folder_.path(), {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
  }

  IGPSCore* core_ = nullptr;
  shell::CStringCatalog catalog_;
  long liveAtStart_ = 0;
  SHORT firstCategory_ = -1;
  std::vector<std::u16string> firstSubcategories_;
};

TEST_F(EngineDialogs, TheCategoriesAreTheEnginesAndTheChoiceIsRemembered) {
  const std::vector<std::u16string> engine = EngineCategoryNames();
  ASSERT_GT(engine.size(), 2u) << "the demo map has point-of-interest categories";
  shell::CPoiLookaroundCategoryDialog dialog(core_, u"Look-around", u"Category");
  EXPECT_EQ(Run(dialog, 2), engine);
  EXPECT_EQ(dialog.GetResultText(), engine[2]);
  EXPECT_EQ(shell_test::GetString(shell::kProgramKey, u"LastPOICategoryForLookAround"), engine[2]);

  // Opened again, the remembered category is preselected.
  shell::CPoiLookaroundCategoryDialog again(core_, u"Look-around", u"Category");
  Run(again, 0);
  EXPECT_EQ(again.GetResultIndex(), 2);

  // The same names from the dialog of categories and subcategories.
  shell::CPoiSubcategoryDialog categories(core_, -1, u"Search", u"Category");
  EXPECT_EQ(Run(categories, 0), engine);
}

TEST_F(EngineDialogs, TheSubcategoriesAreTheEnginesForThatCategory) {
  EngineCategoryNames();
  ASSERT_GT(firstCategory_, 0);
  ASSERT_FALSE(firstSubcategories_.empty());
  shell::CPoiSubcategoryDialog dialog(core_, firstCategory_, u"Search", u"Subcategory");
  EXPECT_EQ(Run(dialog, 1), firstSubcategories_);
  EXPECT_EQ(dialog.GetResultText(), firstSubcategories_[1 % firstSubcategories_.size()]);

  // A category the engine does not have lists nothing: OK answers Cancel.
  shell::CPoiSubcategoryDialog none(core_, 9999, u"Search", u"Subcategory");
  EXPECT_TRUE(Run(none, 0, IDCANCEL).empty());
}

TEST_F(EngineDialogs, TheMapsAreTheEnginesForACitySearch) {
  const std::vector<std::u16string> maps = EngineMaps();
  ASSERT_FALSE(maps.empty()) << "the demo map has an address database";
  shell::CListDialog3 dialog(core_, u"Maps", u"Default map", u"DefaultMap");
  EXPECT_EQ(Run(dialog, 0), maps);
  EXPECT_EQ(shell_test::GetString(shell::kProgramKey, u"DefaultMap"), maps[0]);
}

// Cities for a typed name: the engine's cities of the map a city search
// offers, found with a search configuration made by its ProgID.
TEST_F(EngineDialogs, TheCitiesForATypedNameAreTheEnginesInTheDefaultMap) {
  const std::vector<std::u16string> maps = EngineMaps();
  ASSERT_FALSE(maps.empty());
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"VOV.AddressSearchConfigurationObject", &clsid), S_OK);
  IAddressSearchConfigurationObject* config = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, 23, IidOf<IAddressSearchConfigurationObject>(),
                             reinterpret_cast<void**>(&config)), S_OK);
  BSTR name = SysAllocString(u"Neubrandenburg");
  ASSERT_EQ(config->SetSearchName(name), S_OK);
  SysFreeString(name);
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  BSTR map = SysAllocString(maps[0].c_str());
  ASSERT_EQ(core_->AddressFindCity(map, config, &list, &count), S_OK);
  SysFreeString(map);
  config->Release();
  std::vector<std::u16string> engine;
  com::VariantArrayView view;
  ASSERT_EQ(view.Open(&list), S_OK);
  for (std::size_t i = 0; i < view.size(); ++i) {
    std::u16string city;
    ASSERT_EQ(view.TextAt(i, city), S_OK);
    engine.push_back(city);
  }
  VariantClear(&list);
  ASSERT_FALSE(engine.empty()) << "the demo map has the city";
  EXPECT_EQ(U8(engine[0]).find("Neubrandenburg"), 0u);

  shell_test::SetString(shell::kProgramKey, u"DefaultMap", u"Not a map here");
  shell::CListDialog2 dialog(core_, u"Neubrandenburg", u"Cities", u"City");
  EXPECT_EQ(Run(dialog, 0), engine);
  EXPECT_EQ(dialog.GetResultText(), engine[0]);

  shell::CListDialog2 nothing(core_, u"Qqqqzzz", u"Cities", u"City");
  EXPECT_TRUE(Run(nothing, 0, IDCANCEL).empty());
}

// Without the engine's lists (no engine, or a category it does not have)
// the dialog lists nothing and its OK answers Cancel.
TEST_F(EngineDialogs, NoEngineListGivesAnEmptyDialogWhoseOkIsCancel) {
  shell::CPoiLookaroundCategoryDialog categories(nullptr, u"Look-around", u"Category");
  EXPECT_TRUE(Run(categories, 0, IDCANCEL).empty());
  shell::CListDialog3 maps(nullptr, u"Maps", u"Default map", u"DefaultMap");
  EXPECT_TRUE(Run(maps, 0, IDCANCEL).empty());
  EXPECT_EQ(U8(shell_test::GetString(shell::kProgramKey, u"DefaultMap")), "<no key>");
}

// The direction words as the catalogue numbers them (454 on): the order
// of a heading the engine does not know, and a row's data is the index.
const std::vector<std::u16string> kDirectionWords = {u"all directions", u"north", u"east",
                                                     u"south", u"west", u"ahead",
                                                     u"to the right", u"behind", u"to the left"};

// The rows for a heading whose compass word is `first`: the compass words
// round from it, then the words that do not turn with the compass.
std::vector<std::u16string> RowsFrom(const char16_t* first) {
  if (first == nullptr) return kDirectionWords;
  const std::vector<std::u16string> compass = {u"north", u"east", u"south", u"west"};
  std::size_t start = 0;
  while (compass[start] != first) ++start;
  std::vector<std::u16string> rows;
  for (std::size_t i = 0; i < compass.size(); ++i) rows.push_back(compass[(start + i) % compass.size()]);
  for (const char16_t* word : {u"all directions", u"ahead", u"to the right", u"behind", u"to the left"})
    rows.emplace_back(word);
  return rows;
}

// The direction list starts from the compass word of the heading the engine
// gives for its current mode, at and around the quarters' edges; with no
// heading it lists the words from all directions and north. Whatever the
// order, the row chosen carries its own direction.
TEST_F(EngineDialogs, TheDirectionWordsStartFromTheEnginesHeading) {
  ASSERT_NO_FATAL_FAILURE(LoadCatalogue());
  struct Case {
    Mode mode;
    SHORT set;                  // the virtual heading given to the engine
    SHORT engine;               // what the engine answers for it
    const char16_t* first;      // the compass word heard first; null: none
  };
  const Case cases[] = {
      {VirtualMode, 0, 0, u"north"},     {VirtualMode, 44, 44, u"north"},   {VirtualMode, 45, 45, u"east"},
      {VirtualMode, 134, 134, u"east"},  {VirtualMode, 135, 135, u"south"}, {VirtualMode, 224, 224, u"south"},
      {VirtualMode, 225, 225, u"west"},  {VirtualMode, 314, 314, u"west"},  {VirtualMode, 315, 315, u"north"},
      {VirtualMode, 359, 359, u"north"}, {VirtualMode, 400, 40, u"north"},  {VirtualMode, -100, 260, u"west"},
      {VirtualMode, -1, -1, nullptr},
      // The receiver's heading, without a receiver: none.
      {GPSMode, 90, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", heading " << c.set);
    ASSERT_EQ(core_->SystemSetCurrentMode(c.mode), S_OK);
    ASSERT_EQ(core_->VirtualSetHeading(c.set), S_OK);
    SHORT heading = -2;
    ASSERT_EQ(core_->GetHeadingDegrees(c.mode, &heading), S_OK);
    ASSERT_EQ(heading, c.engine);
    shell::CListDialog4 dialog(core_, u"Direction", u"Search toward", &catalog_);
    const std::vector<std::u16string> expected = RowsFrom(c.first);
    EXPECT_EQ(Run(dialog, 2), expected);
    ASSERT_EQ(dialog.GetResultText(), expected[2]);
    const auto word = std::find(kDirectionWords.begin(), kDirectionWords.end(), expected[2]);
    EXPECT_EQ(dialog.GetResultData(), word - kDirectionWords.begin()) << "the row's direction";
  }

  // Without the engine: no heading, the words in the catalogue's order.
  shell::CListDialog4 none(nullptr, u"Direction", u"Search toward", &catalog_);
  EXPECT_EQ(Run(none, 0), kDirectionWords);
}

// The look-around switches as the engine holds them, in the dialog's order.
std::vector<bool> EngineSwitches(IGPSCore* core) {
  std::vector<bool> on;
  ILookaroundSettingsObject* settings = nullptr;
  EXPECT_EQ(core->LookaroundGetSettings(&settings), S_OK);
  if (settings == nullptr) return on;
  for (auto get : {&ILookaroundSettingsObject::IsLookaroundEnabled, &ILookaroundSettingsObject::IsCommercialPOIsEnabled,
                   &ILookaroundSettingsObject::IsIntersectionsEnabled,
                   &ILookaroundSettingsObject::IsUserPrivatePOIsEnabled,
                   &ILookaroundSettingsObject::IsTalkingLightsEnabled,
                   &ILookaroundSettingsObject::IsStreetChangesEnabled,
                   &ILookaroundSettingsObject::IsCityChangesEnabled, &ILookaroundSettingsObject::IsMapChangesEnabled}) {
    VARIANT_BOOL flag = 0;
    EXPECT_EQ((settings->*get)(&flag), S_OK);
    on.push_back(flag != VARIANT_FALSE);
  }
  settings->Release();
  return on;
}

// Sets the engine's switches to `on` (the dialog's order) and its
// reporting interval to `interval`, through the engine's own settings.
void SetEngineSwitches(IGPSCore* core, const std::vector<bool>& on, LONG interval) {
  ILookaroundSettingsObject* settings = nullptr;
  ASSERT_EQ(core->LookaroundGetSettings(&settings), S_OK);
  std::size_t i = 0;
  for (auto set : {&ILookaroundSettingsObject::EnableLookaround, &ILookaroundSettingsObject::EnableCommercialPOIs,
                   &ILookaroundSettingsObject::EnableIntersections, &ILookaroundSettingsObject::EnableUserPrivatePOIs,
                   &ILookaroundSettingsObject::EnableTalkingLights, &ILookaroundSettingsObject::EnableStreetChanges,
                   &ILookaroundSettingsObject::EnableCityChanges, &ILookaroundSettingsObject::EnableMapChanges})
    EXPECT_EQ((settings->*set)(on[i++] ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
  EXPECT_EQ(settings->SetLookaroundReportingInterval(interval), S_OK);
  EXPECT_EQ(core->LookaroundSetSettings(settings), S_OK);
  settings->Release();
}

LONG EngineInterval(IGPSCore* core) {
  ILookaroundSettingsObject* settings = nullptr;
  EXPECT_EQ(core->LookaroundGetSettings(&settings), S_OK);
  LONG interval = -1;
  if (settings != nullptr) {
    settings->GetLookaroundReportingInterval(&interval);
    settings->Release();
  }
  return interval;
}

// The labels in the dialog's order: the catalogue's names of the
// announcements, and the switch's own name where the catalogue has none.
const std::vector<std::string> kSwitchLabels = {"Look-around announcements", "Points of interest",
                                                "Intersections",             "User points of interest",
                                                "Talking lights",            "Street changed",
                                                "City changed",              "Map changed"};

// The boxes show the engine's switches (a mix no default has, so that a box
// wired to the wrong switch shows); keys alone toggle some, and OK writes
// exactly those to the engine, the rest of its settings left as they were.
// Back and the right soft key write nothing.
TEST_F(EngineDialogs, TheLookaroundBoxesAreTheEnginesSwitchesAndOkWritesTheToggledOnes) {
  ASSERT_NO_FATAL_FAILURE(LoadCatalogue());
  const std::vector<bool> mix = {true, false, true, true, false, false, true, false};
  struct Case {
    const char* name;
    std::vector<UINT> keys;  // from the first box, the focus's start
    std::vector<int> toggled;
    UINT end;
    INT_PTR result;
  };
  const Case cases[] = {
      {"space and the action key toggle, Down and Tab move", {VK_SPACE, VK_DOWN, VK_TAB, VK_RETURN, VK_DOWN, VK_DOWN,
                                                               VK_DOWN, VK_DOWN, VK_SPACE}, {0, 2, 6}, VK_TSOFT1, IDOK},
      {"Up from the first box wraps to the last", {VK_UP, VK_SPACE, VK_UP, VK_UP, VK_SPACE}, {7, 5}, VK_TSOFT1, IDOK},
      {"a box toggled twice is as it was", {VK_DOWN, VK_SPACE, VK_SPACE}, {}, VK_TSOFT1, IDOK},
      {"the right soft key", {VK_SPACE, VK_DOWN, VK_SPACE}, {}, VK_TSOFT2, IDCANCEL},
      {"Back", {VK_SPACE, VK_DOWN, VK_SPACE}, {}, VK_ESCAPE, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(SetEngineSwitches(core_, mix, 7));
    ASSERT_EQ(EngineSwitches(core_), mix);
    shell::CLookaroundDialog dialog(core_, u"Look-around", &catalog_);
    std::vector<platform::ui::ScreenControl> boxes;
    uitest::Driver driver;
    driver.Then([&] {
      for (int i = 0; i < shell::kLookaroundSwitchCount; ++i)
        boxes.push_back(Control(shell::kLookaroundFirstCheckId + i));
    });
    for (UINT key : c.keys) driver.Keys({key});
    driver.Keys({c.end});
    driver.Start();
    EXPECT_EQ(dialog.DoModal(nullptr), c.result);
    ASSERT_EQ(boxes.size(), mix.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].kind, platform::ui::ControlKind::kCheckBox) << i;
      EXPECT_EQ(U8(boxes[i].text), kSwitchLabels[i]);
      EXPECT_EQ(boxes[i].checked, mix[i]) << kSwitchLabels[i];
    }
    EXPECT_TRUE(boxes[0].focused);
    std::vector<bool> expected = mix;
    for (int i : c.toggled) expected[static_cast<std::size_t>(i)] = !expected[static_cast<std::size_t>(i)];
    EXPECT_EQ(EngineSwitches(core_), expected);
    EXPECT_EQ(EngineInterval(core_), 7) << "only the switches are the dialog's";
  }
}

// The reader hears each box as the focus comes to it, its label and its
// state, and the new state when it is toggled.
TEST_F(EngineDialogs, TheReaderHearsEachLookaroundBoxAndItsState) {
  ASSERT_NO_FATAL_FAILURE(LoadCatalogue());
  const std::vector<bool> mix = {false, true, false, true, true, false, true, false};
  ASSERT_NO_FATAL_FAILURE(SetEngineSwitches(core_, mix, 5));
  shell_test::Heard heard;
  shell::CLookaroundDialog dialog(core_, u"Look-around", &catalog_);
  uitest::Driver driver;
  for (int i = 1; i < shell::kLookaroundSwitchCount; ++i) driver.Keys({VK_DOWN});
  driver.Keys({VK_SPACE, VK_TSOFT2});
  driver.Start();
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  const std::vector<std::string> lines = heard.Lines();
  auto heardLine = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (std::size_t i = 0; i < mix.size(); ++i)
    EXPECT_TRUE(heardLine("focus: Check box " + kSwitchLabels[i] + (mix[i] ? ", checked" : ", not checked")))
        << kSwitchLabels[i] << ::testing::PrintToString(lines);
  EXPECT_TRUE(heardLine("selection: Check box Map changed, checked")) << ::testing::PrintToString(lines);
}

// Without the catalogue's texts every box still says which switch it is:
// a label of its own, none empty, none the same as another's.
TEST_F(EngineDialogs, WithoutTheCatalogueEachLookaroundBoxKeepsALabelOfItsOwn) {
  shell::CLookaroundDialog dialog(core_, u"Look-around", nullptr);
  std::set<std::u16string> labels;
  uitest::Driver driver;
  driver.Then([&] {
    for (int i = 0; i < shell::kLookaroundSwitchCount; ++i) {
      const std::u16string label = Control(shell::kLookaroundFirstCheckId + i).text;
      EXPECT_FALSE(label.empty()) << i;
      labels.insert(label);
    }
  });
  driver.Keys({VK_ESCAPE});
  driver.Start();
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(labels.size(), static_cast<std::size_t>(shell::kLookaroundSwitchCount));
}

// Without an engine to read from, the dialog ends before it is shown, writes
// nothing and says why in the debug log.
TEST_F(EngineDialogs, TheLookaroundDialogWithoutAnEngineEndsAtOnce) {
  std::vector<std::string> log;
  platform::SetDebugOutputSink([&log](const std::u16string& line) { log.push_back(U8(line)); });
  shell::CLookaroundDialog dialog(nullptr, u"Look-around", nullptr);
  // OK waits, in case the dialog were left open: it must not be reached.
  uitest::Driver driver;
  driver.Keys({VK_TSOFT1});
  driver.Start();
  const INT_PTR result = dialog.DoModal(nullptr);
  platform::SetDebugOutputSink({});
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
  EXPECT_NE(log[0].find("look-around dialog"), std::string::npos) << log[0];
}

}  // namespace
