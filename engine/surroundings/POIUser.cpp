// Points of interest the user owns and names: the category and subcategory
// numbering with its spoken names and the lists handed to the user program,
// the user's own points in "user.pdb" beside the maps (add, update, delete,
// compaction, media), and the tags files under the settings folder.
#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/POIObjects.h"
#include "engine/core/SettingsFiles.h"
#include "engine/core/SettingsObjects.h"
#include "engine/core/Utility.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "typelib/CartovelLib.h"

namespace {

// Resource text identifiers handed to LoadResourceString and FormatResourceString below.
constexpr UINT kTextMediaMarker = 20012;
constexpr UINT kTextCompactFailed = 20017;
constexpr UINT kTextCompacted = 20018;
constexpr UINT kTextNothingToCompact = 20019;
constexpr UINT kTextAllSubCategoriesUser = 40000;
constexpr UINT kTextUserPrivateCategory = 40001;

// Category numbers run from kFirstCategory to kUserCategory. The user's own category splits into a
// private and a public subcategory. Number 0 is used only for the "all" or default entries and the
// tags file shared by every category.
constexpr SHORT kFirstCategory = 1;
constexpr SHORT kUserCategory = 18;
constexpr SHORT kPrivateSubCategory = 1;
constexpr SHORT kPublicSubCategory = 2;
// Category names are texts (category + 59) x 500; its subcategories follow
// at +1, +2, ... up to +499.
constexpr SHORT kMaxSubCategory = 499;
// The order the user hears the categories in.
constexpr std::array<SHORT, 18> kCategoryOrder{12, 6, 5, 9, 11, 13, 10, 8, 2, 15, 16, 4, 3, 7, 1, 14, 17, 18};

// A tags line is read into 1000 characters with its terminator: longer
// lines are cut there, and a longer tag is never written.
constexpr std::size_t kMaxTagLength = 999;
// The read limit given to platform::ReadWholeFile. A larger tags file is not read as tags.
constexpr std::size_t kMaxTagsFileBytes = 1u << 20;
// POIGetTagsInternal stops collecting at this count, so its cast of the count to SHORT stays in
// range.
constexpr std::size_t kMaxTags = 0x7FFF;  // the count goes out as a 16-bit number

// For example, category 1 gives (1 + 59) x 500 = 30000 and category 18 gives 77 x 500 = 38500. The
// highest subcategory text, 38500 + 499 = 38999, stays below kTextAllSubCategoriesUser.
UINT CategoryTextBase(SHORT category) { return static_cast<UINT>(category + 59) * 500u; }

// True only for 1 through 18. The 0 used by "all" entries and shared tags is not a category here.
bool IsCategory(SHORT category) { return category >= kFirstCategory && category <= kUserCategory; }

using POIHeld = std::unique_ptr<IPOIObject, com::Releaser>;
using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;

// Calls the given member setter of `object` with a BSTR built from `text`, and returns the
// setter's HRESULT. `value` lives until the setter returns.
template <class Object, class Setter>
HRESULT WriteText(Object* object, Setter setter, std::u16string_view text) {
  const com::Bstr value = com::NewBstr(text);
  return (object->*setter)(value);
}

// The text fields of a point that a database stores; `plain` marks those
// that may carry spell decorators (the names and texts the engine decorates
// when it builds a point from a record).
struct POITextField {
  // Getter and setter of one text field, called through a member pointer by NewStoredPOICopy.
  HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*);
  HRESULT (STDMETHODCALLTYPE IPOIObject::*set)(BSTR);
  bool plain;
};
// NewStoredPOICopy walks this table in order. SetName additionally goes through
// vov::CleanPlaceName after any undecorating.
constexpr POITextField kPOITextFields[] = {
    {&IPOIObject::GetName, &IPOIObject::SetName, true},
    {&IPOIObject::GetDescription, &IPOIObject::SetDescription, false},
    {&IPOIObject::GetAuthor, &IPOIObject::SetAuthor, true},
    {&IPOIObject::GetDate, &IPOIObject::SetDate, false},
    {&IPOIObject::GetThirdPartyId, &IPOIObject::SetThirdPartyId, true},
    {&IPOIObject::GetTags, &IPOIObject::SetTags, true},
    {&IPOIObject::GetHoursOfOperation, &IPOIObject::SetHoursOfOperation, true},
    {&IPOIObject::GetAddressNumber, &IPOIObject::SetAddressNumber, true},
    {&IPOIObject::GetStreet, &IPOIObject::SetStreet, true},
    {&IPOIObject::GetCity, &IPOIObject::SetCity, true},
    {&IPOIObject::GetState, &IPOIObject::SetState, true},
    {&IPOIObject::GetCountry, &IPOIObject::SetCountry, true},
    {&IPOIObject::GetZipCode, &IPOIObject::SetZipCode, true},
    {&IPOIObject::GetPhoneNumber, &IPOIObject::SetPhoneNumber, true},
    {&IPOIObject::GetFaxNumber, &IPOIObject::SetFaxNumber, true},
    {&IPOIObject::GetWebAddress, &IPOIObject::SetWebAddress, true},
    {&IPOIObject::GetEmail, &IPOIObject::SetEmail, true},
    {&IPOIObject::GetMediaFile, &IPOIObject::SetMediaFile, false},
    {&IPOIObject::GetPDBFile, &IPOIObject::SetPDBFile, false},
};

// `*out` is null unless every step succeeds. A failed setter releases the half-built object
// through `held`, and ownership passes to the caller only on success.
HRESULT MakeCategory(SHORT number, std::u16string_view name, IPOICategoryObject** out) {
  *out = nullptr;
  CPOICategoryObject* object = nullptr;
  HRESULT hr = CPOICategoryObject::CreateObject(&object);
  if (FAILED(hr)) return hr;
  std::unique_ptr<CPOICategoryObject, com::Releaser> held(object);
  hr = held->SetCategoryNumber(number);
  if (SUCCEEDED(hr)) hr = held->SetCategoryName(name);
  if (FAILED(hr)) return hr;
  *out = held.release();
  return S_OK;
}

// Same pattern as MakeCategory, with the main category number, subcategory number and name set in
// that order.
HRESULT MakeSubCategory(SHORT category, SHORT subcategory, std::u16string_view name, IPOISubCategoryObject** out) {
  *out = nullptr;
  CPOISubCategoryObject* object = nullptr;
  HRESULT hr = CPOISubCategoryObject::CreateObject(&object);
  if (FAILED(hr)) return hr;
  std::unique_ptr<CPOISubCategoryObject, com::Releaser> held(object);
  hr = held->SetMainCategoryNumber(category);
  if (SUCCEEDED(hr)) hr = held->SetSubCategoryNumber(subcategory);
  if (SUCCEEDED(hr)) hr = held->SetSubCategoryName(name);
  if (FAILED(hr)) return hr;
  *out = held.release();
  return S_OK;
}

// Hands `objects` to the caller's list as VT_ARRAY|VT_VARIANT.
template <class I>
HRESULT ObjectsToList(const std::vector<std::unique_ptr<I, com::Releaser>>& objects, VARIANT* list) {
  // The caller's list is cleared only after packing succeeds, so a failed PackObjects leaves
  // `list` as it was. MoveTo then passes ownership of the array to `list`.
  com::VariantArray array;
  const HRESULT hr = com::PackObjects(
      objects.size(), [&](std::size_t i) { return static_cast<IDispatch*>(objects[i].get()); }, array);
  if (FAILED(hr)) return hr;
  VariantClear(list);
  array.MoveTo(list);
  return S_OK;
}

