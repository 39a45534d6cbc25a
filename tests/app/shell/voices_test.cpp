// The screen reader's control panel and voice list as the program reads
// them: modules and voices in id order, values of the wrong kind passed
// over, the voice chosen by the caller, the active mode or the first there
// is; the repeat filter; and the reader's core path.
#include "app/shell/TtsVoices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/SpeechServerClient.h"
#include "tests/app/shell/shell_registry.h"

namespace {

using shell_test::AddVoice;
using shell_test::kModes;
using shell_test::kVoices;
using shell_test::SetDword;
using shell_test::SetString;

class VoiceList : public shell_test::DeviceRootTest {};

// (module, voice) of every voice in list order.
std::vector<std::pair<DWORD, DWORD>> Listed(const shell::CTtsModuleList& list) {
  std::vector<std::pair<DWORD, DWORD>> ids;
  for (const auto& module : list.Modules())
    for (const auto& voice : module->m_voices) ids.emplace_back(module->m_dwModuleID, voice->m_dwVoiceID);
  return ids;
}

TEST_F(VoiceList, ModulesAndVoicesComeInIdOrderWhateverTheRegistryOrder) {
  AddVoice(u"c", 7, 3, u"Gamma");
  AddVoice(u"a", 2, 9, u"Alpha");
  AddVoice(u"b", 7, 1, u"Beta");
  AddVoice(u"d", 2, 4, u"Delta", 0x807);
  AddVoice(u"e", 7, 3, u"Epsilon");  // a second voice 3: after the first
  shell::CTtsModuleList list;
  EXPECT_EQ(list.Load(), 2u);
  EXPECT_EQ(Listed(list), (std::vector<std::pair<DWORD, DWORD>>{{2, 4}, {2, 9}, {7, 1}, {7, 3}, {7, 3}}));
  EXPECT_EQ(list.FindModule(7)->FindVoice(3)->m_name, u"Gamma") << "the first read of one id is found";
  EXPECT_EQ(list.FindModule(2)->m_manufacturer, u"Maker Alpha") << "the module is read from its first subkey";

  const shell::CTtsVoice& delta = *list.FindModule(2)->FindVoice(4);
  EXPECT_EQ(delta.m_dwLanguageCode, 0x807u);
  EXPECT_EQ(delta.m_languageCodeText, u"807");
  EXPECT_EQ(list.FindModule(2)->FindVoice(9)->m_languageCodeText, u"409");
  EXPECT_EQ(delta.m_languageString, u"english");
  EXPECT_EQ(delta.m_dataPath, u"\\Voices\\Delta");
  EXPECT_EQ(delta.m_voiceCode, u"") << "optional, missing";
}

TEST_F(VoiceList, SubkeysLackingWhatTheyNeedArePassedOverAndEmptyModulesDropped) {
  AddVoice(u"good", 1, 1, u"Good");
  // A module whose only voice lacks its name: the module goes too.
  AddVoice(u"nameless", 3, 1, u"Nameless");
  shell_test::DeleteValue(kVoices + u"nameless", u"Name");
  // No module id at all, and a voice id of the wrong type.
  SetString(kVoices + u"orphan", u"Name", u"Orphan");
  AddVoice(u"typed", 4, 1, u"Typed");
  SetString(kVoices + u"typed", u"VoiceID", u"1");
  // A name longer than any the program reads.
  AddVoice(u"long", 5, 1, std::u16string(300, u'n'));

  shell::CTtsModuleList list;
  EXPECT_EQ(list.Load(), 1u);
  EXPECT_EQ(Listed(list), (std::vector<std::pair<DWORD, DWORD>>{{1, 1}}));
}

TEST_F(VoiceList, OnlyTheFirstHundredSubkeysAreLookedAt) {
  for (int i = 0; i < 100; ++i) SetString(kVoices + u"filler" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                              std::u16string(1, static_cast<char16_t>(u'A' + i / 26)),
                                          u"Name", u"no module");
  AddVoice(u"late", 1, 1, u"Late");
  shell::CTtsModuleList list;
  EXPECT_EQ(list.Load(), 0u);
  EXPECT_TRUE(list.IsEmpty());
}

// The client's voice selection over a list of three voices in two modules.
class VoiceSelection : public shell_test::DeviceRootTest {
 protected:
  void SetUp() override {
    AddVoice(u"v1", 1, 1, u"One");
    AddVoice(u"v2", 1, 2, u"Two");
    AddVoice(u"v3", 4, 1, u"Four");
  }
  void SetMode(DWORD module, DWORD voice) {
    SetDword(kModes + u"Beginner\\TTS", u"ModuleID", module);
    SetDword(kModes + u"Beginner\\TTS", u"VoiceID", voice);
  }
  std::u16string Current(shell::CSpeechServerClient& client) {
    const shell::CTtsVoice* voice = client.GetCurrentVoice();
    return voice == nullptr ? u"none" : voice->m_name;
  }
};

TEST_F(VoiceSelection, CallersPairThenTheActiveModesThenTheFirst) {
  SetMode(1, 2);
  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"\\Windows\\Tirvane2.exe"));
  EXPECT_EQ(Current(client), u"Two") << "Init selects the active mode's voice";

  struct Case {
    DWORD module, voice;
    const char16_t* chosen;
  };
  const DWORD kMode = shell::kFromActiveMode;
  for (const Case& c : {Case{4, 1, u"Four"}, Case{1, 1, u"One"}, Case{kMode, kMode, u"Two"},
                        Case{4, kMode, u"Two"},  // module 4 has no voice 2: the mode's pair
                        Case{kMode, 1, u"One"}, Case{9, 9, u"Two"}, Case{0, 1, u"Two"}}) {
    SCOPED_TRACE(testing::Message() << c.module << "/" << c.voice);
    EXPECT_TRUE(client.SelectVoice(c.module, c.voice));
    EXPECT_EQ(Current(client), c.chosen);
  }
}

