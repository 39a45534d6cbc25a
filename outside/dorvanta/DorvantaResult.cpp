// Names of the database server's result codes.
#include "outside/dorvanta/DorvantaResult.h"

namespace dorvanta {

// Gives each code its enumerator's spelling as a string literal, which the caller must not free.
// The switch has no default, so each code added to the enum needs its own case here.
const char* DorvantaResultName(DorvantaResult result) {
  switch (result) {
    case DorvantaResult::kOk: return "kOk";
    case DorvantaResult::kNotFound: return "kNotFound";
    case DorvantaResult::kCannotOpen: return "kCannotOpen";
    case DorvantaResult::kNotADatabase: return "kNotADatabase";
    case DorvantaResult::kNotPoiDatabase: return "kNotPoiDatabase";
    case DorvantaResult::kNewerVersion: return "kNewerVersion";
    case DorvantaResult::kDamaged: return "kDamaged";
    case DorvantaResult::kReadOnly: return "kReadOnly";
    case DorvantaResult::kInvalidRecord: return "kInvalidRecord";
    case DorvantaResult::kBusy: return "kBusy";
    case DorvantaResult::kIoError: return "kIoError";
    case DorvantaResult::kWrongKind: return "kWrongKind";
    case DorvantaResult::kKeyTaken: return "kKeyTaken";
  }
  // Reached only by a value made from an int outside the enumerators, such as
  // static_cast<DorvantaResult>(99), since every named code returns in the switch.
  return "unknown DorvantaResult";
}

}  // namespace dorvanta
