// The input-handler link: the request as it reaches the input handler, the
// answers it counts as given, a missing or dead input handler, names and
// replies bounded to their fields, the second's time-out on the virtual
// clock, and the request answered by the screen reader stand-in running in
// another process. Each test keeps its own device and its own runtime
// folder, so no window of another test program is found.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/InputHandlerLink.h"
#include "platform/os/clock.h"
#include "platform/os/named.h"
#include "platform/ui/remote.h"
#include "tests/app/shell/fake_reader.h"
#include "tests/app/shell/reader_host.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/child_process.h"

namespace {

using shell::CInputHandlerLink;
using shell::CommandLayoutRequest;
using shell_test::Owned;

// An input handler of the test's: a window of the input handler's class on
// a thread of its own, which records each request and answers as told. A
// held one does not look at its queue until released.
class FakeInputHandler {
 public:
  struct Answer {
    LRESULT result = 1;
    std::u16string reply = u"OK";
    bool terminated = true;  // false: the reply fills its field to the end
  };

  // Registers the class, then creates the window on a thread of its own and blocks on the future
  // until that thread hands the window back, so window() is valid once construction returns. If
  // the class was already registered, registered_ stays false and Stop leaves the class alone.
  explicit FakeInputHandler(Answer answer, bool held = false) : answer_(std::move(answer)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Proc;
    windowClass.lpszClassName = shell::kInputHandlerClass;
    registered_ = RegisterClassW(&windowClass) != 0;
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    // A std::promise cannot be copied, so it is moved into the lambda.
    thread_ = std::thread([this, held, made = std::move(made)]() mutable {
      HWND hwnd = CreateWindowExW(0, shell::kInputHandlerClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      // The static Proc finds the instance through GWLP_USERDATA. Until this is set, messages fall
      // through to DefWindowProcW.
      if (hwnd != nullptr) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      // This is set before set_value, so by the time the constructor returns, Stop can post
      // WM_QUIT to this thread.
      threadId_ = GetCurrentThreadId();
      made.set_value(hwnd);
      // A held handler has its window but does not pump messages. A SendMessage to it therefore
      // blocks the sender until Release, which the one-second time-out test needs.
      if (held) release_.get_future().wait();
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      // The window is destroyed on the thread that created it, after the loop has ended.
      if (hwnd != nullptr) DestroyWindow(hwnd);
    });
    window_ = window.get();
  }
  ~FakeInputHandler() { Stop(); }

  HWND window() const { return window_; }
  void Release() {
    // exchange lets Release run its body only once, because a second set_value would throw
    // std::future_error. Stop calls Release even after a test already has.
    if (!released_.exchange(true)) release_.set_value();
  }
  // Ends the thread; its window goes with it.
  void Stop() {
    // Once the thread has been joined this returns at once, so a Stop in a test followed by the
    // one in the destructor does not join twice.
    if (!thread_.joinable()) return;
    // A held thread never reaches GetMessageW, so without this release the join would wait
    // forever.
    Release();
    // WM_QUIT makes GetMessageW return 0, which ends the loop and so the thread.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
    if (registered_) UnregisterClassW(shell::kInputHandlerClass, nullptr);
  }

  // WM_COPYDATA data is only valid while the message is handled, so each request is copied out
  // here as it arrives.
  struct Request {
    ULONG_PTR dwData = 0;
    DWORD cbData = 0;
    CommandLayoutRequest info{};
  };
  // A copy is returned under the lock, because Take appends from the handler's thread while the
  // test reads from its own.
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<FakeInputHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Anything other than WM_COPYDATA, or any message that arrives before the instance pointer is
    // stored, gets default handling.
    if (message != WM_COPYDATA || self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->Take(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  }

  // Records the request, writes the configured reply into the named mapping the program made, and
  // returns answer_.result as the result of the sender's SendMessage.
  LRESULT Take(const COPYDATASTRUCT& data) {
    Request request;
    request.dwData = data.dwData;
    request.cbData = data.cbData;
    // At most 1044 bytes are copied. A shorter cbData leaves the rest of info zeroed by Request's
    // initializer.
    if (data.lpData != nullptr) std::memcpy(&request.info, data.lpData, std::min<std::size_t>(data.cbData, 1044));
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
    }
    // Because a mapping of this name already exists, CreateFileMappingW opens the program's
    // mapping, so the reply lands where the link will read it.
    Owned mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1044, shell::kCommandLayoutInfoName));
    void* view = mapping.handle != nullptr ? MapViewOfFile(mapping.handle, FILE_MAP_ALL_ACCESS, 0, 0, 1044) : nullptr;
    // Without the mapping there is nowhere to reply, and the request is answered with 0.
    if (view == nullptr) return 0;
    char16_t reply[CommandLayoutRequest::kFieldUnits];
    // The field is padded with zeros, or with 'R' when unterminated. For example, "Partly"
    // unterminated becomes "Partly" followed by kFieldUnits-6 'R's, which is the case the answers
    // test expects.
    std::fill(std::begin(reply), std::end(reply), answer_.terminated ? u'\0' : u'R');
    // A reply longer than the field is cut to the field's length.
    std::memcpy(reply, answer_.reply.data(),
                std::min(answer_.reply.size(), CommandLayoutRequest::kFieldUnits) * sizeof(char16_t));
    // The whole field is written at byte 520 of the mapping, overwriting anything the program left
    // there.
    std::memcpy(static_cast<char*>(view) + 520, reply, sizeof reply);
    UnmapViewOfFile(view);
    return answer_.result;
  }