// One element of a one-dimensional array as a whole number: VT_I2 and VT_I4
// values, directly or inside variants.
bool IntegerAt(SAFEARRAY* array, VARTYPE type, LONG index, LONG* value) {
  // A VT_I2 element is widened to LONG. A variant element of any other type, or an array of
  // another type, counts as unreadable.
  switch (type) {
    case VT_I2: {
      SHORT number = 0;
      if (FAILED(SafeArrayGetElement(array, &index, &number))) return false;
      *value = number;
      return true;
    }
    case VT_I4:
      return SUCCEEDED(SafeArrayGetElement(array, &index, value));
    case VT_VARIANT: {
      VARIANT element;
      VariantInit(&element);
      if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
      bool read = true;
      if (element.vt == VT_I2) {
        *value = element.iVal;
      } else if (element.vt == VT_I4) {
        *value = element.lVal;
      } else {
        read = false;
      }
      VariantClear(&element);
      return read;
    }
    default:
      return false;
  }
}

// Only doubles are accepted. An integer element, direct or in a variant, is not converted and
// fails the read.
bool DoubleAt(SAFEARRAY* array, VARTYPE type, LONG index, double* value) {
  if (type == VT_R8) return SUCCEEDED(SafeArrayGetElement(array, &index, value));
  if (type != VT_VARIANT) return false;
  VARIANT element;
  VariantInit(&element);
  if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
  const bool read = element.vt == VT_R8;
  if (read) *value = element.dblVal;
  VariantClear(&element);
  return read;
}

// Reads every element of a list by the array's own bounds; see
// GPSCore::ReadIntegerList.
template <class T, class ReadAt>
bool ReadServerList(const VARIANT* list, std::vector<T>* values, ReadAt readAt) {
  // `values` always starts empty. A VT_EMPTY list succeeds with no values, while by-reference
  // arrays, arrays with more than one dimension, and arrays whose element type differs from the
  // one in `vt` all fail.
  values->clear();
  if (list == nullptr) return false;
  if (list->vt == VT_EMPTY) return true;
  if ((list->vt & VT_ARRAY) == 0 || (list->vt & VT_BYREF) != 0) return false;
  SAFEARRAY* array = list->parray;
  VARTYPE type = VT_EMPTY;
  LONG lower = 0;
  LONG upper = -1;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
      type != static_cast<VARTYPE>(list->vt & ~VT_ARRAY) || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return false;
  }
  // Bounds give the count inclusively: lower 1 and upper 3 mean 3 elements. The count is computed
  // in long long so that extreme LONG bounds cannot overflow.
  if (upper < lower) return true;
  const long long length = static_cast<long long>(upper) - lower + 1;
  // Longer lists are refused outright rather than read in part.
  if (length > static_cast<long long>(GPSCore::kMaxServerListLength)) return false;
  values->reserve(static_cast<std::size_t>(length));
  for (long long i = lower; i <= upper; ++i) {
    T value{};
    // One unreadable element fails the whole list and leaves `values` empty, never partly filled.
    if (!readAt(array, type, static_cast<LONG>(i), &value)) {
      values->clear();
      return false;
    }
    values->push_back(value);
  }
  return true;
}

// Makes the folder (one level) below the device root; true when it exists
// afterwards.
bool EnsureFolder(std::u16string_view folder) {
  // Paths outside the device are refused before anything is made. The create_directory error is
  // ignored, because a folder that already exists counts as success through is_directory.
  if (!vov::IsDevicePath(folder)) return false;
  std::error_code error;
  const std::filesystem::path host(platform::HostPath(folder));
  std::filesystem::create_directory(host, error);
  return std::filesystem::is_directory(host, error);
}

// The size of a file in bytes; 0 when it cannot be found.
long long FileSize(std::u16string_view path) {
  // The path is used as a FindFirstFileW pattern, and FindOwner closes the search handle on
  // return.
  const std::u16string pattern(path);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  const platform::FindOwner owner(search);
  // The two 32-bit halves are joined: high 1 and low 0 give 4294967296 bytes.
  return (static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

// ---- tags files ----
// UTF-16 little-endian text, one line per entry ended by "\n"; the first line
// is the header and never a tag.

std::string EncodeTagsFile(const std::vector<std::u16string>& lines) {
  // Each character goes out as two bytes, low byte first. A line ends with "\n" as 0x0A 0x00, with
  // no "\r" and no byte order mark written.
  std::string bytes;
  for (const std::u16string& line : lines) {
    for (const char16_t c : line) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    bytes.push_back('\n');
    bytes.push_back('\0');
  }
  return bytes;
}

// kMissing (no file yet) is kept apart from kFailed so that adding a tag can still create the
// file.
enum class TagsRead { kRead, kMissing, kFailed };

// The tags of a file: each line after the header, cut to kMaxTagLength
// characters, without its "\r" line end; empty lines are no tags, and nor
// are lines with a control character (one more "\r", an escape, a NUL):
// such a tag is never written, and would be spoken and shown as it stands.
TagsRead ReadTagsFile(std::u16string_view path, std::vector<std::u16string>* tags) {
  tags->clear();
  std::string bytes;
  // A missing file and a read failure return before `tags` gets anything. Any result other than
  // kRead or kMissing, including a file over the byte limit, counts as kFailed.
  switch (platform::ReadWholeFile(path, kMaxTagsFileBytes, bytes)) {
    case platform::WholeFileRead::kRead:
      break;
    case platform::WholeFileRead::kMissing:
      return TagsRead::kMissing;
    default:
      return TagsRead::kFailed;
  }
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // Bytes are paired little-endian. An odd trailing byte has no partner and is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::u16string_view rest(text);
  // A leading byte order mark is skipped, so a file written elsewhere with one still reads its
  // header correctly.
  if (!rest.empty() && rest.front() == u'\uFEFF') rest.remove_prefix(1);
  bool header = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\n');
    std::u16string_view line = rest.substr(0, end);
    // A last line without "\n" is still read, and `rest` becomes empty to end the loop.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    // The first line is always the header, even when it is the only line or looks like a tag.
    if (header) {
      header = false;
      continue;
    }
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // The cut comes after removing "\r", so a line of exactly kMaxTagLength characters plus "\r"
    // is kept whole.
    if (line.size() > kMaxTagLength) line = line.substr(0, kMaxTagLength);
    if (line.empty() || vov::HasControlCharacter(line)) continue;
    tags->emplace_back(line);
  }
  return TagsRead::kRead;
}

}  // namespace

// Empty when there is no utility. Otherwise the map POI folder, with its separator ensured,
// followed by "user.pdb".
std::u16string GPSCore::UserPOIFile() const {
  if (m_pUtility == nullptr) return {};
  return vov::MakeDirectoryPath(m_pUtility->SystemSettings().Record().mapPOIDirectory) + u"user.pdb";
}

// Gives " (" + text + ")", which POIGetAllUserNamesAndKeys passes to the database as its marker.
std::u16string GPSCore::MarkerSuffixText() {
  if (m_pUtility == nullptr) return {};
  return u" (" + m_pUtility->LoadResourceString(kTextMediaMarker) + u")";
}

// ---- categories -------------------------------------------------------------------------

std::u16string GPSCore::POICategoryName(SHORT category, bool userPrivateOnly) {
  // Empty for numbers outside 1..18. With `userPrivateOnly`, the user category alone gets its
  // private-only name instead of its usual text.
  if (m_pUtility == nullptr || !IsCategory(category)) return {};
  if (category == kUserCategory && userPrivateOnly) return m_pUtility->LoadResourceString(kTextUserPrivateCategory);
  return m_pUtility->LoadResourceString(CategoryTextBase(category));
}

