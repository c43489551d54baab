// The sanitizer builds' allocation hook: the sanitizer's own allocator stays
// in charge and tells us of every allocation through its malloc hook.
#include <cstddef>

#include "allocations.h"

// The sanitizer runtimes' interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, std::size_t),
                                                         void (*onFree)(const volatile void *));

namespace {

void OnMalloc(const volatile void *, std::size_t) { reliability::NoteAllocation(); }
void OnFree(const volatile void *) {}

[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

} // namespace
