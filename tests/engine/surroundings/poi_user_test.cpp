// The user's own points, the category lists and the tags files through the
// running engine: with the map engine and the database server of the build
// on the demo maps for the points and the lists the database decides, and
// without them for the tags, which live in plain files under the settings
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/POIObjects.h"
#include "engine/core/ValueObjects.h"
#include "platform/com/variant_array.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "typelib/CartovelLib.h"
#include "typelib/DorvantaLib.h"

namespace enginetest {
namespace {

// Position near which every user point in these tests is placed and searched. The add test asserts
// that where-am-I gives a non-empty street here, so the point must lie within what the demo maps
// cover.
constexpr double kMarketLatitude = 53.5576874;
constexpr double kMarketLongitude = 13.2611566;
// Upper bound for the outward search in MapFindsUserKeys: the search stops once the distance it
// reports reaches this value, even when nothing was found.
constexpr double kFarthestKm = 16093.44;
// The user's points file in the engine's backslash form. It is compared with GetPDBFile and with
// each file name the map search returns, so only hits from this file count as user points.
const std::u16string kUserFile = u"\\Storage Card\\Maps\\user.pdb";

// The objects of a list the engine handed out, as interface I.
template <class I>
std::vector<Held<I>> Objects(VARIANT* list) {
  // Each element is wrapped in a Held. If ObjectAt fails, the object stays null and a null entry
  // is still pushed, which keeps the indexes aligned with the array. VariantClear at the end
  // releases the array and leaves the caller's VARIANT empty, so the tests can reuse it for the
  // next engine call.
  std::vector<Held<I>> objects;
  com::VariantArrayView view;
  EXPECT_EQ(view.Open(list), S_OK);
  for (std::size_t i = 0; i < view.size(); ++i) {
    I* object = nullptr;
    EXPECT_EQ(view.ObjectAt(i, &object), S_OK);
    objects.emplace_back(object);
  }
  VariantClear(list);
  return objects;
}

std::vector<std::u16string> Texts(VARIANT* list) {
  std::vector<std::u16string> texts;
  // The engine reports a list without entries as VT_EMPTY, as the tags test checks. Returning
  // early here gives an empty vector instead of a failed Open.
  if (list->vt == VT_EMPTY) return texts;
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

// Starting from -1 means a getter that writes nothing shows up as -1 in the compared vector.
std::vector<SHORT> CategoryNumbers(const std::vector<Held<IPOICategoryObject>>& objects) {
  std::vector<SHORT> numbers;
  for (const auto& object : objects) {
    SHORT number = -1;
    object->GetCategoryNumber(&number);
    numbers.push_back(number);
  }
  return numbers;
}

// Each subcategory must also point back at the asked category. A list that mixes categories then
// fails here rather than only in the number comparison.
std::vector<SHORT> SubCategoryNumbers(const std::vector<Held<IPOISubCategoryObject>>& objects, SHORT category) {
  std::vector<SHORT> numbers;
  for (const auto& object : objects) {
    SHORT main = -1;
    SHORT number = -1;
    object->GetMainCategoryNumber(&main);
    object->GetSubCategoryNumber(&number);
    EXPECT_EQ(main, category);
    numbers.push_back(number);
  }
  return numbers;
}

// The category object is built locally, not by the engine, to serve as a query argument. Only its
// number is set, which is all the category queries below read from it.
Held<IPOICategoryObject> NewCategory(SHORT number) {
  CPOICategoryObject* category = nullptr;
  EXPECT_EQ(CPOICategoryObject::CreateObject(&category), S_OK);
  category->SetCategoryNumber(number);
  return Held<IPOICategoryObject>(category);
}

// Only the two numbers are set and no name. This is why AddTag heads the file of a subcategory
// made this way with the "all" texts.
Held<IPOISubCategoryObject> NewSubCategory(SHORT category, SHORT number) {
  CPOISubCategoryObject* subCategory = nullptr;
  EXPECT_EQ(CPOISubCategoryObject::CreateObject(&subCategory), S_OK);
  subCategory->SetMainCategoryNumber(category);
  subCategory->SetSubCategoryNumber(number);
  return Held<IPOISubCategoryObject>(subCategory);
}

// Encodes each UTF-16 unit low byte first, with no byte order mark. For example, u"a" (0x0061)
// becomes the bytes 0x61 0x00. The tests compare tags files byte for byte against this form, and
// characters outside the basic plane pass through as their two surrogate units.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// An engine on the demo maps with the map engine and the database server.
class UserPointsTest : public EngineTest {
 protected:
  // The COM servers are registered before the engine is made and started so it can create them
  // during Start. The start result is asserted only when the servers are registered. Without them,
  // the tests go on to use only the tags files, compaction and POIAdd, and check how those behave.
  void StartOnTheDemoMaps(bool decorators = false, bool servers = true) {
    if (servers) {
      Register(CARTOVEL_LIBRARY_PATH);
      Register(DORVANTA_LIBRARY_PATH);
      // The database server makes the engine's point objects through the
      // registry.
      Register(VOV_LIBRARY_PATH);
    }
    // copy_file with the default options throws if a target already exists, so this must run only
    // once for each fixture root.
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"}) {
      std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
    }
    // The POI directory is the folder the demo files were just copied to. poiAuthor is what the
    // add test reads back as the point's author. includeSpellDecorators decides whether names come
    // back with the "<<...>>" marks, which the add and tag tests rely on.
    WriteSettings(u"", [decorators](vov::Utility& utility) {
      vov::SystemSettings& settings = utility.SystemSettings().Record();
      settings.mapPOIDirectory = u"\\Storage Card\\Maps";
      settings.units = Metric;
      settings.poiAuthor = u"Tester";
      settings.includeSpellDecorators = decorators;
    });
    MakeEngine();
    const std::u16string result = Start();
    if (servers) {
      ASSERT_EQ(result, u"OK");
    }
  }
  // Stops and starts the same engine object. The tests use this to show that a change was written
  // to the files and was not only held in memory.
  void Restart() {
    ASSERT_EQ(engine_->Stop(), S_OK);
    ASSERT_EQ(Start(), u"OK");
  }

  // A new user point at (latitude, longitude) made by the engine.
  Held<IPOIObject> NewUserPoint(double latitude, double longitude, std::u16string_view name) {
    const Held<ILocationObject> location = NewLocation(latitude, longitude);
    IPOIObject* poi = nullptr;
    // POICreateUser fills the new point from the location. The name is set only when a point came
    // back, so a failure shows up as a null Held plus the failed expectation.
    EXPECT_EQ(engine_->POICreateUser(location.get(), &poi), S_OK);
    if (poi != nullptr) SetText(poi, &IPOIObject::SetName, name);
    return Held<IPOIObject>(poi);
  }
  LONG Add(IPOIObject* poi) {
    VARIANT_BOOL added = VARIANT_FALSE;
    // POIAdd gets the address of the local pointer. The key is read through that same pointer
    // after the call, and a key of -1 means nothing was written into it.
    EXPECT_EQ(engine_->POIAdd(&poi, &added), S_OK);
    EXPECT_EQ(added, VARIANT_TRUE);
    LONG key = -1;
    poi->GetKey(&key);
    return key;
  }
  Held<IPOIObject> User(LONG key) {
    IPOIObject* poi = nullptr;
    // Any success code is accepted. For a deleted key, the tests expect an empty point whose key
    // reads -1, not a failure.
    EXPECT_TRUE(SUCCEEDED(engine_->POIGetUser(key, &poi)));
    return Held<IPOIObject>(poi);
  }
  // The keys of the user's file the map engine's search finds around a
  // position, searching outwards as far as it goes.
  std::vector<ULONG> MapFindsUserKeys(double latitude, double longitude) {
    std::vector<ULONG> keys;
    IFoundPOIIndexes* list = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FoundPOIIndexes, nullptr, CLSCTX_ALL, IidOf<IFoundPOIIndexes>(),
                               reinterpret_cast<void**>(&list)),
              S_OK);
    const Held<IFoundPOIIndexes> heldList(list);
    IPOISearchConfigurationObject* config = nullptr;
    EXPECT_EQ(CPOISearchConfigurationObject::CreateInstance(&config), S_OK);
    const Held<IPOISearchConfigurationObject> heldConfig(config);
    // Both flags are set so that user points of either subcategory are kept. The update test
    // relies on finding a point that was made public.
    config->SetUserPrivateOnly(VARIANT_TRUE);
    config->SetUserPublicOnly(VARIANT_TRUE);
    const Held<ILocationObject> location = NewLocation(latitude, longitude);
    // distance is passed by address and carried from one call to the next. The loop ends when a
    // call reports a find or the distance reaches kFarthestKm, and the 10000-call cap ends it
    // otherwise.
    double distance = 0.0;
    for (int calls = 0; calls < 10000; ++calls) {
      VARIANT_BOOL found = VARIANT_FALSE;
      // FindPOIs takes the list through an in/out pointer, so the pointer is reset to the list
      // before every call.
      IUnknown* target = list;
      EXPECT_EQ(m_pCartovel->FindPOIs(location.get(), config, VARIANT_TRUE, &target, &distance, &found), S_OK);
      if (found != VARIANT_FALSE || distance >= kFarthestKm) break;
    }
    LONG count = 0;
    list->Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BSTR file = nullptr;
      ULONG key = 0;
      EXPECT_EQ(list->Get(i, &file, &key, nullptr), S_OK);
      // Hits from the demo point files are dropped, and only keys from the user's file are
      // returned.
      if (Take(file) == kUserFile) keys.push_back(key);
    }
    return keys;
  }
};

