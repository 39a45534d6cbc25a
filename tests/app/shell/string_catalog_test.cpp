// The string catalogue: choosing the file for a language, loading it through
// the reader's decompressor into shared memory that a second loader reuses,
// looking texts up, refusing damaged catalogues, and formatting hostile
// texts safely. Also the decompressor itself, which must never write past
// the buffer it is given.
#include "app/shell/StringCatalog.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/TtsVoices.h"
#include "platform/os/locale.h"
#include "platform/os/module.h"
#include "platform/os/text.h"
#include "tests/app/shell/catalogue_fixture.h"
#include "tools/restable/Catalogue.h"

namespace {

using shell::CStringCatalog;
using shell_test::kLocaleFolder;

// Appends the value low byte first, as every number in a catalogue table is stored; 0x01020304
// becomes the bytes 04 03 02 01.
void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Overwrites four bytes already present at `at`, low byte first, to spoil one field of a finished
// table; the caller must leave at + 4 within the string, since operator[] checks nothing.
void SetU32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// One text of a hand-made table: the id is written in front of the text in the record area, the
// text as little-endian UTF-16 units.
struct Record {
  std::uint32_t id;
  std::u16string text;
};

// A table laid out by hand, independently of the compiler: entry i (from 1)
// points at record i - 1; entry 0 at the first record.
std::string RawTable(const std::vector<Record>& records) {
  // Entry 0 comes on top of one entry per record, so two records give a count of 3.
  const std::uint32_t count = static_cast<std::uint32_t>(records.size()) + 1;
  std::string area;
  // Offsets count 4-byte units from the start of the record area, and the first text sits after
  // its id and a zero word, 8 bytes in: 2 makes entry 0, and every entry of an empty list, point
  // at the first text.
  std::vector<std::uint32_t> offsets(count, 2);
  for (std::size_t i = 0; i < records.size(); ++i) {
    PutU32(area, records[i].id);
    PutU32(area, 0);
    // Taken after the id and zero word, so the offset names the text and the id lies 8 bytes
    // before it; with "one" first, the second text starts at area byte 16, offset 4.
    offsets[i + 1] = static_cast<std::uint32_t>(area.size() / 4);
    for (char16_t unit : records[i].text) {
      area.push_back(static_cast<char>(unit & 0xFF));
      area.push_back(static_cast<char>(unit >> 8));
    }
    // Two zero bytes end the text; the padding that follows keeps the next record on a 4-byte
    // boundary so its offset divides evenly.
    area.append(2, '\0');
    while (area.size() % 4 != 0) area.push_back('\0');
  }
  std::string table;
  // The table is the count, then one offset per entry, then the records, so with one record the
  // area starts at byte 12.
  PutU32(table, count);
  for (std::uint32_t offset : offsets) PutU32(table, offset);
  return table + area;
}

std::string Compressed(const std::string& bytes) {
  // compressBound gives the worst-case output size; compress2 lowers `size` to what it wrote, and
  // the resize below trims to that.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
  // void.
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

// A catalogue file of a table: 4 bytes the reader skips, the zlib stream.
std::string LocFile(const std::string& table) { return std::string("TBL1") + Compressed(table); }

// A catalogue made by the compiler the build uses.
std::string CompiledLocFile(const std::vector<std::pair<std::uint16_t, std::u16string>>& texts) {
  std::vector<restable::StringEntry> entries;
  // Line number 0 for every entry, since these texts come from no source file.
  for (const auto& [number, text] : texts) entries.push_back({number, text, 0});
  std::string error;
  const auto table = restable::BuildCatalogueTable(entries, error);
  EXPECT_TRUE(table) << error;
  // An empty table on failure still reaches the writer, so the test goes on and fails on the
  // EXPECT above.
  const auto file = restable::WriteCatalogueFile(table.value_or(""), error);
  EXPECT_TRUE(file) << error;
  return file.value_or("");
}

std::string Utf8(const char16_t* text) { return text != nullptr ? platform::Utf16ToUtf8(text) : "<none>"; }

class StringCatalog : public shell_test::CatalogueTest {
 protected:
  // A catalogue whose text 1 is its own file name, in a folder "Orlavoce/<folder>".
  void WriteNamed(const std::string& folder, const std::string& name) {
    // Text 1 holds the file's own name, so GetString(1) tells which file the catalogue chose.
    WriteFile(std::filesystem::path("Orlavoce") / folder / name, CompiledLocFile({{1, platform::Utf8ToUtf16(name)}}));
  }
  static std::u16string PhoneFolder(const std::string& folder) {
    // The same folder as the phone names it, with backslashes under "\Orlavoce".
    return u"\\Orlavoce\\" + platform::Utf8ToUtf16(folder);
  }
};

// ---- choosing the file ---------------------------------------------------------------

TEST_F(StringCatalog, ChoosesTheFileOfTheVoicesLanguageWithItsFallbacks) {
  // The language is a Windows LANGID: primary language in the low 10 bits, sublanguage above them,
  // so 0x0C07 is primary 7, sublanguage 3.
  struct Case {
    const char* what;
    std::vector<std::string> files;  // written in this order; found in name order
    DWORD language;
    const char* chosen;
  } const cases[] = {
      {"same primary language, no exact sublanguage", {"A_409.loc", "A_407.loc", "A_809.loc"}, 0x0C07, "A_407.loc"},
      {"a language without a catalogue falls back to English", {"A_40C.loc", "A_409.loc"}, 0x0410, "A_409.loc"},
      {"the exact sublanguage wins", {"A_409.loc", "A_809.loc"}, 0x0809, "A_809.loc"},
      // English files are moved to the front as they are found: A_809 was
      // found last, so it is first, and sublanguage 0 takes the first.
      {"no sublanguage asked: the first of the language", {"A_409.loc", "A_809.loc"}, 0x0009, "A_809.loc"},
      {"no exact sublanguage: the last of the language", {"A_807.loc", "B_C07.loc", "C_409.loc"}, 0x0407, "B_C07.loc"},
      {"no English and no match: the first file", {"A_40C.loc", "B_407.loc"}, 0x0410, "A_40C.loc"},
      {"bits above the sublanguage are ignored", {"A_409.loc", "B_407.loc"}, 0x10407, "B_407.loc"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case keeps the files of earlier cases out of the scan.
    const std::string folder = "case" + std::to_string(++n);
    for (const std::string& file : c.files) WriteNamed(folder, file);
    CStringCatalog catalog;
    // TRUE makes Load scan the folder again rather than reuse an earlier file list.
    ASSERT_TRUE(catalog.Load(PhoneFolder(folder).c_str(), c.language, TRUE));
    EXPECT_EQ(Utf8(catalog.GetString(1)), c.chosen);
  }
}

TEST_F(StringCatalog, LanguageZeroAndNoVoiceMeanTheUsersLanguage) {
  WriteNamed("user", "Tirvane2_409.loc");
  WriteNamed("user", "Tirvane2_407.loc");
  const std::u16string folder = PhoneFolder("user");
  // Language 0 and a missing voice both take this registry value, 0x0407, so the German file is
  // expected.
  shell_test::SetDword(u"System\\Locale", u"UserLanguage", 0x0407);

  CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(folder.c_str(), 0, TRUE));
  EXPECT_EQ(Utf8(catalog.GetString(1)), "Tirvane2_407.loc");

  shell::CTtsVoice voice;
  voice.m_dwLanguageCode = 0x0809;
  // 0x0809 has primary language 9, and the only file of that language is the 409 one.
  ASSERT_TRUE(catalog.LoadForVoice(folder.c_str(), &voice));
  EXPECT_EQ(Utf8(catalog.GetString(1)), "Tirvane2_409.loc") << "English (UK) takes the English file";
  ASSERT_TRUE(catalog.LoadForVoice(folder.c_str(), nullptr));
  EXPECT_EQ(Utf8(catalog.GetString(1)), "Tirvane2_407.loc") << "no voice: the user's language";
}

TEST(UserLanguage, ComesFromTheMachinesLocaleName) {
  struct Case {
    const char* name;
    LANGID language;
  } const cases[] = {
      {"de_AT.UTF-8", 0x0C07}, {"en_GB.UTF-8@euro", 0x0809}, {"en", 0x0409},  {"fr_CA", 0x0C0C},
      {"pt_BR.utf8", 0x0416},  {"nn_NO", 0x0814},            {"IT_ch", 0x0810}, {"xx_YY", 0x0409},
      {"C", 0x0409},           {"POSIX", 0x0409},            {"", 0x0409},      {nullptr, 0x0409},
  };
  // Encoding and modifier suffixes are ignored and letter case does not matter; unknown names,
  // "C", "POSIX", empty and null all give 0x0409.
  for (const Case& c : cases)
    EXPECT_EQ(platform::LanguageIdOfLocaleName(c.name), c.language) << (c.name != nullptr ? c.name : "(null)");
}

TEST_F(StringCatalog, TheSystemLanguageIsTheRegistrySettingInFourHexDigits) {
  shell_test::SetDword(u"System\\Locale", u"UserLanguage", 0x0C07);
  char16_t text[8] = {};
  // The reply is four lowercase hex digits; 5 counts the terminator.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, text, 8), 5);
  EXPECT_EQ(std::u16string(text), u"0c07");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, nullptr, 0), 5) << "the size asked";
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, text, 4), 0) << "no room for the terminator";
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 2, text, 8), 0) << "only the language is answered";
  WORD primary = 0;
  WORD subLanguage = 0;
  // 0x0C07 splits into primary 0x07 and sublanguage 0x0C07 >> 10 = 3.
  CStringCatalog::GetSystemLanguage(&primary, &subLanguage);
  EXPECT_EQ(primary, 7);
  EXPECT_EQ(subLanguage, 3);
}

