// The speech server's client against a fake screen reader: what reaches the
// speech server's and the Braille engine's queues, the gates before them
// (power state, keypad lock, suspension), the history, the acknowledgement
// handshake and a full queue on the virtual clock, and texts cut to their
// fields at a character boundary.
#include "app/shell/SpeechServerClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/shell/ScreenReaderMessages.h"
#include "platform/os/clock.h"
#include "platform/os/system.h"
#include "tests/app/shell/fake_reader.h"
#include "tests/app/shell/shell_registry.h"

namespace {

using shell::CSpeechServerClient;
using shell::SpeechServerMessage;
using shell_test::AddVoice;
using shell_test::FakeReader;
using shell_test::kModes;
using shell_test::SetDword;
using shell_test::SetString;
using shell_test::TextOf;

// A client initialised over a voice list of one module (3) with one voice
// (5), the active mode's speech values set.
class SpeechClient : public shell_test::DeviceRootTest {
 protected:
  void SetUp() override {
    // The registry is written before Init. Tests that change the voices or the system values call
    // Init again, so the client sees the new values.
    AddVoice(u"voice", 3, 5, u"Voice");
    SetDword(kModes + u"Beginner\\TTS", u"Speed", 12);
    SetDword(kModes + u"Beginner\\TTS", u"Pitch", 8);
    SetDword(kModes + u"Beginner\\TTS", u"AudioEQ", 2);
    ASSERT_TRUE(client_.Init(u"\\Windows\\Tirvane2.exe"));
    ASSERT_NE(client_.GetCurrentVoice(), nullptr);
  }

  BOOL Say(const std::u16string& text, BOOL ignoreLock = FALSE) {
    // The second argument TRUE adds the text to the history, as the history test shows when it
    // passes FALSE for "not kept".
    return client_.Speak(text.c_str(), TRUE, ignoreLock, nullptr, TRUE, TRUE);
  }

