// The point-of-interest search: the settings, the two searches and the
// category lookups.
#include "app/screens/PoiSearch.h"

#include <cmath>

#include "app/screens/PoiSelection.h"
#include "app/shell/BusyIndicator.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/owners.h"
#include "platform/com/variant_array.h"

namespace screens {

namespace {

constexpr DWORD kTextFailed = 316;  // "<what> failed."
// The programmatic identifiers CreateValueObject is given to make the search configuration and the
// point template; both searches use the same identifier for the configuration.
constexpr char16_t kConfigurationProgId[] = u"VOV.POISearchConfigurationObject";
constexpr char16_t kPOIObjectProgId[] = u"VOV.POIObject";

// `value` starts at `fallback`, so if the read leaves it untouched the caller gets the fallback;
// the read is handed the fallback as well.
DWORD ReadDword(const char16_t* name, DWORD fallback) {
  DWORD value = fallback;
  shell::RegReadDword(shell::kRootLocalMachine, shell::kProgramKey, name, &value, fallback);
  return value;
}

// A switch stored as a DWORD: anything but 0 is on.
bool ReadSwitch(const char16_t* name, DWORD fallback) { return ReadDword(name, fallback) != 0; }

// A failed read gives an empty string, whatever the read may have written, and callers take empty
// as nothing stored.
std::u16string ReadText(const char16_t* name) {
  std::u16string text;
  if (!shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, name, text)) text.clear();
  return text;
}

// Converts to the COM boolean, whose true value is VARIANT_TRUE (-1), not 1.
VARIANT_BOOL Bool(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// The setter of the template field that POISearchBy `field` names.
using FieldSetter = HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR);
// Indexed by POISearchBy: entry `i` sets field `i` of the numbering in PoiSearch.h, so 4 calls
// SetCity. The array holds kSearchByNoText (13) entries, and RunPOISearch indexes it only when
// hasText has already checked searchBy against that bound, so the order here must follow that
// numbering.
constexpr FieldSetter kFieldSetters[kSearchByNoText] = {
    &IPOIObject::SetName,       &IPOIObject::SetDescription, &IPOIObject::SetStreet,  &IPOIObject::SetAddressNumber,
    &IPOIObject::SetCity,       &IPOIObject::SetZipCode,     &IPOIObject::SetState,   &IPOIObject::SetTags,
    &IPOIObject::SetEmail,      &IPOIObject::SetWebAddress,  &IPOIObject::SetAuthor,  &IPOIObject::SetPhoneNumber,
    &IPOIObject::SetFaxNumber,
};

// Speaks catalog text 316 with `what` as its one argument, so the user hears which object could
// not be made when a search gives 0.
void SayFailed(IScreenHost& host, const char16_t* what) {
  host.Speak(host.GetCatalog().Format(kTextFailed, {std::u16string_view(what)}));
}

// The session's engine, held.
shell::EngineRef<IGPSCore> Core(IScreenHost& host) {
  // A session without an engine raises CEngineError with E_POINTER rather than giving null, so
  // every caller can call through the result directly.
  shell::EngineRef<IGPSCore> core(host.GetCoreSession().GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  return core;
}

// Runs the busy indicator for as long as it lives, also when a call raises.
class BusyWhile {
 public:
  // Starts the indicator here and stops it in the destructor, so an ENGINE_CALL that raises
  // partway through a search still stops it; copying is deleted so that Stop runs once.
  explicit BusyWhile(IScreenHost& host) : m_busy(host.GetBusyIndicator()) { m_busy.Start(TRUE); }
  ~BusyWhile() { m_busy.Stop(); }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;

 private:
  shell::CBusyIndicator& m_busy;
};

// The engine's list of all categories, or of all subcategories of one,
// held while it is read.
class EngineList {
 public:
  // `m_list` starts empty, so VariantClear in the destructor is valid even when the engine call
  // that fills it through Out() raises or never runs.
  EngineList() { VariantInit(&m_list); }
  ~EngineList() { VariantClear(&m_list); }
  EngineList(const EngineList&) = delete;
  EngineList& operator=(const EngineList&) = delete;
  // The engine fills this VARIANT; it must be filled before the first At, because At opens the
  // view on it and keeps that view.
  VARIANT* Out() { return &m_list; }
  // The object at `i`, or null at the first element that is not one.
  template <class I>
  shell::EngineRef<I> At(std::size_t i) {
    // The view is opened on the first call only; a failed open leaves m_open false, so the next
    // call tries again, and until the view opens every At gives null.
    if (!m_open) m_open = SUCCEEDED(m_view.Open(&m_list));
    I* object = nullptr;
    // Null both past the end and at an element that is not an object, so a walk from 0 stops at
    // whichever comes first; with 3 objects, At(3) is null.
    if (!m_open || i >= m_view.size() || FAILED(m_view.ObjectAt(i, &object))) return nullptr;
    return shell::EngineRef<I>(object);
  }

 private:
  VARIANT m_list;
  com::VariantArrayView m_view;
  bool m_open = false;
};

// Walks all categories from index 0 and returns the first one `matches` accepts; null for a null
// engine, an empty list or no match. A failing engine call raises from ENGINE_CALL, and anything
// `matches` raises passes through, with the list still cleared by EngineList.
template <class Matches>
shell::EngineRef<IPOICategoryObject> FindCategory(IGPSCore* core, Matches&& matches) {
  if (core == nullptr) return nullptr;
  EngineList list;
  ENGINE_CALL(IGPSCore, core, POIGetAllCategories, list.Out(), VARIANT_FALSE);
  for (std::size_t i = 0;; ++i) {
    shell::EngineRef<IPOICategoryObject> category = list.At<IPOICategoryObject>(i);
    if (category == nullptr) return nullptr;
    if (matches(category.get())) return category;
  }
}

// The same walk over the subcategories of `category`; here the list is the last argument of the
// engine call, unlike POIGetAllCategories. Null when the engine or the category is null.
template <class Matches>
shell::EngineRef<IPOISubCategoryObject> FindSubcategory(IGPSCore* core, IPOICategoryObject* category,
                                                        Matches&& matches) {
  if (core == nullptr || category == nullptr) return nullptr;
  EngineList list;
  ENGINE_CALL(IGPSCore, core, POIGetAllSubCategories, category, VARIANT_FALSE, list.Out());
  for (std::size_t i = 0;; ++i) {
    shell::EngineRef<IPOISubCategoryObject> subcategory = list.At<IPOISubCategoryObject>(i);
    if (subcategory == nullptr) return nullptr;
    if (matches(subcategory.get())) return subcategory;
  }
}

// POIsFind with the record's configuration in the current mode; the count,
// kept in the record when it is not 0.
LONG Find(IScreenHost& host, POISearchState& state) {
  // The counter is raised before POIsFind, so a search that then raises is counted as well.
  const shell::EngineRef<IGPSCore> core = Core(host);
  const Mode mode = host.GetCoreSession().GetCurrentMode();
  LONG found = 0;
  ++host.GetPoiSelection().searchesStarted;
  // ObjectFrom runs the lambda with its out parameter; `found` receives the engine's count for
  // this call.
  const shell::EngineRef<IPOIObject> nearest = shell::ObjectFrom<IPOIObject>(
      [&](IPOIObject** out) { return core->POIsFind(mode, state.configuration.get(), out, &found); },
      "IGPSCore::POIsFind", IidOf<IGPSCore>());
  // A continued search that finds nothing leaves the earlier count in the record: 20 found and
  // then 0 keeps nResults at 20. The return value is this call's count either way.
  if (found != 0) state.nResults = found;
  return found;
}

}  // namespace

// `*distance` is written only on success. "2.5" gives 2.5; "-1", "abc" and "10000.5" give false;
// "10000" is accepted, because the bound is inclusive.
bool ParseStartingDistance(const std::u16string& text, double* distance) {
  double value = 0.0;
  if (!shell::ParseDouble(text.c_str(), &value) || !std::isfinite(value) || value < 0.0 ||
      value > kMaxStartingDistance)
    return false;
  *distance = value;
  return true;
}

// Every value is read from the registry afresh at each call. Out-of-range values fall back to
// their defaults and are not clamped. hasText needs both a stored text and a field number below
// 13, so a field of 13 or more switches the text off even when a text is stored.
PoiSearchSettings ReadPoiSearchSettings() {
  PoiSearchSettings settings;
  settings.text = ReadText(PoiSearchValue::kSearchString);
  settings.searchBy = ReadDword(PoiSearchValue::kSearchBy, 0);
  settings.hasText = !settings.text.empty() && settings.searchBy < kSearchByNoText;
  settings.categoryName = ReadText(PoiSearchValue::kCategoryName);
  settings.subcategoryName = ReadText(PoiSearchValue::kSubcategoryName);
  // A distance the search cannot use starts it from here.
  if (!ParseStartingDistance(ReadText(PoiSearchValue::kStartingDistance), &settings.startingDistance))
    settings.startingDistance = 0.0;
  settings.wholeWord = ReadSwitch(PoiSearchValue::kWholeWord, 0);
  const DWORD direction = ReadDword(PoiSearchValue::kDirection, kDefaultDirection);
  // A direction above kLastDirection (8) becomes the default 5: 9 gives 5, and 8 stays 8.
  settings.direction = static_cast<Directions>(direction <= kLastDirection ? direction : kDefaultDirection);
  settings.userPrivateOnly = ReadSwitch(PoiSearchValue::kUserPrivateOnly, 0);
  settings.includeUserPrivate = ReadSwitch(PoiSearchValue::kIncludeUserPrivate, kDefaultIncludeUserPrivate);
  settings.userPublicOnly = ReadSwitch(PoiSearchValue::kUserPublicOnly, 0);
  const DWORD seconds = ReadDword(PoiSearchValue::kMaxSearchTime, kDefaultMaxSearchTime);
  // Seconds above 0x7FFF (32767) fall back to 10 and are not clamped, so 40000 gives 10; the bound
  // keeps the cast to SHORT from wrapping.
  settings.maxSearchTime = static_cast<SHORT>(seconds <= kMaxMaxSearchTime ? seconds : kDefaultMaxSearchTime);
  return settings;
}

LONG RunPOISearch(IScreenHost& host, POISearchState& state, BOOL bContinue) {
  // The configuration is made only when the record has none, so settings searches reuse it. A
  // failure here is spoken and gives 0 before the busy indicator starts.
  if (state.configuration == nullptr) {
    state.configuration = shell::CreateValueObject<IPOISearchConfigurationObject>(kConfigurationProgId);
    if (state.configuration == nullptr) {
      SayFailed(host, u"POISearchConfigurationObject creation");
      return 0;
    }
  }
  // From here to the end the indicator runs, and BusyWhile stops it on every return or raise.
  BusyWhile busy(host);
  state.searchTemplate = shell::CreateValueObject<IPOIObject>(kPOIObjectProgId);
  if (state.searchTemplate == nullptr) {
    SayFailed(host, u"POIObject creation");
    return 0;
  }
  const shell::EngineRef<IGPSCore> held = Core(host);
  IGPSCore* core = held.get();
  // The settings are read after the objects are made, so a value changed between two searches is
  // used by the next one.
  const PoiSearchSettings settings = ReadPoiSearchSettings();
  IPOISearchConfigurationObject* configuration = state.configuration.get();

  // The configuration is kept from search to search; its criteria are set
  // anew on a fresh template every time, so that a setting deleted since
  // the last search is no longer searched for.
  if (settings.hasText) {
    com::Bstr text;
    // A failed Assign is raised as an out-of-memory engine error, and the search stops before the
    // template is handed over.
    if (!text.Assign(settings.text)) throw shell::CEngineError("SysAllocString", E_OUTOFMEMORY, IidOf<IPOIObject>());
    // Calls the chosen field's setter on the template just made, through the member-pointer table.
    shell::EngineCheck((state.searchTemplate.get()->*kFieldSetters[settings.searchBy])(text), "IPOIObject::Set<field>",
                       IidOf<IPOIObject>());
  }
  // The template is handed over even when it carries no text, which replaces a text criterion kept
  // from an earlier search.
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetPOISearchObject, state.searchTemplate.get());

