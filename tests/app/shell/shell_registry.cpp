// Registry helpers of the shell's tests.
#include "tests/app/shell/shell_registry.h"

#include "platform/os/registry.h"

namespace shell_test {

namespace {

// Opens the key under HKEY_LOCAL_MACHINE with full access, creating it and any missing parent
// keys. A refusal is recorded as a test failure by EXPECT_EQ, not as an early return.
HKEY Create(const std::u16string& key) {
  HKEY handle = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  return handle;
}

}  // namespace

void SetDword(const std::u16string& key, const char16_t* name, DWORD value) {
  HKEY handle = Create(key);
  // The value is stored as REG_DWORD from its four bytes.
  EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void SetString(const std::u16string& key, const char16_t* name, const std::u16string& text) {
  HKEY handle = Create(key);
  // The byte count includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void DeleteValue(const std::u16string& key, const char16_t* name) {
  HKEY handle = Create(key);
  EXPECT_EQ(RegDeleteValueW(handle, name), ERROR_SUCCESS);
  RegCloseKey(handle);
}

// The result is not checked, so a key that is absent or cannot be deleted passes without notice.
void DeleteKey(const std::u16string& key) { RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()); }

std::u16string GetString(const std::u16string& key, const char16_t* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[128] = {};
  // One unit less than the buffer is offered, 254 of 256 bytes, so the zeroed last unit always
  // ends the string. At most 127 units of text come back, even from a value stored without a
  // terminator.
  DWORD type = 0, bytes = sizeof buffer - sizeof(char16_t);
  LONG result = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(handle);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : u"<no value>";
}

DWORD GetDword(const std::u16string& key, const char16_t* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return 0xDEAD;
  DWORD value = 0, type = 0, bytes = sizeof value;
  LONG result = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  RegCloseKey(handle);
  // A value of any type other than REG_DWORD reads as missing, just as an absent one does.
  return result == ERROR_SUCCESS && type == REG_DWORD ? value : 0xDEAD;
}

void AddVoice(const std::u16string& subkey, DWORD module, DWORD voice, const std::u16string& name,
              DWORD languageCode) {
  // The other values are built from the name: "Voice" gives a Manufacturer of "Maker Voice" and a
  // DataPath of "\Voices\Voice".
  const std::u16string key = kVoices + subkey;
  SetDword(key, u"ModuleID", module);
  SetString(key, u"Manufacturer", u"Maker " + name);
  SetString(key, u"VersionString", u"1.0");
  SetString(key, u"Application", u"tts");
  SetString(key, u"Name", name);
  SetDword(key, u"VoiceID", voice);
  SetString(key, u"LanguageString", u"english");
  SetDword(key, u"LanguageCode", languageCode);
  SetDword(key, u"SampleRate", 22050);
  SetString(key, u"DataPath", u"\\Voices\\" + name);
}

}  // namespace shell_test
