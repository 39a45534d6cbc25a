// Tests of the registry: values and names, enumeration order, deletion and
// the handles it kills, persistence across a restart and across processes, a
// writer killed part-way, damaged files, and arguments the phone's callers
// get wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Converts UTF-16 to UTF-8 so names, debug lines and failure words can be compared as std::string
// and printed in gtest messages.
std::string Narrow(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Copies the n raw bytes at p, in the machine's own byte order; a DWORD passed through here is the
// exact data RegSetValueExW stores and RegQueryValueExW hands back.
std::vector<BYTE> Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

// Builds REG_SZ data as the registry returns it: the UTF-16 units plus one terminating NUL, two
// bytes per unit. For example, u"abc" gives 4 units, so 8 bytes, which is the size
// QueriesGiveSizesAndRefuseSmallBuffers expects.
std::vector<BYTE> SzBytes(std::u16string_view text) {
  std::u16string withNul(text);
  withNul.push_back(u'\0');
  return Bytes(withNul.data(), withNul.size() * 2);
}

// A fresh device root per test, the registry forgotten before and after, and
// the registry's debug reports collected.
class RegistryTest : public ::testing::Test {
 protected:
  // Order matters: the device root is set first so that the registry, once forgotten by
  // ReloadFromDisk, reads this test's empty folder and not state left by an earlier test.
  void SetUp() override {
    root_ = folder_.string();
    platform::SetDeviceRoot(root_);
    platform::registry::ReloadFromDisk();
    // The sink may be called from other threads (ThreadsShareOneRegistry), so every access to
    // reports_ takes reportsLock_.
    platform::SetDebugOutputSink([this](const std::u16string& line) {
      std::lock_guard<std::mutex> hold(reportsLock_);
      reports_.push_back(Narrow(line));
    });
  }
  // The sink is cleared first because its lambda captures this; no report may reach the fixture
  // once it is being destroyed. Forgetting the registry and clearing the root then keep this
  // test's state out of the next test.
  void TearDown() override {
    platform::SetDebugOutputSink({});
    platform::registry::ReloadFromDisk();
    platform::SetDeviceRoot("");
  }

  // The registry's file under the device root; the tests read it, plant damaged text in it, or put
  // a folder or pipe in its place.
  std::string File() const { return root_ + "/registry.txt"; }
  std::string ReadFile() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the whole file in binary mode, so planted bytes such as NUL or CR reach the disk
  // unchanged.
  void WriteFile(const std::string& text) const { std::ofstream(File(), std::ios::binary) << text; }

  // Lines the last loads skipped, from the registry's debug report.
  std::size_t SkippedLines() {
    // Sums the numbers that follow "skipped " in every collected report; 8 is the length of
    // "skipped ", so strtoul starts at the digits. A report "skipped 2" adds 2. The tests clear
    // reports right after ReloadFromDisk and still expect counts, so the counted load is the one
    // the next registry call makes.
    std::lock_guard<std::mutex> hold(reportsLock_);
    std::size_t total = 0;
    for (const auto& r : reports_) {
      std::size_t at = r.find("skipped ");
      if (at != std::string::npos) total += std::strtoul(r.c_str() + at + 8, nullptr, 10);
    }
    return total;
  }
  // Taken under the same lock as the sink, since a report can arrive from another thread.
  void ClearReports() {
    std::lock_guard<std::mutex> hold(reportsLock_);
    reports_.clear();
  }

  // Creates every missing key along a backslash path and opens the last one with full access. A
  // failure is recorded with the path, and the handle returned is then null.
  static HKEY Create(HKEY parent, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS)
        << Narrow(path);
    return key;
  }
  // Read-only open that returns the code rather than checking it, so tests can expect failures
  // such as ERROR_FILE_NOT_FOUND.
  static LONG Open(HKEY parent, const char16_t* path, HKEY& key) {
    return RegOpenKeyExW(parent, path, 0, KEY_READ, &key);
  }
  // Writes exactly sizeof(DWORD), four bytes; BadArgumentsAreRefusedWithoutHarm shows any other
  // size is refused.
  static LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  // Expects both success and type REG_DWORD; on failure the test is marked failed and 0 is
  // returned.
  static DWORD GetDword(HKEY key, const char16_t* name) {
    DWORD value = 0, type = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS)
        << Narrow(name);
    EXPECT_EQ(type, REG_DWORD);
    return value;
  }
  // Asks for the size with a null buffer, then reads into a buffer one byte larger. The size given
  // back must still equal the first size, and the spare byte is then dropped. A missing value
  // yields an empty vector, the same as a REG_BINARY of no bytes, so callers also check type.
  static std::vector<BYTE> Get(HKEY key, const char16_t* name, DWORD& type) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(size + 1);  // one spare byte shows nothing is written past size
    DWORD given = static_cast<DWORD>(data.size());
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, data.data(), &given), ERROR_SUCCESS);
    EXPECT_EQ(given, size);
    data.resize(size);
    return data;
  }
  // Enumerates by index until ERROR_NO_MORE_ITEMS. cch is reset every round because each call
  // overwrites it with the name's length without its NUL. Any other code fails the test and ends
  // the loop, so a broken enumeration cannot spin forever.
  static std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[512];
      DWORD cch = 512;
      LONG rc = RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.push_back(Narrow(std::u16string_view(name, cch)));
    }
    return names;
  }
  // Same pattern as ValueNames, for subkey names, with a 256-unit buffer.
  static std::vector<std::string> KeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD cch = 256;
      LONG rc = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      names.push_back(Narrow(std::u16string_view(name, cch)));
    }
    return names;
  }

  // Each test gets a folder of its own, so registry.txt starts absent and the tests' files never
  // meet.
  testing_support::TempFolder folder_{"registry"};
  std::string root_;
  // Guards reports_, which the sink fills from whatever thread triggers a report.
  std::mutex reportsLock_;
  std::vector<std::string> reports_;
};

using testing_support::RunInChild;

