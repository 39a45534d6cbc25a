// Registry reading of the shell: type-checked, bounded values.
#include "app/shell/RegistryValues.h"

#include <vector>

#include "platform/os/text.h"

namespace shell {

bool RegKey::Open(HKEY root, std::u16string_view path) {
  Close();
  const std::u16string terminated(path);
  if (RegOpenKeyExW(root, terminated.c_str(), 0, KEY_READ, &m_hKey) != ERROR_SUCCESS) m_hKey = nullptr;
  return m_hKey != nullptr;
}

void RegKey::Close() {
  if (m_hKey != nullptr) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

bool ReadRegDword(HKEY key, const char16_t* name, DWORD& value) {
  if (key == nullptr) return false;
  DWORD type = REG_NONE;
  DWORD read = 0;
  DWORD bytes = sizeof read;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof read)
    return false;
  value = read;
  return true;
}

bool ReadRegString(HKEY key, const char16_t* name, std::u16string& text, std::size_t maxChars) {
  if (key == nullptr) return false;
  // Room for the text, its NUL and one more character, so that a text one
  // character too long is told from one that fits.
  std::vector<char16_t> buffer(maxChars + 2, u'\0');
  DWORD type = REG_NONE;
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  const std::size_t length = platform::BoundedLength(buffer.data(), bytes / sizeof(char16_t));
  if (length > maxChars) return false;
  text.assign(buffer.data(), length);
  return true;
}

}  // namespace shell