  CSpeechServerClient client_;
};

TEST_F(SpeechClient, ASpokenTextReachesBothQueuesWithTheModesValues) {
  FakeReader reader;
  const unsigned long resets = platform::IdleTimerResetCount();
  // The six exclamation marks arrive as three. The same text goes to both queues, the reserved
  // bytes stay zero, and the idle timer is reset once.
  ASSERT_TRUE(Say(u"Hello!!!!!!"));
  auto speech = reader.TakeSpeech();
  ASSERT_EQ(speech.size(), 1u);
  const SpeechServerMessage& m = speech[0];
  EXPECT_EQ(m.command, 0u);
  EXPECT_EQ(TextOf(m), u"Hello!!!");
  EXPECT_EQ(m.client_id, 0u);
  EXPECT_EQ(m.module_id, 3u);
  EXPECT_EQ(m.voice_id, 5u);
  EXPECT_EQ(m.speed, 12u);
  EXPECT_EQ(m.pitch, 8u);
  EXPECT_EQ(m.volume, 10u) << "not set: the default";
  EXPECT_EQ(m.audio_eq, 2u);
  EXPECT_EQ(m.speech_quality, 0u);
  EXPECT_EQ(m.acknowledge, 0u);
  EXPECT_EQ(m.rank, 0u) << "an ordinary announcement";
  for (BYTE b : m.reserved1) ASSERT_EQ(b, 0);
  for (BYTE b : m.reserved2) ASSERT_EQ(b, 0);

  auto braille = reader.TakeBraille();
  ASSERT_EQ(braille.size(), 1u);
  EXPECT_EQ(braille[0].command, 3u);
  EXPECT_EQ(TextOf(braille[0]), u"Hello!!!");
  EXPECT_EQ(platform::IdleTimerResetCount(), resets + 1);
  EXPECT_EQ(client_.History().Entry(client_.History().CurrentIndex()), u"Hello!!!");
}

TEST_F(SpeechClient, CallersParametersOverrideTheModeAndChooseTheVoice) {
  AddVoice(u"other", 3, 6, u"Other");
  // Init runs again so the client sees the second voice, added after SetUp.
  ASSERT_TRUE(client_.Init(u"Tirvane2.exe"));
  FakeReader reader;
  shell::CSpeechParameters params;
  params.dwModuleID = 3;
  params.dwVoiceID = 6;
  params.dwVolume = 4;
  params.dwSpeechQuality = 1;
  // Module 3 and voice 6 choose the other voice, and the client keeps it as its current voice
  // afterwards.
  ASSERT_TRUE(client_.Speak(u"With parameters", FALSE, FALSE, &params, FALSE, FALSE));
  auto speech = reader.TakeSpeech();
  ASSERT_EQ(speech.size(), 1u);
  EXPECT_EQ(speech[0].voice_id, 6u);
  EXPECT_EQ(speech[0].volume, 4u);
  EXPECT_EQ(speech[0].speech_quality, 1u);
  EXPECT_EQ(speech[0].speed, 12u) << "-1: the mode's";
  EXPECT_EQ(client_.GetCurrentVoice()->m_name, u"Other");
}

TEST_F(SpeechClient, LongTextsAreCutToEachFieldNeverSplittingAPair) {
  FakeReader reader;
  const std::u16string pair = u"\U0001F600";
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string speech;   // what the speech server gets
    std::u16string braille;  // what the Braille engine gets
  };
  // The speech field takes 1024 units and the Braille field 1023, and neither ever splits a
  // surrogate pair. For 1022 c's and two pairs, speech takes 1022 + 2 = 1024 units. Braille would
  // need 1024 for the first pair, so it stops at 1022.
  const Case cases[] = {
      {"1500 characters", std::u16string(1500, u'a'), std::u16string(1024, u'a'), std::u16string(1023, u'a')},
      {"exactly 1024", std::u16string(1024, u'b'), std::u16string(1024, u'b'), std::u16string(1023, u'b')},
      {"pair across both cuts", std::u16string(1022, u'c') + pair + pair, std::u16string(1022, u'c') + pair,
       std::u16string(1022, u'c')},
      {"pair across the speech cut", std::u16string(1023, u'd') + pair, std::u16string(1023, u'd'),
       std::u16string(1023, u'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client_.Speak(c.text.c_str(), FALSE, FALSE, nullptr, FALSE, FALSE));
    auto speech = reader.TakeSpeech();
    ASSERT_EQ(speech.size(), 1u);
    // The whole text field is read, so that every unit after the cut can be checked as zero.
    std::u16string sent(speech[0].text, shell::kSpeechTextUnits);
    EXPECT_EQ(sent.substr(0, c.speech.size()), c.speech);
    EXPECT_EQ(sent.find_first_not_of(u'\0', c.speech.size()), std::u16string::npos) << "zero after the text";
    EXPECT_EQ(speech[0].terminator, u'\0');
    auto braille = reader.TakeBraille();
    ASSERT_EQ(braille.size(), 1u);
    EXPECT_EQ(TextOf(braille[0]), c.braille);
  }
}

TEST_F(SpeechClient, ASuspendedReaderGetsTheBrailleButNoSpeech) {
  FakeReader reader;
  // Either suspension slot withholds the speech but still sends the Braille, and Speak then
  // returns FALSE.
  for (int slot : {shell::kSlotSpeechSuspended, shell::kSlotSpeechSuspendedAgain}) {
    SCOPED_TRACE(slot);
    client_.SharedData().SetSlot(slot, 1);
    EXPECT_FALSE(Say(u"Suspended"));
    EXPECT_EQ(reader.TakeSpeech().size(), 0u);
    EXPECT_EQ(reader.TakeBraille().size(), 1u);
    EXPECT_TRUE(Say(u"Suspended", TRUE)) << "a caller ignoring the lock speaks anyway";
    EXPECT_EQ(reader.TakeSpeech().size(), 1u);
    reader.TakeBraille();
    // The slot is cleared so that the next round tests the other slot alone.
    client_.SharedData().SetSlot(slot, 0);
  }
}

TEST_F(SpeechClient, UnattendedPowerOrAMutingKeypadLockSayNothingAtAll) {
  FakeReader reader;
  SetString(u"System\\State\\Power", u"State", u"Unattended");
  // An "Unattended" power state refuses the text before anything is sent.
  EXPECT_FALSE(Say(u"Nobody listens"));
  SetString(u"System\\State\\Power", u"State", u"on");

  SetDword(u"System\\State\\Lock", u"Device", 2);
  SetDword(u"Software\\Quellwork\\Orlavoce\\ControlPanel\\General", u"MuteOnKeypadLock", 1);
  // Here the lock is 2, the mute setting is 1, and neither platform type nor version is written.
  // Under these values, neither queue nor the history gets the text.
  EXPECT_FALSE(Say(u"Locked"));
  EXPECT_EQ(reader.TakeSpeech().size(), 0u);
  EXPECT_EQ(reader.TakeBraille().size(), 0u);
  EXPECT_EQ(client_.History().Entry(client_.History().CurrentIndex()), u"") << "nor added to the history";

  // Each condition of the mute lifted in turn lets the text through.
  struct Lift {
    const char* name;
    std::function<void(CSpeechServerClient&)> apply;
    BOOL ignoreLock = FALSE;
  };
  const Lift lifts[] = {
      {"ignoring the lock", [](CSpeechServerClient&) {}, TRUE},
      {"unlocked", [](CSpeechServerClient&) { SetDword(u"System\\State\\Lock", u"Device", 0); }},
      {"a Pocket PC", [](CSpeechServerClient&) { SetString(u"System\\Platform", u"Type", u"PocketPC"); }},
      {"a newer system", [](CSpeechServerClient&) { SetDword(u"System\\Version", u"Major", 6); }},
      {"mute off",
       [](CSpeechServerClient&) {
         SetDword(u"Software\\Quellwork\\Orlavoce\\ControlPanel\\General", u"MuteOnKeypadLock", 0);
       }},
      {"the phone shell", [](CSpeechServerClient& c) { ASSERT_TRUE(c.Init(u"\\Windows\\TELSHELL.EXE")); }},
  };
  for (const Lift& lift : lifts) {
    SCOPED_TRACE(lift.name);
    // Each lift changes one value of the muting state, or passes TRUE to ignore the lock, and the
    // text is then heard.
    lift.apply(client_);
    EXPECT_TRUE(Say(u"Heard", lift.ignoreLock));
    EXPECT_EQ(reader.TakeSpeech().size(), 1u);
    // Back to the muting state for the next lift.
    SetDword(u"System\\State\\Lock", u"Device", 2);
    SetString(u"System\\Platform", u"Type", u"Smartphone");
    SetDword(u"System\\Version", u"Major", 5);
    SetDword(u"Software\\Quellwork\\Orlavoce\\ControlPanel\\General", u"MuteOnKeypadLock", 1);
    // Init runs again because the phone shell lift changed the program's name through Init.
    ASSERT_TRUE(client_.Init(u"Tirvane2.exe"));
    EXPECT_FALSE(Say(u"Muted again"));
  }
}

TEST_F(SpeechClient, TheHistoryStartsANewEntryOnlyWhenAsked) {
  FakeReader reader;
  client_.StartNewHistoryEntry();
  ASSERT_TRUE(Say(u"First"));
  // Texts are joined in the current entry until StartNewHistoryEntry moves on, one index modulo 5.
  const DWORD first = client_.History().CurrentIndex();
  ASSERT_TRUE(Say(u"second"));
  ASSERT_TRUE(client_.Speak(u"not kept", FALSE, FALSE, nullptr, TRUE, TRUE));
  EXPECT_EQ(client_.History().Entry(first), u"First, second");
  client_.StartNewHistoryEntry();
  ASSERT_TRUE(Say(u"Third"));
  EXPECT_EQ(client_.History().CurrentIndex(), (first + 1) % 5);
  EXPECT_EQ(client_.History().Entry((first + 1) % 5), u"Third");
}

TEST_F(SpeechClient, NothingIsWrittenWithoutAServerOrAVoice) {
  // An empty text and a null text are both refused.
  EXPECT_FALSE(Say(u"")) << "empty";
  EXPECT_FALSE(client_.Speak(nullptr, TRUE, FALSE, nullptr, TRUE, TRUE));

  {
    // The queues exist but nobody says it runs.
    FakeReader reader(false, false);
    shell_test::Owned queue(shell_test::OpenQueue(shell::kSpeechServerQueueName, sizeof(SpeechServerMessage), true));
    shell_test::Owned braille(
        shell_test::OpenQueue(shell::kBrailleEngineQueueName, sizeof(shell::BrailleEngineMessage), true));
    SpeechServerMessage message{};
    EXPECT_FALSE(client_.PostToSpeechServer(message));
    EXPECT_FALSE(shell::PostToBrailleEngine(u"text"));
    EXPECT_FALSE(Say(u"No server"));
    SpeechServerMessage left{};
    DWORD size = 0, flags = 0;
    // The refused posts left the speech queue empty.
    EXPECT_FALSE(ReadMsgQueue(queue.handle, &left, sizeof left, &size, 0, &flags));
  }

  FakeReader reader;
  shell_test::DeleteKey(u"SOFTWARE\\Quellwork\\TTS");
  // With the voice list deleted, the repeated Init finds no voice.
  ASSERT_TRUE(client_.Init(u"Tirvane2.exe"));
  ASSERT_EQ(client_.GetCurrentVoice(), nullptr);
  // Commands 0 and 1 are refused without a voice. Command 2 is still sent, with module 0.
  for (DWORD command : {0u, 1u}) {
    SpeechServerMessage message{};
    message.command = command;
    EXPECT_FALSE(client_.PostToSpeechServer(message)) << command;
  }
  SpeechServerMessage other{};
  other.command = 2;
  EXPECT_TRUE(client_.PostToSpeechServer(other)) << "a command that needs no voice";
  auto taken = reader.TakeSpeech();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].command, 2u);
  EXPECT_EQ(taken[0].module_id, 0u);
}

