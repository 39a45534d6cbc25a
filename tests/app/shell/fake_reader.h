// A fake screen reader for the shell's tests: it says it runs and holds its
// queues' read ends, so that a test reads back exactly the messages the
// program wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/ScreenReaderMessages.h"
#include "platform/os/event.h"
#include "platform/os/named.h"

namespace shell_test {

// Owns a handle of the named objects.
struct Owned {
  HANDLE handle = nullptr;
  explicit Owned(HANDLE h) : handle(h) {}
  ~Owned() {
    if (handle != nullptr) CloseHandle(handle);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

inline HANDLE OpenQueue(const char16_t* name, DWORD maxMessage, bool read) {
  MSGQUEUEOPTIONS options{};
  options.dwSize = sizeof options;
  options.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
  options.cbMaxMessage = maxMessage;
  options.bReadAccess = read ? TRUE : FALSE;
  return CreateMsgQueue(name, &options);
}

// A screen reader that runs (its running events exist) but reads its queues
// only when the test asks.
class FakeReader {
 public:
  FakeReader(bool speech = true, bool braille = true) {
    if (speech) {
      speechRunning_.handle = CreateEventW(nullptr, TRUE, FALSE, shell::kSpeechServerRunningEventName);
      speechQueue_.handle =
          OpenQueue(shell::kSpeechServerQueueName, sizeof(shell::SpeechServerMessage), true);
    }
    if (braille) {
      brailleRunning_.handle = CreateEventW(nullptr, TRUE, FALSE, shell::kBrailleEngineRunningEventName);
      brailleQueue_.handle =
          OpenQueue(shell::kBrailleEngineQueueName, sizeof(shell::BrailleEngineMessage), true);
    }
  }

  HANDLE speechQueue() const { return speechQueue_.handle; }

  // Every message waiting in the queue, oldest first; each must be whole.
  std::vector<shell::SpeechServerMessage> TakeSpeech() { return Take<shell::SpeechServerMessage>(speechQueue_.handle); }
  std::vector<shell::BrailleEngineMessage> TakeBraille() {
    return Take<shell::BrailleEngineMessage>(brailleQueue_.handle);
  }

 private:
  template <typename Message>
  static std::vector<Message> Take(HANDLE queue) {
    std::vector<Message> messages;
    if (queue == nullptr) return messages;
    for (int i = 0; i < 1000; ++i) {
      Message message{};
      DWORD size = 0;
      DWORD flags = 0;
      if (!ReadMsgQueue(queue, &message, sizeof message, &size, 0, &flags)) break;
      EXPECT_EQ(size, sizeof message);
      messages.push_back(message);
    }
    return messages;
  }

  Owned speechRunning_{nullptr};
  Owned speechQueue_{nullptr};
  Owned brailleRunning_{nullptr};
  Owned brailleQueue_{nullptr};
};

inline std::u16string TextOf(const shell::SpeechServerMessage& message) {
  std::u16string text(message.text, shell::kSpeechTextUnits);
  return text.substr(0, text.find(u'\0'));
}

inline std::u16string TextOf(const shell::BrailleEngineMessage& message) {
  std::u16string text(message.text, sizeof message.text / sizeof(char16_t));
  return text.substr(0, text.find(u'\0'));
}

}  // namespace shell_test
