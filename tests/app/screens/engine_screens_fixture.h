// The screens' test window (screen_fixture.h) on the real engine on the demo
// map, started as the user program's engine tests start it: the session
// attached to the started engine, and let go of it before the engine stops.
//
// The including target defines what demo_session_fixture.h asks for.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/os/text.h"
#include "tests/app/screens/screen_fixture.h"
#include "tests/app/shell/demo_session_fixture.h"

namespace screens_test {

class EngineScreensTest : public ScreenHostTest<enginetest::DemoSessionTest> {
 protected:
  void TearDown() override {
    manager_.Clear();
    session_.AttachStartedCore(nullptr);
    ScreenHostTest::TearDown();
  }
  // The engine on the demo map (the demo walk as the receiver's trace with
  // `receiver`, the points of interest loaded with `pointsOfInterest`), the
  // session attached to it.
  void Start(bool receiver, bool pointsOfInterest = false) {
    ASSERT_NO_FATAL_FAILURE(StartEngine(receiver, {}, pointsOfInterest));
    session_.AttachStartedCore(engine_.get());
  }
  // `ms` on the virtual clock, the queue handled after.
  void Wait(DWORD ms) {
    clock_.Advance(ms);
    shell_test::PumpMessages();
  }
};

// Whether the engine's answer is there and says it is valid.
template <class I>
bool IsValid(I* object) {
  if (object == nullptr) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  EXPECT_EQ(object->IsValid(&valid), S_OK);
  return valid != VARIANT_FALSE;
}

inline std::u16string Number(long long value) { return platform::Utf8ToUtf16(std::to_string(value)); }

}  // namespace screens_test
