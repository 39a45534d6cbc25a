// The database server as the engines meet it: a library found through the
// registry, its classes created by class identifier with the engine's context
// flags, started and asked for their interface, and reached only through
// them. The files its objects read are written with the server's own stores,
// or with SQLite itself where a test stands in for a later writer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "typelib/VovLib.h"
#include "typelib/DorvantaLib.h"
#include "outside/dorvanta/AddressStore.h"
#include "outside/dorvanta/AddressText.h"
#include "outside/dorvanta/PoiStore.h"
#include "platform/com/runtime.h"
#include "platform/os/text.h"
#include "tests/support/com_server_fixture.h"
#include "tests/outside/dorvanta/address_search_calls.h"
#include "tests/outside/dorvanta/dorvanta_server.h"
#include "tests/outside/dorvanta/raw_sql.h"

namespace {

namespace fs = std::filesystem;
using outsidetest::Bytes;
using outsidetest::DorvantaServer;
using outsidetest::InsertPlace;
using outsidetest::RawSql;
using outsidetest::Text;
using outsidetest::Utf16;

// For each of the four classes: its ProgID must lead through the registry to its class identifier,
// and the object made from that identifier must run and give both its own interface and IDispatch.
// It must refuse IClassFactory. After the loop the library is expected to report that it can
// unload.
TEST_F(DorvantaServer, EveryClassIsRegisteredAndCreatedByItsClassIdentifier) {
  // Pairs the ProgID text with the class identifier it must resolve to and the interface the
  // running object must give.
  struct Row {
    const char16_t* progId;
    CLSID clsid;
    IID iid;
  };
  const Row rows[] = {{u"Dorvanta.Database", CLSID_Database, IID_IDatabase},
                      {u"Dorvanta.AddressDatabase", CLSID_AddressDatabase, IID_IAddressDatabase},
                      {u"Dorvanta.FoundPOIIndexes", CLSID_FoundPOIIndexes, IID_IFoundPOIIndexes},
                      {u"Dorvanta.POISearchInfo", CLSID_POISearchInfo, IID_IPOISearchInfo}};
  for (const Row& row : rows) {
    // Labels any failure inside this iteration with the ProgID, converted to UTF-8 for the test
    // output.
    SCOPED_TRACE(platform::Utf16ToUtf8(row.progId));
    CLSID found{};
    // CLSIDFromProgID reads the registration that DllRegisterServer wrote in SetUp, so a failure
    // here means the class was not registered under this name.
    ASSERT_EQ(CLSIDFromProgID(row.progId, &found), S_OK);
    EXPECT_EQ(found, row.clsid);
    IUnknown* unknown = nullptr;
    // Passes the same context value and asks for IUnknown first, exactly as the fixture's
    // CreateByClsid does, so creation here follows the engine's path.
    ASSERT_EQ(CoCreateInstance(row.clsid, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Runs the object before any interface other than IUnknown is requested, the same order
    // CreateByClsid keeps.
    EXPECT_EQ(OleRun(unknown), S_OK);
    void* wanted = nullptr;
    EXPECT_EQ(unknown->QueryInterface(row.iid, &wanted), S_OK);
    // Released only when an interface came back, so a failed expectation above does not lead to a
    // Release through a null pointer.
    if (wanted != nullptr) static_cast<IUnknown*>(wanted)->Release();
    void* dispatch = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    if (dispatch != nullptr) static_cast<IUnknown*>(dispatch)->Release();
    void* other = nullptr;
    // An instance is not its own class factory: asking it for IClassFactory must give
    // E_NOINTERFACE, not S_OK.
    EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    unknown->Release();
  }
  // Every reference taken in the loop has been released by now, which is when the library is
  // expected to allow unloading.
  EXPECT_EQ(CallEntry("DllCanUnloadNow"), S_OK);
}

// Four entries, including an exact repeat and an empty name with key zero, must come back by index
// in the order they were added. Out-of-range indexes and null pointers must be refused without
// writing. After Clear the list is empty and can be filled again from index zero.
TEST_F(DorvantaServer, FoundPointListKeepsEntriesInOrderUntilCleared) {
  IFoundPOIIndexes* list = nullptr;
  ASSERT_EQ(CreateByClsid(CLSID_FoundPOIIndexes, &list), S_OK);

  struct Entry {
    std::u16string file;
    ULONG key;
  };
  // The second key is the largest ULONG, which checks that keys are kept unsigned and whole. The
  // last entry stands for a missing file name.
  const std::vector<Entry> entries = {{u"\\Maps\\NAME_POI_01.pdb", 17},
                                      {u"\\Maps\\user.pdb", 0xFFFFFFFFu},
                                      {u"\\Maps\\NAME_POI_01.pdb", 17},  // the list keeps repeats
                                      {u"", 0}};
  for (const Entry& entry : entries) {
    Text file(entry.file);
    // An empty name is passed as a null BSTR rather than a zero-length one, so Add must accept
    // null and Get must later give back text that reads as empty.
    ASSERT_EQ(list->Add(entry.file.empty() ? nullptr : file.bstr, entry.key), S_OK);
  }
  LONG count = -1;
  ASSERT_EQ(list->Count(&count), S_OK);
  ASSERT_EQ(count, static_cast<LONG>(entries.size()));
  for (LONG i = 0; i < count; ++i) {
    BSTR file = nullptr;
    // Key and flag start at values that differ from every expected one, so a Get that did not
    // write them would fail the checks below.
    ULONG key = 1;
    SHORT flag = 5;
    ASSERT_EQ(list->Get(i, &file, &key, &flag), S_OK);
    // Get may hand back a null BSTR for the empty entry. SysStringLen of null is zero, so a null
    // result compares equal to the empty expected name.
    EXPECT_EQ(std::u16string(file == nullptr ? u"" : file, SysStringLen(file)), entries[i].file) << i;
    EXPECT_EQ(key, entries[i].key) << i;
    // Add takes no flag, so every entry added through it must report a flag of zero.
    EXPECT_EQ(flag, 0);
    // The caller owns each BSTR that Get returns and frees it here, once per iteration.
    SysFreeString(file);
  }

  // Outside the list: refused, and nothing written.
  for (LONG index : {LONG{-1}, count, LONG{0x7FFFFFFF}}) {
    // The sentinel values 0x1, 77 and 9 show that a refused Get writes none of its out-parameters.
    // The index equal to count is one past the end, and -1 and the largest LONG test both signs.
    BSTR file = reinterpret_cast<BSTR>(0x1);
    ULONG key = 77;
    SHORT flag = 9;
    EXPECT_EQ(list->Get(index, &file, &key, &flag), E_INVALIDARG) << index;
    EXPECT_EQ(file, reinterpret_cast<BSTR>(0x1));
    EXPECT_EQ(key, 77u);
    EXPECT_EQ(flag, 9);
  }
  BSTR file = nullptr;
  ULONG key = 0;
  // A null file or key pointer is refused with E_POINTER, while a null flag pointer is allowed, as
  // the calls after Clear show.
  EXPECT_EQ(list->Get(0, nullptr, &key, nullptr), E_POINTER);
  EXPECT_EQ(list->Get(0, &file, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(list->Count(nullptr), E_POINTER);
  // The two reserved slots of this interface must answer E_NOTIMPL rather than succeed silently.
  EXPECT_EQ(list->Reserved8(), E_NOTIMPL);
  EXPECT_EQ(list->Reserved9(), E_NOTIMPL);

  // Clear must empty the list: index zero becomes out of range, and a new Add lands at index zero
  // again.
  ASSERT_EQ(list->Clear(), S_OK);
  ASSERT_EQ(list->Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list->Get(0, &file, &key, nullptr), E_INVALIDARG);
  Text again(u"again.pdb");
  // Text converts implicitly to BSTR through its conversion operator, so it can be passed straight
  // to Add.
  ASSERT_EQ(list->Add(again, 3), S_OK);
  ASSERT_EQ(list->Get(0, &file, &key, nullptr), S_OK);
  // Building the string from the BSTR reads up to the first NUL, which suffices because the added
  // text contains none.
  EXPECT_EQ(std::u16string(file), u"again.pdb");
  EXPECT_EQ(key, 3u);
  SysFreeString(file);
  list->Release();
}

// A new info must report zero for all five properties. Each value put must be read back unchanged,
// and five distinct values show that no property shares storage with another.
TEST_F(DorvantaServer, SearchInfoKeepsEachPropertyApart) {
  IPOISearchInfo* info = nullptr;
  ASSERT_EQ(CreateByClsid(CLSID_POISearchInfo, &info), S_OK);
  // Each variable starts at 1, so only a getter that really writes zero passes the first checks.
  ULONG key = 1;
  SHORT category = 1, subCategory = 1;
  double latitude = 1, longitude = 1;
  ASSERT_EQ(info->get_Key(&key), S_OK);
  ASSERT_EQ(info->get_Category(&category), S_OK);
  ASSERT_EQ(info->get_SubCategory(&subCategory), S_OK);
  ASSERT_EQ(info->get_Latitude(&latitude), S_OK);
  ASSERT_EQ(info->get_Longitude(&longitude), S_OK);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(category, 0);
  EXPECT_EQ(subCategory, 0);
  EXPECT_EQ(latitude, 0.0);
  EXPECT_EQ(longitude, 0.0);

  // 4000000000 is beyond the LONG range, so reading it back unchanged shows the key is held as
  // unsigned. The negative longitude checks that the sign is kept.
  ASSERT_EQ(info->put_Key(4000000000u), S_OK);
  ASSERT_EQ(info->put_Category(18), S_OK);
  ASSERT_EQ(info->put_SubCategory(2), S_OK);
  ASSERT_EQ(info->put_Latitude(53.5574), S_OK);
  ASSERT_EQ(info->put_Longitude(-13.2610), S_OK);
  ASSERT_EQ(info->get_Key(&key), S_OK);
  ASSERT_EQ(info->get_Category(&category), S_OK);
  ASSERT_EQ(info->get_SubCategory(&subCategory), S_OK);
  ASSERT_EQ(info->get_Latitude(&latitude), S_OK);
  ASSERT_EQ(info->get_Longitude(&longitude), S_OK);
  EXPECT_EQ(key, 4000000000u);
  EXPECT_EQ(category, 18);
  EXPECT_EQ(subCategory, 2);
  // Exact equality of the doubles is intended: the value must be stored and returned, not
  // recomputed.
  EXPECT_EQ(latitude, 53.5574);
  EXPECT_EQ(longitude, -13.2610);

  // Every getter must refuse a null out-pointer with E_POINTER.
  EXPECT_EQ(info->get_Key(nullptr), E_POINTER);
  EXPECT_EQ(info->get_Category(nullptr), E_POINTER);
  EXPECT_EQ(info->get_SubCategory(nullptr), E_POINTER);
  EXPECT_EQ(info->get_Latitude(nullptr), E_POINTER);
  EXPECT_EQ(info->get_Longitude(nullptr), E_POINTER);
  info->Release();
}

// A maps folder of the device with two point-of-interest databases, one of
// them empty, a damaged one, and a file of another kind.
class DorvantaDatabase : public DorvantaServer {
 protected:
  // Builds a Maps folder under the test's root with four files. The main database holds three
  // records and the empty database has an upper-case extension. The damaged file has the right
  // extension but holds only text, and the last is a text file. The database object is created
  // last, once the files are in place.
  void SetUp() override {
    DorvantaServer::SetUp();
    // A fatal failure in the base setup, such as the library not loading or not registering,
    // leaves nothing to build on.
    if (HasFatalFailure()) return;
    folder_ = std::filesystem::path(root_) / "Maps";
    std::filesystem::create_directories(folder_);
    // The keys 7, 2 and 4000000000 are not in key order, so the listing test can check the
    // sorting. The third record carries the large key and negative coordinates.
    points_ = {Record(7, 6, 3, 53.5570, 13.2610), Record(2, 1, 0, 53.5601, 13.2480),
               Record(4000000000u, 18, 1, -33.9, -70.6)};
    Write("NAME_POI_01.pdb", points_);
    Write("Empty.PDB", {});
    // The file has a point-of-interest extension but is not an SQLite file, so it can only be
    // rejected by its content.
    std::ofstream(folder_ / "Damaged.pdb") << "not a database, only some text that looks like nothing";
    std::ofstream(folder_ / "notes.txt") << "not a database file";
    // Created by class identifier, as the engine would create it. It is released in TearDown
    // before the base fixture's teardown runs.
    ASSERT_EQ(CreateByClsid(CLSID_Database, &db_), S_OK);
  }
  // Releases the object before the base teardown, so no object of the server outlives the
  // fixture's own cleanup.
  void TearDown() override {
    if (db_ != nullptr) db_->Release();
    DorvantaServer::TearDown();
  }

  // Names each record "Point <key>", so every record has a distinct name that can be checked after
  // it is read back.
  static dorvanta::PoiRecord Record(std::uint32_t key, std::int16_t category, std::int16_t sub, double lat, double lon) {
    dorvanta::PoiRecord record;
    record.key = key;
    record.name = "Point " + std::to_string(key);
    record.category = category;
    record.subcategory = sub;
    record.latitude = lat;
    record.longitude = lon;
    return record;
  }
  // Writes the file with the server's own store opened for reading and writing. An empty vector
  // still yields a valid database with no rows, which is how the empty file is made.
  void Write(const std::string& name, const std::vector<dorvanta::PoiRecord>& records) {
    std::unique_ptr<dorvanta::PoiStore> store;
    ASSERT_EQ(dorvanta::PoiStore::Open((folder_ / name).string(), dorvanta::PoiStore::Access::kReadWrite, store),
              dorvanta::DorvantaResult::kOk);
    ASSERT_EQ(store->PutAll(records), dorvanta::DorvantaResult::kOk);
  }
  // The count written by DbOpen is the number of databases open after the call, not the number
  // this call opened. It starts at -1, so an unwritten count shows up.
  LONG Open(const std::u16string& path) {
    Text text(path);
    LONG count = -1;
    EXPECT_EQ(db_->DbOpen(text, &count), S_OK);
    return count;
  }
  // Asks for the record count of one file. Files that are not open, empty, damaged or missing all
  // give zero.
  LONG RecordCount(const std::u16string& file) {
    Text text(file);
    LONG count = -1;
    EXPECT_EQ(db_->DbGetRecordCount(text, &count), S_OK);
    return count;
  }
  // Starts at 1, which is neither VARIANT_TRUE nor VARIANT_FALSE, so either answer must really be
  // written.
  VARIANT_BOOL Accepts(const std::u16string& file, ULONG key) {
    Text text(file);
    VARIANT_BOOL accepted = 1;
    EXPECT_EQ(db_->DbPOIAcceptFound(text, key, &accepted), S_OK);
    return accepted;
  }

  std::filesystem::path folder_;
  std::vector<dorvanta::PoiRecord> points_;
  IDatabase* db_ = nullptr;
};

// Opens the folder and then single files, and checks record counts under several spellings of a
// path. It also checks null and missing names, pointer checks, and that DbClose closes everything.
TEST_F(DorvantaDatabase, OpensTheDatabasesOfAFolderAndCountsTheirRecords) {
  // The damaged file and the text file are left out.
  EXPECT_EQ(Open(u"\\Maps\\"), 2);
  // Opening again, or one of the files by itself, opens nothing twice.
  EXPECT_EQ(Open(u"\\maps"), 2);
  // The file is already open through the folder, so opening it by name keeps the total at 2.
  EXPECT_EQ(Open(u"\\Maps\\NAME_POI_01.pdb"), 2);

  // The host path of the same file on disk. It must resolve to the database already opened through
  // the device path.
  const std::u16string hostFile = Utf16((folder_ / "NAME_POI_01.pdb").string());
  struct Row {
    std::u16string file;
    LONG count;
  };
  // Differences of case in the folder, the name or the extension all match the same file. An empty
  // open file, a file refused at open, a missing file and an empty name all count zero.
  const Row rows[] = {{u"\\Maps\\NAME_POI_01.pdb", 3},
                      {hostFile, 3},  // the host's spelling of the same file
                      {u"\\MAPS\\name_poi_01.PDB", 3},
                      {u"\\Maps\\Empty.PDB", 0},
                      {u"\\Maps\\Damaged.pdb", 0},
                      {u"\\Maps\\Missing.pdb", 0},
                      {u"", 0}};
  for (const Row& row : rows) EXPECT_EQ(RecordCount(row.file), row.count) << platform::Utf16ToUtf8(row.file);

  LONG count = -1;
  // A null name is treated like an empty one: S_OK with a count of zero.
  EXPECT_EQ(db_->DbGetRecordCount(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0);
  Text missing(u"\\Nowhere\\x.pdb");
  // A folder that does not exist opens nothing new. The count still reports the two databases
  // already open, because it is a running total.
  EXPECT_EQ(db_->DbOpen(missing, &count), S_OK);
  EXPECT_EQ(count, 2);
  // A null count pointer is refused for both opening and counting.
  EXPECT_EQ(db_->DbOpen(missing, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbGetRecordCount(missing, nullptr), E_POINTER);

  // DbClose closes every open database, so the record count falls to zero. Opening one file
  // afterwards gives a total of 1.
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(RecordCount(u"\\Maps\\NAME_POI_01.pdb"), 0);
  EXPECT_EQ(Open(u"\\Maps\\NAME_POI_01.pdb"), 1);
  EXPECT_EQ(RecordCount(u"\\Maps\\NAME_POI_01.pdb"), 3);
}

// Lists one search-info object per record of a file, sorted by key, and watches the server's live
// object count to see that the array alone keeps them alive. Files with no points must report not
// found and leave the variant empty.
TEST_F(DorvantaDatabase, ListsTheSearchInfosOfAFileInKeyOrder) {
  ASSERT_EQ(Open(u"\\Maps"), 2);
  // Taken after opening, so the difference below counts only the info objects the listing creates.
  const long liveBefore = com::LiveObjectCount();

  VARIANT list;
  VariantInit(&list);
  list.vt = VT_BSTR;  // an old value, freed by the call
  list.bstrVal = SysAllocString(u"old");
  // Starts false, so only a call that finds the records can turn it true.
  VARIANT_BOOL found = 0;
  Text file(u"\\Maps\\NAME_POI_01.pdb");
  ASSERT_EQ(db_->DbPOIListSearchInfos(file, &list, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  // A zero-based SAFEARRAY of VARIANTs with one element per record: three records give bounds 0
  // and 2.
  ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  LONG lower = -1, upper = -1;
  ASSERT_EQ(SafeArrayGetLBound(list.parray, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(list.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  ASSERT_EQ(upper, static_cast<LONG>(points_.size()) - 1);
  // Exactly one new live object per record, three in all.
  EXPECT_EQ(com::LiveObjectCount(), liveBefore + static_cast<long>(points_.size()));

  std::vector<dorvanta::PoiRecord> expected = points_;
  // Sorting the records by unsigned key gives 2, 7, 4000000000. The large key must come last,
  // where a signed reading would have put it first as a negative number.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  for (LONG i = 0; i <= upper; ++i) {
    SCOPED_TRACE(i);
    VARIANT element;
    VariantInit(&element);
    // SafeArrayGetElement copies the element and adds a reference of its own, which VariantClear
    // at the end of the iteration drops.
    ASSERT_EQ(SafeArrayGetElement(list.parray, &i, &element), S_OK);
    ASSERT_EQ(element.vt, VT_DISPATCH);
    IPOISearchInfo* info = nullptr;
    // The element is an IDispatch. The QueryInterface for the info interface adds a further
    // reference, released just below.
    ASSERT_EQ(element.pdispVal->QueryInterface(IID_IPOISearchInfo, reinterpret_cast<void**>(&info)), S_OK);
    ULONG key = 0;
    SHORT category = 0, subCategory = 0;
    double latitude = 0, longitude = 0;
    // The getters' results are not checked here. A getter that failed would leave zero, which
    // shows up as a mismatch for any expected value that is not zero.
    info->get_Key(&key);
    info->get_Category(&category);
    info->get_SubCategory(&subCategory);
    info->get_Latitude(&latitude);
    info->get_Longitude(&longitude);
    EXPECT_EQ(key, expected[i].key);
    EXPECT_EQ(category, expected[i].category);
    EXPECT_EQ(subCategory, expected[i].subcategory);
    EXPECT_EQ(latitude, expected[i].latitude);
    EXPECT_EQ(longitude, expected[i].longitude);
    info->Release();
    VariantClear(&element);
  }
  // The array holds the only reference to each info.
  ASSERT_EQ(VariantClear(&list), S_OK);
  // Once the array is cleared, the live count is back where it started, because the array held the
  // last reference to each info.
  EXPECT_EQ(com::LiveObjectCount(), liveBefore);

  // Files without points: not found, and the list is emptied.
  for (const char16_t* name : {u"\\Maps\\Empty.PDB", u"\\Maps\\Damaged.pdb", u"\\Maps\\Missing.pdb", u""}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    Text other(name);
    // The variant was already cleared above, so initialising it again loses nothing before it is
    // given a fresh integer value.
    VariantInit(&list);
    list.vt = VT_I4;
    list.lVal = 5;
    found = VARIANT_TRUE;
    ASSERT_EQ(db_->DbPOIListSearchInfos(other, &list, &found), S_OK);
    EXPECT_EQ(found, VARIANT_FALSE);
    EXPECT_EQ(list.vt, VT_EMPTY);
  }
  // Null pointers for the list or for the flag are refused with E_POINTER.
  EXPECT_EQ(db_->DbPOIListSearchInfos(file, nullptr, &found), E_POINTER);
  EXPECT_EQ(db_->DbPOIListSearchInfos(file, &list, nullptr), E_POINTER);
}

// A found entry is accepted only when the open file it names holds that key. Keys 7, 2 and the
// large key are in the file and 3 is not; the other files hold nothing.
TEST_F(DorvantaDatabase, AcceptsAFoundEntryOnlyWhenItsFileHoldsTheKey) {
  ASSERT_EQ(Open(u"\\Maps"), 2);
  struct Row {
    std::u16string file;
    ULONG key;
    VARIANT_BOOL accepted;
  };
  const Row rows[] = {{u"\\Maps\\NAME_POI_01.pdb", 7, VARIANT_TRUE},
                      {u"\\Maps\\NAME_POI_01.pdb", 2, VARIANT_TRUE},
                      {u"\\maps\\name_poi_01.pdb", 4000000000u, VARIANT_TRUE},
                      {u"\\Maps\\NAME_POI_01.pdb", 3, VARIANT_FALSE},
                      {u"\\Maps\\Empty.PDB", 7, VARIANT_FALSE},
                      {u"\\Maps\\Damaged.pdb", 7, VARIANT_FALSE},
                      {u"\\Maps\\Missing.pdb", 7, VARIANT_FALSE},
                      {u"", 7, VARIANT_FALSE}};
  for (const Row& row : rows) {
    EXPECT_EQ(Accepts(row.file, row.key), row.accepted) << platform::Utf16ToUtf8(row.file) << " " << row.key;
  }
  Text file(u"\\Maps\\NAME_POI_01.pdb");
  EXPECT_EQ(db_->DbPOIAcceptFound(file, 7, nullptr), E_POINTER);
  // After DbClose no file is open, so even a key present on disk is refused: acceptance depends on
  // the open files, not on the disk.
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(Accepts(u"\\Maps\\NAME_POI_01.pdb", 7), VARIANT_FALSE);
}

// A text property of a point-of-interest object, as UTF-8.
std::string Property(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*)) {
  // Reads one BSTR property through the member pointer passed in. A null result reads as empty
  // text, and the BSTR is freed once it has been converted to UTF-8.
  BSTR text = nullptr;
  EXPECT_EQ((poi->*get)(&text), S_OK);
  std::string value = platform::Utf16ToUtf8(std::u16string_view(text == nullptr ? u"" : text, SysStringLen(text)));
  SysFreeString(text);
  return value;
}

// Reads records into the engine's own point-of-interest object. This fails before the engine's
// server is registered. Afterwards every field must match the record written, with user and
// private flags as each row expects. Absent keys and files give S_OK with no object.
TEST_F(DorvantaDatabase, ReadsARecordIntoTheEnginesPointOfInterestObject) {
  // The shop record has a non-ASCII name and a full postal address. The second record has only a
  // phone number and a country, so every field left unset in a record must come back empty.
  dorvanta::PoiRecord shop = Record(9, 13, 2, 53.5561, 13.2608);
  shop.name = "Bäckerei am Markt";
  shop.houseNumber = "12a";
  shop.street = "Treptower Straße";
  shop.city = "Neubrandenburg";
  shop.postalCode = "17033";
  dorvanta::PoiRecord mine = Record(41, 18, 1, 53.5570, 13.2610);
  mine.phone = "+49 395 555 0100";
  mine.country = "Germany";
  // Written after SetUp, so the folder now holds three databases and opening it gives 3.
  Write("Shops.pdb", {shop, mine});
  ASSERT_EQ(Open(u"\\Maps"), 3);

  // Calls DbPOIGetRecord and turns the IDispatch into the engine's interface. The dispatch
  // reference is dropped, so the caller holds only the returned interface. The flag must agree
  // with whether an object came back.
  const auto read = [this](const std::u16string& file, ULONG key, IPOIObject** out) {
    Text text(file);
    IDispatch* object = nullptr;
    VARIANT_BOOL success = 1;
    HRESULT hr = db_->DbPOIGetRecord(text, key, &object, &success);
    *out = nullptr;
    if (object != nullptr) {
      EXPECT_EQ(object->QueryInterface(IID_IPOIObject, reinterpret_cast<void**>(out)), S_OK);
      object->Release();
    }
    EXPECT_EQ(success != 0, *out != nullptr) << "the flag says whether an object came";
    return hr;
  };

  // Without the engine's server there is no object to put a record in.
  IPOIObject* poi = nullptr;
  // Before RegisterEngine, the engine's class for the object is not registered, so the call must
  // fail and hand back nothing.
  EXPECT_TRUE(FAILED(read(u"\\Maps\\Shops.pdb", 9, &poi)));
  EXPECT_EQ(poi, nullptr);

  // RegisterEngine asserts inside a void helper, which only returns from that helper. This wrapper
  // stops the test when such a failure happens.
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());

  struct Row {
    std::u16string file;
    dorvanta::PoiRecord record;
    bool userPoint;
    bool privatePoint;
  };
  // In these rows both records of category 18 are expected to be user and private points, and the
  // others are neither. The second row spells the file in another case.
  const Row rows[] = {{u"\\Maps\\Shops.pdb", shop, false, false},
                      {u"\\maps\\SHOPS.pdb", mine, true, true},
                      {u"\\Maps\\NAME_POI_01.pdb", points_[2], true, true},
                      {u"\\Maps\\NAME_POI_01.pdb", points_[0], false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::Utf16ToUtf8(row.file) + " " + std::to_string(row.record.key));
    ASSERT_EQ(read(row.file, row.record.key, &poi), S_OK);
    ASSERT_NE(poi, nullptr);
    LONG key = 0;
    SHORT category = 0;
    SHORT subcategory = 0;
    double latitude = 0;
    double longitude = 0;
    VARIANT_BOOL user = 0;
    VARIANT_BOOL privatePoint = 0;
    EXPECT_EQ(poi->GetKey(&key), S_OK);
    // GetKey returns a LONG. Casting it back to ULONG recovers 4000000000, which would otherwise
    // read as a negative number.
    EXPECT_EQ(static_cast<ULONG>(key), row.record.key);
    EXPECT_EQ(poi->GetCategoryNumber(&category), S_OK);
    EXPECT_EQ(category, row.record.category);
    EXPECT_EQ(poi->GetSubCategoryNumber(&subcategory), S_OK);
    EXPECT_EQ(subcategory, row.record.subcategory);
    EXPECT_EQ(poi->GetLatitude(&latitude), S_OK);
    EXPECT_EQ(latitude, row.record.latitude);
    EXPECT_EQ(poi->GetLongitude(&longitude), S_OK);
    EXPECT_EQ(longitude, row.record.longitude);
    EXPECT_EQ(Property(poi, &IPOIObject::GetName), row.record.name);
    EXPECT_EQ(Property(poi, &IPOIObject::GetAddressNumber), row.record.houseNumber);
    EXPECT_EQ(Property(poi, &IPOIObject::GetStreet), row.record.street);
    EXPECT_EQ(Property(poi, &IPOIObject::GetCity), row.record.city);
    EXPECT_EQ(Property(poi, &IPOIObject::GetZipCode), row.record.postalCode);
    EXPECT_EQ(Property(poi, &IPOIObject::GetCountry), row.record.country);
    EXPECT_EQ(Property(poi, &IPOIObject::GetPhoneNumber), row.record.phone);
    // The file property must echo the path as the caller spelled it, such as the differently cased
    // name in the second row, not the name on disk.
    EXPECT_EQ(Property(poi, &IPOIObject::GetPDBFile), platform::Utf16ToUtf8(row.file));
    EXPECT_EQ(poi->IsUserPOI(&user), S_OK);
    EXPECT_EQ(user, row.userPoint ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(poi->IsPrivate(&privatePoint), S_OK);
    EXPECT_EQ(privatePoint, row.privatePoint ? VARIANT_TRUE : VARIANT_FALSE);
    poi->Release();
  }

  // Keys and files without a record: no object, the flag false, S_OK.
  const std::pair<std::u16string, ULONG> missing[] = {{u"\\Maps\\Shops.pdb", 7},
                                                      {u"\\Maps\\Empty.PDB", 9},
                                                      {u"\\Maps\\Damaged.pdb", 9},
                                                      {u"\\Maps\\Missing.pdb", 9},
                                                      {u"", 9}};
  // Covers a key absent from an open file and every file with no records: each returns S_OK, the
  // flag false and no object, which the read lambda also checks.
  for (const auto& [file, key] : missing) {
    EXPECT_EQ(read(file, key, &poi), S_OK) << platform::Utf16ToUtf8(file) << " " << key;
    EXPECT_EQ(poi, nullptr);
  }
  Text file(u"\\Maps\\Shops.pdb");
  IDispatch* object = nullptr;
  VARIANT_BOOL success = 0;
  // Null pointers for either the object or the flag are refused with E_POINTER.
  EXPECT_EQ(db_->DbPOIGetRecord(file, 9, nullptr, &success), E_POINTER);
  EXPECT_EQ(db_->DbPOIGetRecord(file, 9, &object, nullptr), E_POINTER);
}

// Every slot the interface reserves answers E_NOTIMPL.
TEST_F(DorvantaDatabase, ReservedSlotsAnswerNotImplemented) {
  using Reserved = HRESULT (STDMETHODCALLTYPE IDatabase::*)();
  // The slot numbers only label failure messages. Each member pointer is called through db_ with
  // no arguments.
  const std::pair<int, Reserved> slots[] = {
      {15, &IDatabase::Reserved15}, {16, &IDatabase::Reserved16}, {17, &IDatabase::Reserved17},
      {19, &IDatabase::Reserved19}, {20, &IDatabase::Reserved20}, {21, &IDatabase::Reserved21},
      {22, &IDatabase::Reserved22}, {23, &IDatabase::Reserved23}, {29, &IDatabase::Reserved29},
      {33, &IDatabase::Reserved33}, {34, &IDatabase::Reserved34}, {35, &IDatabase::Reserved35},
      {36, &IDatabase::Reserved36}, {37, &IDatabase::Reserved37}, {38, &IDatabase::Reserved38},
      {40, &IDatabase::Reserved40}, {43, &IDatabase::Reserved43}, {44, &IDatabase::Reserved44},
      {45, &IDatabase::Reserved45}, {46, &IDatabase::Reserved46}, {47, &IDatabase::Reserved47},
      {48, &IDatabase::Reserved48}, {49, &IDatabase::Reserved49}, {50, &IDatabase::Reserved50},
  };
  // Every listed reserved method must answer E_NOTIMPL.
  for (const auto& [slot, method] : slots) EXPECT_EQ((db_->*method)(), E_NOTIMPL) << "slot " << slot;
}

// The user's history, favorites and annotations, opened one file at a time
// beside the maps as the navigation engine does.
TEST_F(DorvantaDatabase, UserDatabasesAreMadeEmptyAndKeepTheirRecordsAcrossAClose) {
  // Three user files with different extensions, none of which exists yet. Each Open must create an
  // empty database and raise the total to 1, 2 and then 3, since each stays open.
  const std::string names[] = {"History.hdb", "Favorites.fdb", "Annotations.adb"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_FALSE(fs::exists(folder_ / names[i]));
    EXPECT_EQ(Open(u"\\Maps\\" + Utf16(names[i])), static_cast<LONG>(i + 1));
    EXPECT_TRUE(fs::is_regular_file(folder_ / names[i]));
    EXPECT_EQ(RecordCount(u"\\Maps\\" + Utf16(names[i])), 0);
  }
  // Closes everything first, so SQLite can write into the files while the server does not hold
  // them open.
  ASSERT_EQ(db_->DbClose(), S_OK);

  // A later writer adds two rows to favorites in one transaction and one row to annotations, going
  // around the server entirely.
  ASSERT_NO_FATAL_FAILURE(
      RawSql(folder_ / "Favorites.fdb", "BEGIN; " + InsertPlace("Markt") + "; " + InsertPlace("Bahnhof") + "; COMMIT"));
  ASSERT_NO_FATAL_FAILURE(RawSql(folder_ / "Annotations.adb", InsertPlace("Stufe am Eingang")));
  // Counts come only from open files, so the rows written while the files were closed are not seen
  // yet.
  for (const std::string& name : names) EXPECT_EQ(RecordCount(u"\\Maps\\" + Utf16(name)), 0) << "closed: " << name;

  for (std::size_t i = 0; i < std::size(names); ++i) {
    // Reopening the files one at a time gives totals of 1, 2 and 3 again.
    EXPECT_EQ(Open(u"\\Maps\\" + Utf16(names[i])), static_cast<LONG>(i + 1)) << names[i];
  }
  struct Row {
    std::u16string file;
    LONG count;
  };
  // The counts show the rows written while closed. The same file is found under another case and
  // by its host path, and a file never opened counts zero.
  const Row rows[] = {{u"\\Maps\\History.hdb", 0},
                      {u"\\Maps\\Favorites.fdb", 2},
                      {u"\\maps\\FAVORITES.FDB", 2},
                      {Utf16((folder_ / "Annotations.adb").string()), 1},
                      {u"\\Maps\\Missing.hdb", 0}};
  for (const Row& row : rows) EXPECT_EQ(RecordCount(row.file), row.count) << platform::Utf16ToUtf8(row.file);
  // The file is already open, so the total stays 3.
  EXPECT_EQ(Open(u"\\maps\\favorites.fdb"), 3);  // open already

  // After a second close, no counts are read from files that are no longer open.
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(RecordCount(u"\\Maps\\Favorites.fdb"), 0);
  EXPECT_EQ(RecordCount(u"\\Maps\\Annotations.adb"), 0);
}

// Paths that name unusable files must open nothing, count nothing, and neither create nor change
// anything on the host. Among them are a text file and a database of another kind. Others are a
// link out of the root, a missing folder, a host path outside the root, a linked folder and a name
// cut by a NUL.
TEST_F(DorvantaDatabase, UserDatabasesThatCannotBeUsedAreRefusedAndLeftAlone) {
  // A folder outside the test's root, reached both by its host path and through the linked folder
  // made in the root.
  const testing_support::TempFolder outside("outside-root");
  fs::create_directory_symlink(outside.path(), fs::path(root_) / "Linked");
  std::ofstream(folder_ / "History.hdb") << "a list of places, but not a database";
  // A valid point-of-interest database under a favorites name, so it must be refused by its kind
  // rather than by being unreadable.
  Write("Favorites.fdb", points_);  // a point-of-interest database under a favorites name
  std::ofstream(outside / "victim") << "precious";
  // Annotations.adb is a link to a file outside the root, so a write through it would land
  // outside.
  fs::create_symlink(outside / "victim", folder_ / "Annotations.adb");

  struct Case {
    const char* what;
    std::u16string path;
    fs::path file;  // what the path names on the host
  };
  // The "Other.adb" name is 20 UTF-16 units: 15 for the folder and name, 1 for the NUL and 4 for
  // ".pdb". Keeping the NUL inside the BSTR means a reader that stopped at it would see an .adb
  // name, which must not be created.
  const Case cases[] = {
      {"not a database", u"\\Maps\\History.hdb", folder_ / "History.hdb"},
      {"a database of another kind", u"\\Maps\\Favorites.fdb", folder_ / "Favorites.fdb"},
      {"a link to a file outside the root", u"\\Maps\\Annotations.adb", outside / "victim"},
      {"in a folder that does not exist", u"\\NoSuchFolder\\History.hdb", fs::path(root_) / "NoSuchFolder"},
      {"outside the root", Utf16((outside / "History.hdb").string()), outside / "History.hdb"},
      {"outside the root through a linked folder", u"\\Linked\\Favorites.fdb", outside / "Favorites.fdb"},
      {"a name cut by a NUL", std::u16string(u"\\Maps\\Other.adb\0.pdb", 20), folder_ / "Other.adb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records whether the host file existed and what it held, so that after a refused open it must
    // be neither created nor altered.
    const bool existed = fs::exists(c.file);
    const std::string before = existed ? Bytes(c.file) : std::string();
    // Nothing else is open in this test, so a refused open leaves the total at zero.
    EXPECT_EQ(Open(c.path), 0);
    EXPECT_EQ(RecordCount(c.path), 0);
    EXPECT_EQ(fs::exists(c.file), existed);
    if (existed) {
      EXPECT_EQ(Bytes(c.file), before);
    }
  }
  // The file the link points to must still hold its original text.
  EXPECT_EQ(Bytes(outside / "victim"), "precious");
}

// Bounds of zero or below are refused for both cache settings. Positive bounds are taken before
// and after opening, and reading goes on under the extremes 1 and 32767.
TEST_F(DorvantaDatabase, CacheBoundsBelowOneAreRefusedAndReadingGoesOnUnderAnyOther) {
  for (SHORT bound : {SHORT{0}, SHORT{-1}, SHORT{-32768}}) {
    EXPECT_EQ(db_->DbPOISetCachePages(bound), E_INVALIDARG) << bound;
    EXPECT_EQ(db_->DbPOISetMemoryKB(bound), E_INVALIDARG) << bound;
  }
  // As the engine sets them, before the files are open; then tighter and
  // looser bounds on open files.
  ASSERT_EQ(db_->DbPOISetCachePages(10), S_OK);
  // Set before the files are opened, in the order the engine uses.
  ASSERT_EQ(db_->DbPOISetMemoryKB(1000), S_OK);
  ASSERT_EQ(Open(u"\\Maps"), 2);
  // Both settings are given the same value, first the smallest and then the largest positive
  // SHORT, while files are open.
  for (SHORT pages : {SHORT{1}, SHORT{32767}}) {
    SCOPED_TRACE(pages);
    ASSERT_EQ(db_->DbPOISetCachePages(pages), S_OK);
    ASSERT_EQ(db_->DbPOISetMemoryKB(pages), S_OK);
    EXPECT_EQ(RecordCount(u"\\Maps\\NAME_POI_01.pdb"), 3);
    // The large key must still be found under the tightest bound.
    EXPECT_EQ(Accepts(u"\\Maps\\NAME_POI_01.pdb", 4000000000u), VARIANT_TRUE);
  }
}

// The maps folder of the device with the city and postal databases of two
// maps, one named as the other kind, a damaged one, and files of other kinds.
// The Neubrandenburg map's streets: "Stargarder Straße" in two parts that do
// not meet and once in a neighbouring town, names that begin others, names
// with accents, hyphens and an abbreviation.
class DorvantaAddressDatabase : public DorvantaServer {
 protected:
  // Derives all three feature ids from one number: 11 gives 11, 22 and 33, and -18 gives -18, -36
  // and -54. A record can then be checked from fid1 alone.
  static dorvanta::AddressStreet Street(const char* place, const char* name, std::int32_t fid1) {
    return dorvanta::AddressStreet{place, name, "Neubrandenburg", fid1, fid1 * 2, fid1 * 3};
  }

  // Builds the Maps folder under the root with two Neubrandenburg databases (twelve city streets,
  // three postal streets) and an empty Berlin city database with an upper-case extension. It adds
  // a postal database named as a city one, a damaged file and a text file, plus an empty Empty
  // folder. Then it creates the address database object.
  void SetUp() override {
    DorvantaServer::SetUp();
    if (HasFatalFailure()) return;
    folder_ = fs::path(root_) / "Maps";
    fs::create_directories(folder_);
    fs::create_directories(fs::path(root_) / "Empty");
    Make("Neubrandenburg.cdb", dorvanta::AddressKind::kCity,
         {Street("Neubrandenburg", "Stargarder Straße", 11), Street("Neubrandenburg", "Stargarder Tor", 12),
          Street("Neubrandenburg", "Ölmühlenstraße", 13), Street("Neubrandenburg", "Friedrich-Engels-Ring", 14),
          Street("Neubrandenburg", "Am Markt", 15), Street("Neubrandenburg", "Am Marktplatz", 16),
          Street("Neubrandenburg", "Strandweg", 17), Street("Neubrandenburg", "Stargarder Straße", -18),
          Street("Neuenkirchen", "Stargarder Straße", 21), Street("Neuenkirchen", "Dorfstraße", 22),
          Street("Burg Stargard", "Zollstr.", 31), Street("Neubrandenburg-Weitin", "Weitiner Straße", 41)});
    Make("Neubrandenburg.zdb", dorvanta::AddressKind::kPostal,
         {Street("17033", "Stargarder Straße", 11), Street("17034", "Stargarder Tor", 12),
          Street("17034", "Friedrich-Engels-Ring", 14)});
    // No streets are passed, so Berlin's database is valid but holds no streets.
    Make("Berlin.CDB", dorvanta::AddressKind::kCity);
    Make("Swapped.cdb", dorvanta::AddressKind::kPostal);
    std::ofstream(folder_ / "Damaged.zdb") << "17033 Neubrandenburg";
    std::ofstream(folder_ / "notes.txt") << "not a database file";
    // Made by class identifier, as the engine makes it, once the files exist.
    ASSERT_EQ(CreateByClsid(CLSID_AddressDatabase, &db_), S_OK);
  }
  // configuration_ exists only if a test called Configuration, so it is released only when set.
  void TearDown() override {
    if (db_ != nullptr) db_->Release();
    if (configuration_ != nullptr) configuration_->Release();
    DorvantaServer::TearDown();
  }

  // An empty folder means the fixture's Maps folder. The store is opened read-write with the kind
  // given, so a file's kind need not match its extension.
  void Make(const std::string& name, dorvanta::AddressKind kind, const fs::path& folder = {},
            const std::vector<dorvanta::AddressStreet>& streets = {}) {
    std::unique_ptr<dorvanta::AddressStore> store;
    const fs::path path = (folder.empty() ? folder_ : folder) / name;
    ASSERT_EQ(dorvanta::AddressStore::Open(path.string(), kind, dorvanta::AddressStore::Access::kReadWrite, store),
              dorvanta::DorvantaResult::kOk);
    ASSERT_EQ(store->PutAll(streets), dorvanta::DorvantaResult::kOk);
  }
  // Lets a caller pass streets without naming a folder.
  void Make(const std::string& name, dorvanta::AddressKind kind, const std::vector<dorvanta::AddressStreet>& streets) {
    Make(name, kind, {}, streets);
  }
  // The engine's address search configuration, made by its class.
  IAddressSearchConfigurationObject* Configuration() {
    // Registers the engine and creates its configuration only on the first call. Later calls
    // return the same object, which TearDown releases.
    if (configuration_ == nullptr) {
      RegisterEngine();
      EXPECT_EQ(CreateByClsid(CLSID_AddressSearchConfigurationObject, &configuration_), S_OK);
    }
    return configuration_;
  }
  // An empty folder is passed as a null BSTR. DorvantaDatabase's Open passes a zero-length BSTR
  // instead, so the two fixtures cover both forms.
  LONG Open(const std::u16string& folder) {
    Text text(folder);
    LONG count = -1;
    // The count is the number of address databases open after the call, not the number this call
    // opened.
    EXPECT_EQ(db_->DbOpen(folder.empty() ? nullptr : text.bstr, &count), S_OK);
    return count;
  }

  fs::path folder_;
  IAddressDatabase* db_ = nullptr;
  IAddressSearchConfigurationObject* configuration_ = nullptr;
};

// Opening Maps gives three databases: the two Neubrandenburg files and Berlin's, while the swapped
// and damaged files are refused. Other spellings reopen nothing, refused files stay unchanged, and
// folders that are missing, outside the root or cut by a NUL open nothing.
TEST_F(DorvantaAddressDatabase, OpensTheCityAndPostalDatabasesOfAMapsFolder) {
  // Saves the refused files' bytes, so the check below can show that opening them did not alter
  // them.
  const std::string swapped = Bytes(folder_ / "Swapped.cdb");
  const std::string damaged = Bytes(folder_ / "Damaged.zdb");
  EXPECT_EQ(Open(u"\\Maps"), 3);
  // Opening again, by another spelling, opens nothing twice.
  EXPECT_EQ(Open(u"\\maps\\"), 3);
  // The host path of the same folder must also find the three databases already open.
  EXPECT_EQ(Open(Utf16(folder_.string())), 3);
  EXPECT_EQ(Bytes(folder_ / "Swapped.cdb"), swapped);
  EXPECT_EQ(Bytes(folder_ / "Damaged.zdb"), damaged);

  ASSERT_EQ(db_->DbClose(), S_OK);
  // Once closed, an existing folder with no databases opens nothing, and Maps opens its three
  // again.
  EXPECT_EQ(Open(u"\\Empty"), 0);
  EXPECT_EQ(Open(u"\\Maps"), 3);
  ASSERT_EQ(db_->DbClose(), S_OK);

  // Folders that open nothing: the databases stay closed.
  const testing_support::TempFolder outside("outside-root");
  // A real city database outside the root, reachable both by its host path and through the linked
  // folder.
  ASSERT_NO_FATAL_FAILURE(Make("Outside.cdb", dorvanta::AddressKind::kCity, outside.path()));
  fs::create_directory_symlink(outside.path(), fs::path(root_) / "Linked");
  // The last entry is 7 units, "\Maps", a NUL and "x". The part before the NUL names the real
  // folder, so the whole name must be refused rather than cut short.
  const std::u16string folders[] = {u"\\Missing",
                                    u"",
                                    u"\\Maps\\Neubrandenburg.cdb",
                                    Utf16(outside.string()),
                                    u"\\Linked",
                                    std::u16string(u"\\Maps\0x", 7)};
  // Everything was closed before, so every one of these must leave the total at zero.
  for (const std::u16string& folder : folders) EXPECT_EQ(Open(folder), 0) << platform::Utf16ToUtf8(folder);

  Text maps(u"\\Maps");
  // A null count pointer is refused with E_POINTER.
  EXPECT_EQ(db_->DbOpen(maps, nullptr), E_POINTER);
}

// What a user types finds the streets of the place found: whole words, or the
// beginnings of words; case, accents, "ß" and "Str." folded; a name that is
// the typed text itself wins over those it begins; typed text is never query
// syntax.
TEST_F(DorvantaAddressDatabase, StreetSearchByWholeWordsAndBeginnings) {
  // Neubrandenburg's city and postal databases and Berlin's, as in the opening test.
  ASSERT_EQ(Open(u"\\Maps"), 3);
  outsidetest::SearchCalls calls(db_, Configuration());
  // Street searches find the streets of the place a city search found, so the city is searched
  // first.
  ASSERT_EQ(calls.FindCity("Neubrandenburg", "Neubrandenburg", false).names,
            std::vector<std::string>{"Neubrandenburg"});

  using Names = std::vector<std::string>;
  // The seven distinct names of the place Neubrandenburg in list order. "Ölmühlenstraße" sorts
  // among the O names, and the two "Stargarder Straße" records give one name. Streets of other
  // places, including Neubrandenburg-Weitin, are left out.
  const Names all = {"Am Markt",          "Am Marktplatz",  "Friedrich-Engels-Ring", "Ölmühlenstraße",
                     "Stargarder Straße", "Stargarder Tor", "Strandweg"};
  struct Case {
    const char* typed;
    bool startsWith;
    Names names;
    // 0 when nothing is found. "Stargarder Straße" gives 6 because two records (fid 11 and -18)
    // share that name, while "Ölmühlenstraße" has one record and gives 4.
    LONG resultsType;  // 3 several names, 4 one name of one record, 6 one name of several
  };
  // "starg" finds both Stargarder names by beginnings but nothing as a whole word. "eng" finds
  // nothing as a whole word, while "engels" matches because hyphens split words.
  // "oelmuehlenstrasse" finds nothing because umlauts fold to the plain letter. With beginnings,
  // "Am Markt" finds only itself, since the exact name wins.
  const Case cases[] = {
      {"stargarder str", true, {"Stargarder Straße"}, 6},
      {"Stargarder Straße", false, {"Stargarder Straße"}, 6},
      {"STARGARDER STRASSE", false, {"Stargarder Straße"}, 6},
      {"stargarder str.", false, {"Stargarder Straße"}, 6},
      {"Stargarder Str", false, {"Stargarder Straße"}, 6},
      {"  stargarder  ", false, {"Stargarder Straße", "Stargarder Tor"}, 3},
      {"starg", true, {"Stargarder Straße", "Stargarder Tor"}, 3},
      {"starg", false, {}, 0},
      // First letters of "Strandweg" are not taken for an abbreviation.
      {"str", true, {"Stargarder Straße", "Strandweg"}, 3},
      {"olmuhlen", true, {"Ölmühlenstraße"}, 4},
      {"ÖLMÜHLENSTR.", false, {"Ölmühlenstraße"}, 4},
      {"oelmuehlenstrasse", false, {}, 0},
      {"engels", false, {"Friedrich-Engels-Ring"}, 4},
      {"friedrich engels-ring", false, {"Friedrich-Engels-Ring"}, 4},
      {"eng", false, {}, 0},
      {"am mark", true, {"Am Markt", "Am Marktplatz"}, 3},
      {"Am Markt", true, {"Am Markt"}, 4},
      {"am markt", false, {"Am Markt"}, 4},
      {"", true, all, 3},
      {"Dorfstraße", false, {}, 0},  // a street of another place
      // Query syntax and SQL typed in are words or nothing.
      {"\"stargarder\" OR *", true, {}, 0},
      {"stargarder\" OR \"tor", false, {}, 0},
      {"NEAR(stargarder tor)", false, {}, 0},
      {"tor'; DROP TABLE street; --", false, {}, 0},
      {"^*:-\"()", true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\" " + (c.startsWith ? "beginnings" : "whole words"));
    // Runs one street search with the typed text and mode, and gets back its result, names, count
    // and results type.
    const outsidetest::SearchAnswer found = calls.FindStreet(c.typed, c.startsWith);
    EXPECT_EQ(found.hr, S_OK);
    EXPECT_EQ(found.names, c.names);
    // The count reported must equal the number of names listed.
    EXPECT_EQ(found.count, static_cast<LONG>(c.names.size()));
    EXPECT_EQ(found.resultsType, c.resultsType);
  }
  // The tables are still there.
  EXPECT_EQ(calls.FindStreet("stargarder tor", false).names, Names{"Stargarder Tor"});

  // MaxItemsToReturn bounds the list, in its order.
  EXPECT_EQ(calls.FindStreet("", true, -1, 2).names, (Names{"Am Markt", "Am Marktplatz"}));
  // A bound of 2 keeps the first two names of the sorted list, while a bound of 0 leaves all
  // seven.
  EXPECT_EQ(calls.FindStreet("", true, -1, 0).names, all);
}

// The records of a street search: several places found, or the one the last
// index selects; a place of the city and of the postal database; indexes out
// of range; everything let go by a new city search and by closing.
TEST_F(DorvantaAddressDatabase, StreetRecordsOfThePlacesFound) {
  // Opening Maps gives the same three databases as in the opening test.
  ASSERT_EQ(Open(u"\\Maps"), 3);
  outsidetest::SearchCalls calls(db_, Configuration());

  // A map name searches both its databases; a file name only that one.
  using Names = std::vector<std::string>;
  // The three places beginning "neu" in the city database; no postal code begins with those
  // letters.
  const Names neu{"Neubrandenburg", "Neubrandenburg-Weitin", "Neuenkirchen"};
  EXPECT_EQ(calls.FindCity("Neubrandenburg", "neu", true).names, neu);
  // A place named as typed is the one meant; another word finds the other.
  EXPECT_EQ(calls.FindCity("Neubrandenburg", "neubrandenburg", false).names, Names{"Neubrandenburg"});
  // "neubrandenb" is not a whole name, so both places that begin with it are listed.
  EXPECT_EQ(calls.FindCity("Neubrandenburg", "neubrandenb", true).names,
            (Names{"Neubrandenburg", "Neubrandenburg-Weitin"}));
  EXPECT_EQ(calls.FindCity("Neubrandenburg", "weitin", false).names, Names{"Neubrandenburg-Weitin"});
  // The map name matches in any case, and "170" finds both postal codes of the postal database.
  EXPECT_EQ(calls.FindCity("NEUBRANDENBURG", "170", true).names, (Names{"17033", "17034"}));
  // Naming the postal file searches only that database, and no postal code begins "neu".
  EXPECT_EQ(calls.FindCity("neubrandenburg.zdb", "neu", true).names, Names{});
  // A name with another extension is taken as the map name, so both databases are searched.
  EXPECT_EQ(calls.FindCity("NEUBRANDENBURG.RMF", "neu", true).names, neu);
  EXPECT_EQ(calls.FindCity("Neubrandenburg.cdb", "starg", false).names, Names{});
  // With beginnings, "starg" finds Burg Stargard through its second word. As a whole word it finds
  // nothing.
  EXPECT_EQ(calls.FindCity("Neubrandenburg.cdb", "starg", true).names, Names{"Burg Stargard"});
  // Berlin's database has no entries, Rostock has no database, and an empty map name searches
  // nothing.
  EXPECT_EQ(calls.FindCity("Berlin", "", true).names, Names{});
  EXPECT_EQ(calls.FindCity("Rostock", "", true).names, Names{});
  EXPECT_EQ(calls.FindCity("", "", true).names, Names{});
  // A bound of 3 keeps the first three of the full sorted list, where the postal codes sort before
  // the names.
  EXPECT_EQ(calls.FindCity("Neubrandenburg", "", true, 3).names, (Names{"17033", "17034", "Burg Stargard"}));

  // Builds an expected record with the fids derived as Street derives them, plus the flag given.
  const auto record = [](std::int32_t fid1, const char* name, LONG flag) {
    outsidetest::StreetRecord r;
    r.hr = S_OK;
    r.found = true;
    r.name = name;
    r.map = "Neubrandenburg";
    r.fid1 = fid1, r.fid2 = fid1 * 2, r.fid3 = fid1 * 3, r.flag = flag;
    return r;
  };
  // Compares sizes, then the records up to the shorter length, so a size mismatch still reports
  // the records both lists share.
  const auto same = [](const std::vector<outsidetest::StreetRecord>& got,
                       const std::vector<outsidetest::StreetRecord>& want) {
    EXPECT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_EQ(got[i].map, want[i].map);
      EXPECT_EQ(std::make_tuple(got[i].fid1, got[i].fid2, got[i].fid3, got[i].flag),
                std::make_tuple(want[i].fid1, want[i].fid2, want[i].fid3, want[i].flag));
    }
  };

  // The three places found become the places the following street searches use.
  ASSERT_EQ(calls.FindCity("Neubrandenburg", "neu", true).count, 3);
  // Both places: the two parts in Neubrandenburg, then the one in Neuenkirchen.
  EXPECT_EQ(calls.FindStreet("stargarder straße", false).resultsType, 6);
  // Two records from Neubrandenburg (11 and -18) and then one from Neuenkirchen (21), all with
  // flag 0 because they come from the city database.
  same(calls.Records(), {record(11, "Stargarder Straße", 0), record(-18, "Stargarder Straße", 0),
                         record(21, "Stargarder Straße", 0)});
  // The last index selects one place of the list.
  EXPECT_EQ(calls.FindStreet("stargarder straße", false, 2).resultsType, 4);
  same(calls.Records(), {record(21, "Stargarder Straße", 0)});
  // Several names: the records of all, in the order of the names.
  EXPECT_EQ(calls.FindStreet("stargarder", true, 0).resultsType, 3);
  same(calls.Records(), {record(11, "Stargarder Straße", 0), record(-18, "Stargarder Straße", 0),
                         record(12, "Stargarder Tor", 0)});

  // Selection: the configuration's last index among the records.
  IAddressSearchConfigurationObject* configuration = Configuration();
  // The last street search left three records, so the indexes 0 to 2 are selected and -1, 3 and
  // the largest LONG are not.
  for (const auto& [index, selected] : std::vector<std::pair<LONG, VARIANT_BOOL>>{
           {-1, VARIANT_FALSE}, {0, VARIANT_TRUE}, {2, VARIANT_TRUE}, {3, VARIANT_FALSE}, {0x7FFFFFFF, VARIANT_FALSE}}) {
    ASSERT_EQ(configuration->SetLastSearchIndex(index), S_OK);
    // Starts at 5, neither true nor false, so the answer must be written.
    VARIANT_BOOL answer = 5;
    EXPECT_EQ(db_->DbIsStreetSelected(configuration, &answer), S_OK);
    EXPECT_EQ(answer, selected) << index;
  }
  // Indexes outside the three records give S_FALSE, not found, and empty or zero fields. The last
  // index is LONG's minimum, written without an overflowing literal.
  for (LONG index : {LONG{-1}, LONG{3}, LONG{-2147483647 - 1}}) {
    const outsidetest::StreetRecord r = calls.Record(index);
    EXPECT_EQ(r.hr, S_FALSE) << index;
    EXPECT_FALSE(r.found);
    EXPECT_EQ(std::make_tuple(r.name, r.map, r.fid1, r.fid2, r.fid3, r.flag),
              std::make_tuple(std::string(), std::string(), 0, 0, 0, 0));
  }

  // A postal code's streets come from the postal database: flag 1.
  ASSERT_EQ(calls.FindCity("Neubrandenburg", "17034", false).count, 1);
  EXPECT_EQ(calls.FindStreet("", true).names, (Names{"Friedrich-Engels-Ring", "Stargarder Tor"}));
  same(calls.Records(), {record(14, "Friedrich-Engels-Ring", 1), record(12, "Stargarder Tor", 1)});

  // A new city search lets the street records go; closing, and opening
  // again, let the places go too.
  ASSERT_EQ(calls.FindCity("Neubrandenburg", "Neuenkirchen", false).count, 1);
  EXPECT_EQ(calls.Record(0).hr, S_FALSE);
  ASSERT_EQ(calls.FindStreet("", true).count, 2);
  // Closing drops the street records too.
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(calls.Record(0).hr, S_FALSE);
  ASSERT_EQ(Open(u"\\Maps"), 3);
  // After reopening, the places found before the close are gone, so a street search finds nothing
  // until a new city search.
  EXPECT_EQ(calls.FindStreet("", true).count, 0);
  ASSERT_EQ(calls.FindCity("Neubrandenburg", "Neuenkirchen", false).count, 1);
  ASSERT_EQ(calls.FindStreet("", true).count, 2);
  // Opening while already open also drops the places and the records, even though the total stays
  // 3.
  ASSERT_EQ(Open(u"\\Maps"), 3);
  EXPECT_EQ(calls.Record(0).hr, S_FALSE);
  EXPECT_EQ(calls.FindStreet("", true).count, 0);
}

// The map lists, and what the steps refuse: missing pointers, an object that
// is no search configuration, a typed text beyond the bound (the caller's
// list and the state stay as they were).
TEST_F(DorvantaAddressDatabase, MapListsAndRefusals) {
  // The same three databases as in the opening test.
  ASSERT_EQ(Open(u"\\Maps"), 3);
  VARIANT list;
  VariantInit(&list);
  LONG count = -1;
  // With VARIANT_FALSE both maps are listed. With VARIANT_TRUE, Berlin, whose only database is an
  // empty city one, drops out.
  ASSERT_EQ(db_->DbGetMapList(VARIANT_FALSE, &list, &count), S_OK);
  EXPECT_EQ(outsidetest::ListTexts(list), (std::vector<std::string>{"Berlin", "Neubrandenburg"}));
  EXPECT_EQ(count, 2);
  ASSERT_EQ(db_->DbGetMapList(VARIANT_TRUE, &list, &count), S_OK);  // the old list is freed
  EXPECT_EQ(outsidetest::ListTexts(list), std::vector<std::string>{"Neubrandenburg"});
  EXPECT_EQ(count, 1);
  VariantClear(&list);
  ASSERT_EQ(db_->DbClose(), S_OK);
  // With nothing open the list is empty and the call still succeeds.
  ASSERT_EQ(db_->DbGetMapList(VARIANT_TRUE, &list, &count), S_OK);
  EXPECT_EQ(outsidetest::ListTexts(list), std::vector<std::string>{});
  EXPECT_EQ(count, 0);
  VariantClear(&list);
  ASSERT_EQ(Open(u"\\Maps"), 3);

  IAddressSearchConfigurationObject* configuration = Configuration();
  outsidetest::SearchCalls calls(db_, configuration);
  // Leaves one found street in place, so the refused calls below can be shown not to disturb it.
  ASSERT_EQ(calls.FindCity("Neubrandenburg", "Neubrandenburg", false).count, 1);
  ASSERT_EQ(calls.FindStreet("stargarder tor", false).count, 1);

  Text map(u"Neubrandenburg");
  IFoundPOIIndexes* other = nullptr;
  // An object of another class, passed below where a search configuration is expected. The
  // unique_ptr releases it even when an assertion ends the test early.
  ASSERT_EQ(CreateByClsid(CLSID_FoundPOIIndexes, &other), S_OK);
  std::unique_ptr<IFoundPOIIndexes, void (*)(IFoundPOIIndexes*)> otherOwner(other,
                                                                           [](IFoundPOIIndexes* o) { o->Release(); });
  VARIANT_BOOL selected = VARIANT_TRUE;
  EXPECT_EQ(db_->DbFindCity(map, configuration, nullptr, &count), E_POINTER);
  EXPECT_EQ(db_->DbFindCity(map, configuration, &list, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbFindStreet(configuration, nullptr, &count), E_POINTER);
  EXPECT_EQ(db_->DbGetMapList(VARIANT_FALSE, &list, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbIsStreetSelected(configuration, nullptr), E_POINTER);
  // A null configuration is refused, yet the answer is still written as VARIANT_FALSE.
  EXPECT_EQ(db_->DbIsStreetSelected(nullptr, &selected), E_POINTER);
  EXPECT_EQ(selected, VARIANT_FALSE);
  // An object of another class is refused with E_NOINTERFACE.
  EXPECT_EQ(db_->DbIsStreetSelected(other, &selected), E_NOINTERFACE);
  BSTR name = nullptr;
  LONG fid = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Only the null map pointer matters here, so one LONG is passed for all four ids.
  EXPECT_EQ(db_->DbGetStreetRecord(0, &name, nullptr, &fid, &fid, &fid, &fid, &found), E_POINTER);

  // Refused steps leave the caller's list, and the records found before.
  list.vt = VT_BSTR;
  // The caller's old value must survive each refused call below.
  list.bstrVal = SysAllocString(u"old");
  count = -1;
  EXPECT_EQ(db_->DbFindStreet(nullptr, &list, &count), E_POINTER);
  EXPECT_EQ(db_->DbFindCity(map, other, &list, &count), E_NOINTERFACE);
  EXPECT_EQ(db_->DbFindStreet(other, &list, &count), E_NOINTERFACE);
  // The refused calls write a count of zero over the -1, even though they leave the list alone.
  EXPECT_EQ(count, 0);
  // Exactly kMaxTypedChars letters is the longest text taken. One more character puts it over the
  // bound, which both searches must refuse.
  const std::string longest(dorvanta::kMaxTypedChars, 'a');
  ASSERT_NO_FATAL_FAILURE(calls.Configure(longest + "b", true));
  EXPECT_EQ(db_->DbFindStreet(configuration, &list, &count), E_INVALIDARG);
  EXPECT_EQ(db_->DbFindCity(map, configuration, &list, &count), E_INVALIDARG);
  ASSERT_EQ(list.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(list.bstrVal), u"old");
  VariantClear(&list);
  // The refused searches kept the street record found before them.
  EXPECT_EQ(calls.Record(0).name, "Stargarder Tor");
  // The longest text taken is taken.
  const outsidetest::SearchAnswer atBound = calls.FindStreet(longest, true);
  EXPECT_EQ(atBound.hr, S_OK);
  EXPECT_EQ(atBound.count, 0);
}

// Both objects that take a debug folder name the files they refuse in
// "gpsDebug.txt" there, while the folder exists.
TEST_F(DorvantaAddressDatabase, TheDebugFolderLogsTheFilesRefused) {
  // A point-of-interest database object beside the address one. The unique_ptr releases it when
  // the test ends.
  IDatabase* database = nullptr;
  ASSERT_EQ(CreateByClsid(CLSID_Database, &database), S_OK);
  std::unique_ptr<IDatabase, void (*)(IDatabase*)> owner(database, [](IDatabase* d) { d->Release(); });
  // openAddresses opens Maps through the address database. openAsPoints opens the postal database
  // named Swapped.cdb through the point-of-interest database and returns its total.
  const auto openAddresses = [this] { return Open(u"\\Maps"); };
  const auto openAsPoints = [database] {
    Text file(u"\\Maps\\Swapped.cdb");
    LONG count = -1;
    EXPECT_EQ(database->DbOpen(file, &count), S_OK);
    return count;
  };
  // The host path where the log should appear under the debug folder.
  const fs::path log = fs::path(root_) / "Debug" / "gpsDebug.txt";
  const auto logText = [&log] { return fs::exists(log) ? Bytes(log) : std::string(); };

  Text debug(u"\\Debug");
  // Both objects are given the same debug folder, which does not exist yet.
  ASSERT_EQ(db_->DbSetDebugFolder(debug), S_OK);
  ASSERT_EQ(database->DbSetDebugFolder(debug), S_OK);
  // The folder does not exist yet: nothing is written, nor the folder made.
  EXPECT_EQ(openAddresses(), 3);
  // Neither object creates the folder on its own.
  EXPECT_FALSE(fs::exists(fs::path(root_) / "Debug"));

  // Once the folder exists, each refusal is logged. The address database names the damaged and the
  // swapped file, and the point-of-interest database names the swapped file again under its own
  // reason. The files that opened are not named.
  fs::create_directories(fs::path(root_) / "Debug");
  EXPECT_EQ(openAddresses(), 3);
  EXPECT_EQ(openAsPoints(), 0);  // a postal database is no point-of-interest file
  const std::string text = logText();
  EXPECT_NE(text.find("Damaged.zdb: kNotADatabase"), std::string::npos) << text;
  EXPECT_NE(text.find("Swapped.cdb: kWrongKind"), std::string::npos) << text;
  EXPECT_NE(text.find("Swapped.cdb: kNotPoiDatabase"), std::string::npos) << text;
  EXPECT_EQ(text.find("Neubrandenburg"), std::string::npos) << text;

  // Folders refused: the log stays where it was.
  const testing_support::TempFolder outside("outside-root");
  // A host folder outside the root, a 300-character name, and "\Debug", a NUL and "x" in 8 units,
  // whose part before the NUL is the valid folder.
  const std::u16string refused[] = {Utf16(outside.string()), u"\\" + std::u16string(300, u'd'),
                                    std::u16string(u"\\Debug\0x", 8)};
  for (const std::u16string& folder : refused) {
    Text text16(folder);
    EXPECT_EQ(db_->DbSetDebugFolder(text16), E_INVALIDARG) << platform::Utf16ToUtf8(folder);
    EXPECT_EQ(database->DbSetDebugFolder(text16), E_INVALIDARG) << platform::Utf16ToUtf8(folder);
  }
  // A refused folder keeps the previous one, so the log must still grow when a file is refused
  // again.
  const std::size_t before = logText().size();
  EXPECT_EQ(openAsPoints(), 0);
  EXPECT_GT(logText().size(), before);
  // Nothing is written into the outside folder.
  EXPECT_TRUE(fs::is_empty(outside.path()));

  // No folder: no log.
  ASSERT_EQ(db_->DbSetDebugFolder(nullptr), S_OK);
  ASSERT_EQ(database->DbSetDebugFolder(nullptr), S_OK);
  const std::string off = logText();
  // Closes first, so opening Maps refuses the same files again with the log off.
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(openAddresses(), 3);
  EXPECT_EQ(openAsPoints(), 0);
  // With no folder set, the refusals leave the log as it was.
  EXPECT_EQ(logText(), off);
}

}  // namespace
