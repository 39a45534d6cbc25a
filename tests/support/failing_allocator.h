// Memory that runs out on demand, for the programs that sweep allocation
// failures through a call: each allocation of the call fails in turn (this
// program's operator new, and the BSTR and SAFEARRAY allocators of the
// platform through their test hook) and the test checks what each failure
// leaves. A program that uses this links tests/support/failing_allocator.cpp,
// which replaces the global operator new, so it is a program of its own.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/oleauto.h"

namespace testing_support {

// Blocks of operator new not yet deleted.
long LiveHeapBlocks();

// Fails the n-th allocation (counted from 1) asked for while it is armed;
// only that one, as memory that runs out and comes back.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(long n);
  ~FailNthAllocation() { Disarm(); }
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;

  // Stops failing; true when the n-th allocation was asked for and failed.
  bool Disarm();
};

// A call that asks for more allocations than this is running away.
inline constexpr long kMostAllocations = 100000;

// Runs rounds until one whose call asks for fewer allocations than the one to
// fail (and so completes with none failing): `prepare()` sets the round up,
// `call()` runs with its n-th allocation failing, and `check(hr, failed)`
// sees the answer once failing is over and takes the round down. Stops at the
// first round whose checks fail, and names it. Returns how many rounds had an
// allocation fail. (No SCOPED_TRACE: its text would be heap blocks of its own
// while the checks count them.)
template <class Prepare, class Call, class Check>
long SweepAllocationFailures(Prepare&& prepare, Call&& call, Check&& check) {
  for (long n = 1; n <= kMostAllocations; ++n) {
    prepare();
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "setting up round " << n << " failed";
      return n - 1;
    }
    bool failed = false;
    HRESULT hr = E_UNEXPECTED;
    {
      FailNthAllocation fault(n);
      hr = call();
      failed = fault.Disarm();
    }
    check(hr, failed);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "the failures above came with allocation " << n
                    << (failed ? " failing" : " not asked for (nothing failed)");
      return n - 1;
    }
    if (!failed) return n - 1;
  }
  ADD_FAILURE() << "still allocating after " << kMostAllocations << " allocations";
  return kMostAllocations;
}

// The same without a set-up step.
template <class Call, class Check>
long SweepAllocationFailures(Call&& call, Check&& check) {
  return SweepAllocationFailures([] {}, std::forward<Call>(call), std::forward<Check>(check));
}

}  // namespace testing_support