// ---- categories ---------------------------------------------------------------------

TEST_F(UserPointsTest, AllCategoriesAreTheAllEntryAndTheEighteenInTheOrderTheUserHearsThem) {
  // The full list does not depend on the database: there are 19 entries, with the "all" entry 0
  // first and then the 18 categories in a fixed order that is not ascending.
  StartOnTheDemoMaps();
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(engine_->POIGetAllCategories(&list, VARIANT_FALSE), S_OK);
  EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  const auto categories = Objects<IPOICategoryObject>(&list);
  // The expected vector is the hearing order the test name refers to. Index 15 holds category 1
  // and index 18 holds category 18, which the name checks below use.
  ASSERT_EQ(categories.size(), 19u);
  EXPECT_EQ(CategoryNumbers(categories),
            (std::vector<SHORT>{0, 12, 6, 5, 9, 11, 13, 10, 8, 2, 15, 16, 4, 3, 7, 1, 14, 17, 18}));
  EXPECT_EQ(Text(categories[0].get(), &IPOICategoryObject::GetCategoryName), u"All categories");
  EXPECT_EQ(Text(categories[15].get(), &IPOICategoryObject::GetCategoryName), u"Food and drink");
  EXPECT_EQ(Text(categories[18].get(), &IPOICategoryObject::GetCategoryName), u"My points");
  std::set<std::u16string> names;
  // Collecting the names in a set collapses duplicates, so a size of 19 proves that no two
  // categories share a name.
  for (const auto& category : categories) names.insert(Text(category.get(), &IPOICategoryObject::GetCategoryName));
  EXPECT_EQ(names.size(), 19u) << "every category has a name of its own";

  // The list VARIANT can be reused because Objects cleared it. With the flag set, the test expects
  // only the name of category 18 to change.
  ASSERT_EQ(engine_->POIGetAllCategories(&list, VARIANT_TRUE), S_OK);
  const auto privateOnly = Objects<IPOICategoryObject>(&list);
  ASSERT_EQ(privateOnly.size(), 19u);
  EXPECT_EQ(Text(privateOnly[18].get(), &IPOICategoryObject::GetCategoryName), u"My private points");
}

