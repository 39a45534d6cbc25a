// The reader's host process as a test meets it: the events by which the two
// meet, and a run of the host that is told to end and waited for however the
// test ends.
#pragma once

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/event.h"
#include "platform/os/files.h"
#include "tests/support/child_process.h"

namespace reader_host {
inline constexpr char16_t kStartedEvent[] = u"tirvane-test-reader-host-started";
inline constexpr char16_t kDoneEvent[] = u"tirvane-test-reader-host-done";

// Runs the host (`arguments[0]` with the rest) on a thread of its own.
class Run {
 public:
  explicit Run(std::vector<std::string> arguments)
      : started_(CreateEventW(nullptr, TRUE, FALSE, kStartedEvent)),
        done_(CreateEventW(nullptr, TRUE, FALSE, kDoneEvent)) {
    if (started_ == nullptr || done_ == nullptr) return;
    runner_ = std::thread([this, arguments = std::move(arguments)] {
      result_ = testing_support::RunCommand(arguments, true);
    });
  }
  ~Run() {
    End();
    if (started_ != nullptr) CloseHandle(started_);
    if (done_ != nullptr) CloseHandle(done_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Whether the host said it started. Waiting for another process: a
  // generous bound, never asserted on as a time.
  bool Started() const { return started_ != nullptr && WaitForSingleObject(started_, 20'000) == WAIT_OBJECT_0; }

  // Tells the host to end, waits for it and gives its exit status and output.
  const testing_support::CommandResult& End() {
    if (done_ != nullptr) SetEvent(done_);
    if (runner_.joinable()) runner_.join();
    return result_;
  }

 private:
  HANDLE started_;
  HANDLE done_;
  std::thread runner_;
  testing_support::CommandResult result_;
};

}  // namespace reader_host
