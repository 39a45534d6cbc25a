// How the program reacts to each kind of automatic event, as its tests
// expect it: whether the description is spoken (always, or when the event's
// row has its speak bit), whether speech is stopped before it, whether
// "Continue straight" comes first, and whether the row's sound and
// vibration are played.
#pragma once

#include "platform/os/wintypes.h"

namespace shell_test {

enum class Speech { kNever, kFlagged, kAlways };
enum class Stop {
  kNo,
  kAlways,            // when there is something to say
  kWhenCritical,      // at urgency 3, even with nothing to say
  kUnlessAfterStart,  // unless the event before started the route's following
};
struct Reaction {
  Speech speech = Speech::kNever;
  Stop stop = Stop::kNo;
  bool straightFirst = false;
  bool notifies = false;
};

inline Reaction ReactionOf(LONG type) {
  switch (type) {
    case 1: case 2: case 4: case 6: case 11: case 12: case 15: case 16: case 21: case 22: case 23:
      return {Speech::kFlagged, Stop::kNo, false, true};
    case 3:
      return {Speech::kAlways, Stop::kWhenCritical, false, false};
    case 5: case 7: case 8: case 10: case 20:
      return {Speech::kAlways, Stop::kNo, false, false};
    case 9:
      return {Speech::kAlways, Stop::kAlways, false, false};
    case 13: case 17:
      return {Speech::kFlagged, Stop::kUnlessAfterStart, false, true};
    case 14:
      return {Speech::kFlagged, Stop::kNo, true, true};
    default:  // 18, 19 and the types outside 1..23
      return {};
  }
}

}  // namespace shell_test
