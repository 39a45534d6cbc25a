// The demo's device root as demo-device lays it out: the program's start-up
// finds what it reads there. The installed reader runs from its folder and
// names its version and folder; the program's folder values lead to existing
// folders, and its catalogue loads from the locale folder through the
// reader's decompressor found by the reader's folder.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/device.h"
#include "platform/os/text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/version_text.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kProgramKey[] = u"Software\\Quellwork\\Tirvane";
constexpr char16_t kReaderKey[] = u"Software\\Quellwork\\Orlavoce";

std::u16string Value(const char16_t* key, const char16_t* name) {
  std::u16string text;
  return shell::RegReadString(0, key, name, text) ? text : u"<missing>";
}

using testing_support::VersionParts;

TEST(DemoDevice, TheProgramFindsAtItsStartWhatItReadsThere) {
  testing_support::TempFolder folder("demo-device");
  const fs::path root = folder / "device";
  const auto laid = testing_support::RunCommand({DEMO_DEVICE_PATH, "--root", root.string()}, true);
  ASSERT_EQ(laid.exitStatus, 0) << laid.output;
  platform::SetDeviceRoot(root.string());

  // The program's folders, each there.
  for (const char16_t* name : {u"LocaleDirectory", u"SettingsDirectory", u"MapPOIDirectory"}) {
    const std::u16string value = Value(kProgramKey, name);
    ASSERT_NE(value, u"<missing>") << platform::Utf16ToUtf8(name);
    EXPECT_TRUE(fs::is_directory(platform::HostPath(value))) << platform::Utf16ToUtf8(value);
  }
  EXPECT_EQ(Value(kReaderKey, u"VersionString"), u"<missing>") << "written by the reader, not the layout";
  // The engine's English texts, where the engine session looks for the voice's library.
  const fs::path english = fs::path(platform::HostPath(Value(kProgramKey, u"SettingsDirectory"))) / "Lexiforn_EN.dll";
  void* texts = dlopen(english.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(texts, nullptr) << english.string();
  if (texts != nullptr) dlclose(texts);

  // The installed reader starts as the program's process loads it.
  setenv("ORLAVOCE_TRANSCRIPT", (folder / "transcript.txt").c_str(), 1);
  setenv("ORLAVOCE_OUTPUT", ("samples:" + (folder / "samples.raw").string()).c_str(), 1);
  const fs::path reader = root / "Program Files" / "Orlavoce" / "orlavox.dll.so";
  void* library = dlopen(reader.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto start = reinterpret_cast<int (*)()>(dlsym(library, "WaitForOLVStart"));
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(start(), 1);

  const std::vector<unsigned> version = VersionParts(Value(kReaderKey, u"VersionString"));
  ASSERT_EQ(version.size(), 3u);
  EXPECT_GE(version, (std::vector<unsigned>{4, 0, 0})) << "the program needs 4.0.0 or later";
  EXPECT_EQ(Value(kReaderKey, u"CorePath"), u"\\Program Files\\Orlavoce");

  shell::CStringCatalog catalogue;
  const std::u16string locale = Value(kProgramKey, u"LocaleDirectory");
  ASSERT_TRUE(catalogue.Load(locale.c_str(), 0x0409, TRUE)) << "the catalogue, inflated by the reader's library";
  EXPECT_FALSE(catalogue.GetText(1).empty()) << "the title of the start-up's messages";
  // The reader stays loaded: it stops as the process exits.
}

}  // namespace