  // The search reads the category and subcategory by number: the objects
  // alone would not narrow it.
  state.category.reset();
  // Both are reset first, so a category that is no longer stored, or no longer found, leaves none
  // in the record.
  state.subcategory.reset();
  if (!settings.categoryName.empty()) {
    // A category name the engine does not have leaves state.category null, and then neither
    // category nor subcategory is set. A subcategory name is looked up only within a category that
    // was found.
    state.category = GetPOICategoryNames(core, settings.categoryName);
    if (state.category != nullptr) {
      SHORT number = 0;
      // The number is read before anything is set, so a failing GetCategoryNumber raises while the
      // configuration's category is still untouched.
      ENGINE_CALL(IPOICategoryObject, state.category, GetCategoryNumber, &number);
      ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetPOICategory, state.category.get());
      ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetCategoryNumber, number);
      if (!settings.subcategoryName.empty()) {
        state.subcategory = GetPOICategoryNames(core, state.category.get(), settings.subcategoryName);
        if (state.subcategory != nullptr) {
          ENGINE_CALL(IPOISubCategoryObject, state.subcategory, GetSubCategoryNumber, &number);
          ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetPOISubCategory, state.subcategory.get());
          ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetSubCategoryNumber, number);
        }
      }
    }
  }

  // The record keeps the distance this search used, which is 0 when the stored text was unusable.
  state.dStartingDistance = settings.startingDistance;
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetDistanceStarting, state.dStartingDistance);
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetWholeWord, Bool(settings.wholeWord));
  // The engine turns a short text into a search of names starting with it
  // by setting this on the configuration; the next search decides afresh.
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetStartsWithSearch, VARIANT_FALSE);
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetSearchDirection, settings.direction);
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetUserPrivateOnly, Bool(settings.userPrivateOnly));
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetIncludeUserPrivateAsWell,
              Bool(settings.includeUserPrivate));
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetUserPublicOnly, Bool(settings.userPublicOnly));
  ENGINE_CALL(IPOISearchConfigurationObject, configuration, SetMaxSearchTime, settings.maxSearchTime);
  // The count FindWithConfiguration returns is dropped and the record's count is returned instead.
  // For a continued search that finds nothing, that is the earlier count.
  FindWithConfiguration(host, state, bContinue);
  return state.nResults;
}

