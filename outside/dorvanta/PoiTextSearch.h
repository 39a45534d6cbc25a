// The matcher of DbPOIFind, the search by text among the points the map
// engine found: a few texts of points held in memory for one search only and
// matched against what the user typed with the address databases' search
// forms and tokenizer (AddressText.h, SQLite FTS5 "unicode61
// remove_diacritics 2"), so that case and accents fold as the address search
// folds them ("cafe" finds "Café", "strasse" "Straße"). An entry is a text of
// up to kParts parts (an address is its number, street, city, state, country
// and postal code); unused parts are empty. Typed text reaches SQLite as a
// bound query of quoted words, never as SQL.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outside/dorvanta/DorvantaResult.h"

struct sqlite3;

namespace dorvanta {

class PoiTextSearch {
 public:
  static constexpr std::size_t kParts = 6;
  using Entry = std::array<std::string, kParts>;

  enum class Mode {
    kWordBeginnings,  // each typed word begins a word of one of the parts
    kWholeWords,      // each typed word is a word of one of the parts
    kStartsWith,      // one of the parts begins with the typed words, in order
  };

  // An empty index in a database of its own in memory.
  [[nodiscard]] static DorvantaResult Open(std::unique_ptr<PoiTextSearch>& out);

  ~PoiTextSearch();
  PoiTextSearch(const PoiTextSearch&) = delete;
  PoiTextSearch& operator=(const PoiTextSearch&) = delete;

  // Sets out[i] to whether entries[i] matches the typed UTF-8 text. A text
  // of blanks matches every entry, one without words (punctuation only)
  // none. The index keeps nothing of the entries after the call.
  [[nodiscard]] DorvantaResult Match(std::string_view typedUtf8, Mode mode, std::span<const Entry> entries,
                                     std::vector<bool>& out);

 private:
  explicit PoiTextSearch(sqlite3* db) : db_(db) {}
  DorvantaResult MatchLocked(const std::string& query, std::span<const Entry> entries, std::vector<bool>& out);

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace dorvanta
