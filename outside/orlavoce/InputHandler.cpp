// The reader's input handler window, on a thread of its own.
#include "outside/orlavoce/InputHandler.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "outside/orlavoce/Text.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"

namespace orlavoce {

namespace {

constexpr DWORD kSharedBytes = kSharedSlotCount * sizeof(std::uint32_t);

std::atomic_ref<std::uint32_t> Slot(void* view) {
  return std::atomic_ref<std::uint32_t>(static_cast<std::uint32_t*>(view)[kSlotInputHandlerWindow]);
}

// The length of a text in a field of `units`, or `units` when no NUL ends
// it there.
std::size_t TerminatedLength(const char16_t* field, std::size_t units) {
  std::size_t length = 0;
  while (length < units && field[length] != 0) ++length;
  return length;
}

}  // namespace

InputHandler::InputHandler(Transcript& transcript) : transcript_(transcript) {
  // The platform's clock and window system are made before the handler is
  // complete, so they outlive it when the process exits.
  GetTickCount();
  running_.reset(CreateEventW(nullptr, TRUE, FALSE, kInputHandlerRunningEventName));
  if (running_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    running_.reset();
    return;
  }
  shared_mapping_.reset(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedBytes, kSharedDataName));
  if (shared_mapping_ != nullptr) {
    shared_view_.reset(MapViewOfFile(shared_mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, kSharedBytes));
  }
  if (shared_view_ == nullptr) {
    running_.reset();
    return;
  }
  try {
    // The thread has made its window, its queue and its record of the
    // platform's waits (thread-local objects, which the loader's lock
    // guards) before the reader goes on, as the servers do.
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, ready = std::move(ready)]() mutable { Run(&ready); });
    started.wait();
  } catch (...) {
    running_.reset();
  }
}

InputHandler::~InputHandler() {
  if (thread_.joinable()) {
    // A thread message, not a wait: nothing here waits on a platform
    // object, since the reader may stop while the process exits.
    if (thread_id_ != 0) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  if (registered_) UnregisterClassW(kInputHandlerClass, nullptr);
}

void InputHandler::Run(std::promise<void>* ready) {
  HWND window = nullptr;
  try {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event != nullptr) {
      WaitForSingleObject(event, 0);
      CloseHandle(event);
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WndProc;
    windowClass.lpszClassName = kInputHandlerClass;
    registered_ = RegisterClassW(&windowClass) != 0;
    if (registered_) {
      window = CreateWindowExW(0, kInputHandlerClass, u"Orlavoce input handler", 0, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
    }
    if (window != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      thread_id_ = GetCurrentThreadId();
      // Slots are 32 bits; a handle beyond them could not be named.
      const auto handle = reinterpret_cast<std::uintptr_t>(window);
      slot_value_ = handle <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(handle) : 0;
      Slot(shared_view_.get()).store(slot_value_);
    }
  } catch (...) {
    window = nullptr;
  }
  ready->set_value();
  if (window == nullptr) return;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // A later reader may have taken the slot: only this window's handle is
  // taken back.
  std::uint32_t expected = slot_value_;
  Slot(shared_view_.get()).compare_exchange_strong(expected, 0);
  DestroyWindow(window);
}

LRESULT InputHandler::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* handler = reinterpret_cast<InputHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COPYDATA:
      return handler != nullptr ? handler->TakeRequest(reinterpret_cast<const COPYDATASTRUCT*>(lParam)) : 0;
    case WM_CLOSE:
      // The input handler lives as long as the reader: no program closes it.
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT InputHandler::TakeRequest(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->dwData != kCommandLayoutCopyData) {
    NoteDropped("not a layout request");
    return 0;
  }
  if (data->cbData != sizeof(CommandLayoutRequest) || data->lpData == nullptr) {
    NoteDropped("layout request of the wrong size");
    return 0;
  }
  CommandLayoutRequest request;
  std::memcpy(&request, data->lpData, sizeof request);
  const std::size_t length = TerminatedLength(request.layout, CommandLayoutRequest::kFieldUnits);
  if (length == CommandLayoutRequest::kFieldUnits) {
    NoteDropped("layout name without its terminator");
    return 0;
  }
  if (length == 0) return 0;
  std::u16string layout(request.layout, length);

  // The reply goes into the requester's mapping; when it is gone already
  // (the requester gave up), there is no one to answer.
  platform::HandleOwner mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                   sizeof(CommandLayoutRequest), kCommandLayoutInfoName));
  if (mapping == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  platform::ViewOwner view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CommandLayoutRequest)));
  if (view == nullptr) return 0;
  // The name is shorter than the field, so it fits the reply's with its
  // terminator.
  char16_t reply[CommandLayoutRequest::kFieldUnits] = {};
  std::memcpy(reply, layout.data(), length * sizeof(char16_t));
  std::memcpy(static_cast<unsigned char*>(view.get()) + offsetof(CommandLayoutRequest, reply), reply, sizeof reply);

  const std::string utf8 = ToUtf8(layout);
  transcript_.Write("layout", &utf8);
  return 1;
}

void InputHandler::NoteDropped(const char* why) {
  const std::string reason = std::string("input handler: ") + why;
  transcript_.Write("dropped", &reason);
}

}  // namespace orlavoce
