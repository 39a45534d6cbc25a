// The link with the screen reader's input handler, which owns the device's
// key layouts. While the program runs it asks the input handler for its own
// command layout ("TIRVANE"), so that the reader leaves the program's keys
// alone, and for the default one ("DEFAULT") when it ends.
//
// The input handler's window is named in the reader's shared slot 55 and is
// of class OLV_INPUT_HANDLER_CLASS. A request is the named shared mapping
// "SetCommandLayoutInfo" (CommandLayoutInfo below), handed to that window as
// WM_COPYDATA; the input handler writes its reply into the mapping before it
// answers.
//
// Everything read back from the shared memory is bounded: a reply without
// its terminator is read only within its field.
#pragma once

#include <cstddef>
#include <string>

#include "app/shell/SharedData.h"
#include "platform/os/named.h"
#include "platform/ui/window.h"

namespace shell {

inline constexpr char16_t kInputHandlerClass[] = u"OLV_INPUT_HANDLER_CLASS";
inline constexpr char16_t kInputContextName[] = u"OLV_INPUT_CONTEXT_SHARE";
inline constexpr DWORD kInputContextBytes = 1048;
inline constexpr char16_t kCommandLayoutInfoName[] = u"SetCommandLayoutInfo";
inline constexpr ULONG_PTR kCommandLayoutCopyData = 0x11883278;
inline constexpr UINT kCommandLayoutTimeoutMs = 1000;
// The executable of the reader's input handler, lower-cased.
inline constexpr char16_t kInputHandlerExecutable[] = u"olvinputhandler.exe";

// The layouts the program asks for.
inline constexpr char16_t kProgramLayout[] = u"TIRVANE";
inline constexpr char16_t kDefaultLayout[] = u"DEFAULT";

// The request as it lies in the mapping, UTF-16 texts zero-terminated in
// their fields.
struct CommandLayoutInfo {
  static constexpr std::size_t kFieldChars = 260;
  char16_t szLayoutName[kFieldChars];  // at most 259 characters and the terminator
  char16_t szReply[kFieldChars];       // the input handler's answer
  DWORD dwValue;                       // the caller's value
};
static_assert(sizeof(CommandLayoutInfo) == 1044);
static_assert(offsetof(CommandLayoutInfo, szReply) == 520);
static_assert(offsetof(CommandLayoutInfo, dwValue) == 1040);

class CInputHandlerLink {
 public:
  CInputHandlerLink() = default;
  ~CInputHandlerLink() { Close(); }
  CInputHandlerLink(const CInputHandlerLink&) = delete;
  CInputHandlerLink& operator=(const CInputHandlerLink&) = delete;

  // Opens the reader's slot array (not forced), notes whether this process
  // is the input handler, and creates or opens the input context (1048
  // bytes), zeroing it when it existed already or `bForce` is set (a new one
  // starts zeroed). FALSE, with nothing kept open, when any of it fails.
  BOOL Init(BOOL bForce);
  void Close();

  // The input handler's window: the one slot 55 names, when it exists; else
  // none. The reader may run in another process, whose window handles mean
  // nothing here: when the slot is set but names no window of this process,
  // the input handler is the window of class OLV_INPUT_HANDLER_CLASS that
  // another process shows. Null when not initialised.
  HWND GetInputHandlerWindow();

  // Asks the input handler for the layout `pszName` (read up to 259
  // characters, cut before a character that would be split), with `dwValue`.
  // TRUE when it answered within a second with a nonzero result and a
  // non-empty reply, which goes to `pReply` when given (cut to its field when
  // unterminated). FALSE for a null or empty name, without an input handler,
  // or when the mapping cannot be made (`pReply` is emptied then too).
  BOOL SetCommandLayoutInfo(LPCWSTR pszName, std::u16string* pReply, DWORD dwValue);

  BOOL IsInputHandler() const { return m_bIsInputHandler; }
  bool IsOpen() const { return m_pContext != nullptr; }

 private:
  CSharedData m_sharedData;
  BOOL m_bIsInputHandler = FALSE;
  platform::HandleOwner m_hContext;
  platform::ViewOwner m_contextView;
  void* m_pContext = nullptr;
};

}  // namespace shell