// ---- values and names -------------------------------------------------------------

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTripThroughTheFile) {
  // A value's name, type and the exact bytes given to RegSetValueExW, which must come back
  // unchanged.
  struct Row {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // The smallest, an ordinary and the largest DWORD, so no digit is lost in the file's hex form.
  const DWORD ten = 10, zero = 0, all = 0xFFFFFFFFu;
  std::vector<BYTE> everyByte;
  // Every byte value 0 to 255, so the binary form must carry each one, including 00 and ff.
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<BYTE>(b));
  // The empty name is the default value; the rows also cover lone surrogates, control characters,
  // a list type (7), an unknown type number, a value named "@" and names holding quotes, "=" and
  // backslashes, each kept apart in the file.
  const std::vector<Row> rows = {
      {u"Name", REG_DWORD, Bytes(&ten, 4)},
      {u"Zero", REG_DWORD, Bytes(&zero, 4)},
      {u"All", REG_DWORD, Bytes(&all, 4)},
      {u"", REG_SZ, SzBytes(u"the default value")},
      {u"Plain", REG_SZ, SzBytes(u"Kirchweg 12")},
      {u"Empty", REG_SZ, SzBytes(u"")},
      {u"Escapes", REG_SZ, SzBytes(u"back\\slash \"quoted\"\nline\r\ttab \x01\x7F end\\")},
      {u"Unicode", REG_SZ, SzBytes(u"Stra\u00DFe \u20AC \u4E2D \U0001F600")},
      {u"Lone", REG_SZ, SzBytes(std::u16string{u'a', 0xD800, u'b', 0xDC00})},
      {u"Blob", REG_BINARY, everyByte},
      {u"NoBytes", REG_BINARY, {}},
      {u"Multi", 7, SzBytes(std::u16string(u"a\0b\0", 4))},
      {u"None", REG_NONE, {1, 2}},
      {u"Odd type", 0x12345678u, {0xAB}},
      {u"@", REG_DWORD, Bytes(&ten, 4)},  // a value named "@" is not the default
      {u"name \"with\" = and \\", REG_DWORD, Bytes(&ten, 4)},
  };
  // The path has three levels, all created by this one call.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane");
  for (const Row& row : rows) {
    ASSERT_EQ(RegSetValueExW(key, row.name.c_str(), 0, row.type, row.data.data(),
                             static_cast<DWORD>(row.data.size())),
              ERROR_SUCCESS)
        << Narrow(row.name);
  }
  for (int pass = 0; pass < 2; ++pass) {  // from memory, then from the file only
    for (const Row& row : rows) {
      DWORD type = 0;
      EXPECT_EQ(Get(key, row.name.c_str(), type), row.data) << Narrow(row.name) << " pass " << pass;
      EXPECT_EQ(type, row.type) << Narrow(row.name);
    }
    platform::registry::ReloadFromDisk();
  }
  // All rows are still distinct values: "" and "@" are not merged, and no two names differ only in
  // case.
  EXPECT_EQ(ValueNames(key).size(), rows.size());
  // The file written from these values reloads without dropping a single line.
  EXPECT_EQ(SkippedLines(), 0u);
  RegCloseKey(key);
}