// The categories and subcategories present are those the point-of-interest
// database holds, asked here of a database object of the test's own.
TEST_F(UserPointsTest, PresentCategoriesAndSubcategoriesAreThoseOfTheDatabase) {
  StartOnTheDemoMaps();
  IDatabase* database = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Database, nullptr, CLSCTX_ALL, IidOf<IDatabase>(),
                             reinterpret_cast<void**>(&database)),
            S_OK);
  const Held<IDatabase> held(database);
  com::Bstr folder;
  ASSERT_TRUE(folder.Assign(u"\\Storage Card\\Maps"));
  LONG files = 0;
  // Opens the same folder the settings point the engine at, so the test's database and the engine
  // see the same demo point files.
  ASSERT_EQ(database->DbOpen(folder, &files), S_OK);
  VARIANT found;
  VariantInit(&found);
  LONG count = 0;
  ASSERT_EQ(database->DbPOIGetCategories(&found, &count), S_OK);
  std::vector<LONG> present;
  ASSERT_TRUE(GPSCore::ReadIntegerList(&found, &present));
  VariantClear(&found);
  ASSERT_GT(present.size(), 1u) << "the demo points fall in several categories";

  // The expected list is the "all" entry followed by the present categories, kept in the fixed
  // order of the full list. For example, if the database held {1, 5, 18}, the expected list would
  // be {0, 5, 1, 18}.
  std::vector<SHORT> expected{0};
  for (const SHORT category : {12, 6, 5, 9, 11, 13, 10, 8, 2, 15, 16, 4, 3, 7, 1, 14, 17, 18}) {
    if (std::find(present.begin(), present.end(), category) != present.end()) expected.push_back(category);
  }
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(engine_->POIGetCategories(&list), S_OK);
  EXPECT_EQ(CategoryNumbers(Objects<IPOICategoryObject>(&list)), expected);

  // A commercial category's subcategories: those the database holds, in
  // ascending order after the "all" entry.
  const SHORT category = static_cast<SHORT>(present.front() == 18 ? present.back() : present.front());
  ASSERT_EQ(database->DbPOIGetSubCategories(category, &found, &count), S_OK);
  std::vector<LONG> subcategories;
  ASSERT_TRUE(GPSCore::ReadIntegerList(&found, &subcategories));
  VariantClear(&found);
  std::vector<SHORT> expectedSubs{0};
  // Zero and negative numbers are skipped because 0 is the "all" entry the engine puts first.
  // Sorting starts after that entry, so, for example, database numbers {4, 0, 2} give {0, 2, 4}.
  for (const LONG s : subcategories) {
    if (s > 0) expectedSubs.push_back(static_cast<SHORT>(s));
  }
  std::sort(expectedSubs.begin() + 1, expectedSubs.end());
  const Held<IPOICategoryObject> asked = NewCategory(category);
  ASSERT_EQ(engine_->POIGetSubCategories(asked.get(), &list), S_OK);
  const auto listed = Objects<IPOISubCategoryObject>(&list);
  EXPECT_EQ(SubCategoryNumbers(listed, category), expectedSubs);
  EXPECT_EQ(Text(listed[0].get(), &IPOISubCategoryObject::GetSubCategoryName), u"All subcategories");
}

// Each case is a category, whether the "all" form is asked, the private-only flag, and the
// expected numbers and names. Category 18 lists private 1 and public 2. Its private-only "all"
// form collapses to the single "All my points". Category 0 and the numbers 19 and -4, which lie
// outside the 0 to 18 of the full list, each yield only the "all" entry.
TEST_F(UserPointsTest, SubcategoryListsOfEachForm) {
  StartOnTheDemoMaps();
  struct Case {
    SHORT category;
    bool all;
    bool userPrivateOnly;
    std::vector<SHORT> numbers;
    std::vector<std::u16string> names;
  } cases[] = {
      {18, false, false, {0, 1, 2}, {u"All subcategories", u"Private", u"Public"}},
      {18, true, false, {0, 1, 2}, {u"All subcategories", u"Private", u"Public"}},
      {18, true, true, {0}, {u"All my points"}},
      {0, true, false, {0}, {u"All subcategories"}},
      {19, true, false, {0}, {u"All subcategories"}},
      {-4, false, false, {0}, {u"All subcategories"}},
      {19, false, false, {0}, {u"All subcategories"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "category " << c.category << (c.all ? " all" : "")
                                    << (c.userPrivateOnly ? " private" : ""));
    const Held<IPOICategoryObject> category = NewCategory(c.category);
    VARIANT list;
    VariantInit(&list);
    // The "all" form takes the private-only flag and the plain form does not, so each case calls
    // whichever form it names.
    ASSERT_EQ(c.all ? engine_->POIGetAllSubCategories(category.get(), c.userPrivateOnly ? VARIANT_TRUE : VARIANT_FALSE,
                                                      &list)
                    : engine_->POIGetSubCategories(category.get(), &list),
              S_OK);
    const auto listed = Objects<IPOISubCategoryObject>(&list);
    EXPECT_EQ(SubCategoryNumbers(listed, c.category), c.numbers);
    std::vector<std::u16string> names;
    for (const auto& s : listed) names.push_back(Text(s.get(), &IPOISubCategoryObject::GetSubCategoryName));
    EXPECT_EQ(names, c.names);
  }

  // The "all" form of a commercial category names every subcategory the
  // language has for it, 1 up to the first missing text.
  const Held<IPOICategoryObject> food = NewCategory(1);
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(engine_->POIGetAllSubCategories(food.get(), VARIANT_FALSE, &list), S_OK);
  const auto listed = Objects<IPOISubCategoryObject>(&list);
  const std::vector<SHORT> numbers = SubCategoryNumbers(listed, 1);
  ASSERT_GE(numbers.size(), 3u);
  // The numbers must run without gaps from 0, with each entry's number equal to its position.
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<SHORT>(i));
  // The last listed number still has a text at 30000 plus that number, and the next number has
  // none. This pins the end of the list to the first missing text. For example, with 0 to 5
  // listed, text 30005 exists and text 30006 is empty.
  EXPECT_FALSE(engine_->m_pUtility->LoadResourceString(30000 + static_cast<UINT>(numbers.size() - 1)).empty());
  EXPECT_TRUE(engine_->m_pUtility->LoadResourceString(30000 + static_cast<UINT>(numbers.size())).empty());
}

// ---- server lists ---------------------------------------------------------------------