  Answer answer_;
  bool registered_ = false;
  HWND window_ = nullptr;
  std::thread thread_;
  // This is written on the handler's thread and read by Stop on the test's thread.
  std::atomic<DWORD> threadId_{0};
  std::promise<void> release_;
  std::atomic<bool> released_{false};
  std::mutex lock_;
  std::vector<Request> requests_;
};

// The slot holds a DWORD, so the handle is cast to 32 bits. A null window gives 0, the slot's
// empty value.
DWORD SlotValue(HWND window) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window)); }

class InputHandlerLink : public shell_test::DeviceRootTest {
 protected:
  InputHandlerLink() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // Whether the variable was set at all is kept apart from its value, so the destructor can
    // either restore it or unset it exactly.
    if (runtime != nullptr) savedRuntime_ = runtime;
    hadRuntime_ = runtime != nullptr;
    const std::string folder = (folder_ / "run").string();
    ::mkdir(folder.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    slots_.Open(FALSE, shell::kSharedSlotCount);
  }
  ~InputHandlerLink() override {
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Writes the window into the slot the link reads to find the input handler. Name(nullptr)
  // empties the slot.
  void Name(HWND window) { slots_.SetSlot(shell::kSlotInputHandlerWindow, SlotValue(window)); }

  shell::CSharedData slots_;
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(InputHandlerLink, InitOpensTheContextZeroedAndKnowsItIsNotTheInputHandler) {
  {
    // A context left with something in it by an earlier user.
    Owned context(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, shell::kInputContextBytes,
                                     shell::kInputContextName));
    ASSERT_NE(context.handle, nullptr);
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(context.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    for (BOOL force : {FALSE, TRUE}) {
      // The context is refilled before each round, so a zero count afterwards shows that Init
      // cleared it for both values of force.
      std::memset(bytes, 0xA5, shell::kInputContextBytes);
      CInputHandlerLink link;
      ASSERT_TRUE(link.Init(force));
      EXPECT_TRUE(link.IsOpen());
      EXPECT_FALSE(link.IsInputHandler());
      std::size_t dirty = 0;
      for (DWORD i = 0; i < shell::kInputContextBytes; ++i) dirty += bytes[i] != 0 ? 1 : 0;
      EXPECT_EQ(dirty, 0u) << "force " << force;
    }
    UnmapViewOfFile(bytes);
  }
  // A context made smaller by someone else cannot be the input context.
  Owned small(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, shell::kInputContextName));
  ASSERT_NE(small.handle, nullptr);
  CInputHandlerLink link;
  EXPECT_FALSE(link.Init(FALSE));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.GetInputHandlerWindow(), nullptr);
  EXPECT_FALSE(link.SetCommandLayoutInfo(u"TIRVANE", nullptr, 0));
}