std::u16string GPSCore::POISubCategoryName(SHORT category, SHORT subcategory) {
  if (m_pUtility == nullptr) return {};
  // Subcategory 0 is tested before the category range, so it gets the "all" text for any category
  // number, valid or not.
  if (subcategory == 0) return m_pUtility->LoadResourceString(kTextAllSubCategoriesUser);
  if (!IsCategory(category) || subcategory < 1 || subcategory > kMaxSubCategory) return {};
  return m_pUtility->LoadResourceString(CategoryTextBase(category) + static_cast<UINT>(subcategory));
}

// For an out-of-range category the object is still made, with an empty name.
HRESULT GPSCore::NewPOICategoryObject(SHORT category, bool userPrivateOnly, IPOICategoryObject** out) {
  if (out == nullptr) return E_POINTER;
  return MakeCategory(category, POICategoryName(category, userPrivateOnly), out);
}

HRESULT GPSCore::NewPOISubCategoryObject(SHORT category, SHORT subcategory, IPOISubCategoryObject** out) {
  if (out == nullptr) return E_POINTER;
  return MakeSubCategory(category, subcategory, POISubCategoryName(category, subcategory), out);
}

// Both objects are built before `poi` is touched. A failure there leaves the point's numbers and
// category objects unchanged, and the numbers are written before the objects.
HRESULT GPSCore::SetPOICategoryObjects(IPOIObject* poi, SHORT category, SHORT subcategory) {
  IPOICategoryObject* categoryObject = nullptr;
  HRESULT hr = NewPOICategoryObject(category, false, &categoryObject);
  if (FAILED(hr)) return hr;
  const std::unique_ptr<IPOICategoryObject, com::Releaser> heldCategory(categoryObject);
  IPOISubCategoryObject* subCategoryObject = nullptr;
  hr = NewPOISubCategoryObject(category, subcategory, &subCategoryObject);
  if (FAILED(hr)) return hr;
  const std::unique_ptr<IPOISubCategoryObject, com::Releaser> heldSubCategory(subCategoryObject);
  if (FAILED(hr = poi->SetCategoryNumber(category))) return hr;
  if (FAILED(hr = poi->SetSubCategoryNumber(subcategory))) return hr;
  if (FAILED(hr = poi->SetCategory(categoryObject))) return hr;
  return poi->SetSubCategory(subCategoryObject);
}

// `present` is indexed by category number, and slot 0 is never set. A database call or list read
// that fails leaves every slot false, so the list then holds only the default entry.
HRESULT GPSCore::POIGetCategoriesInternal(VARIANT* list, bool all, bool userPrivateOnly) {
  if (list == nullptr) return E_POINTER;
  VariantClear(list);
  std::array<bool, kUserCategory + 1> present{};
  if (all) {
    present.fill(true);
  } else if (m_pPOIDatabase != nullptr) {
    VARIANT found;
    VariantInit(&found);
    LONG count = 0;
    std::vector<LONG> numbers;
    const bool read =
        SUCCEEDED(m_pPOIDatabase->DbPOIGetCategories(&found, &count)) && ReadIntegerList(&found, &numbers);
    VariantClear(&found);
    if (read) {
      for (const LONG number : numbers) {
        // Numbers outside 1..18 from the database are ignored rather than failing the list.
        if (number >= kFirstCategory && number <= kUserCategory) present[static_cast<std::size_t>(number)] = true;
      }
    }
  }
  std::vector<std::unique_ptr<IPOICategoryObject, com::Releaser>> objects;
  IPOICategoryObject* object = nullptr;
  // The first entry is always category 0 with the default name. The found categories follow in
  // kCategoryOrder, not in the database's order.
  HRESULT hr = MakeCategory(0, m_pUtility != nullptr ? m_pUtility->DefaultCategoryName() : u"", &object);
  if (FAILED(hr)) return hr;
  objects.emplace_back(object);
  for (const SHORT category : kCategoryOrder) {
    if (!present[static_cast<std::size_t>(category)]) continue;
    if (FAILED(hr = NewPOICategoryObject(category, userPrivateOnly, &object))) return hr;
    objects.emplace_back(object);
  }
  return ObjectsToList(objects, list);
}

// The result always starts with subcategory 0, the "all" entry. Which numbers follow depends on
// the `all` and `userPrivateOnly` flags and on the category.
HRESULT GPSCore::POIGetSubCategoriesInternal(IPOICategoryObject* category, VARIANT* list, bool all,
                                             bool userPrivateOnly) {
  if (category == nullptr || list == nullptr) return E_POINTER;
  VariantClear(list);
  SHORT number = 0;
  HRESULT hr = category->GetCategoryNumber(&number);
  if (FAILED(hr)) return hr;

  std::vector<SHORT> listed;
  // Without a valid category or a utility, names cannot be loaded, so only the "all" entry is
  // listed.
  if (!IsCategory(number) || m_pUtility == nullptr) {
    // Only the "all" entry.
  } else if (all) {
    if (!(number == kUserCategory && userPrivateOnly)) {
      // Numbers are scanned from 1 and stop at the first empty name, so a gap in the texts ends
      // the list. With the private-only flag the user category lists no numbered subcategories.
      for (SHORT s = 1; s <= kMaxSubCategory && !POISubCategoryName(number, s).empty(); ++s) listed.push_back(s);
    }
  } else if (number == kUserCategory) {
    // Outside "all" mode the user category always lists private then public, without asking the
    // database.
    listed = {kPrivateSubCategory, kPublicSubCategory};
  } else if (m_pPOIDatabase != nullptr) {
    VARIANT found;
    VariantInit(&found);
    LONG count = 0;
    std::vector<LONG> numbers;
    const bool read = SUCCEEDED(m_pPOIDatabase->DbPOIGetSubCategories(number, &found, &count)) &&
                      ReadIntegerList(&found, &numbers);
    VariantClear(&found);
    if (read) {
      for (const LONG s : numbers) {
        if (s >= 1 && s <= kMaxSubCategory) listed.push_back(static_cast<SHORT>(s));
      }
      // The database list is filtered to 1..499, then sorted and made unique: {3, 1, 3} becomes
      // {1, 3}.
      std::sort(listed.begin(), listed.end());
      listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    }
  }

  std::vector<std::unique_ptr<IPOISubCategoryObject, com::Releaser>> objects;
  IPOISubCategoryObject* object = nullptr;
  std::u16string allName;
  // Without a utility the "all" entry keeps an empty name.
  if (m_pUtility != nullptr) {
    allName = userPrivateOnly ? m_pUtility->LoadResourceString(kTextAllSubCategoriesUser)
                              : m_pUtility->DefaultSubCategoryName();
  }
  if (FAILED(hr = MakeSubCategory(number, 0, allName, &object))) return hr;
  objects.emplace_back(object);
  for (const SHORT s : listed) {
    if (FAILED(hr = NewPOISubCategoryObject(number, s, &object))) return hr;
    objects.emplace_back(object);
  }
  return ObjectsToList(objects, list);
}

// ---- lists from the database server ---------------------------------------------------------

bool GPSCore::ReadIntegerList(const VARIANT* list, std::vector<LONG>* values) {
  return ReadServerList(list, values, IntegerAt);
}

bool GPSCore::ReadDoubleList(const VARIANT* list, std::vector<double>* values) {
  return ReadServerList(list, values, DoubleAt);
}

// `keys` is empty on any failure. The names that DbListRecords also returns are read and
// discarded.
bool GPSCore::ListRecordKeys(IDatabase* database, std::u16string_view file, std::vector<LONG>* keys) {
  keys->clear();
  if (database == nullptr) return false;
  const com::Bstr name = com::NewBstr(file);
  VARIANT names;
  VARIANT found;
  VariantInit(&names);
  VariantInit(&found);
  LONG count = 0;
  const bool read =
      SUCCEEDED(database->DbListRecords(name, nullptr, &names, &found, &count)) && ReadIntegerList(&found, keys);
  VariantClear(&names);
  VariantClear(&found);
  return read;
}

