// The point-of-interest search as the program asks the engine for it: the
// search settings in the registry (read at every search), the search record
// a results screen keeps, the settings search and the nearby search, and the
// category lookups.
//
// Every search the program starts on the engine replaces the engine's one
// result list, so each one is counted in the program-wide selection
// (PoiSelection::searchesStarted): a results screen compares the count with
// the one right after its own search to know whether the list is still its
// own.
//
// An engine call that fails raises shell::CEngineError (the screen's fill
// passes it on to the edge that started it).
#pragma once

#include <string>

#include "app/screens/ScreenHost.h"
#include "app/shell/CoreSession.h"
#include "typelib/VovLib.h"

namespace screens {

// The search settings, values under the program's key.
struct PoiSearchValue {
  static constexpr char16_t kSearchString[] = u"POISearchString";                // text
  static constexpr char16_t kSearchBy[] = u"POISearchBy";                        // DWORD, the field
  static constexpr char16_t kCategoryName[] = u"POISearchCategoryName";          // text
  static constexpr char16_t kSubcategoryName[] = u"POISearchSubcategoryName";    // text
  static constexpr char16_t kStartingDistance[] = u"POISearchStartingDistance";  // text, a decimal number
  static constexpr char16_t kWholeWord[] = u"POISearchGetWholeWord";             // DWORD
  static constexpr char16_t kDirection[] = u"POISearchDirection";                // DWORD, Directions
  static constexpr char16_t kUserPrivateOnly[] = u"POISearchUserPrivateOnly";    // DWORD
  static constexpr char16_t kIncludeUserPrivate[] = u"POISearchIncludeUserPrivateAsWell";  // DWORD
  static constexpr char16_t kUserPublicOnly[] = u"POISearchUserPublicOnly";      // DWORD
  static constexpr char16_t kMaxSearchTime[] = u"POISearchMaxSearchTime";        // DWORD, seconds
};

// The fields a search text is looked for in, as POISearchBy numbers them:
// 0 name, 1 description, 2 street, 3 address number, 4 city, 5 postal code,
// 6 state, 7 tags, 8 e-mail, 9 web address, 10 author, 11 telephone,
// 12 fax. From kSearchByNoText on the search has no text criterion.
inline constexpr DWORD kSearchByNoText = 13;
inline constexpr DWORD kDefaultDirection = 5;  // ahead
inline constexpr DWORD kLastDirection = 8;     // to the left
inline constexpr DWORD kDefaultIncludeUserPrivate = 1;
inline constexpr DWORD kDefaultMaxSearchTime = 10;
// The longest time a search may be given, in seconds (what the engine's
// configuration holds).
inline constexpr DWORD kMaxMaxSearchTime = 0x7FFF;
// The starting distance a search is given at most (miles or kilometres):
// where the engine's search ends.
inline constexpr double kMaxStartingDistance = 10000.0;

// The settings as one search reads them, each within its range: a value of
// the wrong type or out of range counts as absent (its default).
struct PoiSearchSettings {
  bool hasText = false;  // a text stored and a field below kSearchByNoText
  std::u16string text;
  DWORD searchBy = 0;
  std::u16string categoryName;     // empty: none stored
  std::u16string subcategoryName;  // empty: none stored
  double startingDistance = 0.0;
  bool wholeWord = false;
  Directions direction = static_cast<Directions>(kDefaultDirection);
  bool userPrivateOnly = false;
  bool includeUserPrivate = true;
  bool userPublicOnly = false;
  SHORT maxSearchTime = static_cast<SHORT>(kDefaultMaxSearchTime);
};
PoiSearchSettings ReadPoiSearchSettings();
// The starting distance a text gives: a decimal number from 0 to
// kMaxStartingDistance; false (and `*distance` untouched) for anything
// else.
bool ParseStartingDistance(const std::u16string& text, double* distance);

// The search record of a results screen.
struct POISearchState {
  // Kept between settings searches; made anew by each nearby search.
  shell::EngineRef<IPOISearchConfigurationObject> configuration;
  // The point the settings search matches against, made anew each time.
  shell::EngineRef<IPOIObject> searchTemplate;
  shell::EngineRef<IPOICategoryObject> category;
  shell::EngineRef<IPOISubCategoryObject> subcategory;
  // Results of the last search that found any (the engine's count).
  LONG nResults = 0;
  double dStartingDistance = 0.0;
};

// The settings search, new or continued (`bContinue`); the number of
// results. A configuration or template the engine cannot make is said
// (text 316) and gives 0.
LONG RunPOISearch(IScreenHost& host, POISearchState& state, BOOL bContinue);
// The nearby search (no criteria, from distance 0), new or continued; the
// number of results.
LONG CreatePOISearchConfiguration(IScreenHost& host, POISearchState& state, BOOL bContinue);
// The record's configuration searched once more, as a new search or
// continued; the engine's count of this call (0 when the search ended,
// the record keeping the last count). Needs a configuration (0 without
// one).
LONG FindWithConfiguration(IScreenHost& host, POISearchState& state, BOOL bContinue);

// The category with that number or that name (exact), or the subcategory of
// `category` with that number or name, among all the engine has; null when
// none has it.
shell::EngineRef<IPOICategoryObject> GetPOICategoryNumbers(IGPSCore* core, SHORT number);
shell::EngineRef<IPOICategoryObject> GetPOICategoryNames(IGPSCore* core, const std::u16string& name);
shell::EngineRef<IPOISubCategoryObject> GetPOICategoryNumbers(IGPSCore* core, IPOICategoryObject* category,
                                                              SHORT number);
shell::EngineRef<IPOISubCategoryObject> GetPOICategoryNames(IGPSCore* core, IPOICategoryObject* category,
                                                            const std::u16string& name);
// The first subcategory of `category` (its "all" entry); null when it has
// none.
shell::EngineRef<IPOISubCategoryObject> GetFirstPOISubcategory(IGPSCore* core, IPOICategoryObject* category);

}  // namespace screens