TEST_F(StringCatalog, OnlyFilesNamedWithALanguageIdAreCatalogues) {
  // Only A_409 and G_407.LOC are accepted: B_0, C, D_xyz and E_12345 have no usable language
  // number, and F_407 has the wrong extension.
  for (const char* name : {"A_409.loc", "B_0.loc", "C.loc", "D_xyz.loc", "E_12345.loc", "F_407.txt", "G_407.LOC"})
    WriteNamed("names", name);
  // A folder carrying a catalogue's name must not be counted as a file.
  std::filesystem::create_directories(folder_ / "Orlavoce" / "names" / "H_40C.loc");
  CStringCatalog catalog;
  ASSERT_TRUE(catalog.ScanFiles(PhoneFolder("names").c_str()));
  EXPECT_EQ(catalog.GetFileCount(), 2u) << "A_409.loc and G_407.LOC (the phone ignores case)";
  // A null folder with FALSE picks from the list ScanFiles left behind.
  ASSERT_TRUE(catalog.Load(nullptr, 0x0407, FALSE)) << "not forced: the list scanned above is used";
  EXPECT_EQ(Utf8(catalog.GetString(1)), "G_407.LOC");
}

TEST_F(StringCatalog, WithoutAFolderTheReadersLocaleFolderIsUsed) {
  // The catalogue sits in the reader's locale folder, the one kLocaleFolder names.
  WriteFile("Orlavoce/Orlavoce_Locale/Tirvane2_409.loc", CompiledLocFile({{1, u"installed"}}));
  CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(nullptr, 0x0409, TRUE));
  EXPECT_EQ(Utf8(catalog.GetString(1)), "installed");
  EXPECT_TRUE(platform::EqualsIgnoringCase(catalog.GetLoadedPath(),
                                           std::u16string(kLocaleFolder) + u"\\Tirvane2_409.loc"));

  // Removing the CorePath value leaves Load no folder to search.
  shell_test::DeleteValue(u"Software\\Quellwork\\Orlavoce", u"CorePath");
  CStringCatalog without;
  EXPECT_FALSE(without.Load(nullptr, 0x0409, TRUE)) << "no CorePath: no folder to look in";
  EXPECT_EQ(without.GetString(1), nullptr);
}