// ---- user points ----------------------------------------------------------------------------

HRESULT GPSCore::NewStoredPOICopy(IPOIObject* poi, IPOIObject** out) {
  *out = nullptr;
  // Builds the copy that the databases store. Text fields are copied in table order; fields marked
  // `plain` lose their spell decorators and the name is cleaned as well. The numeric getters'
  // results are not checked, so a failed getter leaves that field at its default.
  CPOIObject* made = nullptr;
  HRESULT hr = CPOIObject::CreateObject(&made);
  if (FAILED(hr)) return hr;
  POIHeld copy(made);
  for (const POITextField& field : kPOITextFields) {
    std::u16string text = com::TextOf(poi, field.get);
    if (field.plain && m_pUtility != nullptr) text = m_pUtility->UndecorateName(text);
    if (field.set == &IPOIObject::SetName) text = vov::CleanPlaceName(text);
    if (FAILED(hr = WriteText(copy.get(), field.set, text))) return hr;
  }
  double latitude = 0.0;
  double longitude = 0.0;
  double latitudeOffset = 0.0;
  double longitudeOffset = 0.0;
  LONG key = -1;
  LONG foundIndex = -1;
  SHORT category = 0;
  SHORT subcategory = 0;
  VARIANT_BOOL userPOI = VARIANT_FALSE;
  VARIANT_BOOL isPrivate = VARIANT_FALSE;
  VARIANT_BOOL canModify = VARIANT_FALSE;
  SideOfStreet side = UnknownSide;
  poi->GetLatitude(&latitude);
  poi->GetLongitude(&longitude);
  poi->GetLatitudeOffset(&latitudeOffset);
  poi->GetLongitudeOffset(&longitudeOffset);
  poi->GetKey(&key);
  poi->GetFoundIndex(&foundIndex);
  poi->GetCategoryNumber(&category);
  poi->GetSubCategoryNumber(&subcategory);
  poi->IsUserPOI(&userPOI);
  poi->IsPrivate(&isPrivate);
  poi->CanModifyRMFFields(&canModify);
  poi->GetSideOfStreet(&side);
  copy->SetLatitude(latitude);
  copy->SetLongitude(longitude);
  copy->SetLatitudeOffset(latitudeOffset);
  copy->SetLongitudeOffset(longitudeOffset);
  copy->SetKey(key);
  copy->SetFoundIndex(foundIndex);
  copy->SetIsUserPOI(userPOI);
  copy->SetIsPrivate(isPrivate);
  copy->SetCanModifyRMFFields(canModify);
  copy->SetSideOfStreet(side);
  // The category objects are rebuilt from the numbers rather than copied, so their names come from
  // this file's texts.
  if (FAILED(hr = SetPOICategoryObjects(copy.get(), category, subcategory))) return hr;
  *out = copy.release();
  return S_OK;
}

HRESULT GPSCore::NewUserPOIObject(ILocationObject* location, POICreationType type, IPOIObject** out) {
  *out = nullptr;
  // Only a user point or an annotation can be made here. Any other type gives E_INVALIDARG before
  // an object exists.
  if (type != POICreationUserPOI && type != POICreationAnnotation) return E_INVALIDARG;
  CPOIObject* made = nullptr;
  HRESULT hr = CPOIObject::CreateObject(&made);
  if (FAILED(hr)) return hr;
  POIHeld poi(made);
  if (location != nullptr && FAILED(hr = poi->SetLocation(location))) return hr;
  vov::Utility& utility = EnsureUtility();
  // A user point gets the private user subcategory, the configured author, user.pdb and the user
  // and private flags. An annotation gets subcategory 0 and the annotations file, and neither flag
  // is set.
  if (type == POICreationUserPOI) {
    if (FAILED(hr = SetPOICategoryObjects(poi.get(), kUserCategory, kPrivateSubCategory))) return hr;
    if (FAILED(hr = WriteText(poi.get(), &IPOIObject::SetAuthor, utility.GetPOIAuthor()))) return hr;
    if (FAILED(hr = WriteText(poi.get(), &IPOIObject::SetPDBFile, UserPOIFile()))) return hr;
    poi->SetIsUserPOI(VARIANT_TRUE);
    poi->SetIsPrivate(VARIANT_TRUE);
  } else {
    if (FAILED(hr = SetPOICategoryObjects(poi.get(), kUserCategory, 0))) return hr;
    if (FAILED(hr = WriteText(poi.get(), &IPOIObject::SetPDBFile, AnnotationsFile()))) return hr;
  }
  *out = poi.release();
  return S_OK;
}

HRESULT GPSCore::POICreateInternal(Mode mode, POICreationType type, IPOIObject** out) {
  // The location may be null, and NewUserPOIObject then leaves the point without one.
  const LocationHeld location = CopyCurrentLocation(mode, nullptr);
  return NewUserPOIObject(location.get(), type, out);
}

HRESULT GPSCore::POICreateUserInternal(ILocationObject* location, IPOIObject** out) {
  if (location == nullptr || out == nullptr) return E_POINTER;
  return NewUserPOIObject(location, POICreationUserPOI, out);
}

// False when there is no map engine, when the search info cannot be made, or when the point has no
// positive key. Otherwise the result is the map engine's own answer; `update` picks updating an
// existing registration over a new one.
bool GPSCore::RegisterUserPOIWithMap(std::u16string_view file, IPOIObject* poi, bool update) {
  if (m_pCartovel == nullptr) return false;
  IUnknown* unknown = nullptr;
  if (FAILED(CoCreateInstance(CLSID_POISearchInfo, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown))) ||
      unknown == nullptr) {
    return false;
  }
  const std::unique_ptr<IUnknown, com::Releaser> heldUnknown(unknown);
  IPOISearchInfo* info = nullptr;
  if (FAILED(unknown->QueryInterface(IidOf<IPOISearchInfo>(), reinterpret_cast<void**>(&info))) || info == nullptr) {
    return false;
  }
  const std::unique_ptr<IPOISearchInfo, com::Releaser> held(info);
  LONG key = 0;
  SHORT category = 0;
  SHORT subcategory = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  poi->GetKey(&key);
  poi->GetCategoryNumber(&category);
  poi->GetSubCategoryNumber(&subcategory);
  poi->GetLatitude(&latitude);
  poi->GetLongitude(&longitude);
  // The key is checked only after all getters have run, and their failures are ignored.
  if (key <= 0) return false;
  info->put_Key(static_cast<ULONG>(key));
  info->put_Category(category);
  info->put_SubCategory(subcategory);
  info->put_Latitude(latitude);
  info->put_Longitude(longitude);
  const com::Bstr name = com::NewBstr(file);
  VARIANT_BOOL registered = VARIANT_FALSE;
  const HRESULT hr = update ? m_pCartovel->UpdateRegistrationUserPOI(name, info, &registered)
                            : m_pCartovel->RegisterUserPOI(name, info, &registered);
  return SUCCEEDED(hr) && registered != VARIANT_FALSE;
}

