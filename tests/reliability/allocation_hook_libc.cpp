// The plain build's allocation hook: this binary's own malloc family, which
// notes each call and passes it on to the C library's allocator. Every
// allocation of the process, the library's included, comes through here,
// since the executable's definitions take precedence over the C library's.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

#include "allocations.h"

extern "C" {
// The C library's own allocator, under the names it exports for this.
void *__libc_malloc(std::size_t size) noexcept;
void *__libc_calloc(std::size_t count, std::size_t size) noexcept;
void *__libc_realloc(void *block, std::size_t size) noexcept;
void *__libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void *block) noexcept;

void *malloc(std::size_t size) noexcept {
    reliability::NoteAllocation();
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
    reliability::NoteAllocation();
    return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) noexcept {
    reliability::NoteAllocation();
    return __libc_realloc(block, size);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept {
    reliability::NoteAllocation();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    reliability::NoteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **block, std::size_t alignment, std::size_t size) noexcept {
    reliability::NoteAllocation();
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *got = __libc_memalign(alignment, size);
    if (got == nullptr)
        return ENOMEM;
    *block = got;
    return 0;
}

void free(void *block) noexcept { __libc_free(block); }
}
