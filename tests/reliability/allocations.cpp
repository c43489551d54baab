#include "allocations.h"

namespace reliability {
namespace {

// Plain thread-locals of the executable: reading them allocates nothing, so
// the hooks may touch them from inside malloc.
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;

} // namespace

void NoteAllocation() {
    if (counting)
        ++allocations;
}

AllocationCount::AllocationCount() {
    allocations = 0;
    counting = true;
}

AllocationCount::~AllocationCount() { counting = false; }

std::uint64_t AllocationCount::Allocations() const { return allocations; }

} // namespace reliability