// Nothing happens without a POI database or an existing user.pdb. The DbOpen result is ignored,
// and registration is refreshed only when a map engine is present.
void GPSCore::ReopenUserPOIFile() {
  if (m_pPOIDatabase == nullptr) return;
  const std::u16string file = UserPOIFile();
  if (file.empty() || !vov::FileExists(file)) return;
  const com::Bstr name = com::NewBstr(file);
  LONG count = 0;
  m_pPOIDatabase->DbOpen(name, &count);
  if (m_pCartovel == nullptr) return;
  VARIANT list;
  VariantInit(&list);
  VARIANT_BOOL any = VARIANT_FALSE;
  if (SUCCEEDED(m_pPOIDatabase->DbPOIListSearchInfos(name, &list, &any))) {
    // An empty list leaves the file without registered points, as it holds
    // none.
    VARIANT_BOOL registered = VARIANT_FALSE;
    if (any != VARIANT_FALSE) {
      m_pCartovel->RegisterUserPOIs(name, &list, &registered);
    } else {
      m_pCartovel->UnRegisterUserPOI(name);
    }
  }
  VariantClear(&list);
}

namespace {

// The address fields of a point that the map fills in when the point leaves
// them empty.
struct AddressFill {
  // The WhereAmI getter that supplies a value, and the point's own getter and setter for that
  // field.
  HRESULT (STDMETHODCALLTYPE IWhereAmIObject::*from)(BSTR*);
  HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*);
  HRESULT (STDMETHODCALLTYPE IPOIObject::*set)(BSTR);
};
constexpr AddressFill kAddressFills[] = {
    {&IWhereAmIObject::GetHouseNumber, &IPOIObject::GetAddressNumber, &IPOIObject::SetAddressNumber},
    {&IWhereAmIObject::GetStreetName, &IPOIObject::GetStreet, &IPOIObject::SetStreet},
    {&IWhereAmIObject::GetCity, &IPOIObject::GetCity, &IPOIObject::SetCity},
    {&IWhereAmIObject::GetStateProvince, &IPOIObject::GetState, &IPOIObject::SetState},
    {&IWhereAmIObject::GetZipPostalcode, &IPOIObject::GetZipCode, &IPOIObject::SetZipCode},
};

}  // namespace

// Refuses a nameless point with E_INVALIDARG. Missing engine parts or an out-of-range category
// give S_OK with `added` false. A point with a positive key is updated instead of added. Otherwise
// a cleaned copy is stored, and the original gets the new key, the user flag and the file.
HRESULT GPSCore::POIAddInternal(IPOIObject* poi, bool* added) {
  *added = false;
  if (poi == nullptr) return E_POINTER;
  if (vov::CleanPlaceName(com::TextOf(poi, &IPOIObject::GetName)).empty()) {
    Log(u"GPSCore::POIAddInternal refused, a point without a name");
    return E_INVALIDARG;
  }
  if (m_pUtility == nullptr || m_pPOIDatabase == nullptr) return S_OK;
  const std::u16string file = UserPOIFile();
  HRESULT hr = S_OK;
  // The author is filled only when empty, so an author already on the point survives.
  if (com::TextOf(poi, &IPOIObject::GetAuthor).empty() &&
      FAILED(hr = WriteText(poi, &IPOIObject::SetAuthor, m_pUtility->GetPOIAuthor()))) {
    return hr;
  }
  SHORT category = 0;
  SHORT subcategory = 0;
  poi->GetCategoryNumber(&category);
  poi->GetSubCategoryNumber(&subcategory);
  if (!IsCategory(category) || subcategory < 0 || subcategory > kMaxSubCategory) return S_OK;
  // Subcategory 0 of the user category, as an annotation has, is stored as private.
  if (category == kUserCategory && subcategory == 0) subcategory = kPrivateSubCategory;
  if (FAILED(hr = SetPOICategoryObjects(poi, category, subcategory))) return hr;

  VARIANT_BOOL valid = VARIANT_FALSE;
  ILocationObject* raw = nullptr;
  // Addresses are looked up only for a valid point with a location. Any failure in the lookup
  // skips the fill silently.
  if (SUCCEEDED(poi->IsValid(&valid)) && valid != VARIANT_FALSE && SUCCEEDED(poi->GetLocation(&raw)) &&
      raw != nullptr) {
    const LocationHeld location(raw);
    IWhereAmIObject* where = nullptr;
    if (SUCCEEDED(WhereAmIInternal(m_eMode, location.get(), GetHeadingDegreesForMode(m_eMode), u"ALL", &where)) &&
        where != nullptr) {
      const std::unique_ptr<IWhereAmIObject, com::Releaser> heldWhere(where);
      for (const AddressFill& fill : kAddressFills) {
        // Fields the point already has are never overwritten. A house number of "0" from the map
        // is left out.
        if (!com::TextOf(poi, fill.get).empty()) continue;
        const std::u16string text = com::TextOf(where, fill.from);
        if (fill.from == &IWhereAmIObject::GetHouseNumber && text == u"0") continue;
        if (!text.empty() && FAILED(hr = WriteText(poi, fill.set, text))) return hr;
      }
    }
  }

  LONG key = -1;
  poi->GetKey(&key);
  // The file is set to user.pdb before updating, whatever file the point named before.
  if (key > 0) {
    if (FAILED(hr = WriteText(poi, &IPOIObject::SetPDBFile, file))) return hr;
    return POIUpdateInternal(poi, added);
  }
  IPOIObject* made = nullptr;
  if (FAILED(hr = NewStoredPOICopy(poi, &made))) return hr;
  const POIHeld copy(made);
  const com::Bstr name = com::NewBstr(file);
  LONG newKey = -1;
  VARIANT_BOOL stored = VARIANT_FALSE;
  if (FAILED(m_pPOIDatabase->DbAddRecord(name, copy.get(), -1, &newKey, &stored)) || stored == VARIANT_FALSE ||
      newKey <= 0) {
    // The database refuses a text longer than its field, or holding a NUL,
    // rather than cut it.
    Log(u"GPSCore::POIAddInternal Error the database did not store the point");
    return S_OK;
  }
  // The caller's point learns its key only after the store succeeded. The map registration result
  // is not checked, so `added` is true even if registration fails.
  poi->SetKey(newKey);
  poi->SetIsUserPOI(VARIANT_TRUE);
  if (FAILED(hr = WriteText(poi, &IPOIObject::SetPDBFile, file))) return hr;
  RegisterUserPOIWithMap(file, poi, false);
  *added = true;
  return S_OK;
}

// Refuses a nameless point with E_INVALIDARG. A point without a positive key, or without a usable
// database, returns S_OK with `updated` false.
HRESULT GPSCore::POIUpdateInternal(IPOIObject* poi, bool* updated) {
  *updated = false;
  if (poi == nullptr) return E_POINTER;
  if (vov::CleanPlaceName(com::TextOf(poi, &IPOIObject::GetName)).empty()) {
    Log(u"GPSCore::POIUpdateInternal refused, a point without a name");
    return E_INVALIDARG;
  }
  if (m_pUtility == nullptr) return S_OK;
  LONG key = -1;
  poi->GetKey(&key);
  if (key <= 0) return S_OK;
  HRESULT hr = S_OK;
  std::u16string file = com::TextOf(poi, &IPOIObject::GetPDBFile);
  // A point found among the favorites goes to the user database; any other goes to the POI
  // database.
  const bool place = FindFavorite(poi);
  IDatabase* database = place ? m_pUserDatabase.get() : m_pPOIDatabase.get();
  if (database == nullptr) return S_OK;
  // A point without a file is written to user.pdb, and that file is also recorded on the point.
  if (file.empty()) {
    file = UserPOIFile();
    if (FAILED(hr = WriteText(poi, &IPOIObject::SetPDBFile, file))) return hr;
  }
  // Only non-favorites have their category range checked and their user subcategory 0 turned into
  // private.
  if (!place) {
    SHORT category = 0;
    SHORT subcategory = 0;
    poi->GetCategoryNumber(&category);
    poi->GetSubCategoryNumber(&subcategory);
    if (!IsCategory(category) || subcategory < 0 || subcategory > kMaxSubCategory) return S_OK;
    if (category == kUserCategory && subcategory == 0) subcategory = kPrivateSubCategory;
    if (FAILED(hr = SetPOICategoryObjects(poi, category, subcategory))) return hr;
  }
  IPOIObject* made = nullptr;
  if (FAILED(hr = NewStoredPOICopy(poi, &made))) return hr;
  const POIHeld copy(made);
  const com::Bstr name = com::NewBstr(file);
  VARIANT_BOOL stored = VARIANT_FALSE;
  if (FAILED(database->DbUpdateRecord(name, copy.get(), &stored)) || stored == VARIANT_FALSE) {
    Log(u"GPSCore::POIUpdateInternal Error the database did not store the point");
    return S_OK;
  }
  // After a successful store, a favorite annotation reloads the annotations list, and any other
  // point updates its map registration.
  if (place) {
    if (IsAnnotationPOI(poi)) LoadAnnotationsList();
  } else {
    RegisterUserPOIWithMap(file, poi, true);
  }
  *updated = true;
  return S_OK;
}