// Key names holding the characters the file format gives meaning to: quotes, brackets, leading or
// trailing blanks, ";" and "#" (comment starts), a tab and a lone high surrogate.
TEST_F(RegistryTest, KeyNamesOfAnyTextRoundTrip) {
  const std::u16string names[] = {u"we\"ird", u"\"quoted", u"tab\tkey", u"\u043A\u043B\u044E\u0447",
                                  u"]bracket]", u"trailing ", u" leading", u"semi;colon", u"#hash",
                                  std::u16string{u'x', 0xDBFF}};
  HKEY parent = Create(HKEY_CURRENT_USER, u"Names");
  std::vector<std::string> expected;
  for (const auto& name : names) {
    // Only the key's existence matters, so the handle Create returns is closed at once.
    RegCloseKey(Create(parent, name.c_str()));
    expected.push_back(Narrow(name));
  }
  // Forces the names to be parsed back from the file before they are enumerated and opened.
  platform::registry::ReloadFromDisk();
  // Enumeration must give the names in creation order, byte for byte.
  EXPECT_EQ(KeyNames(parent), expected);
  for (const auto& name : names) {
    HKEY key = nullptr;
    EXPECT_EQ(Open(parent, name.c_str(), key), ERROR_SUCCESS) << Narrow(name);
    RegCloseKey(key);
  }
  EXPECT_EQ(SkippedLines(), 0u);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, QueriesGiveSizesAndRefuseSmallBuffers) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Q");
  // 8 bytes is "abc" plus its NUL in UTF-16.
  ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, SzBytes(u"abc").data(), 8), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);  // the NUL is counted
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);  // exists?

  // One byte short of the 8 needed. Filled with 0xEE so any partial copy shows up in small[0].
  BYTE small[7];
  std::memset(small, 0xEE, sizeof small);
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(small[0], 0xEE);  // nothing half-written

  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);  // no default
  EXPECT_EQ(RegDeleteValueW(key, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"TEXT"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirCase) {
  // U+00C4, a capital letter outside ASCII, so case folding is tested beyond A to Z.
  HKEY created = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\\u00C4rger");
  ASSERT_EQ(SetDword(created, u"Volume", 3), ERROR_SUCCESS);

  HKEY opened = nullptr;
  // Every part in another case, including U+00E4 for the non-ASCII letter.
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\quellwork\\\u00E4RGER", opened), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(opened, u"vOLUME"), 3u);
  ASSERT_EQ(SetDword(opened, u"VOLUME", 4), ERROR_SUCCESS);  // the same value; its name stays "Volume"
  EXPECT_EQ(ValueNames(created), std::vector<std::string>{"Volume"});
  EXPECT_EQ(GetDword(created, u"Volume"), 4u);

  // RegCreateKeyExW reports through disposition whether it made the key or opened an existing one.
  DWORD disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\QUELLWORK", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // The stored name keeps the case it was created with: the UTF-8 form of U+00C4, not of U+00E4.
  EXPECT_EQ(KeyNames(again), std::vector<std::string>{"\xC3\x84rger"});
  for (HKEY k : {created, opened, again}) RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrder) {
  HKEY key = Create(HKEY_CLASSES_ROOT, u"Order");
  // Created in the order b, a, c, so a sorted enumeration would give a different order.
  for (const char16_t* name : {u"b", u"a", u"c"}) RegCloseKey(Create(key, name));
  for (const char16_t* name : {u"z", u"x", u"y"}) ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"x", 2), ERROR_SUCCESS);  // a new value keeps its place
  ASSERT_EQ(RegDeleteValueW(key, u"z"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"z", 3), ERROR_SUCCESS);  // re-created: now last

  // Keys come back in creation order. The values read x, y, z because z was deleted and set again,
  // which moves it to the end.
  const std::vector<std::string> keys = {"b", "a", "c"}, values = {"x", "y", "z"};
  EXPECT_EQ(KeyNames(key), keys);
  EXPECT_EQ(ValueNames(key), values);
  platform::registry::ReloadFromDisk();
  EXPECT_EQ(KeyNames(key), keys);
  EXPECT_EQ(ValueNames(key), values);

  // Too small a name buffer, and the end of the list.
  WCHAR name[4];
  // cch of 1 leaves room for the NUL only; the first key "b" needs 2 units, so the call fails with
  // ERROR_MORE_DATA and cch is set to 2.
  DWORD cch = 1;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 2u);  // what a retry needs
  cch = 1;
  // Same for the first value name, "x".
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  BYTE data[2];
  DWORD cb = sizeof data;
  cch = 4;
  // The name fits this time, but its DWORD data needs 4 bytes against the 2 given; the call fails
  // and cb reports the 4 needed.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, data, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 4u);
  cch = 4;
  // Index 3 is one past the last of three keys and three values.
  EXPECT_EQ(RegEnumKeyExW(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueW(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // A full enumeration entry: name, type and data together.
  DWORD type = 0, value = 0;
  // Index 2 is "z", last since it was set again. cch comes back as 1, the name's length without
  // its NUL.
  cb = sizeof value;
  cch = 4;
  ASSERT_EQ(RegEnumValueW(key, 2, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"z");
  EXPECT_EQ(cch, 1u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 3u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtreeAndKillsItsHandles) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Software\\Doomed");
  // Creates both Child and Grandchild, so the delete below must remove a subtree two levels deep.
  HKEY child = Create(parent, u"Child\\Grandchild");
  ASSERT_EQ(SetDword(child, u"V", 1), ERROR_SUCCESS);
  HKEY sibling = Create(HKEY_LOCAL_MACHINE, u"Software\\DoomedToo");  // a name prefix, not a child

  // Matched regardless of case, and removed along with every key below it, not only when it is
  // empty.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\doomed"), ERROR_SUCCESS);
  HKEY probe = nullptr;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Doomed\\Child", probe), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the out handle null.
  EXPECT_EQ(probe, nullptr);
  // Handles to any key in the removed subtree, descendants included, now fail rather than touch
  // anything.
  EXPECT_EQ(SetDword(child, u"V", 2), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(parent, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetDword(sibling, u"V", 2), ERROR_SUCCESS);

  // The key made again under the same name is a new key: old handles stay dead.
  HKEY reborn = Create(HKEY_LOCAL_MACHINE, u"Software\\Doomed\\Child\\Grandchild");
  // The same path exists again, yet the old handle stays invalid, so a handle is tied to the key
  // it opened, not only to its path.
  EXPECT_EQ(SetDword(child, u"V", 3), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(reborn, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

  // A missing key, and a key below a missing one, both give ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\NotThere"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\NotThere\\Deeper"), ERROR_FILE_NOT_FOUND);
  // Closing a handle whose key was deleted still succeeds and frees it.
  for (HKEY k : {parent, child, sibling, reborn}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);

  platform::registry::ReloadFromDisk();
  HKEY software = nullptr;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", software), ERROR_SUCCESS);
  // The re-created Doomed now enumerates after DoomedToo: a key made again takes the last place,
  // as values do.
  EXPECT_EQ(KeyNames(software), (std::vector<std::string>{"DoomedToo", "Doomed"}));
  RegCloseKey(software);
}

// ---- the file ---------------------------------------------------------------------------

TEST_F(RegistryTest, FileIsReadableText) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane");
  // A null name sets the default value, which the file writes as "@"; 10 bytes are "text" plus its
  // NUL.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, SzBytes(u"text").data(), 10), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"Name", 10), ERROR_SUCCESS);
  const BYTE blob[] = {0x01, 0xFF};
  ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob, 2), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string text = ReadFile();
  // One section per key, the root and path in brackets; the default value as @; a DWORD as eight
  // lowercase hex digits (10 is 0000000a); binary as comma-separated hex pairs. The leading
  // newline shows the section starts on a line of its own.
  EXPECT_NE(text.find("\n[HKEY_LOCAL_MACHINE\\Software\\Quellwork\\Tirvane]\n"
                      "@=sz:\"text\"\n"
                      "\"Name\"=dword:0000000a\n"
                      "\"Blob\"=hex:01,ff\n"),
            std::string::npos)
      << text;
  // The temporary file used while saving is gone once a save completes.
  EXPECT_FALSE(fs::exists(File() + ".tmp"));
}

TEST_F(RegistryTest, SurvivesARestart) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Settings");
  ASSERT_EQ(SetDword(key, u"Speed", 5), ERROR_SUCCESS);
  platform::registry::ReloadFromDisk();
  EXPECT_EQ(GetDword(key, u"Speed"), 5u);  // handles name paths, so they outlive a reload
  RegCloseKey(key);

  // A different device root is a different phone.
  const std::string other = root_ + "/other";
  // Switching the device root points the registry at another file, where Settings does not exist.
  platform::SetDeviceRoot(other);
  HKEY missing = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Settings", missing), ERROR_FILE_NOT_FOUND);
  // Switching back finds the key again, so the first file was left intact.
  platform::SetDeviceRoot(root_);
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Settings", key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, AnotherProcessesChangesAreSeen) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Settings");
  ASSERT_EQ(SetDword(key, u"Speed", 5), ERROR_SUCCESS);

  // The lambda runs in a separate process and its exit status comes back; exit codes 1 to 3 tell
  // which step failed.
  int status = RunInChild([] {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Settings", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) ::_exit(1);
    DWORD v = 6;
    if (RegSetValueExW(k, u"Speed", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS) ::_exit(2);
    HKEY n = nullptr;
    if (RegCreateKeyExW(k, u"FromChild", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &n, nullptr) != ERROR_SUCCESS)
      ::_exit(3);
  });
  ASSERT_EQ(status, 0);

  // No reload: the replaced file is noticed on the next call.
  EXPECT_EQ(GetDword(key, u"Speed"), 6u);
  // The child's new subkey is seen through the parent's handle as well, without a reload.
  EXPECT_EQ(KeyNames(key), std::vector<std::string>{"FromChild"});
  platform::registry::ReloadFromDisk();
  EXPECT_EQ(GetDword(key, u"Speed"), 6u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, AWriterKilledPartWayLeavesTheOldFile) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane");
  ASSERT_EQ(SetDword(key, u"Speed", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Street", 0, REG_SZ, SzBytes(u"Kirchweg").data(), 18), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string before = ReadFile();
  // The length of the file before the crash; the crash points below are no bytes, one, 37, half
  // and all but one.
  const long size = static_cast<long>(before.size());

  for (long crashAt : {0L, 1L, 37L, size / 2, size - 1}) {
    int status = RunInChild([crashAt] {
      // Every save this child makes stops after crashAt bytes, and the change below makes one.
      platform::registry::SetCrashAfterBytesForTest(crashAt);
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane", 0, KEY_ALL_ACCESS, &k) != 0) ::_exit(1);
      DWORD v = 2;
      // The result is not checked: the process is expected to end inside this call.
      RegSetValueExW(k, u"Speed", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    });
    ASSERT_EQ(status, 9) << "crash after " << crashAt << " bytes";
    // The half-written temporary file is there, and is not what gets read.
    ASSERT_TRUE(fs::exists(File() + ".tmp"));
    // The temporary file holds exactly the bytes written before the crash.
    EXPECT_EQ(fs::file_size(File() + ".tmp"), static_cast<std::uintmax_t>(crashAt));
    EXPECT_EQ(ReadFile(), before);

    // Forgets memory so the values come from the file alone: the old Speed and both names, with
    // nothing skipped, so the half-written temporary is never read.
    platform::registry::ReloadFromDisk();
    ClearReports();
    HKEY k = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane", k), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(k, u"Speed"), 1u);
    EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"Speed", "Street"}));
    EXPECT_EQ(SkippedLines(), 0u);
    RegCloseKey(k);
  }

  // The next writer replaces the leftover and carries on.
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane");
  // A later save succeeds despite the leftover temporary file and leaves none behind.
  ASSERT_EQ(SetDword(k, u"Speed", 3), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(File() + ".tmp"));
  platform::registry::ReloadFromDisk();
  EXPECT_EQ(GetDword(k, u"Speed"), 3u);
  RegCloseKey(k);
}

// Two processes adding values at the same time: each change re-reads the file
// under the lock, so neither loses the other's values.
TEST_F(RegistryTest, ConcurrentProcessesLoseNoChanges) {
  // Created once beforehand, so the two children only add values to one existing key.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Shared"));
  constexpr int kPerChild = 40;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    // StartChild returns at once, so the two children write at the same time; each writes 40 names
    // of its own, c0-0 to c0-39 and c1-0 to c1-39.
    const pid_t pid = testing_support::StartChild([c] {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) ::_exit(1);
      for (int i = 0; i < kPerChild; ++i) {
        std::u16string name = platform::Utf8ToUtf16("c" + std::to_string(c) + "-" + std::to_string(i));
        DWORD v = static_cast<DWORD>(i);
        if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS)
          ::_exit(2);
      }
    });
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // Each child must exit with 0, meaning every one of its sets succeeded.
  for (pid_t pid : children) EXPECT_EQ(testing_support::WaitForChild(pid), 0);
  platform::registry::ReloadFromDisk();
  HKEY k = nullptr;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Shared", k), ERROR_SUCCESS);
  // 80 names; a change written over by the other process's save would show as a smaller count.
  EXPECT_EQ(ValueNames(k).size(), 2u * kPerChild);
  for (int c = 0; c < 2; ++c) {
    // Spot checks i = 0, 13, 26 and 39 for each child.
    for (int i = 0; i < kPerChild; i += 13) {
      std::u16string name = platform::Utf8ToUtf16("c" + std::to_string(c) + "-" + std::to_string(i));
      EXPECT_EQ(GetDword(k, name.c_str()), static_cast<DWORD>(i));
    }
  }
  RegCloseKey(k);
}

TEST_F(RegistryTest, ThreadsShareOneRegistry) {
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread has its own key Threads\T<t>, so the counts below show any lost key or value.
      std::u16string path = platform::Utf8ToUtf16("Threads\\T" + std::to_string(t));
      HKEY k = nullptr;
      // On failure the thread just returns; the counts checked after join catch it.
      if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
          ERROR_SUCCESS)
        return;
      for (int i = 0; i < kEach; ++i) {
        DWORD v = static_cast<DWORD>(i);
        std::u16string name = platform::Utf8ToUtf16(std::to_string(i));
        RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
        RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, nullptr);
      }
      RegCloseKey(k);
    });
  }
  for (auto& t : threads) t.join();
  // Forgets memory, so the counts prove every key and value reached the file.
  platform::registry::ReloadFromDisk();
  HKEY k = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Threads", k), ERROR_SUCCESS);
  EXPECT_EQ(KeyNames(k).size(), static_cast<std::size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) {
    HKEY sub = nullptr;
    std::u16string name = platform::Utf8ToUtf16("T" + std::to_string(t));
    ASSERT_EQ(Open(k, name.c_str(), sub), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(sub).size(), static_cast<std::size_t>(kEach));
    RegCloseKey(sub);
  }
  RegCloseKey(k);
}

