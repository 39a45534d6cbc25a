// The texts of the address search: the search form a place or street name is
// indexed under, the full-text query made from what a user typed, and the
// key the lists are sorted by. The index (SQLite FTS5, tokenizer "unicode61
// remove_diacritics 2") folds case and accents itself; what it cannot fold
// is done here, the same way on both sides: "ß" becomes "ss", and "Str."
// (also at the end of a word, "Zollstr.") becomes "strasse", so that
// "Stargarder Straße", "Stargarder Strasse" and "Stargarder Str." meet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvanta {

// The longest typed text taken, in UTF-16 code units as the engine hands it
// over: longer than any place or street name the maps hold.
inline constexpr std::size_t kMaxTypedChars = 128;

// The words of a name or a typed text, folded as described above, lower
// case (ASCII), separated by single blanks. Words are the runs of letters
// and digits; every ASCII character other than a letter or a digit
// separates them, other characters belong to the word they stand in. When
// `expandBareStr` is set, a word "str" without a dot is taken for "Straße"
// as well (whole-word matching and stored names); a user typing the first
// letters of "Strandweg" must not get it expanded.
std::string AddressSearchForm(std::string_view utf8, bool expandBareStr);

// A full-text query over the search forms.
struct AddressQuery {
  enum class Kind {
    kAll,    // nothing typed (blank): every place or street matches
    kNone,   // typed, but no word in it (only punctuation): nothing matches
    kMatch,  // `match` is the FTS5 query
  };
  Kind kind = Kind::kNone;
  // Each word quoted as an FTS5 string (a typed text never becomes query
  // syntax), with "*" after it when words are matched by their beginnings;
  // all words must match.
  std::string match;
};

// The query for a typed UTF-8 text: by whole words, or by the beginnings of
// words when `startsWith` is set.
AddressQuery MakeAddressQuery(std::string_view typedUtf8, bool startsWith);

// The key lists are sorted by: lower case, the accents of Latin letters left
// off and "ß" as "ss", so that "Ölmühlenweg" sorts among the O's. Names of
// equal keys are told apart by their bytes.
std::string AddressSortKey(std::string_view utf8);

// True when the typed text names exactly `name`: equal search forms.
bool AddressNamesEqual(std::string_view typedUtf8, std::string_view name);

}  // namespace dorvanta