// ---- the shared table ---------------------------------------------------------------------

TEST_F(StringCatalog, ASecondLoaderReadsTheTableTheFirstDecompressedWithoutTheFile) {
  WriteFile("Orlavoce/shared/Tirvane2_409.loc", CompiledLocFile({{1, u"first"}, {2, u"second"}}));
  const std::u16string folder = PhoneFolder("shared");
  {
    CStringCatalog first;
    ASSERT_TRUE(first.Load(folder.c_str(), 0x0409, TRUE));
    // The file is replaced by damaged bytes while the first loader still holds its table.
    std::filesystem::remove(folder_ / "Orlavoce" / "shared" / "Tirvane2_409.loc");
    WriteFile("Orlavoce/shared/Tirvane2_409.loc", "not a catalogue any more");

    CStringCatalog second;
    // Success proves the table came from shared memory, since the file on disk now fails to load.
    ASSERT_TRUE(second.Load(folder.c_str(), 0x0409, TRUE)) << "the mapping is there: the file is not read";
    EXPECT_EQ(Utf8(second.GetString(2)), "second");
    // Loading the path already loaded returns true and keeps the table.
    EXPECT_TRUE(first.LoadFile(first.GetLoadedPath().c_str())) << "the same path again does nothing";
    EXPECT_EQ(Utf8(first.GetString(1)), "first");
  }
  // Nobody holds the table any more: the next loader reads the file, which
  // is damaged now.
  CStringCatalog third;
  // With both loaders gone the shared table is released, so this load reads the damaged file and
  // fails.
  EXPECT_FALSE(third.Load(folder.c_str(), 0x0409, TRUE));
}

