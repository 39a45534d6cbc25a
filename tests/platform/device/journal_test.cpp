// The device journal: one line per record whatever the texts hold, numbered
// on from the file, bounded, never written through a link, and begun anew
// once it grows too large.
#include "platform/device/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/platform/device/device_fixture.h"

namespace {

using platform::device::JournalField;
using platform::device::ReadJournal;
using platform::device::WriteJournal;

// Adds only a way to read the journal file as raw bytes, so tests can check how lines are written
// as well as what ReadJournal parses from them.
class Journal : public device_test::DeviceTest {
 protected:
  // Reads the whole file at JournalPath in binary mode, so escapes and line ends are seen exactly
  // as they were written.
  std::string Raw() {
    std::ifstream in(platform::device::JournalPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Journal, TextsComeBackAsWrittenOnOneLineEach) {
  // Holds a quote, a backslash, a newline, a tab, a control character and non-ASCII letters, each
  // of which could break a one-line record if written as is.
  const std::u16string awkward = u"say \"hi\"\\ now\nnext\tline\x01 I\u015F\u0131k";
  WriteJournal("sound", {JournalField::Text("file", awkward), JournalField::Hex("flags", 0x22001),
                         JournalField::Word("result", "played")});
  // A null text is read back as the word null. A field name with a space, and a word with a space
  // and an equals sign, exercise the replacement checked below.
  WriteJournal("call", {JournalField::Text("number", static_cast<const char16_t*>(nullptr)),
                        JournalField::Number("result", -4), JournalField::Word("odd word", "two words=x")});

  const std::string raw = Raw();
  // Two records must give exactly two newlines, so the newline inside awkward has to be escaped
  // rather than written raw.
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 2) << raw;
  // Each quote and backslash is backslashed, the newline becomes \n, the tab \t and the 0x01
  // character \x01.
  EXPECT_NE(raw.find("\\\"hi\\\"\\\\ now\\nnext\\tline\\x01"), std::string::npos) << raw;

  // Without a service, ReadJournal returns every record in file order. Undoing the escapes gives
  // back the UTF-8 of the original text.
  auto records = ReadJournal();
  ASSERT_EQ(records.size(), 2u);
  // In an empty journal, numbering starts at 1 and rises by one with each record.
  EXPECT_EQ(records[0].sequence, 1u);
  EXPECT_EQ(records[0].service, "sound");
  EXPECT_EQ(records[0].Get("file"), platform::Utf16ToUtf8(awkward));
  EXPECT_EQ(records[0].Get("flags"), "0x22001");
  EXPECT_EQ(records[0].Get("result"), "played");
  EXPECT_EQ(records[1].sequence, 2u);
  EXPECT_EQ(records[1].Get("number"), "null");
  EXPECT_EQ(records[1].Get("result"), "-4");
  // A name or word that would break the line's form is made harmless.
  EXPECT_EQ(records[1].Get("odd_word"), "two_words_x");
  EXPECT_EQ(records[1].Get("missing"), "<none>");
}

TEST_F(Journal, ALongTextIsCutAtACharacterAndMarked) {
  // The text is kMaxJournalTextPoints - 1 letters followed by three é, so the limit is reached
  // partway through the é's. If the limit were 4, "aaa" plus one é would be kept.
  std::u16string text(platform::device::kMaxJournalTextPoints - 1, u'a');
  text += u"\u00E9\u00E9\u00E9";  // two bytes each in UTF-8: the cut falls after the first
  WriteJournal("sms", {JournalField::Text("text", text), JournalField::Text("short", u"ok")});
  // The record's cut lists only the fields that were shortened, so "short" is not in it.
  auto record = ReadJournal("sms").at(0);
  std::string expected(platform::device::kMaxJournalTextPoints - 1, 'a');
  expected += "\xC3\xA9";
  EXPECT_EQ(record.Get("text"), expected);
  EXPECT_EQ(record.cut, std::vector<std::string>{"text"});
  EXPECT_EQ(record.Get("short"), "ok");

  // However many fields, the line stays within its bound.
  const std::u16string wide(400, u'\u00E9');
  // Five fields of 400 é each come to 4000 UTF-8 bytes before escaping. They must still make a
  // single record whose line is under kMaxJournalLine.
  WriteJournal("many", {JournalField::Text("a", wide), JournalField::Text("b", wide), JournalField::Text("c", wide),
                        JournalField::Text("d", wide), JournalField::Text("e", wide)});
  std::istringstream lines(Raw());
  std::string line;
  while (std::getline(lines, line)) EXPECT_LT(line.size(), platform::device::kMaxJournalLine);
  EXPECT_EQ(ReadJournal("many").size(), 1u);
}

TEST_F(Journal, SequencesGoOnFromTheFileAndADamagedEndStartsOver) {
  // The file already ends with record 41, so the next write continues at 42. The number is taken
  // from the file, not from anything held in memory.
  WriteFile(platform::device::kJournalFileName, "41 0 battery percent=50\n");
  WriteJournal("battery", {});
  EXPECT_EQ(ReadJournal().back().sequence, 42u);

  {
    // Writes straight to the file, bypassing WriteJournal, so the journal now ends in a line that
    // is not a record.
    std::ofstream append(platform::device::JournalPath(), std::ios::app);
    append << "this is not a record\n";
  }
  WriteJournal("battery", {});
  auto records = ReadJournal();
  ASSERT_EQ(records.size(), 3u) << "the damaged line is passed over";
  // When the last line is damaged, numbering restarts at 1, but the two good records are still
  // read.
  EXPECT_EQ(records.back().sequence, 1u);
}

TEST_F(Journal, ALinkAtItsNameIsNotWrittenThrough) {
  WriteFile("elsewhere.txt", "");
  const std::filesystem::path journal = platform::device::JournalPath();
  // JournalPath is made a symbolic link to another file. WriteJournal must not follow it, so the
  // target stays empty and nothing can be read through the link.
  std::filesystem::create_symlink(folder_ / "elsewhere.txt", journal);
  WriteJournal("sound-stop", {});
  EXPECT_EQ(std::filesystem::file_size(folder_ / "elsewhere.txt"), 0u);
  EXPECT_TRUE(ReadJournal().empty());
}

TEST_F(Journal, AFullJournalIsSetAsideAndBegunAnew) {
  WriteJournal("first", {});
  // truncate extends the file to one byte past kMaxJournalBytes, so the next write finds the
  // journal full.
  ASSERT_EQ(::truncate(platform::device::JournalPath().c_str(),
                       static_cast<off_t>(platform::device::kMaxJournalBytes) + 1),
            0);
  WriteJournal("second", {});
  auto records = ReadJournal();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].service, "second");
  EXPECT_EQ(records[0].sequence, 1u);
  // The full file is set aside under kOldJournalFileName, and the new journal holds only the
  // second record, numbered 1.
  EXPECT_TRUE(std::filesystem::exists(folder_ / platform::device::kOldJournalFileName));
  struct stat st {};
  ASSERT_EQ(::stat(platform::device::JournalPath().c_str(), &st), 0);
  // The new journal is created with mode 0600: read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