// Unlike RunPOISearch, this always makes a new configuration, so criteria set by a settings search
// are dropped. Only distance 0 and the stored maximum search time are set, and the busy indicator
// covers the creation too.
LONG CreatePOISearchConfiguration(IScreenHost& host, POISearchState& state, BOOL bContinue) {
  BusyWhile busy(host);
  state.configuration = shell::CreateValueObject<IPOISearchConfigurationObject>(kConfigurationProgId);
  if (state.configuration == nullptr) {
    SayFailed(host, u"POISearchConfigurationObject creation");
    return 0;
  }
  state.dStartingDistance = 0.0;
  // Of all the settings, only the maximum search time is applied here.
  ENGINE_CALL(IPOISearchConfigurationObject, state.configuration, SetDistanceStarting, 0.0);
  ENGINE_CALL(IPOISearchConfigurationObject, state.configuration, SetMaxSearchTime,
              ReadPoiSearchSettings().maxSearchTime);
  FindWithConfiguration(host, state, bContinue);
  return state.nResults;
}

LONG FindWithConfiguration(IScreenHost& host, POISearchState& state, BOOL bContinue) {
  if (state.configuration == nullptr) return 0;
  // SetNewSearch is given true only when bContinue is FALSE; any nonzero bContinue continues the
  // search.
  ENGINE_CALL(IPOISearchConfigurationObject, state.configuration, SetNewSearch, Bool(bContinue == FALSE));
  // A new search starts the count at 0, so if it finds nothing the record says 0 and not the
  // previous search's count.
  if (bContinue == FALSE) state.nResults = 0;
  return Find(host, state);
}

