// The failing allocator of tests/support/failing_allocator.h: this program's
// operator new, counted, failing the one allocation it is told to.
#include "tests/support/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_failAt{0};  // the allocation to fail, counted from 1; 0 while disarmed
std::atomic<long> g_asked{0};   // allocations asked for since arming
std::atomic<bool> g_fired{false};
std::atomic<long> g_liveBlocks{0};  // blocks of operator new not yet deleted

bool NextAllocationFails() {
  const long failAt = g_failAt.load();
  if (failAt == 0) return false;
  if (g_asked.fetch_add(1) + 1 != failAt) return false;
  g_fired = true;
  return true;
}

void* Allocate(std::size_t size) noexcept {
  if (NextAllocationFails()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++g_liveBlocks;
  return block;
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  --g_liveBlocks;
  std::free(block);
}

}  // namespace

namespace testing_support {

long LiveHeapBlocks() { return g_liveBlocks.load(); }

FailNthAllocation::FailNthAllocation(long n) {
  g_asked = 0;
  g_fired = false;
  g_failAt = n;
  com::SetValueAllocationFaultForTest(&NextAllocationFails);
}

bool FailNthAllocation::Disarm() {
  g_failAt = 0;
  com::SetValueAllocationFaultForTest(nullptr);
  return g_fired;
}

}  // namespace testing_support

// Every form of new and delete of this program is malloc and free underneath,
// so a block is freed by the family that made it whichever form frees it.
void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
