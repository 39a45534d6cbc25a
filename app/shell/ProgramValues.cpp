/*
 * Every read, write and delete of a program value goes through these helpers, which pass the
 * value's own root, key and name to the registry. The two writers first ask ProgramValueExists
 * when told not to overwrite.
 */
#include "app/shell/ProgramValues.h"

#include "platform/os/registry.h"

namespace shell {
bool ProgramValueExists(const ProgramValue& value) {
  // Any root other than the current user or the classes root is opened under the local machine.
  HKEY root = value.root == kRootCurrentUser   ? HKEY_CURRENT_USER
              : value.root == kRootClassesRoot ? HKEY_CLASSES_ROOT
                                               : HKEY_LOCAL_MACHINE;
  const platform::RegKeyOwner key = platform::OpenRegKey(root, value.key, KEY_READ);
  if (key == nullptr) return false;
  DWORD type = REG_NONE, bytes = 0;
  // No buffer is given, so the query asks only for the size; any type counts as existing.
  return RegQueryValueExW(key.get(), value.name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
}

DWORD ReadProgramDword(const ProgramValue& value) {
  DWORD number = value.defaultNumber;
  // `number` starts at the default, so a failed read still returns the default.
  RegReadDword(value.root, value.key, value.name, &number, value.defaultNumber);
  return number;
}

bool HasProgramDword(const ProgramValue& value, DWORD* number) {
  DWORD read = 0;
  // On failure `number` is left untouched.
  if (!RegReadDword(value.root, value.key, value.name, &read, value.defaultNumber)) return false;
  if (number != nullptr) *number = read;
  return true;
}

bool ReadProgramString(const ProgramValue& value, std::u16string& text) {
  return RegReadString(value.root, value.key, value.name, text) != FALSE;
}

BOOL WriteProgramDword(const ProgramValue& value, DWORD number, bool overwrite) {
  // The existing value is kept whatever its type, and TRUE reports the write as done.
  if (!overwrite && ProgramValueExists(value)) return TRUE;
  return RegWriteDword(value.root, value.key, value.name, number);
}

BOOL WriteProgramString(const ProgramValue& value, const std::u16string& text, bool overwrite) {
  if (!overwrite && ProgramValueExists(value)) return TRUE;
  return RegWriteString(value.root, value.key, value.name, text.c_str());
}

BOOL DeleteProgramValue(const ProgramValue& value) { return RegDeleteValue(value.root, value.key, value.name); }

}  // namespace shell
