// Tests of the resource functions over loaded modules: finding, loading and
// sizing resources of a well-formed directory, and reading nothing from
// modules whose directory is missing, broken or not their own.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "platform/os/module.h"
#include "platform/os/resource.h"
#include "platform/os/text.h"

namespace {

// A loaded test module, freed at the end of the test.
class TestModule {
 public:
  explicit TestModule(const std::string& variant) {
    const std::string path = std::string(RESOURCE_TEST_MODULE_DIR) + "/restest_" + variant + ".so";
    module_ = LoadLibraryW(platform::Utf8ToUtf16(path).c_str());
  }
  ~TestModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  TestModule(const TestModule&) = delete;
  TestModule& operator=(const TestModule&) = delete;

  HMODULE get() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

// The bytes of resource `name` of `type`, each given as the caller gives it
// (a number or a text), or "<none>" when it is not found.
std::string ReadAs(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC info = FindResourceW(module, name, type);
  if (info == nullptr) return "<none>";
  const void* bytes = LockResource(LoadResource(module, info));
  if (bytes == nullptr) return "<not loaded>";
  return std::string(static_cast<const char*>(bytes), SizeofResource(module, info));
}

// The bytes of resource (type, id) as text, or "<none>" when it is not found.
std::string Read(HMODULE module, WORD type, WORD id) {
  return ReadAs(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
}

TEST(Resources, WellFormedEntriesAreFoundAndMalformedOnesAreNot) {
  TestModule mixed("mixed");
  ASSERT_NE(mixed.get(), nullptr) << platform::LastModuleError();
  struct Row {
    WORD type;
    WORD id;
    const char* expected;
  } const rows[] = {
      {6, 1, "first"},   // the first of two entries with this id
      {5, 1, "other"},   // the type is part of the key
      {6, 2, ""},        // empty, but present
      {6, 3, "<none>"},  // null bytes with a size
      {6, 4, "<none>"},  // bytes in another module
      {6, 5, "<none>"},  // bytes running past the module
      {6, 6, "second"},  // good entries after bad ones are still found
      {6, 7, "<none>"},  // no such id
      {7, 1, "<none>"},  // no such type
  };
  for (const Row& row : rows) EXPECT_EQ(Read(mixed.get(), row.type, row.id), row.expected) << row.type << "/" << row.id;

  HRSRC empty = FindResourceW(mixed.get(), MAKEINTRESOURCEW(2), RT_STRING);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(LoadResource(mixed.get(), empty), nullptr);  // an empty resource still loads
  EXPECT_EQ(SizeofResource(mixed.get(), empty), 0u);
}

// Names are numbers, given in the pointer or as "#n"; types are numbers in
// the same two forms or names. The mixed module holds (6, 21049) = "second"
// and, with the type field also 6, a START_LOCATIONS resource of the same number.
TEST(Resources, TypesMayBeNamedAndNumbersWrittenAsText) {
  TestModule mixed("mixed");
  ASSERT_NE(mixed.get(), nullptr) << platform::LastModuleError();
  const std::string regions = "Alaska=58.363737,-134.572046\r\n";
  const std::u16string longest(kMaxResourceTypeNameLength, u'L');
  const std::u16string tooLong(kMaxResourceTypeNameLength + 1, u'T');
  struct Row {
    LPCWSTR name;
    LPCWSTR type;
    std::string expected;
  } const rows[] = {
      {u"#21049", u"START_LOCATIONS", regions},
      {MAKEINTRESOURCEW(21049), u"START_LOCATIONS", regions},
      {u"#21049", u"start_Locations", regions},  // names are kept and asked in capitals
      {u"#21049", RT_STRING, "second"},          // a named entry is no entry of a numbered type
      {u"#21049", u"#6", "second"},
      {u"#21049", u"START_LOCATION", "<none>"},
      {u"#21049", u"START_LOCATIONSS", "<none>"},
      {u"#21049", u"STRING", "<none>"},
      {u"#21050", u"START_LOCATIONS", "<none>"},
      {u"#1", RT_STRING, "first"},
      {u"#00001", RT_STRING, "first"},
      {u"#000001", RT_STRING, "<none>"},  // more digits than a number has
      {u"#65537", RT_STRING, "<none>"},   // 65537 is no 16-bit number, not 1
      {u"#0", RT_STRING, "<none>"},
      {u"#", RT_STRING, "<none>"},
      {u"#1x", RT_STRING, "<none>"},
      {u"1", RT_STRING, "<none>"},       // a name that is text: resources have none
      {u"FIRST", RT_STRING, "<none>"},
      {MAKEINTRESOURCEW(1), u"", "<none>"},
      {MAKEINTRESOURCEW(0), RT_STRING, "<none>"},
      {nullptr, nullptr, "<none>"},
      // The longest type name is found; the one a unit longer, though it is in
      // the directory, is neither asked for nor read.
      {u"#21051", longest.c_str(), "first"},
      {u"#21052", tooLong.c_str(), "<none>"},
      // A type name that does not start on a character boundary is corrupt.
      {u"#21053", u"O", "<none>"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(ReadAs(mixed.get(), rows[i].name, rows[i].type), rows[i].expected) << "row " << i;
}

// The type name of one entry lies in a library the module links; read there,
// it would name START_LOCATIONS.
TEST(Resources, ATypeNameOutsideTheModuleIsNeverRead) {
  TestModule borrowed("borrowed_name");
  TestModule names("names");
  ASSERT_NE(borrowed.get(), nullptr) << platform::LastModuleError();
  ASSERT_NE(names.get(), nullptr) << platform::LastModuleError();
  const auto* name = reinterpret_cast<const char16_t*>(GetProcAddress(names.get(), "ResourceTestSharedTypeName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"START_LOCATIONS");

  EXPECT_EQ(Read(borrowed.get(), 6, 1), "first");  // the directory itself is sound
  EXPECT_EQ(ReadAs(borrowed.get(), u"#21049", u"START_LOCATIONS"), "<none>");
  // Nor does a handle pointing at that entry load it.
  HRSRC good = FindResourceW(borrowed.get(), MAKEINTRESOURCEW(1), RT_STRING);
  ASSERT_NE(good, nullptr);
  HRSRC named = reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(reinterpret_cast<const ResourceEntry*>(good) + 1));
  EXPECT_EQ(LoadResource(borrowed.get(), named), nullptr);
  EXPECT_EQ(SizeofResource(borrowed.get(), named), 0u);
}

TEST(Resources, ModulesWithoutAUsableDirectoryHaveNoResources) {
  // Missing, broken or borrowed directories: wherever one lists (6, 1), a
  // reader that trusted it would find that entry.
  for (const char* variant : {"none", "bad_magic", "bad_version", "huge_count", "count_past_end", "null_entries",
                              "misaligned", "dependent"}) {
    TestModule module(variant);
    ASSERT_NE(module.get(), nullptr) << variant << ": " << platform::LastModuleError();
    EXPECT_EQ(FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_STRING), nullptr) << variant;
  }
  // The library the dependent module links has a good directory of its own.
  TestModule shared("shared");
  ASSERT_NE(shared.get(), nullptr) << platform::LastModuleError();
  EXPECT_EQ(Read(shared.get(), 6, 1), "first");
}

TEST(Resources, NoModuleFreedModuleAndForeignHandlesGiveNothing) {
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_STRING), nullptr);

  TestModule mixed("mixed");
  TestModule shared("shared");
  ASSERT_NE(mixed.get(), nullptr);
  ASSERT_NE(shared.get(), nullptr);
  HRSRC info = FindResourceW(mixed.get(), MAKEINTRESOURCEW(1), RT_STRING);
  ASSERT_NE(info, nullptr);

  // A handle of one module's directory means nothing to another module.
  EXPECT_EQ(LoadResource(shared.get(), info), nullptr);
  EXPECT_EQ(SizeofResource(shared.get(), info), 0u);
  // Nor does a pointer into the middle of an entry, or none at all.
  HRSRC inside = reinterpret_cast<HRSRC>(reinterpret_cast<unsigned char*>(info) + 1);
  EXPECT_EQ(LoadResource(mixed.get(), inside), nullptr);
  EXPECT_EQ(SizeofResource(mixed.get(), inside), 0u);
  EXPECT_EQ(LoadResource(mixed.get(), nullptr), nullptr);
  // A handle that points at a malformed entry is refused too.
  HRSRC good = FindResourceW(mixed.get(), MAKEINTRESOURCEW(6), RT_STRING);
  ASSERT_NE(good, nullptr);
  const auto* entry = reinterpret_cast<const ResourceEntry*>(good);
  HRSRC nullBytes = reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry - 3));  // the (6, 3) entry
  EXPECT_EQ(LoadResource(mixed.get(), nullBytes), nullptr);
  EXPECT_EQ(SizeofResource(mixed.get(), nullBytes), 0u);

  EXPECT_EQ(FreeResource(LoadResource(mixed.get(), info)), FALSE);

  // A module handle that was freed is no longer a module.
  const std::string path = std::string(RESOURCE_TEST_MODULE_DIR) + "/restest_mixed.so";
  HMODULE gone = LoadLibraryW(platform::Utf8ToUtf16(path).c_str());
  ASSERT_NE(gone, nullptr);
  ASSERT_EQ(FreeLibrary(gone), TRUE);
  EXPECT_EQ(FindResourceW(gone, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
}

}  // namespace
