// Search forms, queries and sort keys of the address search.
#include "outside/dorvanta/AddressText.h"

#include <cstdint>
#include <vector>

namespace dorvanta {
namespace {

bool IsAsciiWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One word of a text and whether a dot follows it.
struct Word {
  std::string text;
  bool dotted = false;
};

// The words of a text, "ß" and capital "ẞ" written "ss", ASCII lower-cased.
std::vector<Word> WordsOf(std::string_view utf8) {
  std::vector<Word> words;
  Word current;
  const auto finish = [&](bool dotted) {
    if (current.text.empty()) return;
    current.dotted = dotted;
    words.push_back(std::move(current));
    current = Word{};
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      if (IsAsciiWordChar(c)) {
        current.text += LowerAscii(static_cast<char>(c));
      } else {
        finish(c == '.');
      }
      continue;
    }
    if (utf8.substr(i, 2) == "\xC3\x9F") {
      current.text += "ss";
      i += 1;
    } else if (utf8.substr(i, 3) == "\xE1\xBA\x9E") {
      current.text += "ss";
      i += 2;
    } else {
      current.text += static_cast<char>(c);
    }
  }
  finish(false);
  return words;
}

// "str." (also ending a longer word) and, when asked, a bare "str" read as
// "strasse".
void ExpandStreetWord(Word& word, bool expandBareStr) {
  const std::string& t = word.text;
  const bool endsInStr = t.size() >= 3 && t.compare(t.size() - 3, 3, "str") == 0;
  if (!endsInStr) return;
  if (word.dotted || (expandBareStr && t == "str")) word.text += "asse";
}

// The letter a Latin-1 letter (U+00C0..U+00FF) sorts as; empty for the two
// signs of that block, which keep their place.
std::string_view LatinOneBase(std::uint32_t code) {
  static constexpr const char* kBase[64] = {
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // C0
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0
  };
  return kBase[code - 0xC0];
}

}  // namespace

std::string AddressSearchForm(std::string_view utf8, bool expandBareStr) {
  std::string form;
  for (Word& word : WordsOf(utf8)) {
    ExpandStreetWord(word, expandBareStr);
    if (!form.empty()) form += ' ';
    form += word.text;
  }
  return form;
}

AddressQuery MakeAddressQuery(std::string_view typedUtf8, bool startsWith) {
  AddressQuery query;
  if (typedUtf8.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    query.kind = AddressQuery::Kind::kAll;
    return query;
  }
  std::vector<Word> words = WordsOf(typedUtf8);
  if (words.empty()) return query;  // kNone
  for (Word& word : words) {
    ExpandStreetWord(word, !startsWith);
    if (!query.match.empty()) query.match += ' ';
    // An FTS5 string: double quotes, a quote inside doubled. Words hold no
    // ASCII punctuation, but the rule is kept whatever a word holds.
    query.match += '"';
    for (char c : word.text) {
      if (c == '"') query.match += '"';
      query.match += c;
    }
    query.match += '"';
    if (startsWith) query.match += '*';
  }
  query.kind = AddressQuery::Kind::kMatch;
  return query;
}

std::string AddressSortKey(std::string_view utf8) {
  std::string key;
  key.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      key += LowerAscii(static_cast<char>(c));
      continue;
    }
    // Two-byte forms of U+00C0..U+00FF: lead byte C3.
    if (c == 0xC3 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if ((next & 0xC0) == 0x80) {
        const std::uint32_t code = 0xC0u + (next & 0x3Fu);
        const std::string_view base = LatinOneBase(code);
        if (!base.empty()) {
          key += base;
          ++i;
          continue;
        }
      }
    }
    key += static_cast<char>(c);
  }
  return key;
}

bool AddressNamesEqual(std::string_view typedUtf8, std::string_view name) {
  return AddressSortKey(AddressSearchForm(typedUtf8, true)) == AddressSortKey(AddressSearchForm(name, true));
}

}  // namespace dorvanta
