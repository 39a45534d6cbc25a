// What the engine's tests share to read and set the texts of COM objects and
// to make positions: a BSTR taken over as a text, a getter's or setter's text
// (the test fails when the call does), and a new location object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/LocationObject.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "platform/os/text.h"
#include "tests/engine/core/engine_objects.h"

namespace enginetest {

// The text of a BSTR the caller owns, which is freed.
inline std::u16string Take(BSTR text) {
  std::u16string copy(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

inline std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The texts of a list the engine hands back, in UTF-8; the list is cleared.
inline std::vector<std::string> ListTexts(VARIANT* list) {
  std::vector<std::string> texts;
  com::VariantArrayView view;
  std::u16string text;
  if (SUCCEEDED(view.Open(list))) {
    for (std::size_t i = 0; i < view.size(); ++i) {
      texts.push_back(SUCCEEDED(view.TextAt(i, text)) ? platform::Utf16ToUtf8(text) : std::string());
    }
  }
  VariantClear(list);
  return texts;
}

template <class Object, class Getter>
std::u16string Text(Object* object, Getter getter) {
  BSTR raw = nullptr;
  EXPECT_TRUE(SUCCEEDED((object->*getter)(&raw)));
  return Take(raw);
}

template <class Object, class Setter>
void SetText(Object* object, Setter setter, std::u16string_view text) {
  com::Bstr value;
  ASSERT_TRUE(value.Assign(text));
  ASSERT_EQ((object->*setter)(value), S_OK);
}

// A new location object at the position, named `name`.
inline Held<ILocationObject> NewLocation(double latitude, double longitude, std::u16string_view name = u"") {
  ILocationObject* location = nullptr;
  EXPECT_EQ(CLocationObject::CreateInstance(&location), S_OK);
  location->SetLatitude(latitude);
  location->SetLongitude(longitude);
  if (!name.empty()) SetText(location, &ILocationObject::SetName, name);
  return Held<ILocationObject>(location);
}

}  // namespace enginetest