// Favorites are removed from the user database under the point's own file name, and annotations
// reload their list even when nothing was removed. Other points use the POI database, with
// user.pdb when the point names no file.
HRESULT GPSCore::POIDeleteInternal(IPOIObject* poi, bool* deleted) {
  *deleted = false;
  if (poi == nullptr) return E_POINTER;
  if (m_pUtility == nullptr) return S_OK;
  LONG key = -1;
  poi->GetKey(&key);
  std::u16string file = com::TextOf(poi, &IPOIObject::GetPDBFile);
  if (FindFavorite(poi)) {
    if (m_pUserDatabase == nullptr) return S_OK;
    VARIANT_BOOL removed = VARIANT_FALSE;
    const com::Bstr name = com::NewBstr(file);
    if (FAILED(m_pUserDatabase->DbRemoveRecord(name, key, &removed))) removed = VARIANT_FALSE;
    if (IsAnnotationPOI(poi)) LoadAnnotationsList();
    *deleted = removed != VARIANT_FALSE;
    return S_OK;
  }
  if (m_pPOIDatabase == nullptr) return S_OK;
  if (file.empty()) file = UserPOIFile();
  const com::Bstr name = com::NewBstr(file);
  VARIANT_BOOL removed = VARIANT_FALSE;
  if (FAILED(m_pPOIDatabase->DbRemoveRecord(name, key, &removed))) removed = VARIANT_FALSE;
  // The search is reset after every removal attempt, whether or not a record went.
  ResetPOISearch();
  // Only a user's point file can lose a record, so a removal that happened
  // was of a user point the map engine has registered.
  if (removed != VARIANT_FALSE && m_pCartovel != nullptr) m_pCartovel->DeleteRegistrationUserPOI(name, key);
  *deleted = removed != VARIANT_FALSE;
  return S_OK;
}

// Reads the record with this key from user.pdb, in the given mode.
HRESULT GPSCore::POIGetUserInternal(LONG key, Mode mode, IPOIObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return CreatePOIObjectFromRecord(UserPOIFile(), key, -1, mode, false, out);
}

// Finds the smallest key above `previousKey`. With keys {4, 9, 2}, a previous key of 3 gives 4 and
// a previous key of 9 gives none. When none is found, or the keys cannot be listed, an empty point
// comes back with S_FALSE.
HRESULT GPSCore::POIGetUserNextInternal(LONG previousKey, Mode mode, IPOIObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::vector<LONG> keys;
  LONG next = -1;
  if (ListRecordKeys(m_pPOIDatabase.get(), UserPOIFile(), &keys)) {
    for (const LONG key : keys) {
      if (key > previousKey && (next == -1 || key < next)) next = key;
    }
  }
  if (next == -1) {
    CPOIObject* empty = nullptr;
    const HRESULT hr = CPOIObject::CreateObject(&empty);
    if (FAILED(hr)) return hr;
    *out = empty;
    return S_FALSE;
  }
  return CreatePOIObjectFromRecord(UserPOIFile(), next, -1, mode, false, out);
}

// Compacts user.pdb and the favorites file when each exists. It reports a failure text if either
// compaction fails, and otherwise the bytes saved.
std::u16string GPSCore::POIVaccuumUserDatabaseInternal() {
  if (m_pUtility == nullptr) return {};
  const std::u16string userFile = UserPOIFile();
  const std::u16string favoritesFile = FavoritesFile();
  const bool userExists = vov::FileExists(userFile);
  const bool favoritesExist = vov::FileExists(favoritesFile);
  if (!userExists && !favoritesExist) return m_pUtility->LoadResourceString(kTextNothingToCompact);

  long long saved = 0;
  bool failed = false;
  // Measures the file before and after compacting and adds the difference to `saved`. A missing
  // database counts as a failure.
  const auto compact = [&](IDatabase* database, const std::u16string& file, std::u16string_view failure) {
    const long long before = FileSize(file);
    VARIANT_BOOL done = VARIANT_FALSE;
    if (database == nullptr || FAILED(database->DbPOICompressDatabase(com::NewBstr(file), &done)) ||
        done == VARIANT_FALSE) {
      Log(failure);
      failed = true;
      return;
    }
    saved += before - FileSize(file);
  };
  if (userExists) {
    // The file is opened first (compaction works on open files), and opened
    // and registered again afterwards whatever the compaction did, so the
    // user's points never drop out of the database or the map searches.
    ReopenUserPOIFile();
    compact(m_pPOIDatabase.get(), userFile, u"POIVaccuumUserDatabase: User Database Failed DbPOICompressDatabase");
    ReopenUserPOIFile();
  }
  if (favoritesExist) {
    compact(m_pUserDatabase.get(), favoritesFile,
            u"POIVaccuumUserDatabase: FavoritesDatabase Failed DbPOICompressDatabase");
  }
  if (failed) return m_pUtility->LoadResourceString(kTextCompactFailed);
  // The total is clamped into LONG range. If the files grew overall the sum is negative and 0 is
  // reported.
  const LONG bytes = static_cast<LONG>(std::clamp<long long>(saved, 0, 0x7FFFFFFF));
  return m_pUtility->FormatResourceString(kTextCompacted, {bytes});
}

// ---- tags -------------------------------------------------------------------------------------

std::u16string GPSCore::POITagsFile(SHORT category, SHORT subcategory) const {
  // For category 5 and subcategory 3 the path is <settings>/POI_Tags/5_3.inf. It is empty when
  // there is no utility or no settings folder.
  if (m_pUtility == nullptr) return {};
  const std::u16string& folder = m_pUtility->SystemSettings().SettingsDirectory();
  if (folder.empty()) return {};
  return vov::MakeDirectoryPath(vov::MakeDirectoryPath(folder) + u"POI_Tags") +
         platform::FormatW(u"%d_%d.inf", {category, subcategory});
}

bool GPSCore::POITagsAdd(std::u16string_view tag, const std::u16string& path, std::u16string_view header) {
  // The file holds a tag a line: a tag with a line end, or any other control
  // character, is never written.
  if (tag.empty() || tag.size() > kMaxTagLength || vov::HasControlCharacter(tag)) return false;
  std::vector<std::u16string> lines;
  // A missing file counts as no tags yet, but a failed read refuses the add so that existing tags
  // are not overwritten.
  if (ReadTagsFile(path, &lines) == TagsRead::kFailed) return false;
  // Duplicates are refused by exact, case-sensitive match.
  if (std::find(lines.begin(), lines.end(), tag) != lines.end()) return false;
  // The header is written fresh from `header`, replacing the file's old one. Lines that
  // ReadTagsFile skipped, such as empty or control-character lines, are not written back.
  lines.insert(lines.begin(), std::u16string(header));
  lines.emplace_back(tag);
  return platform::ReplaceWholeFile(path, EncodeTagsFile(lines));
}