TEST_F(InputHandlerLink, TheRequestReachesTheInputHandlerAsLaidOut) {
  FakeInputHandler handler({1, u"Layout TIRVANE in force"});
  Name(handler.window());
  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  EXPECT_EQ(link.GetInputHandlerWindow(), handler.window());
  std::u16string reply = u"stale";
  EXPECT_TRUE(link.SetCommandLayoutInfo(u"TIRVANE", &reply, 0));
  EXPECT_EQ(reply, u"Layout TIRVANE in force");
  // The reply pointer may be null, and the request still counts as answered.
  EXPECT_TRUE(link.SetCommandLayoutInfo(shell::kDefaultLayout, nullptr, 0x12345678));

  const auto requests = handler.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.dwData, 0x11883278u);
    EXPECT_EQ(request.cbData, 1044u);
    // The fake copies the request before writing its reply, so this is the field exactly as the
    // program sent it.
    for (char16_t unit : request.info.reply) ASSERT_EQ(unit, 0) << "the reply field starts empty";
  }
  EXPECT_EQ(std::u16string(requests[0].info.layout), u"TIRVANE");
  EXPECT_EQ(requests[0].info.value, 0u);
  EXPECT_EQ(std::u16string(requests[1].info.layout), u"DEFAULT");
  EXPECT_EQ(requests[1].info.value, 0x12345678u);
  // Nothing of the first name is left behind the shorter second.
  for (std::size_t i = 7; i < CommandLayoutRequest::kFieldUnits; ++i) EXPECT_EQ(requests[1].info.layout[i], 0);
}

TEST_F(InputHandlerLink, OnlyAnAnswerWithANonEmptyReplyCounts) {
  struct Case {
    FakeInputHandler::Answer answer;
    BOOL expected;
    std::u16string reply;
  };
  // A field filled to its end with 'R', which is what the link reads back from an unterminated
  // reply.
  const std::u16string full(CommandLayoutRequest::kFieldUnits, u'R');
  const Case cases[] = {
      {{1, u"OK", true}, TRUE, u"OK"},
      {{0, u"OK", true}, FALSE, u""},
      {{1, u"", true}, FALSE, u""},
      {{-1, u"Yes", true}, TRUE, u"Yes"},
      // Without its terminator, the reply is read up to the end of its field
      // and never into the value after it.
      {{1, u"", false}, TRUE, full},
      {{1, u"Partly", false}, TRUE, u"Partly" + full.substr(6)},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh handler because the answer is fixed at construction. The previous
    // handler's destructor unregisters the class before this one registers it again.
    FakeInputHandler handler(c.answer);
    Name(handler.window());
    CInputHandlerLink link;
    ASSERT_TRUE(link.Init(FALSE));
    std::u16string reply = u"stale";
    // The reply starts as "stale", so an empty expected reply shows the link clears it on failure.
    EXPECT_EQ(link.SetCommandLayoutInfo(u"TIRVANE", &reply, 0xFFFFFFFFu), c.expected) << c.answer.result;
    EXPECT_EQ(reply, c.reply) << c.answer.result;
    EXPECT_EQ(handler.Requests().size(), 1u);
  }
}