// Lists of numbers from the database server are read by the array's own
// bounds and element types, whatever count came beside them.
TEST(ServerLists, WholeNumbersAreShortOrLongAndAnythingElseIsRefused) {
  // Each case builds a SAFEARRAY directly: the array's element type, its lower bound, and the
  // elements with their own types. It also gives whether ReadIntegerList accepts it and which
  // values it yields.
  struct Element {
    VARTYPE type;
    double value;
  };
  struct Case {
    const char* name;
    VARTYPE arrayType;
    LONG lower;
    std::vector<Element> elements;
    bool accepted;
    std::vector<LONG> values;
  } cases[] = {
      {"variants of both widths", VT_VARIANT, 0, {{VT_I2, 3}, {VT_I4, 70000}, {VT_I2, -2}}, true, {3, 70000, -2}},
      {"a lower bound of its own", VT_VARIANT, 5, {{VT_I4, 9}, {VT_I4, 8}}, true, {9, 8}},
      {"short values", VT_I2, 0, {{VT_I2, 7}, {VT_I2, 12}}, true, {7, 12}},
      {"long values", VT_I4, 1, {{VT_I4, 100000}}, true, {100000}},
      {"no element", VT_VARIANT, 0, {}, true, {}},
      {"a double among them", VT_VARIANT, 0, {{VT_I4, 1}, {VT_R8, 2}}, false, {}},
      {"a text among them", VT_VARIANT, 0, {{VT_I4, 1}, {VT_BSTR, 0}}, false, {}},
      {"an array of doubles", VT_R8, 0, {{VT_R8, 1}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT list;
    VariantInit(&list);
    list.vt = static_cast<VARTYPE>(VT_ARRAY | c.arrayType);
    // The lower bound is given to SafeArrayCreateVector. The case with lower bound 5 places its
    // two elements at indexes 5 and 6 and still expects {9, 8}.
    list.parray = SafeArrayCreateVector(c.arrayType, c.lower, static_cast<ULONG>(c.elements.size()));
    ASSERT_NE(list.parray, nullptr);
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
      // Element indexes are offset by the array's lower bound, since SafeArrayPutElement takes
      // absolute indexes.
      LONG index = c.lower + static_cast<LONG>(i);
      const Element& e = c.elements[i];
      if (c.arrayType == VT_VARIANT) {
        VARIANT element;
        VariantInit(&element);
        element.vt = e.type;
        if (e.type == VT_I2) element.iVal = static_cast<SHORT>(e.value);
        if (e.type == VT_I4) element.lVal = static_cast<LONG>(e.value);
        if (e.type == VT_R8) element.dblVal = e.value;
        // The text "1" could be read as a number, but it must still be refused, so texts are never
        // parsed as numbers.
        if (e.type == VT_BSTR) element.bstrVal = SysAllocString(u"1");
        ASSERT_EQ(SafeArrayPutElement(list.parray, &index, &element), S_OK);
        // SafeArrayPutElement copies the variant into the array, so the local one is cleared to
        // free its own BSTR.
        VariantClear(&element);
      } else if (c.arrayType == VT_I2) {
        SHORT value = static_cast<SHORT>(e.value);
        ASSERT_EQ(SafeArrayPutElement(list.parray, &index, &value), S_OK);
      } else if (c.arrayType == VT_I4) {
        LONG value = static_cast<LONG>(e.value);
        ASSERT_EQ(SafeArrayPutElement(list.parray, &index, &value), S_OK);
      } else {
        double value = e.value;
        ASSERT_EQ(SafeArrayPutElement(list.parray, &index, &value), S_OK);
      }
    }
    // The vector is seeded with 42 to show that ReadIntegerList replaces the contents instead of
    // appending, and that a refused list is left empty.
    std::vector<LONG> values{42};
    EXPECT_EQ(GPSCore::ReadIntegerList(&list, &values), c.accepted);
    EXPECT_EQ(values, c.values);
    VariantClear(&list);
  }
  VARIANT empty;
  VariantInit(&empty);
  std::vector<LONG> values{42};
  // A VT_EMPTY list is accepted as an empty list, matching how the engine reports a list without
  // entries.
  EXPECT_TRUE(GPSCore::ReadIntegerList(&empty, &values));
  EXPECT_TRUE(values.empty());
}

// ---- tags --------------------------------------------------------------------------------

class TagsTest : public UserPointsTest {
 protected:
  // The tags files need neither the map engine nor the database server.
  void StartWithoutServers(bool decorators = false) { StartOnTheDemoMaps(decorators, false); }
  // Tags files are named after the category and subcategory numbers, as "6_3.inf", inside
  // settings/POI_Tags.
  std::string TagsPath(const char* file) const { return root_ + "/settings/POI_Tags/" + file; }
  void WriteTags(const char* file, const std::u16string& text) {
    std::filesystem::create_directories(root_ + "/settings/POI_Tags");
    // Binary mode keeps "\n" from being widened to "\r\n" on Windows, so the file holds exactly
    // the UTF-16LE text given.
    std::ofstream out(TagsPath(file), std::ios::binary);
    out << Utf16Le(text);
  }
  std::vector<std::u16string> Tags(SHORT category, SHORT subcategory, SHORT* count = nullptr) {
    const Held<IPOISubCategoryObject> asked = NewSubCategory(category, subcategory);
    VARIANT list;
    VariantInit(&list);
    SHORT number = -1;
    // POIGetTags gives both the list and a count, and the count is checked against the texts read
    // so the two cannot drift apart.
    EXPECT_EQ(engine_->POIGetTags(asked.get(), &list, &number), S_OK);
    if (count != nullptr) *count = number;
    std::vector<std::u16string> tags = Texts(&list);
    EXPECT_EQ(static_cast<std::size_t>(number), tags.size());
    return tags;
  }
  bool AddTag(IPOISubCategoryObject* subCategory, std::u16string_view tag) {
    com::Bstr text;
    EXPECT_TRUE(text.Assign(tag));
    VARIANT_BOOL added = VARIANT_FALSE;
    EXPECT_EQ(engine_->POIAddTag(subCategory, text, &added), S_OK);
    return added != VARIANT_FALSE;
  }
};

TEST_F(TagsTest, AddingTheSameTagTwiceWritesItOnceUnderAHeaderOfTheNames) {
  StartWithoutServers(/*decorators=*/true);
  // The subcategory as the user picked it from the list, with its name.
  const Held<IPOICategoryObject> category = NewCategory(6);
  VARIANT list;
  VariantInit(&list);
  // The subcategories come from the engine's "all" list so that they carry the names the file
  // header is built from.
  ASSERT_EQ(engine_->POIGetAllSubCategories(category.get(), VARIANT_FALSE, &list), S_OK);
  auto listed = Objects<IPOISubCategoryObject>(&list);
  ASSERT_GT(listed.size(), 3u);
  // The "all" list numbers its entries from 0 without gaps, as the subcategory test checks, so
  // index 3 is subcategory 3 and its file is 6_3.inf.
  IPOISubCategoryObject* third = listed[3].get();
  const std::u16string header = engine_->POICategoryName(6, false) + u":" +
                                Text(third, &IPOISubCategoryObject::GetSubCategoryName);

  // The decorated "<<cafe>>" is stored as plain "cafe", so the plain "cafe" that follows counts as
  // a duplicate and is refused.
  EXPECT_TRUE(AddTag(third, u"<<cafe>>")) << "stored without the spell decorators";
  EXPECT_FALSE(AddTag(third, u"cafe"));
  // The file holds the "category:subcategory" header line and then one line per tag, each ending
  // in "\n".
  EXPECT_EQ(ReadHostFile("settings/POI_Tags/6_3.inf"), Utf16Le(header + u"\ncafe\n"));
  EXPECT_TRUE(AddTag(third, u"bakery"));
  // Tags come back in the order they were added, without the header.
  EXPECT_EQ(Tags(6, 3), (std::vector<std::u16string>{u"cafe", u"bakery"}));

  // A subcategory without a name is headed by the "all" texts.
  const Held<IPOISubCategoryObject> unnamed = NewSubCategory(0, 0);
  EXPECT_TRUE(AddTag(unnamed.get(), u"open late"));
  EXPECT_EQ(ReadHostFile("settings/POI_Tags/0_0.inf"), Utf16Le(u"All categories:All subcategories\nopen late\n"));
}

TEST_F(TagsTest, TagsOfASubcategoryComeWithThoseOfItsCategoryAndThenTheGeneralOnes) {
  StartWithoutServers();
  // Each file starts with a header line that reading skips.
  WriteTags("6_3.inf", u"Header\na\nb\n");
  WriteTags("6_0.inf", u"Header\nc\na\n");
  WriteTags("0_0.inf", u"Header\nd\n");
  // A subcategory's tags are read from its own file, then from its category's "_0" file, then from
  // 0_0. Duplicates across files are kept, which is why "a" appears twice.
  EXPECT_EQ(Tags(6, 3), (std::vector<std::u16string>{u"a", u"b", u"c", u"a", u"d"}));
  // For subcategory 0, the category file serves as the own file and is not read twice. 0_0 is
  // likewise read only once for category 0.
  EXPECT_EQ(Tags(6, 0), (std::vector<std::u16string>{u"c", u"a", u"d"}));
  EXPECT_EQ(Tags(0, 0), (std::vector<std::u16string>{u"d"}));
  // Neither 7_1 nor 7_0 exists, so only the general tags remain.
  EXPECT_EQ(Tags(7, 1), (std::vector<std::u16string>{u"d"})) << "missing files are no tags";
}

// Whatever a tags file holds, reading it gives bounded tags.
TEST_F(TagsTest, FilesAreReadLineByLineWithinTheLineBound) {
  StartWithoutServers();
  // A line of 1500 characters is cut to its first 999, the same bound AddTag enforces.
  const std::u16string longLine(1500, u'x');
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> tags;
  } cases[] = {
      {"only the header", u"Food:Cafe\n", {}},
      {"a header without a line end", u"Food:Cafe", {}},
      {"an empty file", u"", {}},
      {"Windows line ends", u"Food:Cafe\r\ncafe\r\nbar\r\n", {u"cafe", u"bar"}},
      {"empty lines", u"Food:Cafe\n\ncafe\n\n", {u"cafe"}},
      {"a last line without its end", u"Food:Cafe\ncafe\nbar", {u"cafe", u"bar"}},
      {"a byte order mark", u"\uFEFFFood:Cafe\ncafe\n", {u"cafe"}},
      {"a line longer than the bound", u"Food:Cafe\n" + longLine + u"\nbar\n", {longLine.substr(0, 999), u"bar"}},
      {"lines with control characters",
       u"Food:Cafe\nbell\a\nbar\r\r\n\x1b[2Jclear\n" + std::u16string(u"nul\0!\n", 6) + u"ok\n", {u"ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is rewritten for each case, so no case sees the text of an earlier one.
    WriteTags("5_2.inf", c.text);
    SHORT count = -1;
    EXPECT_EQ(Tags(5, 2, &count), c.tags);
  }
  // A list without tags is no list at all.
  WriteTags("5_2.inf", u"Food:Cafe\n");
  const Held<IPOISubCategoryObject> asked = NewSubCategory(5, 2);
  VARIANT list;
  VariantInit(&list);
  SHORT count = -1;
  ASSERT_EQ(engine_->POIGetTags(asked.get(), &list, &count), S_OK);
  // Beyond the empty list, the raw result is checked: no array at all and a count of zero.
  EXPECT_EQ(list.vt, VT_EMPTY);
  EXPECT_EQ(count, 0);
}

TEST_F(TagsTest, TagsThatCannotBeStoredAreRefused) {
  StartWithoutServers();
  const Held<IPOISubCategoryObject> subCategory = NewSubCategory(6, 3);
  // Refused are an empty tag, a tag with a line break that would split into two lines, and 1000
  // characters, which is one more than the bound.
  for (const std::u16string& tag : {std::u16string(), std::u16string(u"two\nlines"), std::u16string(1000, u'x')}) {
    EXPECT_FALSE(AddTag(subCategory.get(), tag)) << tag.size();
  }
  // 999 characters is the longest tag accepted, matching the 999 kept when a longer line is read.
  EXPECT_TRUE(AddTag(subCategory.get(), std::u16string(999, u'x')));
  // Category 19 is outside the full list, so no file is made for it.
  const Held<IPOISubCategoryObject> outside = NewSubCategory(19, 0);
  EXPECT_FALSE(AddTag(outside.get(), u"cafe"));
  // A file that cannot be made: the folder's name is taken by a file.
  std::filesystem::remove_all(root_ + "/settings/POI_Tags");
  // WriteHostFile puts a plain file where the POI_Tags folder must go, so the tags file cannot be
  // created beneath it.
  WriteHostFile("settings/POI_Tags", "in the way");
  EXPECT_FALSE(AddTag(subCategory.get(), u"cafe"));
}

// ---- user points --------------------------------------------------------------------------

TEST_F(UserPointsTest, AnAddedPointGetsItsKeyTheMapsAddressAndIsFoundByTheMapAtOnce) {
  StartOnTheDemoMaps(/*decorators=*/true);
  Held<IPOIObject> poi = NewUserPoint(kMarketLatitude, kMarketLongitude, u"<<Old Oak>>");
  // Subcategory 0 is set on purpose to show that the engine turns it into private.
  poi->SetSubCategoryNumber(0);
  LONG freeKey = 0;
  EXPECT_EQ(engine_->POIGetUserNextFreeKey(&freeKey), S_OK);
  const LONG key = Add(poi.get());
  ASSERT_GT(key, 0);
  // The free key is compared only when the engine gave a positive one before the first add.
  if (freeKey > 0) {
    EXPECT_EQ(key, freeKey);
  }
  EXPECT_EQ(engine_->POIGetUserNextFreeKey(&freeKey), S_OK);
  // After the add, the next free key moves one past the key just used.
  EXPECT_EQ(freeKey, key + 1);
  EXPECT_EQ(Text(poi.get(), &IPOIObject::GetPDBFile), kUserFile);
  SHORT subcategory = -1;
  poi->GetSubCategoryNumber(&subcategory);
  EXPECT_EQ(subcategory, 1) << "a user point of no subcategory becomes private";

  // The address fields come from where am I at the point.
  const Held<ILocationObject> at = NewLocation(kMarketLatitude, kMarketLongitude);
  IWhereAmIObject* where = nullptr;
  ASSERT_EQ(engine_->WhereAmIAtLocation(at.get(), -1, &where), S_OK);
  const Held<IWhereAmIObject> heldWhere(where);
  // Where am I spells names out when the settings ask for it; the stored
  // point keeps them plain.
  const std::u16string street = vov::Utility::RemoveSpellDecorators(Text(where, &IWhereAmIObject::GetStreetName));
  ASSERT_FALSE(street.empty());
  EXPECT_EQ(vov::Utility::RemoveSpellDecorators(Text(poi.get(), &IPOIObject::GetStreet)), street);
  EXPECT_EQ(Text(poi.get(), &IPOIObject::GetCity), Text(where, &IWhereAmIObject::GetCity));
  EXPECT_EQ(Text(poi.get(), &IPOIObject::GetZipCode), Text(where, &IWhereAmIObject::GetZipPostalcode));
  EXPECT_EQ(Text(poi.get(), &IPOIObject::GetAuthor), u"Tester");

  // The map search finds the point right after the add, before any restart.
  EXPECT_EQ(MapFindsUserKeys(kMarketLatitude, kMarketLongitude), std::vector<ULONG>{static_cast<ULONG>(key)});

  // The second pass runs after Restart, so each check below also shows that the point was written
  // to the file.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "added" : "after a restart");
    const Held<IPOIObject> stored = User(key);
    LONG storedKey = -1;
    stored->GetKey(&storedKey);
    EXPECT_EQ(storedKey, key);
    // With the decorator setting on, the name is returned with its marks even though the database
    // keeps it plain.
    EXPECT_EQ(Text(stored.get(), &IPOIObject::GetName), u"<<Old Oak>>") << "decorated again when read";
    EXPECT_EQ(vov::Utility::RemoveSpellDecorators(Text(stored.get(), &IPOIObject::GetStreet)), street);
    SHORT category = -1;
    stored->GetCategoryNumber(&category);
    stored->GetSubCategoryNumber(&subcategory);
    EXPECT_EQ(category, 18);
    EXPECT_EQ(subcategory, 1);
    // The database keeps the name as the user typed it, without the marks.
    VARIANT names;
    VARIANT keys;
    VariantInit(&names);
    VariantInit(&keys);
    LONG count = 0;
    ASSERT_EQ(engine_->POIGetAllUserNamesAndKeys(&names, &keys, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Texts(&names), std::vector<std::u16string>{u"Old Oak"});
    // Only the names are compared, so the keys list is freed here, while Texts clears the names
    // itself.
    VariantClear(&keys);
    LONG users = 0;
    EXPECT_EQ(engine_->POIsGetNumberOfUser(&users), S_OK);
    EXPECT_EQ(users, 1);
    EXPECT_EQ(MapFindsUserKeys(kMarketLatitude, kMarketLongitude), std::vector<ULONG>{static_cast<ULONG>(key)});
    if (run == 0) Restart();
  }
}

TEST_F(UserPointsTest, AnUpdatedPointIsFoundWithItsNewFieldsWhereItNowIs) {
  StartOnTheDemoMaps();
  Held<IPOIObject> poi = NewUserPoint(kMarketLatitude, kMarketLongitude, u"Old Oak");
  const LONG key = Add(poi.get());
  ASSERT_GT(key, 0);
  // Moved about 2 km north, renamed, given a street of its own and made
  // public.
  const double north = kMarketLatitude + 0.018;
  Held<IPOIObject> edited = User(key);
  SetText(edited.get(), &IPOIObject::SetName, u"Young Oak");
  SetText(edited.get(), &IPOIObject::SetStreet, u"Oak Lane");
  edited->SetLatitude(north);
  edited->SetSubCategoryNumber(2);
  VARIANT_BOOL modified = VARIANT_FALSE;
  // POIUpdate writes the name, street, latitude and subcategory in a single call.
  ASSERT_EQ(engine_->POIUpdate(edited.get(), &modified), S_OK);
  EXPECT_EQ(modified, VARIANT_TRUE);

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "updated" : "after a restart");
    const Held<IPOIObject> stored = User(key);
    EXPECT_EQ(Text(stored.get(), &IPOIObject::GetName), u"Young Oak");
    EXPECT_EQ(Text(stored.get(), &IPOIObject::GetStreet), u"Oak Lane");
    double latitude = 0.0;
    stored->GetLatitude(&latitude);
    EXPECT_NEAR(latitude, north, 1e-9);
    SHORT subcategory = -1;
    stored->GetSubCategoryNumber(&subcategory);
    EXPECT_EQ(subcategory, 2);
    // The map's search meets it at its new place first.
    const std::vector<ULONG> found = MapFindsUserKeys(north, kMarketLongitude);
    EXPECT_EQ(found, std::vector<ULONG>{static_cast<ULONG>(key)});
    if (run == 0) Restart();
  }

  // A point the file does not hold is not updated.
  Held<IPOIObject> stranger = NewUserPoint(kMarketLatitude, kMarketLongitude, u"Stranger");
  // The stranger's key is 100 past the only key added, so the file holds no point under it.
  stranger->SetKey(key + 100);
  ASSERT_EQ(engine_->POIUpdate(stranger.get(), &modified), S_OK);
  EXPECT_EQ(modified, VARIANT_FALSE);
}

