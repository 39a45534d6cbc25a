// Command-layout requests to the screen reader's input handler.
#include "app/shell/InputHandlerLink.h"

#include <cstdint>
#include <cstring>

#include "platform/os/module.h"
#include "platform/os/text.h"

namespace shell {

namespace {

// Long enough for any path the platform gives.
constexpr DWORD kModulePathChars = 4096;

bool IsInputHandlerProcess() {
  std::u16string path(kModulePathChars, u'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kModulePathChars);
  path.resize(length);
  return platform::FoldCase(path).find(platform::FoldCase(kInputHandlerExecutable)) != std::u32string::npos;
}

// A remote window's thread id has its top bit set (platform/ui/remote.h).
bool BelongsToAnotherProcess(HWND hWnd) { return (GetWindowThreadProcessId(hWnd, nullptr) & 0x80000000u) != 0; }

// The layout name as the field holds it: at most 259 characters, never
// ending in the first half of a surrogate pair.
std::size_t FieldLength(LPCWSTR pszName) {
  constexpr std::size_t kMaxChars = CommandLayoutRequest::kFieldUnits - 1;
  std::size_t length = platform::BoundedLength(pszName, kMaxChars + 1);
  if (length <= kMaxChars) return length;
  return platform::CutBeforePair(pszName, kMaxChars);
}

}  // namespace

BOOL CInputHandlerLink::Init(BOOL bForce) {
  Close();
  if (!m_sharedData.Open(FALSE, kSharedSlotCount)) return FALSE;
  platform::HandleOwner context(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kInputContextBytes, kInputContextName));
  const bool existed = GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS);
  platform::ViewOwner view(
      context != nullptr ? MapViewOfFile(context.get(), FILE_MAP_ALL_ACCESS, 0, 0, kInputContextBytes) : nullptr);
  if (view == nullptr) {
    m_sharedData.Close();
    return FALSE;
  }
  if (existed || bForce) std::memset(view.get(), 0, kInputContextBytes);
  m_bIsInputHandler = IsInputHandlerProcess() ? TRUE : FALSE;
  m_pContext = view.get();
  m_hContext = std::move(context);
  m_contextView = std::move(view);
  return TRUE;
}

void CInputHandlerLink::Close() {
  m_pContext = nullptr;
  m_contextView.reset();
  m_hContext.reset();
  m_sharedData.Close();
  m_bIsInputHandler = FALSE;
}

HWND CInputHandlerLink::GetInputHandlerWindow() {
  if (!IsOpen()) return nullptr;
  const DWORD slot = m_sharedData.GetSlot(kSlotInputHandlerWindow, 0);
  if (slot == 0) return nullptr;
  HWND named = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(slot));
  // This process's windows are looked at first: a reader loaded into the
  // program names its own window. A window of the class here that is not
  // the one named is no input handler the reader knows of.
  HWND found = FindWindowW(kInputHandlerClass, nullptr);
  if (found == nullptr) return nullptr;
  if (found == named || BelongsToAnotherProcess(found)) return found;
  return nullptr;
}

BOOL CInputHandlerLink::SetCommandLayoutInfo(LPCWSTR pszName, std::u16string* pReply, DWORD dwValue) {
  if (pReply != nullptr) pReply->clear();
  const std::size_t nameLength = FieldLength(pszName);
  if (nameLength == 0) return FALSE;
  HWND handler = GetInputHandlerWindow();
  if (handler == nullptr) return FALSE;

  platform::HandleOwner mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                   sizeof(CommandLayoutRequest), kCommandLayoutInfoName));
  if (mapping == nullptr) return FALSE;
  platform::ViewOwner view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CommandLayoutRequest)));
  if (view == nullptr) return FALSE;
  // Written as bytes: the mapping is shared, and is read only through
  // copies made after the input handler has answered.
  CommandLayoutRequest request{};
  std::memcpy(request.layout, pszName, nameLength * sizeof(char16_t));
  request.value = dwValue;
  std::memcpy(view.get(), &request, sizeof request);

  COPYDATASTRUCT copyData{kCommandLayoutCopyData, static_cast<DWORD>(sizeof(CommandLayoutRequest)), view.get()};
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutW(handler, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData), SMTO_NORMAL,
                                           kCommandLayoutTimeoutMs, &result);
  if (sent == 0 || result == 0) return FALSE;

  CommandLayoutRequest answer;
  std::memcpy(&answer, view.get(), sizeof answer);
  const std::size_t replyLength = platform::BoundedLength(answer.reply, CommandLayoutRequest::kFieldUnits);
  if (replyLength == 0) return FALSE;
  if (pReply != nullptr) pReply->assign(answer.reply, replyLength);
  return TRUE;
}

}  // namespace shell