// Accepts category 0..18, including the shared 0, and subcategory 0..499. The header is
// "category:subcategory" in undecorated names, falling back to the default names when a name is
// empty, as it is for category 0.
bool GPSCore::POIAddTagInternal(IPOISubCategoryObject* subCategory, std::u16string_view tag) {
  if (subCategory == nullptr || m_pUtility == nullptr) return false;
  SHORT category = 0;
  SHORT subcategory = 0;
  if (FAILED(subCategory->GetMainCategoryNumber(&category)) ||
      FAILED(subCategory->GetSubCategoryNumber(&subcategory))) {
    return false;
  }
  if (category < 0 || category > kUserCategory || subcategory < 0 || subcategory > kMaxSubCategory) return false;
  const std::u16string path = POITagsFile(category, subcategory);
  if (path.empty()) return false;
  std::u16string categoryName = POICategoryName(category, false);
  if (categoryName.empty()) categoryName = m_pUtility->DefaultCategoryName();
  std::u16string subCategoryName = com::TextOf(subCategory, &IPOISubCategoryObject::GetSubCategoryName);
  if (subCategoryName.empty()) subCategoryName = m_pUtility->DefaultSubCategoryName();
  const std::u16string header =
      m_pUtility->UndecorateName(categoryName) + u":" + m_pUtility->UndecorateName(subCategoryName);
  // The settings folder itself must already exist, because EnsureFolder makes only the POI_Tags
  // level.
  const std::u16string folder = vov::MakeDirectoryPath(m_pUtility->SystemSettings().SettingsDirectory()) + u"POI_Tags";
  if (!EnsureFolder(folder)) return false;
  // The tag is undecorated before POITagsAdd checks its length and characters.
  return POITagsAdd(m_pUtility->UndecorateName(tag), path, header);
}

HRESULT GPSCore::POIGetTagsInternal(IPOISubCategoryObject* subCategory, VARIANT* list, SHORT* count) {
  if (subCategory == nullptr || list == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  VariantClear(list);
  SHORT category = 0;
  SHORT subcategory = 0;
  HRESULT hr = subCategory->GetMainCategoryNumber(&category);
  if (SUCCEEDED(hr)) hr = subCategory->GetSubCategoryNumber(&subcategory);
  if (FAILED(hr)) return hr;
  // An out-of-range number gives S_OK with an empty list and a count of 0.
  if (category < 0 || category > kUserCategory || subcategory < 0 || subcategory > kMaxSubCategory) return S_OK;

  // Files are read from the most specific to the most shared. (5, 3) reads 5_3, 5_0 and then 0_0;
  // (5, 0) reads 5_0 and 0_0; (0, 0) reads only 0_0.
  std::vector<std::pair<SHORT, SHORT>> files{{category, subcategory}};
  if (subcategory > 0) files.emplace_back(category, 0);
  if (category > 0) files.emplace_back(0, 0);
  std::vector<std::u16string> tags;
  for (const auto& [c, s] : files) {
    std::vector<std::u16string> read;
    const std::u16string path = POITagsFile(c, s);
    // Missing or unreadable files are skipped. A tag found in several files is listed once for
    // each file.
    if (path.empty() || ReadTagsFile(path, &read) != TagsRead::kRead) continue;
    for (std::u16string& tag : read) {
      if (tags.size() >= kMaxTags) break;
      tags.push_back(std::move(tag));
    }
  }
  // With no tags the list stays cleared and the count stays 0.
  if (tags.empty()) return S_OK;
  if (FAILED(hr = vov::TextListToVariant(tags, list))) return hr;
  *count = static_cast<SHORT>(tags.size());
  return S_OK;
}

// ---- the interface ------------------------------------------------------------------------------

HRESULT GPSCore::POIGetCategories(VARIANT* pInOutListOfCategories) {
  // Each interface method checks its pointers before taking the m_csCom lock. The lock is held for
  // the rest of the call, and the body's HRESULT comes back through com::Guarded.
  if (pInOutListOfCategories == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    EnsureUtility();
    // Lists only categories the POI database reports, with their usual names.
    return POIGetCategoriesInternal(pInOutListOfCategories, false, false);
  });
}

HRESULT GPSCore::POIGetSubCategories(IPOICategoryObject* inPOICategory, VARIANT* pInOutListOfSubCategories) {
  if (inPOICategory == nullptr || pInOutListOfSubCategories == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    EnsureUtility();
    return POIGetSubCategoriesInternal(inPOICategory, pInOutListOfSubCategories, false, false);
  });
}

HRESULT GPSCore::POIGetAllCategories(VARIANT* pInOutListOfCategories, VARIANT_BOOL inIncludeUserPrivateOnly) {
  if (pInOutListOfCategories == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    EnsureUtility();
    // Lists every category; the flag gives the user category its private-only name.
    return POIGetCategoriesInternal(pInOutListOfCategories, true, inIncludeUserPrivateOnly != VARIANT_FALSE);
  });
}

HRESULT GPSCore::POIGetAllSubCategories(IPOICategoryObject* inPOICategory, VARIANT_BOOL inIncludeUserPrivateOnly,
                                        VARIANT* pInOutListOfSubCategories) {
  if (inPOICategory == nullptr || pInOutListOfSubCategories == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    EnsureUtility();
    return POIGetSubCategoriesInternal(inPOICategory, pInOutListOfSubCategories, true,
                                       inIncludeUserPrivateOnly != VARIANT_FALSE);
  });
}

