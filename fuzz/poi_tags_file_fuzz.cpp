// Fuzz target of the point-of-interest tags file reader: the input is a
// whole tags file, placed as the file of one subcategory under the engine's
// settings folder and read through the engine's own calls. The tags listed
// must be as many as the count says, each one line of at most 999
// characters. Adding a tag rewrites the file from what was read; the tags
// read afterwards must be the ones read before with the new tag after them
// (the user's other tags never change because one was added).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/POIObjects.h"
#include "fuzz/FuzzDeviceRoot.h"
#include "platform/com/owners.h"
#include "platform/com/variant_array.h"

namespace {

constexpr SHORT kCategory = 6;
constexpr SHORT kSubCategory = 3;
constexpr char16_t kMark[] = u"fuzz mark";

template <class T>
using Held = std::unique_ptr<T, com::Releaser>;

std::vector<std::u16string> Tags(GPSCore& engine, IPOISubCategoryObject* subCategory) {
  VARIANT list;
  VariantInit(&list);
  SHORT count = -1;
  if (engine.POIGetTags(subCategory, &list, &count) != S_OK) std::abort();
  std::vector<std::u16string> tags;
  if (list.vt != VT_EMPTY) {
    com::VariantArrayView view;
    if (view.Open(&list) != S_OK) std::abort();
    for (std::size_t i = 0; i < view.size(); ++i) {
      std::u16string tag;
      if (view.TextAt(i, tag) != S_OK) std::abort();
      if (tag.empty() || tag.size() > 999 || tag.find(u'\n') != std::u16string::npos) std::abort();
      tags.push_back(std::move(tag));
    }
  }
  VariantClear(&list);
  if (count < 0 || static_cast<std::size_t>(count) != tags.size()) std::abort();
  return tags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = fuzzsupport::DeviceRoot() + "/CompactFlash/settings/POI_Tags/6_3.inf";
  static GPSCore* const engine = [] {
    GPSCore* made = nullptr;
    if (FAILED(GPSCore::CreateObject(&made))) std::abort();
    return made;  // kept for the whole run
  }();
  static const Held<IPOISubCategoryObject> subCategory = [] {
    CPOISubCategoryObject* made = nullptr;
    if (FAILED(CPOISubCategoryObject::CreateObject(&made))) std::abort();
    made->SetMainCategoryNumber(kCategory);
    made->SetSubCategoryNumber(kSubCategory);
    return Held<IPOISubCategoryObject>(made);
  }();

  fuzzsupport::WriteHostFile(file, data, size);
  std::vector<std::u16string> expected = Tags(*engine, subCategory.get());
  bool present = false;
  for (const std::u16string& tag : expected) present = present || tag == kMark;
  com::Bstr mark;
  if (!mark.Assign(kMark)) std::abort();
  VARIANT_BOOL added = VARIANT_FALSE;
  if (engine->POIAddTag(subCategory.get(), mark, &added) != S_OK) std::abort();
  if ((added != VARIANT_FALSE) == present) std::abort();
  if (!present) expected.emplace_back(kMark);
  if (Tags(*engine, subCategory.get()) != expected) std::abort();
  return 0;
}
