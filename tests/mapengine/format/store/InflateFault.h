// Memory running out inside zlib while records are inflated: refuses zlib's
// allocations through the map format's fault hook, either the n-th one asked
// for or every one, for as long as the object lives.
#pragma once

#include <atomic>

#include "mapengine/format/store/RmfFileFormat.h"

namespace rmftest {

class InflateAllocationFault {
 public:
  static constexpr long kEveryOne = 0;
  static constexpr long kNone = -1;  // only counts

  // Refuses allocation `failAt` (counted from 1), every one for kEveryOne,
  // none for kNone.
  explicit InflateAllocationFault(long failAt) {
    failAt_ = failAt;
    asked_ = 0;
    refused_ = 0;
    rmf::SetInflateAllocationFaultForTest(&Fails);
  }
  ~InflateAllocationFault() { rmf::SetInflateAllocationFaultForTest(nullptr); }
  InflateAllocationFault(const InflateAllocationFault&) = delete;
  InflateAllocationFault& operator=(const InflateAllocationFault&) = delete;

  long Asked() const { return asked_; }      // allocations zlib asked for so far
  long Refused() const { return refused_; }  // of those, the ones refused

 private:
  static bool Fails() {
    const long n = ++asked_;
    if (failAt_ != kEveryOne && n != failAt_) return false;
    ++refused_;
    return true;
  }
  static inline std::atomic<long> failAt_{0};
  static inline std::atomic<long> asked_{0};
  static inline std::atomic<long> refused_{0};
};

}  // namespace rmftest
