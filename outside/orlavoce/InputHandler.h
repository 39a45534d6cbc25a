// The reader's input handler: the window through which programs ask for a
// key layout of their own while they run.
//
// While an InputHandler lives, a thread of the reader runs a window of class
// OLV_INPUT_HANDLER_CLASS with its message loop, and slot 55 of the slot
// array OV_SHARE_DATA holds the window's handle. A program asks for a layout
// by writing the request into the named mapping "SetCommandLayoutInfo"
// (1044 bytes: the layout name in 260 UTF-16 units, the reply in 260, a u32
// value) and sending the window WM_COPYDATA (dwData 0x11883278) with the
// request's bytes. The input handler takes any non-empty name as the layout
// now in force, writes its name into the reply field of the mapping (the
// sender's copy of the data goes no further than the message) and answers 1;
// a malformed request (other dwData or size, a name without its terminator
// within its field) is dropped and noted, an empty name answered 0.
//
// The window is reached from other processes when the process listens to
// them (platform::ui::ListenToOtherProcesses, the host's choice); there its
// handle in slot 55 means nothing, and programs find it by its class.
//
// One input handler serves a device: when another reader's already runs
// (its named event exists), this one does not start.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "outside/orlavoce/Transcript.h"
#include "platform/os/named.h"
#include "platform/ui/window.h"
#include "typelib/OrlavoceWire.h"

namespace orlavoce {

class InputHandler {
 public:
  // Starts the thread and its window, and returns once the window's handle
  // is in slot 55 (or the start has failed: the handler is then absent).
  explicit InputHandler(Transcript& transcript);
  // Ends the message loop, waits for the thread (its window goes with it),
  // clears slot 55 when it still names this window, and unregisters the
  // class, whose procedure is this library's.
  ~InputHandler();
  InputHandler(const InputHandler&) = delete;
  InputHandler& operator=(const InputHandler&) = delete;

  // Carries out one WM_COPYDATA (the window's work, also for tests of the
  // checks). The answer the window gives.
  LRESULT TakeRequest(const COPYDATASTRUCT* data);

 private:
  void Run(std::promise<void>* ready);
  static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void NoteDropped(const char* why);

  Transcript& transcript_;
  platform::HandleOwner running_;
  platform::HandleOwner shared_mapping_;
  platform::ViewOwner shared_view_;
  std::thread thread_;
  DWORD thread_id_ = 0;           // set by the thread before it says it is ready
  std::uint32_t slot_value_ = 0;  // the handle written into slot 55, 0 for none
  bool registered_ = false;
};

}  // namespace orlavoce