// Reads each category's number, in the engine's list order, and returns the first one equal to
// `number`.
shell::EngineRef<IPOICategoryObject> GetPOICategoryNumbers(IGPSCore* core, SHORT number) {
  return FindCategory(core, [number](IPOICategoryObject* category) {
    SHORT its = 0;
    ENGINE_CALL(IPOICategoryObject, category, GetCategoryNumber, &its);
    return its == number;
  });
}

// The comparison is exact: case and spacing must match the engine's name.
shell::EngineRef<IPOICategoryObject> GetPOICategoryNames(IGPSCore* core, const std::u16string& name) {
  return FindCategory(core, [&name](IPOICategoryObject* category) {
    return ENGINE_TEXT(IPOICategoryObject, category, GetCategoryName) == name;
  });
}

// Reads each subcategory's number, in list order, and returns the first one equal to `number`.
shell::EngineRef<IPOISubCategoryObject> GetPOICategoryNumbers(IGPSCore* core, IPOICategoryObject* category,
                                                              SHORT number) {
  return FindSubcategory(core, category, [number](IPOISubCategoryObject* subcategory) {
    SHORT its = 0;
    ENGINE_CALL(IPOISubCategoryObject, subcategory, GetSubCategoryNumber, &its);
    return its == number;
  });
}

// Exact comparison with the engine's subcategory name, as for categories.
shell::EngineRef<IPOISubCategoryObject> GetPOICategoryNames(IGPSCore* core, IPOICategoryObject* category,
                                                            const std::u16string& name) {
  return FindSubcategory(core, category, [&name](IPOISubCategoryObject* subcategory) {
    return ENGINE_TEXT(IPOISubCategoryObject, subcategory, GetSubCategoryName) == name;
  });
}

// Accepts every element, so the result is index 0 of the engine's subcategory list.
shell::EngineRef<IPOISubCategoryObject> GetFirstPOISubcategory(IGPSCore* core, IPOICategoryObject* category) {
  return FindSubcategory(core, category, [](IPOISubCategoryObject*) { return true; });
}

}  // namespace screens