TEST_F(UserPointsTest, ADeletedPointIsGoneFromTheFileAndTheMapsSearch) {
  StartOnTheDemoMaps();
  Held<IPOIObject> kept = NewUserPoint(kMarketLatitude, kMarketLongitude, u"Kept");
  // Gone lies 0.001 degrees north of Kept, and the search after the delete is centred on where
  // Gone was.
  Held<IPOIObject> gone = NewUserPoint(kMarketLatitude + 0.001, kMarketLongitude, u"Gone");
  const LONG keptKey = Add(kept.get());
  const LONG goneKey = Add(gone.get());
  ASSERT_NE(keptKey, goneKey);

  VARIANT_BOOL deleted = VARIANT_FALSE;
  ASSERT_EQ(engine_->POIDelete(gone.get(), &deleted), S_OK);
  EXPECT_EQ(deleted, VARIANT_TRUE);
  ASSERT_EQ(engine_->POIDelete(gone.get(), &deleted), S_OK);
  EXPECT_EQ(deleted, VARIANT_FALSE) << "a second delete finds nothing";

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "deleted" : "after a restart");
    LONG key = 0;
    User(goneKey)->GetKey(&key);
    EXPECT_EQ(key, -1) << "an empty point";
    // Even searched from Gone's old place, the only user key found is Kept's.
    EXPECT_EQ(MapFindsUserKeys(kMarketLatitude + 0.001, kMarketLongitude),
              std::vector<ULONG>{static_cast<ULONG>(keptKey)});
    LONG users = 0;
    EXPECT_EQ(engine_->POIsGetNumberOfUser(&users), S_OK);
    EXPECT_EQ(users, 1);
    if (run == 0) Restart();
  }
}