// ---- damaged files -----------------------------------------------------------------------

TEST_F(RegistryTest, DamagedFilesLoadWhatParses) {
  // Makes HKLM\T with value A; each row appends damage after it, so A must load in all but the
  // rows that put text first.
  const std::string head = "[HKEY_LOCAL_MACHINE\\T]\n\"A\"=dword:1\n";
  struct Row {
    const char* what;
    std::string text;
    std::vector<std::string> values;  // of HKLM\T, in order
    std::size_t skipped;
  };
  using V = std::vector<std::string>;
  // skipped counts dropped lines. After a section header that is refused, the value lines under it
  // belong to no key and are dropped too: "unknown root" skips its header and B, for 2. A file cut
  // off after a complete value loads it ("truncated after a line"), while "01,0" leaves an odd
  // digit and is dropped.
  const Row rows[] = {
      {"bad hex digit", head + "\"B\"=hex:0g\n\"C\"=dword:3\n", V{"A", "C"}, 1},
      {"odd hex digits", head + "\"B\"=hex:01,f\n", V{"A"}, 1},
      {"trailing comma", head + "\"B\"=hex:01,\n", V{"A"}, 1},
      {"name without closing quote", head + "\"B=dword:2\n", V{"A"}, 1},
      {"text without closing quote", head + "\"B\"=sz:\"abc\n", V{"A"}, 1},
      {"unquoted name", head + "B=dword:2\n", V{"A"}, 1},
      {"no equals sign", head + "\"B\" dword:2\n", V{"A"}, 1},
      {"unknown type", head + "\"B\"=qword:2\n", V{"A"}, 1},
      {"dword too long", head + "\"B\"=dword:123456789\n", V{"A"}, 1},
      {"dword empty", head + "\"B\"=dword:\n", V{"A"}, 1},
      {"bad escape", head + "\"B\"=sz:\"a\\q\"\n", V{"A"}, 1},
      {"short \\u escape", head + "\"B\"=sz:\"\\u12\"\n", V{"A"}, 1},
      {"escape at the end", head + "\"B\"=sz:\"\\", V{"A"}, 1},
      {"garbage after value", head + "\"B\"=dword:2 x\n", V{"A"}, 1},
      {"dword of the wrong size", head + "\"B\"=hex(4):01,02\n", V{"A"}, 1},
      {"hex type not closed", head + "\"B\"=hex(4:01\n", V{"A"}, 1},
      {"binary junk", head + std::string("\0\xFF\xFE[\x01\n", 6) + "\"C\"=dword:3\n", V{"A", "C"}, 1},
      {"junk that starts like a section", head + std::string("[\xFF\0]]\n", 6) + "\"B\"=dword:2\n", V{"A"}, 2},
      {"value before any key", "\"Z\"=dword:1\n" + head, V{"A"}, 1},
      {"unknown root", "[HKEY_NOWHERE\\T]\n\"B\"=dword:2\n" + head, V{"A"}, 2},
      {"section not closed", head + "[HKEY_LOCAL_MACHINE\\T\n\"B\"=dword:2\n", V{"A"}, 2},
      {"text after section", head + "[HKEY_LOCAL_MACHINE\\T] x\n\"B\"=dword:2\n", V{"A"}, 2},
      {"NUL in a key name", head + "[HKEY_LOCAL_MACHINE\\T\\" + std::string("\0\0T", 3) + "]\n\"B\"=dword:2\n", V{"A"}, 2},
      {"NUL in a quoted key name", head + "[HKEY_LOCAL_MACHINE\\T\\\"\\u0000\"]\n\"B\"=dword:2\n", V{"A"}, 2},
      {"NUL in a value name", head + "\"B\\u0000C\"=dword:2\n" + "\"" + std::string("\0", 1) + "\"=dword:3\n", V{"A"}, 2},
      {"backslash in a quoted key", "[HKEY_LOCAL_MACHINE\\\"a\\\\b\"]\n\"B\"=dword:2\n" + head, V{"A"}, 2},
      {"truncated in a line", head + "\"B\"=hex:01,0", V{"A"}, 1},
      {"truncated after a line", head + "\"B\"=hex:01,02", V{"A", "B"}, 0},
      {"empty file", "", V{}, 0},
      {"CRLF, comments, blanks", "; c\r\n# c\r\n\r\n  \t\r\n[HKEY_LOCAL_MACHINE\\T]\r\n\"A\"=dword:1\r\n", V{"A"}, 0},
      {"not UTF-8 inside text", head + "\"B\"=sz:\"\xFF\xC0\"\n", V{"A", "B"}, 0},
      {"same value twice", head + "\"A\"=dword:5\n", V{"A"}, 0},
      {"root in any case", head + "[hkey_local_machine\\t]\n\"B\"=dword:2\n", V{"A", "B"}, 0},
      {"plain string form", head + "\"B\"=\"text\"\n", V{"A", "B"}, 0},
      {"spaces around", head + "\"B\" = dword:2  \n\"C\"=hex: 01 , 02 \n", V{"A", "B", "C"}, 0},
  };
  // Each row is planted, the registry forgotten, and reports cleared, so only this row's load is
  // counted.
  for (const Row& row : rows) {
    WriteFile(row.text);
    platform::registry::ReloadFromDisk();
    ClearReports();
    HKEY k = nullptr;
    LONG rc = Open(HKEY_LOCAL_MACHINE, u"T", k);
    // An empty list is expected only for the empty file, where T must not exist at all.
    if (row.values.empty()) {
      EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << row.what;
    } else {
      ASSERT_EQ(rc, ERROR_SUCCESS) << row.what;
      EXPECT_EQ(ValueNames(k), row.values) << row.what;
      RegCloseKey(k);
    }
    EXPECT_EQ(SkippedLines(), row.skipped) << row.what;
  }
  // What did load is exact.
  const std::string damaged = head + "\"A\"=dword:0000002a\n\"S\"=sz:\"\xFF\"\n\"Typo\"=dword:xyz\n";
  // A is given twice and the later 0000002a (42) wins; S holds a byte that is not UTF-8; the Typo
  // line is dropped.
  WriteFile(damaged);
  platform::registry::ReloadFromDisk();
  HKEY k = nullptr;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"T", k), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(k, u"A"), 42u);
  DWORD type = 0;
  // The invalid byte is read as U+FFFD.
  EXPECT_EQ(Get(k, u"S", type), SzBytes(u"\uFFFD"));
  // The first change drops the bad line from registry.txt but keeps the
  // damaged file aside; later changes leave that copy alone.
  ASSERT_EQ(SetDword(k, u"B", 1), ERROR_SUCCESS);
  // A second change: the kept copy below must still hold the original damaged text, not the
  // already cleaned file.
  ASSERT_EQ(SetDword(k, u"B", 2), ERROR_SUCCESS);
  // The damaged file is kept beside registry.txt with the suffix .damaged.
  std::ifstream kept(File() + ".damaged", std::ios::binary);
  std::stringstream keptText;
  keptText << kept.rdbuf();
  EXPECT_EQ(keptText.str(), damaged);
  // The rewritten file no longer holds the line that failed to parse.
  EXPECT_EQ(ReadFile().find("Typo"), std::string::npos);
  RegCloseKey(k);
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverOverwritten) {
  // A folder at the file's path: it can be opened but not read, so nothing must be written over
  // it.
  fs::create_directory(File());  // opens, but every read fails
  platform::registry::ReloadFromDisk();
  HKEY k = nullptr;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"T", k), ERROR_FILE_NOT_FOUND);
  // Set on the root itself; the refusal is ERROR_ACCESS_DENIED, not a write error.
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"V", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"T", 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_ACCESS_DENIED);
  // The out handle is left null on refusal.
  EXPECT_EQ(k, nullptr);
  // The folder is still there after the refused calls.
  EXPECT_TRUE(fs::is_directory(File()));
}

