// The address search steps of the database server as the navigation engine
// calls them: its address database object and one address search
// configuration of the engine, filled in before each step, and the answers
// read back as plain values (lists as UTF-8 texts).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "typelib/DorvantaLib.h"
#include "typelib/VovLib.h"
#include "platform/os/text.h"

namespace outsidetest {

// The texts of a list the server handed out; a list that is no array of
// texts fails the test.
inline std::vector<std::string> ListTexts(const VARIANT& list) {
  std::vector<std::string> texts;
  EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  if (list.vt != (VT_ARRAY | VT_VARIANT) || list.parray == nullptr) return texts;
  LONG lower = 0, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(list.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    EXPECT_EQ(SafeArrayGetElement(list.parray, &i, &element), S_OK);
    EXPECT_EQ(element.vt, VT_BSTR) << i;
    if (element.vt == VT_BSTR) {
      texts.push_back(platform::Utf16ToUtf8(std::u16string_view(element.bstrVal, SysStringLen(element.bstrVal))));
    }
    VariantClear(&element);
  }
  return texts;
}

struct SearchAnswer {
  HRESULT hr = E_FAIL;
  std::vector<std::string> names;
  LONG count = -1;
  LONG resultsType = -1;
};

struct StreetRecord {
  HRESULT hr = E_FAIL;
  bool found = false;
  std::string name;
  std::string map;
  LONG fid1 = 0, fid2 = 0, fid3 = 0, flag = -1;
};

class SearchCalls {
 public:
  // Both are the caller's; they outlive this object.
  SearchCalls(IAddressDatabase* db, IAddressSearchConfigurationObject* configuration)
      : db_(db), configuration_(configuration) {}

  // Fills the configuration as the engine's address steps do.
  void Configure(const std::string& typed, bool startsWith, LONG lastIndex = -1, LONG maxItems = -1) {
    const std::u16string text = platform::Utf8ToUtf16(typed);
    BSTR name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    ASSERT_EQ(configuration_->SetSearchName(name), S_OK);
    SysFreeString(name);
    ASSERT_EQ(configuration_->SetStartsWith(startsWith ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(configuration_->SetLastSearchIndex(lastIndex), S_OK);
    ASSERT_EQ(configuration_->SetMaxItemsToReturn(maxItems), S_OK);
    ASSERT_EQ(configuration_->SetResultsType(static_cast<AddressResults>(-1)), S_OK);
  }

  SearchAnswer FindCity(const std::string& map, const std::string& typed, bool startsWith, LONG maxItems = -1) {
    Configure(typed, startsWith, -1, maxItems);
    const std::u16string text = platform::Utf8ToUtf16(map);
    BSTR mapName = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    SearchAnswer answer = Call([&](VARIANT* list, LONG* count) {
      return db_->DbFindCity(mapName, configuration_, list, count);
    });
    SysFreeString(mapName);
    return answer;
  }

  SearchAnswer FindStreet(const std::string& typed, bool startsWith, LONG lastIndex = -1, LONG maxItems = -1) {
    Configure(typed, startsWith, lastIndex, maxItems);
    return Call([&](VARIANT* list, LONG* count) { return db_->DbFindStreet(configuration_, list, count); });
  }

  StreetRecord Record(LONG index) {
    StreetRecord r;
    BSTR name = nullptr, map = nullptr;
    VARIANT_BOOL found = VARIANT_TRUE;
    r.hr = db_->DbGetStreetRecord(index, &name, &map, &r.fid1, &r.fid2, &r.fid3, &r.flag, &found);
    r.found = found == VARIANT_TRUE;
    r.name = platform::Utf16ToUtf8(std::u16string_view(name == nullptr ? u"" : name, SysStringLen(name)));
    r.map = platform::Utf16ToUtf8(std::u16string_view(map == nullptr ? u"" : map, SysStringLen(map)));
    SysFreeString(name);
    SysFreeString(map);
    return r;
  }

  // Every record of the last street search, read until the first index out
  // of range.
  std::vector<StreetRecord> Records() {
    std::vector<StreetRecord> records;
    for (LONG i = 0;; ++i) {
      StreetRecord r = Record(i);
      if (r.hr != S_OK) break;
      records.push_back(std::move(r));
    }
    return records;
  }

 private:
  template <class Step>
  SearchAnswer Call(Step step) {
    SearchAnswer answer;
    VARIANT list;
    VariantInit(&list);
    answer.hr = step(&list, &answer.count);
    if (answer.hr == S_OK) answer.names = ListTexts(list);
    VariantClear(&list);
    AddressResults type{};
    EXPECT_EQ(configuration_->GetResultsType(&type), S_OK);
    answer.resultsType = static_cast<LONG>(type);
    return answer;
  }

  IAddressDatabase* db_;
  IAddressSearchConfigurationObject* configuration_;
};

}  // namespace outsidetest
