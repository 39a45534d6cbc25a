// The link with the screen reader's input handler, which owns the device's
// key layouts. While the program runs it asks the input handler for its own
// command layout ("TIRVANE"), so that the reader leaves the program's keys
// alone, and for the default one ("DEFAULT") when it ends.
//
// The input handler's window is named in the reader's shared slot 55 and is
// of class OLV_INPUT_HANDLER_CLASS. A request is the named shared mapping
// "SetCommandLayoutInfo" (CommandLayoutRequest), handed to that window as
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
#include "typelib/OrlavoceWire.h"

namespace shell {

using orlavoce::CommandLayoutRequest;
using orlavoce::kCommandLayoutCopyData;
using orlavoce::kCommandLayoutInfoName;
using orlavoce::kInputContextBytes;
using orlavoce::kInputContextName;
using orlavoce::kInputHandlerClass;
using orlavoce::kInputHandlerExecutable;
using orlavoce::kInputHandlerRunningEventName;

inline constexpr UINT kCommandLayoutTimeoutMs = 1000;

// The layouts the program asks for.
inline constexpr char16_t kProgramLayout[] = u"TIRVANE";
inline constexpr char16_t kDefaultLayout[] = u"DEFAULT";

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