// The user's points are found through the engine's search by their names as
// a user types them: the first letters of words, without accents or capitals;
// a renamed point by its new name only, a deleted one no more; the same after
// a restart.
TEST_F(UserPointsTest, UserPointsAreFoundByTheirNamesAsTyped) {
  StartOnTheDemoMaps();
  // The search is limited to category 18, the user points, with a maximum search time of 10. The
  // typed text goes into the configuration's search object, and the local reference to it is
  // released right away. Results are counted by POIsFindByLocation and then read one by one
  // through POIGet, so the first object it returns is released unread.
  const auto findByName = [this](std::u16string_view typed) {
    IPOISearchConfigurationObject* config = nullptr;
    EXPECT_EQ(CPOISearchConfigurationObject::CreateInstance(&config), S_OK);
    const Held<IPOISearchConfigurationObject> held(config);
    config->SetCategoryNumber(18);
    config->SetMaxSearchTime(10);
    IPOIObject* text = nullptr;
    EXPECT_EQ(config->GetPOISearchObject(&text), S_OK);
    SetText(text, &IPOIObject::SetName, typed);
    text->Release();
    const Held<ILocationObject> here = NewLocation(kMarketLatitude, kMarketLongitude);
    IPOIObject* first = nullptr;
    LONG count = 0;
    EXPECT_EQ(engine_->POIsFindByLocation(here.get(), config, &first, &count), S_OK);
    if (first != nullptr) first->Release();
    std::vector<std::u16string> names;
    for (LONG i = 0; i < count; ++i) {
      IPOIObject* poi = nullptr;
      EXPECT_EQ(engine_->POIGet(i, &poi), S_OK);
      const Held<IPOIObject> found(poi);
      names.push_back(Text(poi, &IPOIObject::GetName));
    }
    return names;
  };
  using Names = std::vector<std::u16string>;
  Held<IPOIObject> oak = NewUserPoint(kMarketLatitude + 0.001, kMarketLongitude, u"Größte Eiche am Wall");
  Held<IPOIObject> cafe = NewUserPoint(kMarketLatitude - 0.002, kMarketLongitude, u"Café Zöllner");
  const LONG oakKey = Add(oak.get());
  Add(cafe.get());
  const struct {
    const char16_t* typed;
    Names names;
  } kTyped[] = {
      {u"grosste ei", {u"Größte Eiche am Wall"}},
      {u"GRÖSSTE", {u"Größte Eiche am Wall"}},
      {u"cafe zoll", {u"Café Zöllner"}},
      {u"wall", {u"Größte Eiche am Wall"}},
      {u"eichen", {}},
  };
  for (const auto& t : kTyped) EXPECT_EQ(findByName(t.typed), t.names) << platform::Utf16ToUtf8(t.typed);

  Held<IPOIObject> renamed = User(oakKey);
  SetText(renamed.get(), &IPOIObject::SetName, u"Alte Linde");
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(engine_->POIUpdate(renamed.get(), &done), S_OK);
  ASSERT_EQ(done, VARIANT_TRUE);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "renamed" : "after a restart");
    // After the rename, the old name finds nothing, both before and after the restart.
    EXPECT_EQ(findByName(u"grosste"), Names{});
    EXPECT_EQ(findByName(u"alte li"), Names{u"Alte Linde"});
    if (run == 0) Restart();
  }
  ASSERT_EQ(engine_->POIDelete(cafe.get(), &done), S_OK);
  ASSERT_EQ(done, VARIANT_TRUE);
  // After the delete, the café is no longer found; this is checked only before any restart.
  EXPECT_EQ(findByName(u"cafe"), Names{});
}

