/*
 * Stands in for the C library's allocation functions throughout the executable: each request goes
 * on to glibc's allocator, and its size is tallied first if the calling thread has counting
 * switched on. A HeapCounter clears that thread's tally and sets the switch; Take turns it off and
 * returns the sums. Frees are not deducted, so the figures are bytes requested, not bytes held.
 */
#include "heap.h"

#include <cerrno>
#include <cstdlib>
#include <malloc.h>

// glibc's own allocator, under the names it exports for interposers.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *pointer);
}

namespace {

thread_local bool counting = false;
thread_local bench::HeapTally tally;

void Note(std::size_t bytes) {
    if (!counting)
        return;
    ++tally.calls;
    tally.bytes += bytes;
}

} // namespace

extern "C" {

void *malloc(std::size_t size) noexcept {
    Note(size);
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
    Note(count * size);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) noexcept {
    // The whole new size counts, not the growth: going from 100 to 150 bytes adds 150.
    Note(size);
    return __libc_realloc(pointer, size);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept {
    Note(size);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    Note(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **result, std::size_t alignment, std::size_t size) noexcept {
    Note(size);
    void *pointer = __libc_memalign(alignment, size);
    // The error is returned, and *result keeps its old value.
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void free(void *pointer) noexcept { __libc_free(pointer); }

} // extern "C"

namespace bench {

HeapCounter::HeapCounter() {
    tally = HeapTally{};
    counting = true;
}

HeapCounter::~HeapCounter() { counting = false; }

HeapTally HeapCounter::Take() {
    // Stops first, so that whatever the caller allocates while reporting stays out of the tally.
    counting = false;
    return tally;
}

} // namespace bench