TEST_F(SpeechClient, AnAcknowledgedMessageWaitsForTheServerToTakeIt) {
  FakeReader reader;
  std::thread server([&] {
    SpeechServerMessage message{};
    DWORD size = 0, flags = 0;
    // The server thread waits at most 60 seconds for the message, so a post that never comes
    // cannot hang the test. It sets the acknowledgement event only after reading the message.
    if (!ReadMsgQueue(reader.speechQueue(), &message, sizeof message, &size, 60'000, &flags)) return;
    HANDLE ack = OpenEventW(EVENT_MODIFY_STATE, FALSE, shell::kSpeechServerAckEventName);
    if (ack == nullptr) return;
    SetEvent(ack);
    CloseHandle(ack);
  });
  SpeechServerMessage message{};
  message.acknowledge = 1;
  // The acknowledged post returns TRUE once the server thread has read the message and set the
  // event.
  EXPECT_TRUE(client_.PostToSpeechServer(message));
  server.join();

  // The handshake's mutex is free again for the next writer.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, shell::kSpeechServerClientMutexName);
  ASSERT_NE(mutex, nullptr);
  // The mutex is tried from another thread. A mutex still owned by the test thread would be
  // granted to it again and prove nothing.
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
  });
  other.join();
  CloseHandle(mutex);
}

