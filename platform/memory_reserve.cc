// The memory kept back for the end of a run that runs out of it.
#include "platform/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace vormakel::platform {

namespace {

// Raising an exception takes memory for the exception object. When the heap
// is exhausted and the C++ runtime's own emergency pool is missing (it is
// allocated before main, and not at all when memory is that short), raising
// std::bad_alloc would end the process through std::terminate, with a
// message on standard error. The reserve is what the exception and the end
// of the run take instead; the end of the run allocates nothing else.
constexpr std::size_t kReserveSize = std::size_t{16} * 1024;

void* reserve = nullptr;

void ReleaseReserve() {
  std::free(reserve);
  reserve = nullptr;
}

void OnFailedAllocation() { RaiseOutOfMemory(); }

}  // namespace

bool KeepMemoryReserve() {
  reserve = std::malloc(kReserveSize);
  if (reserve == nullptr) return false;
  std::set_new_handler(OnFailedAllocation);
  return true;
}

void RaiseOutOfMemory() {
  ReleaseReserve();
  throw std::bad_alloc();
}

}  // namespace vormakel::platform
