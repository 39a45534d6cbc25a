// Reading the screen reader's registry values: a key opened for reading and
// closed when it goes, DWORD and string values checked for their type and
// bounded in length, so that values another product wrote never overrun the
// shell's buffers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/registry.h"

namespace shell {

// A key below a root opened for reading; get() is null when it did not open.
class RegKey {
 public:
  RegKey() = default;
  RegKey(HKEY root, std::u16string_view path) { Open(root, path); }
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  bool Open(HKEY root, std::u16string_view path);
  void Close();
  HKEY get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// The longest string value the shell reads; a longer one counts as missing.
inline constexpr std::size_t kMaxRegistryText = 260;

// A DWORD value; false (value untouched) when the key is not open, or the
// value is missing or not a DWORD.
bool ReadRegDword(HKEY key, const char16_t* name, DWORD& value);
// A string value up to its first NUL; false (text untouched) when it is
// missing, not a string, or longer than `maxChars` characters.
bool ReadRegString(HKEY key, const char16_t* name, std::u16string& text, std::size_t maxChars = kMaxRegistryText);

}  // namespace shell