// Waits that must give up after 5000 ms, on the virtual clock.
class SpeechClientTimeOut : public SpeechClient {
 protected:
  void SetUp() override {
    SpeechClient::SetUp();
    // The virtual clock is installed after the base SetUp and removed again in TearDown.
    platform::SetClock(&clock_);
  }
  void TearDown() override { platform::SetClock(nullptr); }

  // Posts on a thread of its own; checks the post still waits after 4999 ms
  // and gives up at 5000.
  void ExpectGivesUpAfterFiveSeconds(SpeechServerMessage message) {
    std::atomic<int> result{-1};
    std::thread poster([&] { result = client_.PostToSpeechServer(message); });
    // The clock is advanced only once the poster is in a timed wait, so no step is spent before
    // the wait begins.
    ASSERT_TRUE(clock_.AwaitTimedWaits(1));
    clock_.Advance(4999);
    EXPECT_EQ(result.load(), -1) << "gave up early";
    // 4999 ms plus 1 ms makes exactly 5000, the moment the post must give up with FALSE.
    clock_.Advance(1);
    poster.join();
    EXPECT_EQ(result.load(), FALSE);
  }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0}};
};

TEST_F(SpeechClientTimeOut, AFullQueueGivesUp) {
  FakeReader reader;
  shell_test::Owned writer(shell_test::OpenQueue(shell::kSpeechServerQueueName, sizeof(SpeechServerMessage), false));
  SpeechServerMessage filler{};
  int written = 0;
  while (written < 10'000 && WriteMsgQueue(writer.handle, &filler, sizeof filler, 0, 0)) ++written;
  ASSERT_LT(written, 10'000) << "the queue never filled";
  ExpectGivesUpAfterFiveSeconds(SpeechServerMessage{});
  // The reader got exactly the fillers, so the refused post added nothing.
  EXPECT_EQ(reader.TakeSpeech().size(), static_cast<std::size_t>(written)) << "nothing more was written";
}

TEST_F(SpeechClientTimeOut, AnAcknowledgementThatNeverComesGivesUp) {
  FakeReader reader;
  SpeechServerMessage message{};
  message.acknowledge = 1;
  ExpectGivesUpAfterFiveSeconds(message);
  // The message was written, and the post gave up only because no acknowledgement came.
  EXPECT_EQ(reader.TakeSpeech().size(), 1u) << "written, never acknowledged";
}

TEST_F(SpeechClientTimeOut, AHandshakeMutexHeldElsewhereGivesUp) {
  FakeReader reader;
  // Another client of the server holds the handshake's mutex (the client
  // made it already, so it is taken rather than asked for at creation).
  HANDLE held = CreateMutexW(nullptr, FALSE, shell::kSpeechServerClientMutexName);
  ASSERT_NE(held, nullptr);
  // The test thread takes the mutex, so the client's wait for it cannot succeed.
  ASSERT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0);
  SpeechServerMessage message{};
  message.acknowledge = 1;
  ExpectGivesUpAfterFiveSeconds(message);
  EXPECT_EQ(reader.TakeSpeech().size(), 0u) << "nothing written without the mutex";
  ReleaseMutex(held);
  CloseHandle(held);
}

TEST(MessageText, CopyCutKeepsPairsWhole) {
  const std::u16string pair = u"\U0001F600";
  struct Case {
    std::u16string text;
    std::size_t max;
    std::size_t copied;
  };
  // CopyTextCut copies at most max units, and drops a pair that the cut would split. With "ab" and
  // a pair, max 3 copies 2 and max 4 copies 4. A lone low surrogate is copied as any other unit.
  for (const Case& c : {Case{u"abc", 5, 3}, Case{u"abcdef", 3, 3}, Case{u"ab" + pair, 3, 2}, Case{u"ab" + pair, 4, 4},
                        Case{pair, 1, 0}, Case{u"", 4, 0}, Case{u"a\xDC00" u"b", 2, 2}}) {
    WCHAR field[8] = {};
    EXPECT_EQ(shell::CopyTextCut(c.text, field, c.max), c.copied) << c.max;
    for (std::size_t i = c.copied; i < 8; ++i) EXPECT_EQ(field[i], 0) << "written past the copy";
  }
}

}  // namespace
