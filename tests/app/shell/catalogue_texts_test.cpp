// The program's own catalogue as the build makes it: every number the program
// uses (listed with its placeholders in catalogue_uses.txt beside the English
// source) has a text in the compiled Tirvane2_409.loc, read through the
// reader's decompressor as the program reads it, with exactly the
// placeholders its use fills and no longer than its use allows; and the
// source holds no text that the list does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/StringCatalog.h"
#include "platform/os/text.h"
#include "tests/app/shell/catalogue_fixture.h"
#include "tools/restable/StringTable.h"

namespace {

struct Use {
  DWORD number = 0;
  std::string placeholders;  // "%s %d", or "-" for none
  std::string how;           // spoken, shown or both
  std::size_t longest = 0;
  int line = 0;
};

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The uses file: "number | placeholders | how | longest | where". Lines that
// do not read are reported as failures, so a broken list cannot pass by
// being empty.
std::vector<Use> ReadUses(const char* path) {
  std::vector<Use> uses;
  std::istringstream lines(ReadText(path));
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (Trim(line).empty() || Trim(line)[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '|')) fields.push_back(Trim(field));
    Use use;
    use.line = lineNumber;
    if (fields.size() != 5 || fields[4].empty()) {
      ADD_FAILURE() << "uses line " << lineNumber << " does not read: " << line;
      continue;
    }
    try {
      use.number = static_cast<DWORD>(std::stoul(fields[0]));
      use.longest = std::stoul(fields[3]);
    } catch (const std::exception&) {
      ADD_FAILURE() << "uses line " << lineNumber << " has a bad number: " << line;
      continue;
    }
    use.placeholders = fields[1];
    use.how = fields[2];
    if (use.how != "spoken" && use.how != "shown" && use.how != "both")
      ADD_FAILURE() << "uses line " << lineNumber << ": spoken, shown or both, not " << use.how;
    uses.push_back(use);
  }
  return uses;
}

// The placeholders of a template as the safe formatter reads them: flags,
// width, precision and length letters dropped, %i written as %d and %X as %x;
// "%%" is none. A conversion the formatter does not know shows as "%?", so a
// text holding one never matches its use.
std::string Placeholders(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    std::size_t k = i + 1;
    while (k < text.size() && (text[k] == u'-' || text[k] == u'0')) ++k;
    while (k < text.size() && text[k] >= u'0' && text[k] <= u'9') ++k;
    if (k < text.size() && text[k] == u'.') {
      ++k;
      while (k < text.size() && text[k] >= u'0' && text[k] <= u'9') ++k;
    }
    while (k < text.size() && (text[k] == u'l' || text[k] == u'h')) ++k;
    const char16_t conversion = k < text.size() ? text[k] : u'\0';
    i = k;
    std::string written;
    switch (conversion) {
      case u'%': continue;
      case u's': written = "%s"; break;
      case u'c': written = "%c"; break;
      case u'd':
      case u'i': written = "%d"; break;
      case u'u': written = "%u"; break;
      case u'x':
      case u'X': written = "%x"; break;
      default: written = "%?"; break;
    }
    out += (out.empty() ? "" : " ") + written;
  }
  return out.empty() ? "-" : out;
}

TEST(CataloguePlaceholders, ReadAsTheFormatterReadsThem) {
  struct Case {
    const char16_t* text;
    const char* placeholders;
  } const cases[] = {
      {u"plain", "-"},          {u"100%% sure", "-"},          {u"%s and %d", "%s %d"},
      {u"%-10.3ls|%05i", "%s %d"}, {u"%X%u%c", "%x %u %c"}, {u"%n %f", "%? %?"},
      {u"ends in %", "%?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Placeholders(c.text), c.placeholders) << platform::Utf16ToUtf8(c.text);
}

class CatalogueTexts : public shell_test::CatalogueTest {};

TEST_F(CatalogueTexts, EveryNumberTheProgramUsesHasTheTextItsUseNeeds) {
  const std::vector<Use> uses = ReadUses(CATALOGUE_USES_PATH);
  ASSERT_FALSE(uses.empty());
  std::ifstream compiled(CATALOGUE_FILE_PATH, std::ios::binary);
  ASSERT_TRUE(compiled) << CATALOGUE_FILE_PATH;
  std::ostringstream bytes;
  bytes << compiled.rdbuf();
  WriteFile("Orlavoce/Orlavoce_Locale/Tirvane2_409.loc", bytes.str());

  shell::CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(nullptr, 0x0409, TRUE));
  std::set<DWORD> seen;
  for (const Use& use : uses) {
    SCOPED_TRACE("number " + std::to_string(use.number) + " (uses line " + std::to_string(use.line) + ")");
    EXPECT_TRUE(seen.insert(use.number).second) << "listed twice";
    const std::u16string text = catalog.GetText(use.number);
    EXPECT_FALSE(text.empty()) << "no text";
    EXPECT_EQ(Placeholders(text), use.placeholders) << platform::Utf16ToUtf8(text);
    EXPECT_LE(text.size(), use.longest) << platform::Utf16ToUtf8(text);
  }
}

TEST(CatalogueSource, HoldsOnlyTextsWithAKnownUse) {
  const std::vector<Use> uses = ReadUses(CATALOGUE_USES_PATH);
  std::set<DWORD> listed;
  for (const Use& use : uses) listed.insert(use.number);
  const restable::ParseResult source = restable::ParseStringTableSource(ReadText(CATALOGUE_SOURCE_PATH), "source");
  ASSERT_TRUE(source.Ok()) << source.errors.front();
  ASSERT_FALSE(source.entries.empty());
  for (const restable::StringEntry& entry : source.entries)
    EXPECT_TRUE(listed.count(entry.id) != 0) << "text " << entry.id << " (source line " << entry.line
                                             << ") has no use in the list";
}

}  // namespace