// A change that cannot be written keeps the phone's result code, and the
// words of its cause (the step, the file, the system's error) are reported
// and given by LastFailure; the file on the disk and what later calls see stay
// as they were. (Tests may run as root, where a read-only folder stops
// nothing, so the causes are folders in the way and writes refused by the hook.)
TEST_F(RegistryTest, AChangeThatCannotBeWrittenNamesItsCause) {
  // Each case arranges one cause, then expects the result code and the exact words LastFailure
  // gives.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    LONG result;
    std::string words;  // expected in LastFailure
  } cases[] = {
      {"a folder in place of the temporary file", [&] { fs::create_directory(File() + ".tmp"); }, ERROR_CANTWRITE,
       "registry: cannot remove the leftover " + File() + ".tmp: Is a directory"},
      {"a full disk", [] { platform::registry::SetWriteErrorForTest(ENOSPC); }, ERROR_CANTWRITE,
       "registry: cannot write " + File() + ".tmp: No space left on device"},
      {"a failing card", [] { platform::registry::SetWriteErrorForTest(EIO); }, ERROR_CANTWRITE,
       "registry: cannot write " + File() + ".tmp: Input/output error"},
      {"a folder in place of the lock file",
       [&] {
         // The lock file may exist from the baseline save, so it is removed before a folder takes
         // its name.
         fs::remove(root_ + "/registry.lock");
         fs::create_directory(root_ + "/registry.lock");
       },
       ERROR_CANTWRITE,
       "registry: cannot lock " + root_ + "/registry.lock: Is a directory"},
      {"a folder in place of the file",
       [&] {
         fs::remove(File());
         fs::create_directory(File());
       },
       ERROR_ACCESS_DENIED, "registry: cannot read " + File() + ": it is a folder; nothing was changed"},
  };
  // Each case starts from a fresh baseline: leftovers of the previous case are removed, the
  // registry forgotten, and one successful save made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // The error_code overloads keep a missing path from throwing, and remove_all also clears a
    // folder a previous case put there.
    fs::remove_all(File(), ec);
    fs::remove_all(File() + ".tmp", ec);
    fs::remove_all(root_ + "/registry.lock", ec);
    platform::registry::ReloadFromDisk();
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"Kept", 1), ERROR_SUCCESS);
    // The file as it was before the failed change, to compare against below.
    const std::string before = ReadFile();
    c.arrange();
    {
      std::lock_guard<std::mutex> hold(reportsLock_);
      reports_.clear();
    }
    // The change that must fail with the case's code.
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"Lost", 2), c.result);
    const std::string said = Narrow(platform::registry::LastFailure());
    EXPECT_EQ(said, c.words);
    {
      std::lock_guard<std::mutex> hold(reportsLock_);
      // A refused change repeats the reason the load reported.
      const std::string cause = c.words.substr(0, c.words.find(';'));
      bool reported = false;
      for (const auto& r : reports_) reported = reported || r.find(cause) != std::string::npos;
      EXPECT_TRUE(reported) << "not reported: " << c.words;
    }
    // When a folder stands at the file's path there is no file to compare.
    if (fs::is_regular_file(File())) {
      EXPECT_EQ(ReadFile(), before);
    }
    DWORD type = 0, cb = 0;
    // The failed value must not be visible afterwards, even in memory.
    EXPECT_NE(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"Lost", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  }
  // Clears the write hook so later tests save normally.
  platform::registry::SetWriteErrorForTest(0);
}