TEST_F(UserPointsTest, NextWalksTheKeysInOrderAndEndsWithAnEmptyPoint) {
  StartOnTheDemoMaps();
  std::vector<LONG> keys;
  for (const char16_t* name : {u"First", u"Second", u"Third"}) {
    keys.push_back(Add(NewUserPoint(kMarketLatitude, kMarketLongitude, name).get()));
  }
  VARIANT_BOOL deleted = VARIANT_FALSE;
  // Deleting Second leaves a gap in the keys that the walk must skip.
  ASSERT_EQ(engine_->POIDelete(User(keys[1]).get(), &deleted), S_OK);
  ASSERT_EQ(deleted, VARIANT_TRUE);

  std::vector<std::u16string> walked;
  // The walk starts from key 0 and asks each time for the point after the previous key. The end is
  // an S_FALSE result carrying an empty point with key -1, and the 10-step cap keeps a walk that
  // never ends from hanging the test.
  LONG previous = 0;
  for (int steps = 0; steps < 10; ++steps) {
    IPOIObject* poi = nullptr;
    const HRESULT hr = engine_->POIGetUserNext(previous, &poi);
    const Held<IPOIObject> held(poi);
    ASSERT_NE(poi, nullptr);
    LONG key = -1;
    poi->GetKey(&key);
    if (hr == S_FALSE) {
      EXPECT_EQ(key, -1);
      break;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_GT(key, previous);
    walked.push_back(Text(poi, &IPOIObject::GetName));
    previous = key;
  }
  EXPECT_EQ(walked, (std::vector<std::u16string>{u"First", u"Third"}));
}

TEST_F(UserPointsTest, NamesOfPointsWithARecordingCarryTheMarker) {
  StartOnTheDemoMaps();
  // The recording is 2000 identical bytes, so the copy made below can be compared byte for byte.
  WriteHostFile("Storage Card/oak.wav", std::string(2000, '\x5A'));
  Held<IPOIObject> plain = NewUserPoint(kMarketLatitude, kMarketLongitude, u"Bench");
  Held<IPOIObject> recorded = NewUserPoint(kMarketLatitude, kMarketLongitude, u"Oak");
  // The media file is set with its full device path, but the stored point gives back only the file
  // name.
  SetText(recorded.get(), &IPOIObject::SetMediaFile, u"\\Storage Card\\oak.wav");
  const LONG plainKey = Add(plain.get());
  const LONG recordedKey = Add(recorded.get());
  VARIANT names;
  VARIANT keys;
  VariantInit(&names);
  VariantInit(&keys);
  LONG count = 0;
  ASSERT_EQ(engine_->POIGetAllUserNamesAndKeys(&names, &keys, &count), S_OK);
  EXPECT_EQ(count, 2);
  // Only the point with a recording has " (recording)" added to its listed name.
  EXPECT_EQ(Texts(&names), (std::vector<std::u16string>{u"Bench", u"Oak (recording)"}));
  std::vector<LONG> listedKeys;
  EXPECT_TRUE(GPSCore::ReadIntegerList(&keys, &listedKeys));
  VariantClear(&keys);
  // Keys are listed in the same order as the names, here the order the points were added.
  EXPECT_EQ(listedKeys, (std::vector<LONG>{plainKey, recordedKey}));

  // The recording comes back byte for byte.
  const Held<IPOIObject> stored = User(recordedKey);
  const std::u16string media = Text(stored.get(), &IPOIObject::GetMediaFile);
  EXPECT_EQ(media, u"oak.wav");
  com::Bstr name;
  com::Bstr target;
  ASSERT_TRUE(name.Assign(media));
  ASSERT_TRUE(target.Assign(u"\\Storage Card\\copy.wav"));
  VARIANT_BOOL written = VARIANT_FALSE;
  // POIGetMediaFile writes the recording named by the stored point to the target path.
  ASSERT_EQ(engine_->POIGetMediaFile(stored.get(), name, target, &written), S_OK);
  EXPECT_EQ(written, VARIANT_TRUE);
  EXPECT_EQ(ReadHostFile("Storage Card/copy.wav"), std::string(2000, '\x5A'));
}

TEST_F(UserPointsTest, CompactionTellsWhatItDidAndLeavesThePointsFoundable) {
  StartOnTheDemoMaps();
  std::vector<LONG> keys;
  // The 40 points are placed 0.0001 degrees apart in latitude, and all but the first are deleted,
  // so compaction has free space to reclaim.
  for (int i = 0; i < 40; ++i) {
    keys.push_back(Add(NewUserPoint(kMarketLatitude + i * 0.0001, kMarketLongitude, u"Point").get()));
  }
  VARIANT_BOOL deleted = VARIANT_FALSE;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    ASSERT_EQ(engine_->POIDelete(User(keys[i]).get(), &deleted), S_OK);
  }
  BSTR result = nullptr;
  ASSERT_EQ(engine_->POIVaccuumUserDatabase(&result), S_OK);
  const std::u16string text = Take(result);
  // rfind with a start position of 0 checks that the result begins with the prefix.
  EXPECT_EQ(text.rfind(u"User databases compacted, ", 0), 0u) << platform::Utf16ToUtf8(text);
  EXPECT_NE(text.find(u" bytes saved"), std::u16string::npos);

  // The user's file is still open and registered.
  LONG key = -1;
  User(keys[0])->GetKey(&key);
  EXPECT_EQ(key, keys[0]);
  EXPECT_EQ(MapFindsUserKeys(kMarketLatitude, kMarketLongitude), std::vector<ULONG>{static_cast<ULONG>(keys[0])});
  // A new key after compaction must be greater than the kept point's key.
  EXPECT_GT(Add(NewUserPoint(kMarketLatitude, kMarketLongitude, u"After").get()), keys[0]);
}

TEST_F(UserPointsTest, WithoutUserDatabasesThereIsNothingToCompact) {
  // Without the servers there is no user database, so compaction only reports that.
  StartOnTheDemoMaps(false, /*servers=*/false);
  BSTR result = nullptr;
  ASSERT_EQ(engine_->POIVaccuumUserDatabase(&result), S_OK);
  EXPECT_EQ(Take(result), u"There are no user databases to compact");
  // Nor any user point to add.
  Held<IPOIObject> poi = NewUserPoint(kMarketLatitude, kMarketLongitude, u"Nowhere");
  IPOIObject* raw = poi.get();
  // added starts as true so that a false afterwards proves the engine wrote it.
  VARIANT_BOOL added = VARIANT_TRUE;
  EXPECT_EQ(engine_->POIAdd(&raw, &added), S_OK);
  EXPECT_EQ(added, VARIANT_FALSE);
}

}  // namespace
}  // namespace enginetest
