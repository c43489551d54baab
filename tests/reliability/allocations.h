// Counts the heap allocations the calling thread makes, to show that the
// port operations make none.
//
// Two hooks feed the count, one per kind of build: in a plain build this
// binary supplies malloc and its family itself (passing every call on to the
// C library's allocator); under AddressSanitizer or ThreadSanitizer, whose
// allocator must stay in charge, the sanitizer's malloc hook is installed.
// Either way operator new is counted too, since it allocates through them.
#ifndef TCOM_TESTS_RELIABILITY_ALLOCATIONS_H
#define TCOM_TESTS_RELIABILITY_ALLOCATIONS_H

#include <cstdint>

namespace reliability {

// Allocations made by this thread while the object lives (nesting is not
// supported: one at a time per thread).
class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    std::uint64_t Allocations() const;

    AllocationCount(const AllocationCount &) = delete;
    AllocationCount &operator=(const AllocationCount &) = delete;
};

// Called by the hooks for every allocation of any thread.
void NoteAllocation();

} // namespace reliability

#endif