TEST_F(VoiceSelection, WithoutAModeVoiceTheFirstVoiceOfTheFirstModule) {
  for (auto [module, voice] : {std::pair<DWORD, DWORD>{0, 0}, {9, 1}, {1, 7}}) {
    SetMode(module, voice);
    shell::CSpeechServerClient client;
    ASSERT_TRUE(client.Init(u"Tirvane2.exe"));
    EXPECT_EQ(Current(client), u"One") << module << "/" << voice;
    EXPECT_TRUE(client.SelectVoice(8, 8));
    EXPECT_EQ(Current(client), u"One");
  }
}

TEST_F(VoiceSelection, TheActiveModeNamesWhereTheValuesAreRead) {
  SetMode(1, 1);
  SetString(u"Software\\Quellwork\\Orlavoce\\ControlPanel", u"ActiveMode", u"Expert");
  SetDword(kModes + u"Expert\\TTS", u"ModuleID", 4);
  SetDword(kModes + u"Expert\\TTS", u"VoiceID", 1);
  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"Tirvane2.exe"));
  EXPECT_EQ(Current(client), u"Four");

  // A mode name that would lead out of the modes' keys is not followed.
  for (const char16_t* mode : {u"..\\..\\General", u"", u"Expert\\TTS"}) {
    SetString(u"Software\\Quellwork\\Orlavoce\\ControlPanel", u"ActiveMode", mode);
    shell::CScreenReaderSettings settings;
    EXPECT_EQ(settings.GetActiveMode(), u"Beginner");
  }
}

TEST_F(VoiceSelection, AnEmptyListLeavesNoVoice) {
  shell_test::DeleteKey(u"SOFTWARE\\Quellwork\\TTS");
  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"Tirvane2.exe"));
  EXPECT_EQ(client.GetCurrentVoice(), nullptr);
  EXPECT_FALSE(client.SelectVoice(1, 1));
  EXPECT_FALSE(client.SelectVoice(shell::kFromActiveMode, shell::kFromActiveMode));
}

TEST(RepeatFilter, RunsOfOneMarkAreCutToThree) {
  struct Case {
    const char16_t* text;
    const char16_t* filtered;
  };
  for (const Case& c : {
           Case{u"Hello!!!!!!", u"Hello!!!"},
           Case{u"Hello!", u"Hello!"},
           Case{u"!!!!", u"!!!"},
           Case{u"!!!", u"!!!"},
           Case{u"aaaaaa", u"aaaaaa"},                // letters are never cut
           Case{u"1000000", u"1000000"},              // nor digits
           Case{u"!!!!a!!!!", u"!!!a!!!"},            // a letter ends the run
           Case{u"!?!?!?!?", u"!?!?!?!?"},            // a different mark starts a new one
           Case{u"-----  .....", u"---  ..."},        // blanks are marks too
           Case{u"\u2014\u2014\u2014\u2014", u"\u2014\u2014\u2014"},
           Case{u"\u00e9\u00e9\u00e9\u00e9", u"\u00e9\u00e9\u00e9\u00e9"},
           Case{u"\U0001F600\U0001F600\U0001F600\U0001F600", u"\U0001F600\U0001F600\U0001F600\U0001F600"},
       }) {
    EXPECT_EQ(shell::CutRepeatedChars(c.text, 3), c.filtered) << testing::PrintToString(std::u16string(c.text));
  }
}

class Filter : public shell_test::DeviceRootTest {};

TEST_F(Filter, FollowsTheModesRepeatFilterAndKeepsShortTexts) {
  shell::CSpeechServerClient client;
  EXPECT_EQ(client.FilterText(nullptr), u"");
  EXPECT_EQ(client.FilterText(u""), u"");
  EXPECT_EQ(client.FilterText(u"!"), u"!");
  EXPECT_EQ(client.FilterText(u"Stop!!!!!"), u"Stop!!!") << "on by default";
  SetDword(kModes + u"Beginner\\TextProc", u"RepeatFilter", 0);
  EXPECT_EQ(client.FilterText(u"Stop!!!!!"), u"Stop!!!!!");
}

class CorePath : public shell_test::DeviceRootTest {};

TEST_F(CorePath, JoinsTheReadersFolderAndTheFileOrFails) {
  std::u16string path = u"unchanged";
  EXPECT_FALSE(shell::GetScreenReaderCorePath(u"OLVDynUtils.dll", path));
  EXPECT_EQ(path, u"unchanged");
  SetString(u"Software\\Quellwork\\Orlavoce", u"CorePath", u"\\Program Files\\Orlavoce");
  ASSERT_TRUE(shell::GetScreenReaderCorePath(u"OLVDynUtils.dll", path));
  EXPECT_EQ(path, u"\\Program Files\\Orlavoce\\OLVDynUtils.dll");
  EXPECT_FALSE(shell::GetScreenReaderCorePath(std::u16string(240, u'x'), path)) << "longer than MAX_PATH";
  SetDword(u"Software\\Quellwork\\Orlavoce", u"CorePath", 5);
  EXPECT_FALSE(shell::GetScreenReaderCorePath(u"x", path)) << "not a string";
}

}  // namespace
