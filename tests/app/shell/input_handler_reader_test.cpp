// The program's layout requests answered by the screen reader stand-in's
// input handler in the same process, as when the reader has loaded its
// speech library into the program: the window named in slot 55, the replies,
// the layouts noted in the reader's transcript, and malformed requests
// dropped without harm.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell/InputHandlerLink.h"
#include "platform/os/device.h"
#include "platform/os/named.h"
#include "tests/app/shell/fake_reader.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

namespace {

using orlavoce_test::TranscriptLine;
using shell::CInputHandlerLink;
using shell::CommandLayoutRequest;

// One reader per process: its device root, runtime folder and transcript
// are set before its library is loaded, once.
class ReadersInputHandler : public ::testing::Test {
 protected:
  static testing_support::TempFolder &Folder() {
    static testing_support::TempFolder folder("reader-input");
    return folder;
  }
  static std::string TranscriptPath() { return (Folder() / "transcript.txt").string(); }

  static void SetUpTestSuite() {
    static void *library = [] {
      platform::SetDeviceRoot((Folder() / "device").string());
      // No window of another test program is looked at.
      const std::string runtime = (Folder() / "run").string();
      ::mkdir(runtime.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("ORLAVOCE_TRANSCRIPT", TranscriptPath().c_str(), 1);
      setenv("ORLAVOCE_OUTPUT", ("samples:" + (Folder() / "samples.raw").string()).c_str(), 1);
      setenv("ORLAVOCE_SAMPLES_SPEED", "1000", 1);
      void *loaded = dlopen(ORLAVOX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
      auto start = loaded != nullptr ? reinterpret_cast<int (*)()>(dlsym(loaded, "WaitForOLVStart")) : nullptr;
      return start != nullptr && start() == 1 ? loaded : nullptr;
    }();
    ASSERT_NE(library, nullptr) << dlerror();
  }

  // The transcript's lines of `event` after `sequence`.
  static std::vector<std::string> Lines(const std::string &event, std::uint64_t sequence) {
    std::vector<std::string> texts;
    for (const TranscriptLine &line : orlavoce_test::ReadTranscript(TranscriptPath()))
      if (line.sequence > sequence && line.event == event) texts.push_back(line.text);
    return texts;
  }
  static std::uint64_t LastSequence() { return orlavoce_test::LastSequence(TranscriptPath()); }

  // A request sent to the window as another program might send it.
  static LRESULT Send(HWND window, ULONG_PTR dwData, const void *data, DWORD size) {
    COPYDATASTRUCT copyData{dwData, size, const_cast<void *>(data)};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData));
  }
};

TEST_F(ReadersInputHandler, TheProgramSwitchesTheLayoutAndBack) {
  const std::uint64_t before = LastSequence();
  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  shell::CSharedData slots;
  ASSERT_TRUE(slots.Open(FALSE, shell::kSharedSlotCount));
  HWND handler = link.GetInputHandlerWindow();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handler), slots.GetSlot(shell::kSlotInputHandlerWindow, 0));
  EXPECT_EQ(FindWindowW(shell::kInputHandlerClass, nullptr), handler);

  std::u16string reply;
  EXPECT_TRUE(link.SetCommandLayoutInfo(shell::kProgramLayout, &reply, 0));
  EXPECT_EQ(reply, u"TIRVANE");
  EXPECT_TRUE(link.SetCommandLayoutInfo(shell::kDefaultLayout, &reply, 0));
  EXPECT_EQ(reply, u"DEFAULT");
  EXPECT_EQ(Lines("layout", before), (std::vector<std::string>{"TIRVANE", "DEFAULT"}));
  EXPECT_TRUE(Lines("dropped", before).empty());

  // A program cannot close it.
  SendMessageW(handler, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(handler));
}

TEST_F(ReadersInputHandler, TheLongestNameIsAnsweredWhole) {
  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  std::u16string reply;
  const std::u16string longest(259, u'L');
  EXPECT_TRUE(link.SetCommandLayoutInfo((longest + u"beyond the field").c_str(), &reply, 0));
  EXPECT_EQ(reply, longest);
}

TEST_F(ReadersInputHandler, MalformedRequestsAreDroppedAndTheHandlerGoesOn) {
  CInputHandlerLink link;
  ASSERT_TRUE(link.Init(FALSE));
  HWND handler = link.GetInputHandlerWindow();
  ASSERT_NE(handler, nullptr);
  const std::uint64_t before = LastSequence();

  CommandLayoutRequest request{};
  std::memcpy(request.layout, u"TIRVANE", sizeof u"TIRVANE");
  {
    // The request's mapping, as the program makes it, so that only the
    // request itself is wrong.
    shell_test::Owned mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 sizeof(CommandLayoutRequest), shell::kCommandLayoutInfoName));
    ASSERT_NE(mapping.handle, nullptr);
    EXPECT_EQ(Send(handler, 0x11883279, &request, sizeof request), 0);
    EXPECT_EQ(Send(handler, shell::kCommandLayoutCopyData, &request, sizeof request - 1), 0);
    std::vector<unsigned char> larger(2000, 0);
    std::memcpy(larger.data(), &request, sizeof request);
    EXPECT_EQ(Send(handler, shell::kCommandLayoutCopyData, larger.data(), 2000), 0);
    EXPECT_EQ(Send(handler, shell::kCommandLayoutCopyData, nullptr, 0), 0);
    CommandLayoutRequest unterminated{};
    std::fill(std::begin(unterminated.layout), std::end(unterminated.layout), u'A');
    EXPECT_EQ(Send(handler, shell::kCommandLayoutCopyData, &unterminated, sizeof unterminated), 0);
    CommandLayoutRequest empty{};
    EXPECT_EQ(Send(handler, shell::kCommandLayoutCopyData, &empty, sizeof empty), 0);
    EXPECT_EQ(Lines("dropped", before),
              (std::vector<std::string>{
                  "input handler: not a layout request", "input handler: layout request of the wrong size",
                  "input handler: layout request of the wrong size", "input handler: layout request of the wrong size",
                  "input handler: layout name without its terminator"}));
    EXPECT_TRUE(Lines("layout", before).empty());
  }

  // A well-formed request whose program has gone (its mapping with it) is
  // not answered: there is nowhere to write the reply.
  EXPECT_EQ(Send(handler, shell::kCommandLayoutCopyData, &request, sizeof request), 0);

  std::u16string reply;
  EXPECT_TRUE(link.SetCommandLayoutInfo(u"TIRVANE", &reply, 0));
  EXPECT_EQ(reply, u"TIRVANE");
}

}  // namespace
