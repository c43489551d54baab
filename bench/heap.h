// Heap use of the calling thread, seen through the allocator itself.
//
// The benchmark executable replaces malloc and its kin (operator new rests on
// them), so every allocation of the process passes here, the library's and
// the peers' included. Only the thread that asked for counting is counted:
// the threads feeding and draining a link do not disturb the tally.
#ifndef TCOM_BENCH_HEAP_H
#define TCOM_BENCH_HEAP_H

#include <cstddef>

namespace bench {

struct HeapTally {
    std::size_t calls = 0;
    std::size_t bytes = 0;
};

// Counts this thread's allocations from construction to Take.
class HeapCounter {
public:
    HeapCounter();
    ~HeapCounter();
    HeapTally Take();

    HeapCounter(const HeapCounter &) = delete;
    HeapCounter &operator=(const HeapCounter &) = delete;
};

} // namespace bench

#endif