TEST_F(StringCatalog, TextsAreFoundByEntryAndLargeNumbersByRecordId) {
  WriteFile("Orlavoce/ids/A_409.loc",
            LocFile(RawTable({{1, u"one"}, {2, u"two"}, {70000, u"seventy thousand"}, {4, u""}})));
  CStringCatalog catalog;
  // Before any load, lookups give null rather than fault.
  EXPECT_EQ(catalog.GetString(1), nullptr) << "nothing loaded";
  ASSERT_TRUE(catalog.Load(PhoneFolder("ids").c_str(), 0x0409, TRUE));

  struct Case {
    DWORD number;
    const char* text;
  } const cases[] = {
      {0, "<none>"},  {1, "one"}, {2, "two"}, {3, "seventy thousand"}, {4, ""}, {5, "<none>"},
      {65535, "<none>"}, {65536, "<none>"}, {70000, "seventy thousand"}, {70001, "<none>"}, {0xFFFFFFFF, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(catalog.GetString(c.number)), c.text) << "number " << c.number;
  // GetText gives the text as a string, and an empty string where GetString would give null.
  EXPECT_EQ(catalog.GetText(3), u"seventy thousand");
  EXPECT_EQ(catalog.GetText(5), u"");
}

TEST_F(StringCatalog, LookupsOnOtherThreadsSeeOneWholeCatalogueOrTheOther) {
  WriteFile("Orlavoce/one/A_409.loc", CompiledLocFile({{1, u"first catalogue"}}));
  WriteFile("Orlavoce/two/A_409.loc", CompiledLocFile({{1, u"second catalogue"}}));
  const std::u16string one = PhoneFolder("one");
  const std::u16string two = PhoneFolder("two");
  CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(one.c_str(), 0x0409, TRUE));

  std::atomic<bool> reloading{true};
  std::atomic<int> wrong{0};
  // Each reader runs at least 2000 lookups and keeps going until the reloads end; any text other
  // than one of the two whole values counts as wrong.
  auto read = [&] {
    for (int i = 0; i < 2000 || reloading.load(); ++i) {
      const std::u16string text = catalog.GetText(1);
      if (text != u"first catalogue" && text != u"second catalogue") wrong.fetch_add(1);
    }
  };
  std::thread reader1(read);
  std::thread reader2(read);
  // Even rounds load the second catalogue, odd rounds the first, 50 reloads in all while the
  // readers run.
  for (int round = 0; round < 50; ++round)
    EXPECT_TRUE(catalog.Load((round % 2 == 0 ? two : one).c_str(), 0x0409, TRUE));
  reloading.store(false);
  reader1.join();
  reader2.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- damaged catalogues -------------------------------------------------------------------

TEST_F(StringCatalog, ADamagedCatalogueIsRefusedAndLeavesNothingBehind) {
  const std::string good = RawTable({{1, u"good"}, {2, u"two"}});
  const std::string stream = Compressed(good);

  // Each copy of the good table spoils one field; bytes 4 and 8 hold the offsets of entries 0 and
  // 1.
  std::string countZero = good;
  SetU32(countZero, 0, 0);
  std::string countTooLarge = good;
  SetU32(countTooLarge, 0, 64000);  // its offsets alone would pass the table's end
  std::string offsetBeyond = good;
  SetU32(offsetBeyond, 8, 0xFFFFFFFFu);
  // One entry besides entry 0: the record area starts at byte 12. The last
  // text that can start inside the table starts 4 bytes before its end.
  std::string offsetAtEnd = RawTable({{1, u"good"}});
  // Zero-filled to the largest size a table may have, so its last 4 bytes are an empty, terminated
  // text.
  offsetAtEnd.resize(shell::kCatalogTableBytes, '\0');
  std::string offsetPastEnd = offsetAtEnd;
  // Entry 1 then points 4 bytes before the end; the next line points it at the end itself.
  SetU32(offsetAtEnd, 8, (shell::kCatalogTableBytes - 12 - 4) / 4);
  SetU32(offsetPastEnd, 8, (shell::kCatalogTableBytes - 12) / 4);
  std::string offsetIntoCounts = good;
  SetU32(offsetIntoCounts, 8, 1);  // the record's id would lie before the record area
  std::string unterminated = RawTable({{1, u"good"}});
  // Every unit of the filler is "xx", so no zero unit ends the last text.
  unterminated.resize(shell::kCatalogTableBytes, 'x');  // fills the room; the last unit is not zero
  const std::string tooLarge(shell::kCatalogTableBytes + 1, '\0');
  std::string trailing = LocFile(good);
  // A zero byte after an intact stream must make the file fail too.
  trailing.push_back('\0');

  struct Case {
    const char* what;
    std::string file;
  } const cases[] = {
      {"an empty file", ""},
      {"the header alone", "TBL1"},
      {"not a zlib stream", "TBL1 this is plain text, not compressed"},
      {"a stream cut in half", "TBL1" + stream.substr(0, stream.size() / 2)},
      {"a stream with its check value spoiled",
       "TBL1" + stream.substr(0, stream.size() - 1) + static_cast<char>(stream.back() ^ 0x5A)},
      {"bytes after the stream", trailing},
      {"a table larger than its room", LocFile(tooLarge)},
      {"a file far larger than any catalogue", "TBL1" + std::string(600000, 'z')},
      {"no entries", LocFile(countZero)},
      {"more entries than fit", LocFile(countTooLarge)},
      {"an offset beyond the table", LocFile(offsetBeyond)},
      {"a text starting at the table's end", LocFile(offsetPastEnd)},
      {"an offset putting the record's id into the counts", LocFile(offsetIntoCounts)},
      {"a text without its terminator", LocFile(unterminated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("Orlavoce/damaged/A_409.loc", c.file);
    CStringCatalog catalog;
    EXPECT_FALSE(catalog.Load(PhoneFolder("damaged").c_str(), 0x0409, TRUE));
    EXPECT_EQ(catalog.GetString(1), nullptr);
    EXPECT_EQ(catalog.GetText(1), u"");
    EXPECT_EQ(catalog.GetLoadedPath(), u"");

    // A refused table leaves no shared memory that the next loader of the
    // same file would take as filled.
    WriteFile("Orlavoce/damaged/A_409.loc", LocFile(good));
    ASSERT_TRUE(catalog.Load(PhoneFolder("damaged").c_str(), 0x0409, TRUE));
    EXPECT_EQ(Utf8(catalog.GetString(1)), "good");
  }
  // The last text that starts inside a full table is empty, yet sound.
  WriteFile("Orlavoce/full/A_409.loc", LocFile(offsetAtEnd));
  CStringCatalog full;
  ASSERT_TRUE(full.Load(PhoneFolder("full").c_str(), 0x0409, TRUE));
  EXPECT_EQ(Utf8(full.GetString(1)), "");
}

TEST_F(StringCatalog, WithoutTheReadersDecompressorNothingLoads) {
  WriteFile("Orlavoce/plain/A_409.loc", CompiledLocFile({{1, u"text"}}));
  // Deleting the decompressor library makes every load fail, even of a sound file.
  std::filesystem::remove(folder_ / "Orlavoce" / "OLVDynUtils.dll.so");
  CStringCatalog catalog;
  EXPECT_FALSE(catalog.Load(PhoneFolder("plain").c_str(), 0x0409, TRUE));
  EXPECT_EQ(catalog.GetString(1), nullptr);
}

TEST_F(StringCatalog, AFailedLoadDropsTheCatalogueLoadedBefore) {
  WriteFile("Orlavoce/a/A_409.loc", CompiledLocFile({{1, u"before"}}));
  WriteFile("Orlavoce/b/A_409.loc", "TBL1 damaged");
  CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(PhoneFolder("a").c_str(), 0x0409, TRUE));
  // The failed load must clear the text loaded from folder "a".
  EXPECT_FALSE(catalog.Load(PhoneFolder("b").c_str(), 0x0409, TRUE));
  EXPECT_EQ(catalog.GetString(1), nullptr);
  // Folder "empty" was never written, so there is nothing to choose from.
  EXPECT_FALSE(catalog.Load(PhoneFolder("empty").c_str(), 0x0409, TRUE)) << "a folder without catalogues";
}

// ---- texts that do not fit their use ------------------------------------------------------

TEST_F(StringCatalog, HostileTextsFormatIntoWrongSentencesNeverFaults) {
  WriteFile("Orlavoce/hostile/A_409.loc",
            CompiledLocFile({
                {1, u"%n%s"},                   // a conversion the formatter does not know
                {2, u"%d apples"},              // a number asked, a text given
                {3, u"%s, %s, %s and %s"},      // more placeholders than arguments
                {4, u"%s"},                     // a text asked, a number given
                {5, u"%999999999s|"},           // a width no screen holds
                {6, u"100%"},                   // a percent sign at the end
                {7, u"%x %u %c"},               // numbers asked, texts given
                {8, u"%s %d"},                  // fewer placeholders than arguments
            }));
  CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(PhoneFolder("hostile").c_str(), 0x0409, TRUE));

  // %n is copied as text rather than carried out, and %s takes the argument.
  EXPECT_EQ(catalog.Format(1, {u"x"}), u"%nx");
  EXPECT_EQ(catalog.Format(2, {u"many"}), u"many apples");
  // Placeholders without arguments stay in the output as written.
  EXPECT_EQ(catalog.Format(3, {u"a"}), u"a, %s, %s and %s");
  EXPECT_EQ(catalog.Format(4, {42}), u"42");
  const std::u16string wide = catalog.Format(5, {u"x"});
  // The width is cut to 4096 characters, plus the trailing '|', 4097 in all.
  EXPECT_EQ(wide.size(), 4097u) << "the width is capped";
  EXPECT_EQ(wide.back(), u'|');
  EXPECT_EQ(catalog.Format(6, {u"x"}), u"100%");
  EXPECT_EQ(catalog.Format(7, {u"a", u"b", u"c"}), u"a b c");
  // Arguments beyond the placeholders are ignored.
  EXPECT_EQ(catalog.Format(8, {u"one", 2, u"three", 4}), u"one 2");
  EXPECT_EQ(catalog.Format(9, {u"x"}), u"") << "no such text";
}

// ---- the reader's decompressor --------------------------------------------------------------

class Decompressor : public ::testing::Test {
 protected:
  using ZipUncompress = int (*)(unsigned char*, std::uint32_t*, const unsigned char*, std::uint32_t);
  // The library is loaded once for the suite; library_ is shared by every test, and a failed load
  // is reported in the test through LastModuleError.
  static void SetUpTestSuite() { library_ = LoadLibraryW(platform::Utf8ToUtf16(OLVDYNUTILS_LIBRARY_PATH).c_str()); }
  static void TearDownTestSuite() { FreeLibrary(library_); }
  static ZipUncompress Function() {
    // The decompressor is looked up by its exported name; a null result means the export is
    // missing.
    return reinterpret_cast<ZipUncompress>(GetProcAddress(library_, "ZIP_uncompress"));
  }
  static inline HMODULE library_ = nullptr;
};

TEST_F(Decompressor, NeverWritesPastItsBufferAndRefusesDamagedInput) {
  ASSERT_NE(library_, nullptr) << platform::LastModuleError();
  const ZipUncompress uncompress = Function();
  ASSERT_NE(uncompress, nullptr);
  // 1000 bytes of 'a' compress to a short stream; the cases give it more, exactly enough or too
  // little room.
  const std::string text(1000, 'a');
  const std::string stream = Compressed(text);
  const auto* source = reinterpret_cast<const unsigned char*>(stream.data());
  const auto sourceLength = static_cast<std::uint32_t>(stream.size());

  struct Case {
    const char* what;
    std::uint32_t capacity;
    std::uint32_t length;  // of the source given
    int result;
  } const cases[] = {
      {"room to spare", 1500, sourceLength, 1},
      {"exactly the room needed", 1000, sourceLength, 1},
      {"one byte too little room", 999, sourceLength, 0},
      {"a cut stream", 1500, sourceLength - 3, 0},
      {"no room at all", 0, sourceLength, 0},
      {"no source", 1500, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 2000 bytes of 0xEE act as sentinels: every byte from the given capacity onward must still be
    // 0xEE after the call.
    std::vector<unsigned char> buffer(2000, 0xEE);
    std::uint32_t room = c.capacity;
    // The function returns 1 on success and 0 on any failure.
    EXPECT_EQ(uncompress(buffer.data(), &room, source, c.length), c.result);
    // On success the length becomes the 1000 bytes written; on failure it keeps the capacity
    // given.
    EXPECT_EQ(room, c.result != 0 ? 1000u : c.capacity) << "the length changes only on success";
    for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "written at " << i;
  }
  std::uint32_t room = 100;
  unsigned char out[100];
  // Null output, null length and null source are each refused.
  EXPECT_EQ(uncompress(nullptr, &room, source, sourceLength), 0);
  EXPECT_EQ(uncompress(out, nullptr, source, sourceLength), 0);
  EXPECT_EQ(uncompress(out, &room, nullptr, sourceLength), 0);
  const std::string garbage = "certainly not a zlib stream";
  EXPECT_EQ(uncompress(out, &room, reinterpret_cast<const unsigned char*>(garbage.data()),
                       static_cast<std::uint32_t>(garbage.size())),
            0);
}

// ---- the compiler's side -------------------------------------------------------------------

TEST(CatalogueCompiler, RefusesWhatNoReaderCouldUse) {
  std::string error;
  // Number 0 is refused, and the error names the source line given as the entry's third field.
  EXPECT_FALSE(restable::BuildCatalogueTable({{0, u"zero", 3}}, error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  // Two texts with the same number are refused.
  EXPECT_FALSE(restable::BuildCatalogueTable({{5, u"a", 1}, {5, u"b", 2}}, error));
  // Texts of 100 characters take 212 bytes a record: 1000 of them (about
  // 216000 bytes with the offsets) fit, 1300 do not.
  std::vector<restable::StringEntry> entries;
  // 100 units are 200 bytes, plus 2 for the terminator and 8 for the id and zero word, 210, padded
  // to 212; 1000 of them with 1001 offsets and the count come to 216008 bytes.
  for (std::uint16_t n = 1; n <= 1000; ++n) entries.push_back({n, std::u16string(100, u'x'), n});
  EXPECT_TRUE(restable::BuildCatalogueTable(entries, error)) << error;
  for (std::uint16_t n = 1001; n <= 1300; ++n) entries.push_back({n, std::u16string(100, u'x'), n});
  EXPECT_FALSE(restable::BuildCatalogueTable(entries, error));
  // The file writer refuses a table one byte over the largest size.
  EXPECT_FALSE(restable::WriteCatalogueFile(std::string(shell::kCatalogTableBytes + 1, '\0'), error));
}

}  // namespace
