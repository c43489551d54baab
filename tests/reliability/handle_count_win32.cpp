#include "handle_count.h"

#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>

namespace reliability {
namespace {

// One entry of the system's handle list (information class 16), as it is
// laid out for a 32-bit process: the owning process id in the first word.
struct HandleEntry {
    ULONG owner;
    UCHAR type;
    UCHAR flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};

struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

constexpr ULONG kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The entries of the system's handle list that this process owns. The owner
// is compared by its low 16 bits: Windows keeps only those there.
std::uint64_t HandlesInSystemList() {
    std::vector<char> buffer(1 << 20);
    NTSTATUS status;
    ULONG length = 0;
    while ((status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation),
                                              buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
               kInfoLengthMismatch &&
           buffer.size() < (1u << 28))
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const auto *list = reinterpret_cast<const HandleList *>(buffer.data());
    ULONG self = GetCurrentProcessId() & 0xffff;
    std::uint64_t mine = 0;
    for (ULONG i = 0; i < list->count; ++i)
        mine += (list->entries[i].owner & 0xffff) == self ? 1 : 0;
    return mine;
}

} // namespace

// Wine answers GetProcessHandleCount with 0, but keeps the system's handle
// list, which has every handle of the process.
std::uint64_t OpenHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    return HandlesInSystemList();
}

} // namespace reliability
