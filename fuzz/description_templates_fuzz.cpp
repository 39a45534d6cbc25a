// Fuzz target of the three "$" template expanders of the engine's
// description words. The input is a template of the language library and
// the texts the expander inserts: place and waypoint names and
// descriptions, the relative heading, the extra text, with the settings that
// choose the words. Whatever they hold, a sentence is at most
// kMaxDescriptionLength characters: callers copy it into buffers of 2,048
// with the terminating zero. (Where a cut falls is the unit tests' concern:
// the input's own texts may hold half of a surrogate pair anywhere.)
//
// Input: four bytes of settings, then UTF-16LE text cut into fields at each
// zero unit: the template, then up to six texts.
//   byte 0: bits 0-1 expander (0 full, 1 simple, 2 and 3 waypoint-explore);
//           bit 2 spell decorators; bits 3-4 heading mode; bit 5 virtual
//           mode; bit 6 the waypoint is a user point; bit 7 waypoint
//           numbering
//   byte 1: bits 0-1 units; bits 2-3 compass wording; bits 4-7 waypoint index
//           (15: none)
//   byte 2: bearing: 0 to 5 give -3 to 2 (-1 is "none"), then steps of 2
//           degrees from 0 on, past 360
//   byte 3: distance in steps of 997 (feet or metres)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/LocationObject.h"
#include "engine/core/RouteValueObjects.h"
#include "engine/core/Utility.h"
#include "platform/com/owners.h"

namespace {

template <class T>
using Held = std::unique_ptr<T, com::Releaser>;

template <class T>
Held<T> Make() {
  T* object = nullptr;
  if (FAILED(T::CreateObject(&object))) std::abort();
  return Held<T>(object);
}

void Assign(com::Bstr& text, const std::u16string& value) {
  if (!text.Assign(value)) std::abort();
}

void Check(const std::u16string& sentence) {
  if (sentence.size() > vov::Utility::kMaxDescriptionLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t flags = data[0], words = data[1];
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 4; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0 && fields.size() < 7) {
      fields.emplace_back();
    } else {
      fields.back() += unit;
    }
  }
  fields.resize(7);
  const std::u16string& pattern = fields[0];

  static const std::shared_ptr<vov::Utility> utility = vov::Utility::Instance();
  vov::SystemSettings& system = utility->SystemSettings().Record();
  system.includeSpellDecorators = (flags & 0x04) != 0;
  system.headingMode = static_cast<RelativeHeadingType>((flags >> 3) & 3);
  system.units = static_cast<Units>(words & 3);
  system.defaultCompassDescriptions = static_cast<SystemDescriptions>((words >> 2) & 3);
  const Mode mode = (flags & 0x20) != 0 ? VirtualMode : GPSMode;
  utility->RouteSettings(mode).Record().waypointNumbering = (flags & 0x80) != 0;

  switch (flags & 3) {
    case 0: {
      com::Bstr text;
      const Held<CLocationObject> place = Make<CLocationObject>();
      Assign(text, fields[1]);
      place->SetName(text);
      Assign(text, fields[2]);
      place->SetDescription(text);
      const Held<CWaypointObject> waypoint = Make<CWaypointObject>();
      const SHORT index = static_cast<SHORT>(words >> 4);
      waypoint->SetIndex(index == 15 ? SHORT{-1} : index);
      Assign(text, fields[4]);
      waypoint->SetName(text);
      Assign(text, fields[5]);
      waypoint->SetDescription(text);
      Assign(text, fields[6]);
      waypoint->SetStreetNameForward(text);
      waypoint->SetUserPoint((flags & 0x40) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
      const LONG bearing = data[2] < 6 ? data[2] - 3 : (data[2] - 6) * 2;
      const vov::DistanceHeadingRecord record{bearing, fields[3], static_cast<LONG>(data[3]) * 997};
      Check(utility->ExpandDescriptionText(pattern, place.get(), &record, waypoint.get(), mode, waypoint.get(),
                                           fields[3]));
      Check(utility->ExpandDescriptionText(pattern, nullptr, nullptr, nullptr, mode, nullptr, u""));
      Check(utility->WaypointNameText(waypoint.get(), mode));
      break;
    }
    case 1:
      Check(vov::Utility::ExpandSimpleText(pattern, fields[1], fields[2], fields[3]));
      break;
    default:
      Check(vov::Utility::WaypointExploreText(pattern, fields[1], fields[2], fields[3], fields[4], fields[5],
                                              fields[6]));
      break;
  }
  return 0;
}
