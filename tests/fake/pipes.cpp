// Pipes of the scripted platform. A peek counts the bytes scripted for the
// read end's next reads, without taking any.
#include "fake/pipes.h"

#include <set>

namespace fake {
namespace {

// `created` counts successes and numbers the handles, while `calls` counts every attempt and
// numbers the failures. A failed attempt therefore leaves no gap in the handles.
int created = 0;
int calls = 0;
std::set<int> failingCalls;
std::set<platform::HANDLE> failingSets;
std::map<platform::HANDLE, bool> inheritable;

std::uintptr_t Arg(const void *pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

void ResetPipes() {
    created = 0;
    calls = 0;
    failingCalls.clear();
    failingSets.clear();
    inheritable.clear();
}

const ResetWith registered{ResetPipes};

} // namespace

// Read ends are even and write ends odd, so they never collide: pipe 0 gets 200 and 201, pipe 1
// gets 202 and 203.
platform::HANDLE PipeReadEnd(int n) { return reinterpret_cast<platform::HANDLE>(std::uintptr_t{200} + 2 * n); }

platform::HANDLE PipeWriteEnd(int n) { return reinterpret_cast<platform::HANDLE>(std::uintptr_t{201} + 2 * n); }

// Stored as an absolute call number. After three calls, n = 0 stores 3, the number the next call
// will take.
void FailCreatePipe(int n) { failingCalls.insert(calls + n); }

void FailSetHandleInformation(platform::HANDLE handle) { failingSets.insert(handle); }

bool Inheritable(platform::HANDLE handle) {
    // Looked up with find so that asking adds no entry. An unknown handle counts as not
    // inheritable.
    auto found = inheritable.find(handle);
    return found != inheritable.end() && found->second;
}

} // namespace fake

namespace platform {

// Records the security pointer, bInheritHandle (or -1 without attributes) and
// the size.
BOOL CreatePipe(HANDLE *readEnd, HANDLE *writeEnd, SECURITY_ATTRIBUTES *security, DWORD size) {
    // Decided before the call is recorded, so a hook that scripts a failure affects later calls,
    // not this one.
    const bool fails = fake::failingCalls.count(fake::calls++) != 0;
    fake::Record(
        {"CreatePipe",
         {fake::Arg(security),
          security != nullptr ? static_cast<std::uintptr_t>(security->bInheritHandle) : ~std::uintptr_t{0}, size},
         {}});
    if (fails)
        return FALSE;
    const int n = fake::created++;
    *readEnd = fake::PipeReadEnd(n);
    *writeEnd = fake::PipeWriteEnd(n);
    // Without security attributes neither end is inheritable. SetHandleInformation can change each
    // end separately afterwards.
    const bool inherit = security != nullptr && security->bInheritHandle;
    fake::inheritable[*readEnd] = inherit;
    fake::inheritable[*writeEnd] = inherit;
    fake::FileAt(*readEnd).closed = false;
    fake::FileAt(*writeEnd).closed = false;
    return TRUE;
}

// Records the handle, the buffer pointer, the size and whether each count was asked for.
BOOL PeekNamedPipe(HANDLE pipe, void *buffer, DWORD size, DWORD *read, DWORD *available, DWORD *leftInMessage) {
    // Held by reference, so a hook on this call can still add bytes or set peekFails before either
    // is looked at.
    fake::File &f = fake::FileAt(pipe);
    fake::Record(
        {"PeekNamedPipe",
         {fake::Arg(pipe), fake::Arg(buffer), size, read != nullptr, available != nullptr, leftInMessage != nullptr},
         {}});
    if (f.peekFails)
        return FALSE;
    DWORD waiting = 0;
    for (const fake::Bytes &next : f.reads)
        waiting += static_cast<DWORD>(next.size());
    if (read != nullptr)
        *read = 0;
    if (available != nullptr)
        *available = waiting;
    if (leftInMessage != nullptr)
        *leftInMessage = 0;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
    fake::Record({"SetHandleInformation", {fake::Arg(object), mask, flags}, {}});
    if (fake::failingSets.count(object) != 0)
        return FALSE;
    // Only the bits named in `mask` may change. A mask with HANDLE_FLAG_INHERIT and flags of 0
    // clears inheritance, while a mask without it leaves the handle as it was.
    if ((mask & HANDLE_FLAG_INHERIT) != 0)
        fake::inheritable[object] = (flags & HANDLE_FLAG_INHERIT) != 0;
    return TRUE;
}

} // namespace platform