HRESULT GPSCore::POICreateUser(ILocationObject* inLocationToUse, IPOIObject** outUserPOI) {
  if (inLocationToUse == nullptr || outUserPOI == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outUserPOI = nullptr;
  // The output is cleared under the lock before the work runs.
  return com::Guarded([&] { return POICreateUserInternal(inLocationToUse, outUserPOI); });
}

HRESULT GPSCore::POICreate(Mode inMode, POICreationType poiType, IPOIObject** outPoi) {
  if (outPoi == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outPoi = nullptr;
  // The point is built at the current location for `inMode`; creation types other than a user
  // point or an annotation fail with E_INVALIDARG.
  return com::Guarded([&] { return POICreateInternal(inMode, poiType, outPoi); });
}

HRESULT GPSCore::POIAdd(IPOIObject** inOutPOIToUse, VARIANT_BOOL* outSucceeded) {
  // The point is changed in place, getting its key, flag and file; the pointer the caller passed
  // is not replaced. A refused or unstored point still returns S_OK with VARIANT_FALSE.
  if (inOutPOIToUse == nullptr || *inOutPOIToUse == nullptr || outSucceeded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outSucceeded = VARIANT_FALSE;
  return com::Guarded([&] {
    bool added = false;
    const HRESULT hr = POIAddInternal(*inOutPOIToUse, &added);
    *outSucceeded = added ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

HRESULT GPSCore::POIUpdate(IPOIObject* inPOI, VARIANT_BOOL* outModified) {
  if (inPOI == nullptr || outModified == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outModified = VARIANT_FALSE;
  // Success means the record was stored. A point without a key returns S_OK with VARIANT_FALSE.
  return com::Guarded([&] {
    bool updated = false;
    const HRESULT hr = POIUpdateInternal(inPOI, &updated);
    *outModified = updated ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

HRESULT GPSCore::POIDelete(IPOIObject* inPOI, VARIANT_BOOL* outDeleted) {
  if (inPOI == nullptr || outDeleted == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outDeleted = VARIANT_FALSE;
  // The deleted flag reflects only what the database reports as removed.
  return com::Guarded([&] {
    bool deleted = false;
    const HRESULT hr = POIDeleteInternal(inPOI, &deleted);
    *outDeleted = deleted ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

HRESULT GPSCore::POIGetUser(LONG inUserPOIIndex, IPOIObject** outPoi) {
  if (outPoi == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outPoi = nullptr;
  // Uses the engine's current mode, not a caller's.
  return com::Guarded([&] { return POIGetUserInternal(inUserPOIIndex, m_eMode, outPoi); });
}

HRESULT GPSCore::POIGetUserNext(LONG inPreviousUserPOIIndex, IPOIObject** outPoi) {
  if (outPoi == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outPoi = nullptr;
  // S_FALSE with an empty point marks the end of the user points.
  return com::Guarded([&] { return POIGetUserNextInternal(inPreviousUserPOIIndex, m_eMode, outPoi); });
}

HRESULT GPSCore::POIGetAllUserNamesAndKeys(VARIANT* pInOutNames, VARIANT* pInOutKeys, LONG* outNumberFound) {
  if (pInOutNames == nullptr || pInOutKeys == nullptr || outNumberFound == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNumberFound = 0;
  // Both lists are cleared first. Without a database or a utility the call succeeds with nothing
  // found.
  return com::Guarded([&]() -> HRESULT {
    VariantClear(pInOutNames);
    VariantClear(pInOutKeys);
    if (m_pPOIDatabase == nullptr || m_pUtility == nullptr) return S_OK;
    const com::Bstr file = com::NewBstr(UserPOIFile());
    const com::Bstr marker = com::NewBstr(MarkerSuffixText());
    LONG count = 0;
    // The marker text is given to the database with the file; what it does with it is left to the
    // database.
    const HRESULT hr = m_pPOIDatabase->DbGetNamesAndKeys(file, marker, pInOutNames, pInOutKeys, &count);
    if (FAILED(hr)) return hr;
    *outNumberFound = count;
    return S_OK;
  });
}

HRESULT GPSCore::POIGetMediaFile(IPOIObject* inPOIWithMediaFile, BSTR inMediaFileNameToRetrieve,
                                 BSTR inPathToNewFile, VARIANT_BOOL* outWasSuccessful) {
  if (inPOIWithMediaFile == nullptr || outWasSuccessful == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outWasSuccessful = VARIANT_FALSE;
  // The database is chosen as in updating. A point without a positive key, or a target outside the
  // device, gives S_OK with VARIANT_FALSE.
  return com::Guarded([&]() -> HRESULT {
    if (m_pUtility == nullptr) return S_OK;
    IDatabase* database = FindFavorite(inPOIWithMediaFile) ? m_pUserDatabase.get() : m_pPOIDatabase.get();
    LONG key = -1;
    inPOIWithMediaFile->GetKey(&key);
    if (database == nullptr || key <= 0) return S_OK;
    // The media is written where the caller says, so only below the device.
    if (!vov::IsDevicePath(com::BstrView(inPathToNewFile))) {
      Log(u"POIGetMediaFile: refused, a file name outside the device or out of bounds");
      return S_OK;
    }
    const com::Bstr file = com::NewBstr(com::TextOf(inPOIWithMediaFile, &IPOIObject::GetPDBFile));
    VARIANT_BOOL written = VARIANT_FALSE;
    const HRESULT hr = database->DbPOIGetMediaFile(file, static_cast<ULONG>(key), inMediaFileNameToRetrieve,
                                                   inPathToNewFile, &written);
    if (FAILED(hr)) return hr;
    *outWasSuccessful = written != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::POIGetUserNextFreeKey(LONG* outNextFreeKey) {
  if (outNextFreeKey == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNextFreeKey = 0;
  // Without a database or utility the key stays 0 and the call still succeeds. Otherwise the
  // database's HRESULT is returned.
  return com::Guarded([&]() -> HRESULT {
    if (m_pPOIDatabase == nullptr || m_pUtility == nullptr) return S_OK;
    return m_pPOIDatabase->DbPOINextFreeKey(com::NewBstr(UserPOIFile()), outNextFreeKey);
  });
}

HRESULT GPSCore::POIVaccuumUserDatabase(BSTR* outResults) {
  if (outResults == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outResults = nullptr;
  return com::Guarded([&] {
    EnsureUtility();
    // The result text, failure or saved bytes, is handed out through com::TextOut.
    return com::TextOut(outResults, POIVaccuumUserDatabaseInternal());
  });
}

HRESULT GPSCore::POIAddTag(IPOISubCategoryObject* inPoiSubCategory, BSTR inTagToAdd, VARIANT_BOOL* outSuccess) {
  if (inPoiSubCategory == nullptr || outSuccess == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outSuccess = VARIANT_FALSE;
  // Always S_OK once inside; whether the tag was written shows only in `outSuccess`.
  return com::Guarded([&] {
    EnsureUtility();
    *outSuccess = POIAddTagInternal(inPoiSubCategory, com::BstrView(inTagToAdd)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::POIGetTags(IPOISubCategoryObject* inPoiSubCategory, VARIANT* pInOutListOfTags, SHORT* outNumberTags) {
  if (inPoiSubCategory == nullptr || pInOutListOfTags == nullptr || outNumberTags == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNumberTags = 0;
  return com::Guarded([&] {
    EnsureUtility();
    // The count is cleared under the lock, so it stays 0 if the body fails early.
    return POIGetTagsInternal(inPoiSubCategory, pInOutListOfTags, outNumberTags);
  });
}

// Sets the destination to the point's location, named by the point's name followed by the address
// parts it lacks.
HRESULT GPSCore::DestinationSetByPOI(IPOIObject* inPOI) {
  if (inPOI == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    vov::Utility& utility = EnsureUtility();
    ILocationObject* raw = nullptr;
    HRESULT hr = inPOI->GetLocation(&raw);
    if (FAILED(hr)) return hr;
    // A point without a location cannot be a destination, so a null one fails with E_FAIL.
    if (raw == nullptr) return E_FAIL;
    const LocationHeld location(raw);
    const std::u16string number = utility.UndecorateName(com::TextOf(inPOI, &IPOIObject::GetAddressNumber));
    const std::u16string street = utility.UndecorateName(com::TextOf(inPOI, &IPOIObject::GetStreet));
    const std::u16string city = utility.UndecorateName(com::TextOf(inPOI, &IPOIObject::GetCity));
    std::u16string name = utility.UndecorateName(com::TextOf(inPOI, &IPOIObject::GetName));
    // The parts the name does not already say, joined by ", ": the street
    // with its number, then the city.
    std::vector<std::u16string> parts;
    // A part is added only when MatchNameInsensitive does not match it to the name. With name
    // "Cafe", number "12", street "Main St" and city "Town", the name becomes "Cafe, 12 Main St,
    // Town"; an empty name gives "12 Main St, Town".
    if (!street.empty() && !MatchNameInsensitive(street, name)) {
      parts.push_back(number.empty() ? street : number + u" " + street);
    }
    if (!city.empty() && !MatchNameInsensitive(city, name)) parts.push_back(city);
    for (const std::u16string& part : parts) name += (name.empty() ? u"" : u", ") + part;
    // The joined name is decorated again before it goes on the location, and the destination is
    // set with an unknown side of street.
    if (FAILED(hr = WriteText(location.get(), &ILocationObject::SetName, utility.DecorateName(name)))) return hr;
    return SetDestinationInternal(location.get(), UnknownSide);
  });
}