TEST_F(InputHandlerLink, NamesAreCutToTheirFieldAtACharacterBoundary) {
  FakeInputHandler handler({});
  Name(handler.window());
  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  const std::u16string pair = u"\U0001F600";  // two units
  struct Case {
    std::u16string name;
    std::u16string sent;
  };
  // Names keep at most 259 units. 258 'd's plus a surrogate pair is 260 units, and keeping 259
  // would split the pair, so the whole pair goes and 258 remain; 257 'e's plus the pair is exactly
  // 259, so it fits.
  const Case cases[] = {
      {std::u16string(259, u'a'), std::u16string(259, u'a')},
      {std::u16string(260, u'b'), std::u16string(259, u'b')},
      {std::u16string(5000, u'c'), std::u16string(259, u'c')},
      {std::u16string(258, u'd') + pair, std::u16string(258, u'd')},
      {std::u16string(257, u'e') + pair, std::u16string(257, u'e') + pair},
      {std::u16string(257, u'f') + pair + u"g", std::u16string(257, u'f') + pair},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(link.SetCommandLayoutInfo(c.name.c_str(), nullptr, 0));
    const auto request = handler.Requests().back();
    const std::u16string sent(request.info.layout, std::find(std::begin(request.info.layout),
                                                                   std::end(request.info.layout), u'\0'));
    EXPECT_EQ(sent, c.sent) << c.name.size();
  }

  // An empty or null name fails before anything is sent: the request count stays the same and the
  // reply is cleared.
  const std::size_t before = handler.Requests().size();
  std::u16string reply = u"stale";
  EXPECT_FALSE(link.SetCommandLayoutInfo(u"", &reply, 0));
  EXPECT_TRUE(reply.empty());
  EXPECT_FALSE(link.SetCommandLayoutInfo(nullptr, nullptr, 0));
  EXPECT_EQ(handler.Requests().size(), before) << "nothing asked for no name";
}

TEST_F(InputHandlerLink, AMissingOrDeadInputHandlerIsNotAsked) {
  CInputHandlerLink link;
  EXPECT_EQ(link.GetInputHandlerWindow(), nullptr) << "not initialised";
  ASSERT_TRUE(link.Init(FALSE));

  FakeInputHandler handler({});
  Name(nullptr);
  EXPECT_EQ(link.GetInputHandlerWindow(), nullptr) << "slot 55 empty: the reader has no input handler";
  EXPECT_FALSE(link.SetCommandLayoutInfo(u"TIRVANE", nullptr, 0));

  // Slot 55 naming a window that is not the input handler's.
  HWND other = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  Name(other);
  EXPECT_EQ(link.GetInputHandlerWindow(), nullptr);
  EXPECT_FALSE(link.SetCommandLayoutInfo(u"TIRVANE", nullptr, 0));
  EXPECT_TRUE(handler.Requests().empty());

  // The input handler ended and left its handle behind.
  Name(handler.window());
  EXPECT_EQ(link.GetInputHandlerWindow(), handler.window());
  // Stop destroys the window, so the handle still in the slot no longer names a window.
  handler.Stop();
  EXPECT_FALSE(IsWindow(handler.window()));
  EXPECT_EQ(link.GetInputHandlerWindow(), nullptr);
  EXPECT_FALSE(link.SetCommandLayoutInfo(u"TIRVANE", nullptr, 0));
  // With the other window gone too, the slot still names a dead window, so no handler is found.
  DestroyWindow(other);
  EXPECT_EQ(link.GetInputHandlerWindow(), nullptr);
}

// The virtual clock current for as long as it lives.
struct ClockInUse {
  explicit ClockInUse(platform::Clock& clock) { platform::SetClock(&clock); }
  ~ClockInUse() { platform::SetClock(nullptr); }
};