// A pipe standing where registry.txt should be is refused like any file
// that cannot be read, at once: reading it would wait for a writer that
// never comes. The calls run in a child an alarm ends should one wait.
TEST_F(RegistryTest, APipeInPlaceOfTheFileIsRefusedWithoutWaiting) {
  // A named pipe at the file's path; opening it for reading would block until some writer opens
  // it.
  ASSERT_EQ(::mkfifo(File().c_str(), 0644), 0);
  const int status = testing_support::RunInChild([] {
    ::alarm(60);
    // All calls run in the child; if one blocks, the alarm ends the child and the status check
    // below fails instead of the run hanging.
    platform::registry::ReloadFromDisk();
    int failures = 0;
    HKEY k = nullptr;
    // Bits 1 and 2 of the exit code tell which call gave the wrong result.
    if (Open(HKEY_LOCAL_MACHINE, u"T", k) != ERROR_FILE_NOT_FOUND) failures |= 1;
    if (SetDword(HKEY_LOCAL_MACHINE, u"V", 1) != ERROR_ACCESS_DENIED) failures |= 2;
    ::_exit(failures);
  });
  EXPECT_EQ(status, 0);
  struct stat st {};
  // lstat checks the path itself: the pipe is still there, not replaced.
  ASSERT_EQ(::lstat(File().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A link planted at the temporary's name is not followed: the file it
// points to, outside the device root, keeps its bytes.
TEST_F(RegistryTest, ASaveNeverWritesThroughALinkAtItsTemporaryName) {
  // A folder outside the device root, holding a file with known bytes.
  const testing_support::TempFolder outside("registry-outside");
  const std::string victim = (outside / "victim").string();
  std::ofstream(victim, std::ios::binary) << "precious";
  // A link at the temporary file's name, pointing at that outside file.
  fs::create_symlink(victim, File() + ".tmp");
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork");
  EXPECT_EQ(SetDword(k, u"Speed", 7), ERROR_SUCCESS);
  RegCloseKey(k);
  std::ifstream in(victim, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "precious");
  // The save still succeeds and its data reaches registry.txt.
  EXPECT_NE(ReadFile().find("\"Speed\"=dword:00000007"), std::string::npos) << ReadFile();
  // symlink_status looks at the link, not its target, so this checks the link itself is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(File() + ".tmp")));
}

// Walks every key and value below `key`, reading each value.
void WalkAll(HKEY key, int depth) {
  // Bounds the recursion, since a mutated file can describe keys nested deeper than this.
  if (depth > 64) return;
  // One 16384-unit buffer, reused for every value and key name at this level.
  std::vector<WCHAR> name(16384);
  for (DWORD i = 0;; ++i) {
    // A null data pointer with cb 0 asks only for the data's size.
    DWORD cch = 16384, type = 0, cb = 0;
    if (RegEnumValueW(key, i, name.data(), &cch, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS) break;
    // One spare byte; the read's result is ignored, since only the absence of a crash matters
    // here.
    std::vector<BYTE> data(cb + 1);
    DWORD given = cb;
    RegQueryValueExW(key, name.data(), nullptr, &type, data.data(), &given);
  }
  for (DWORD i = 0;; ++i) {
    DWORD cch = 16384;
    // Stops at the first failure, including ERROR_NO_MORE_ITEMS.
    if (RegEnumKeyExW(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    WalkAll(sub, depth + 1);
    RegCloseKey(sub);
  }
}

// Randomly damaged copies of a real registry file: each loads without a crash,
// and whatever loaded is written back as a file that loads cleanly.
TEST_F(RegistryTest, MutatedFilesNeverCrashAndRewriteCleanly) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Tirvane");
  ASSERT_EQ(RegSetValueExW(key, u"Street", 0, REG_SZ, SzBytes(u"Stra\u00DFe \"7\"\n").data(), 30), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"Speed", 7), ERROR_SUCCESS);
  const BYTE blob[] = {1, 2, 3, 254, 255};
  ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob, 5), ERROR_SUCCESS);
  // A three-level path whose middle key holds quotes, which the file must escape.
  RegCloseKey(Create(key, u"Sub\\\"Quoted\"\\Deep"));
  RegCloseKey(key);
  const std::string original = ReadFile();

  std::uint32_t seed = 20240517;  // fixed, so a failure replays
  // A linear congruential step; the value returned drops the low 8 bits.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 200; ++round) {
    std::string text = original;
    // One to four edits per round.
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      // A position inside the text as it stands after the earlier edits.
      const std::size_t at = next() % text.size();
      // Each edit overwrites a byte, truncates, inserts one of the format's special characters
      // (the literal's ten include a NUL), or erases one to eight bytes.
      switch (next() % 4) {
        case 0: text[at] = static_cast<char>(next()); break;
        case 1: text.resize(at); break;
        case 2: text.insert(at, 1, "\\\"[]=,:\n\0x"[next() % 10]); break;
        default: text.erase(at, 1 + next() % 8); break;
      }
    }
    // The mutated text is loaded, and every value under each of the three roots is read; it must
    // not crash.
    WriteFile(text);
    platform::registry::ReloadFromDisk();
    for (HKEY rootKey : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) WalkAll(rootKey, 0);

    // A change forces a save of whatever loaded, together with the new Probe value.
    HKEY probe = Create(HKEY_CURRENT_USER, u"Probe");
    ASSERT_EQ(SetDword(probe, u"Round", static_cast<DWORD>(round)), ERROR_SUCCESS);
    RegCloseKey(probe);
    // Reload and walk the saved file; once reports are cleared, no line of it may be skipped.
    platform::registry::ReloadFromDisk();
    ClearReports();
    for (HKEY rootKey : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) WalkAll(rootKey, 0);
    ASSERT_EQ(SkippedLines(), 0u) << "round " << round << "\n" << ReadFile();
  }
}

// ---- bad arguments ------------------------------------------------------------------------

TEST_F(RegistryTest, BadArgumentsAreRefusedWithoutHarm) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Args");
  HKEY closed = Create(HKEY_LOCAL_MACHINE, u"Args\\Closed");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  // Set to a non-null value, so the checks below see it cleared by each refused open.
  HKEY out = reinterpret_cast<HKEY>(0x1);

  // Handles: null, foreign, closed, and a root number that does not exist.
  const HKEY badHandles[] = {nullptr, reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234)), closed,
                             reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u))};
  for (HKEY bad : badHandles) {
    EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SetDword(bad, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(bad, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bad, u"x"), ERROR_INVALID_HANDLE);
    // Closing a bad handle is refused as well, including one already closed.
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  // The roots are never closed.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Args", out), ERROR_SUCCESS);
  RegCloseKey(out);

  // Null pointers where something is needed.
  EXPECT_EQ(RegOpenKeyExW(key, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(key, u"x", 0, nullptr, 0, 0, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  DWORD cch = 8;
  WCHAR name[8];
  BYTE data[8];
  // A data buffer with no size pointer.
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumKeyExW(key, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // A name buffer with no length pointer.
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValueW(key, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // A value's data buffer with no size pointer.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(key, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(key, u""), ERROR_INVALID_PARAMETER);
  // A path of separators only names no key and is refused.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"\\\\"), ERROR_INVALID_PARAMETER);

  // A DWORD is four bytes exactly.
  const BYTE five[5] = {1, 2, 3, 4, 5};
  // Zero, three and five bytes are all refused for REG_DWORD.
  for (DWORD cb : {0u, 3u, 5u})
    EXPECT_EQ(RegSetValueExW(key, u"D", 0, REG_DWORD, five, cb), ERROR_INVALID_PARAMETER) << cb;
  // Nothing was stored by the refused sets.
  EXPECT_EQ(RegQueryValueExW(key, u"D", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

  // Strings are taken up to their NUL or the end of the data, whichever comes
  // first, and stored with a NUL. Only the bytes given are read: the sources
  // below live in exact-size heap blocks that the address sanitizer guards.
  struct SzRow {
    // UTF-16 units copied into an exact-size heap block; cb says how many bytes of them the call
    // may read.
    std::vector<char16_t> source;
    DWORD cb;
    std::u16string stored;
  };
  const SzRow szRows[] = {
      {{u'a', u'b', u'c'}, 5, u"ab"},              // odd count: the half unit is dropped
      {{u'a', u'b', u'c'}, 6, u"abc"},             // no NUL: one is added
      {{u'o', u'k', u'\0', u'x'}, 8, u"ok"},       // text ends at its NUL
      {{u'o', u'k', u'\0'}, 0xFFFFFFFFu, u"ok"},   // a generous count stops at the NUL
      {{u'a'}, 0, u""},
  };
  for (const SzRow& row : szRows) {
    // An exact-size block, so any read past its end is caught by the address sanitizer.
    auto heap = std::make_unique<char16_t[]>(row.source.size());
    std::copy(row.source.begin(), row.source.end(), heap.get());
    ASSERT_EQ(RegSetValueExW(key, u"S", 0, REG_SZ, reinterpret_cast<const BYTE*>(heap.get()), row.cb), ERROR_SUCCESS);
    DWORD type = 0;
    // The value read back is the stored text plus one NUL.
    EXPECT_EQ(Get(key, u"S", type), SzBytes(row.stored)) << row.cb;
  }
  // Null data with zero length is accepted.
  EXPECT_EQ(RegSetValueExW(key, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);

  // Names without a NUL within the limits are refused, having read only that far.
  std::vector<char16_t> endless(40000, u'a');
  // 40000 units and no NUL, longer than any name accepted here.
  EXPECT_EQ(SetDword(key, endless.data(), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(key, endless.data(), 0, KEY_READ, &out), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

// Volatile subtrees: a filler that counts its runs and lists one key per
// run so far; a second subtree filled from the first one's last run, which
// the first marks stale each time it runs.
TEST_F(RegistryTest, AVolatileSubtreeIsReadWhenItsOwnKeyIsOpenedAndWhenStale) {
  using platform::registry::VolatileKey;
  // Counts the Live filler's runs; the Mirror filler names its child after this.
  int runs = 0;
  int mirrorRuns = 0;
  bool staleDuringMirror = false;
  // Each run adds k1 up to k<runs>, so the children present show how many runs there were; each
  // run also marks Mirror stale.
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, u"Host\\Live", [&](VolatileKey& top) {
    ++runs;
    for (int i = 1; i <= runs; ++i) top.children.push_back({u"k" + platform::Utf8ToUtf16(std::to_string(i)), {}, {}});
    platform::registry::MarkVolatileSubtreeStale(HKEY_LOCAL_MACHINE, u"Host\\Mirror");
  });
  // Mirror gets one child, m<runs>, showing which Live run it followed.
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, u"Host\\Mirror", [&](VolatileKey& top) {
    ++mirrorRuns;
    top.children.push_back({u"m" + platform::Utf8ToUtf16(std::to_string(runs)), {}, {}});
    // A reading of the first subtree that comes while this one is filled.
    if (staleDuringMirror) platform::registry::MarkVolatileSubtreeStale(HKEY_LOCAL_MACHINE, u"Host\\Mirror");
  });
  // Opens from a handle or root with a path, closes at once, and reports only whether the open
  // succeeded.
  auto opens = [](HKEY from, const char16_t* path) {
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(from, path, 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  };

  // Below a subtree never filled: filled first.
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Live\\k1"));
  // Opening below a subtree never filled fills it first.
  EXPECT_EQ(runs, 1);
  HKEY live = nullptr;
  // Opening the subtree's own key fills it again: runs becomes 2.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Host\\Live", 0, KEY_READ, &live), ERROR_SUCCESS);
  EXPECT_EQ(runs, 2);
  // Below it, by any path: the filling of that moment, however often.
  for (int i = 0; i < 3; ++i) {
    // k2 exists and k3 does not, whichever path or case is used, and opening below never refills.
    EXPECT_TRUE(opens(live, u"k2"));
    EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"host\\live\\K1"));
    EXPECT_FALSE(opens(live, u"k3"));
  }
  EXPECT_EQ(runs, 2);
  // Its own key again, also through a handle: read anew.
  EXPECT_TRUE(opens(live, nullptr));
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(opens(live, u"k3"));
  RegCloseKey(live);

  // The mirror follows each reading of the first subtree, once.
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Mirror\\m3"));
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Mirror\\m3"));
  // The second open found Mirror filled and not stale, so it did not run again.
  EXPECT_EQ(mirrorRuns, 1);
  // Live runs a fourth time and marks Mirror stale.
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Live"));
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Mirror\\m4"));
  EXPECT_EQ(mirrorRuns, 2);
  // Marked stale while it was being filled: its filling is stale already.
  staleDuringMirror = true;
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Live"));
  // Mirror is filled (run 3) and marks itself stale while filling, so m5 exists.
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Mirror\\m5"));
  staleDuringMirror = false;
  // Still stale, so it fills again (run 4); the next open finds it fresh.
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Mirror\\m5"));
  EXPECT_TRUE(opens(HKEY_LOCAL_MACHINE, u"Host\\Mirror\\m5"));
  EXPECT_EQ(mirrorRuns, 4);

  // Empty fillers remove both subtrees, so later tests never call the lambdas, which capture this
  // test's locals.
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, u"Host\\Live", {});
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, u"Host\\Mirror", {});
}

}  // namespace