TEST_F(InputHandlerLink, AnInputHandlerThatDoesNotAnswerIsGivenUpAfterASecond) {
  platform::VirtualClock clock(SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0});
  ClockInUse inUse(clock);
  FakeInputHandler handler({}, /*held=*/true);
  Name(handler.window());
  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  std::atomic<bool> done{false};
  BOOL result = TRUE;
  // SendMessage blocks until the held handler answers or the link gives up, so the request is made
  // on another thread.
  std::thread asking([&] {
    result = link.SetCommandLayoutInfo(u"TIRVANE", nullptr, 0);
    done = true;
  });
  // The clock is advanced only once the asking thread is waiting on it, so both advances count
  // from the start of that wait.
  EXPECT_TRUE(clock.AwaitTimedWaits(1));
  clock.Advance(999);
  EXPECT_FALSE(done) << "still waiting 999 ms on";
  // The 1000th millisecond is what ends the wait, and only then can the join return.
  clock.Advance(1);
  asking.join();
  EXPECT_FALSE(result);
  // The request was taken back: the input handler, once it looks, never
  // sees it, and the program has let the request's mapping go.
  handler.Release();
  // Once the handler is released, this sent message returns only after its thread has pumped its
  // queue, so any request still pending would be recorded by now.
  SendMessageW(handler.window(), WM_NULL, 0, 0);
  EXPECT_TRUE(handler.Requests().empty());
  Owned left(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1044, shell::kCommandLayoutInfoName));
  // Creating the mapping again does not find an existing one, which shows no handle to the
  // request's mapping is still open.
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(InputHandlerLink, TheReadersInputHandlerInAnotherProcessAnswers) {
  const std::string root = platform::DeviceRoot();
  const std::string transcript = (folder_ / "transcript.txt").string();
  reader_host::Run host(
      {READER_HOST_PATH, ORLAVOX_LIBRARY_PATH, root, transcript, (folder_ / "samples.raw").string(), "listen"});
  ASSERT_TRUE(host.Started()) << "the reader's host did not start";

  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  // The host process, not this test, wrote the input handler's window into the slot.
  EXPECT_NE(slots_.GetSlot(shell::kSlotInputHandlerWindow, 0), 0u) << "the reader named its input handler";
  HWND handler = link.GetInputHandlerWindow();
  ASSERT_NE(handler, nullptr);
  DWORD process = 0;
  // A nonzero process id shows the handle names a live window owned by some process.
  GetWindowThreadProcessId(handler, &process);
  EXPECT_NE(process, 0u);
  std::u16string reply;
  EXPECT_TRUE(link.SetCommandLayoutInfo(shell::kProgramLayout, &reply, 0));
  EXPECT_EQ(reply, u"TIRVANE");
  EXPECT_TRUE(link.SetCommandLayoutInfo(shell::kDefaultLayout, &reply, 0));
  EXPECT_EQ(reply, u"DEFAULT");
  std::vector<std::string> layouts;
  // The host writes its transcript on its own schedule, so the transcript is polled until both
  // layouts appear.
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] {
    layouts.clear();
    for (const auto& line : orlavoce_test::ReadTranscript(transcript))
      if (line.event == "layout") layouts.push_back(line.text);
    return layouts.size() >= 2;
  }));
  EXPECT_EQ(layouts, (std::vector<std::string>{"TIRVANE", "DEFAULT"}));

  const testing_support::CommandResult& ended = host.End();
  EXPECT_EQ(ended.exitStatus, 0) << ended.output;
}

// What the program is called decides whether it is the input handler.
TEST_F(InputHandlerLink, OnlyTheInputHandlersOwnExecutableTakesItselfForIt) {
  const std::filesystem::path copy = folder_ / "OlvInputHandler.exe";
  // The copy is the same binary, so only its file name differs between the two runs.
  std::filesystem::copy_file(SHELL_PROBE_PATH, copy);
  const std::string root = platform::DeviceRoot();
  auto asked = testing_support::RunCommand({SHELL_PROBE_PATH, root, "input-handler"});
  EXPECT_EQ(asked.exitStatus, 0);
  EXPECT_EQ(asked.output, "0\n");
  asked = testing_support::RunCommand({copy.string(), root, "input-handler"});
  EXPECT_EQ(asked.exitStatus, 0);
  // The copy's name differs from the expected name only in case, and it still reports itself as
  // the input handler.
  EXPECT_EQ(asked.output, "1\n") << "the name is compared without regard to case";
}

}  // namespace
