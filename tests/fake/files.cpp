// Files of the scripted platform: devices opened by name, their reads and
// writes, the serial settings and modem lines, and Sleep.
#include <algorithm>
#include <cstring>

#include "fake/fake.h"

namespace fake {
namespace {

// FileAt makes an entry the first time a handle is used. Map nodes stay put, so a File reference
// held by a call survives a hook that adds other handles, though not a reset.
std::map<platform::HANDLE, File> files;
platform::HANDLE nextOpen = DeviceHandle();

std::uintptr_t Arg(platform::HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// A settings call that copies one record between the device and the caller:
// recorded with its handle, then failed as the script says or done.
template <class State>
platform::BOOL Copy(const char *name, platform::HANDLE file, bool fails, const State &from, State &to) {
    // Recorded before the copy, so a hook can still change what `from` refers to. `fails` was
    // passed by value, so a hook that flips the flag affects later calls but not this one.
    fake::Record({name, {Arg(file)}, {}});
    if (fails)
        return FALSE;
    to = from;
    return TRUE;
}

void ResetFiles() {
    files.clear();
    nextOpen = DeviceHandle();
}

// Its constructor hands ResetFiles to Resets() during static initialization, which is how Reset
// reaches state private to this file.
const ResetWith registered{ResetFiles};

} // namespace

File &FileAt(platform::HANDLE handle) { return files[handle]; }

// The handle stays in force for all later opens until it is set again or reset.
// INVALID_HANDLE_VALUE makes them fail.
void NextOpen(platform::HANDLE handle) { nextOpen = handle; }

// Handles count up from 100, so n = 3 gives 103. Pipe ends start at 200 and share the same map of
// files, so n has to stay below 100.
platform::HANDLE DeviceHandle(int n) { return reinterpret_cast<platform::HANDLE>(std::uintptr_t{100} + n); }

} // namespace fake

namespace platform {

using fake::Arg;
using fake::FileAt;

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
    fake::Call call{"CreateFileA",
                    {access, share, reinterpret_cast<std::uintptr_t>(security), disposition, flags, Arg(templateFile)},
                    {}};
    // The name as the device would see it: at most the 16 bytes the port holds.
    call.data.assign(name, name + strnlen(name, 16));
    // Recorded before nextOpen is read, so a hook can still choose what this open returns.
    fake::Record(std::move(call));
    HANDLE opened = fake::nextOpen;
    if (opened != INVALID_HANDLE_VALUE)
        FileAt(opened).closed = false;
    return opened;
}

BOOL ReadFile(HANDLE file, void *buffer, DWORD size, DWORD *read, OVERLAPPED *overlapped) {
    fake::File &f = FileAt(file);
    fake::Call call{"ReadFile", {Arg(file), size, reinterpret_cast<std::uintptr_t>(overlapped)}, {}};
    *read = 0;
    BOOL ok = TRUE;
    // A failing read leaves the scripted bytes queued, so they are delivered once readFails is
    // cleared.
    if (f.readFails) {
        ok = FALSE;
    } else if (!f.reads.empty()) {
        fake::Bytes &next = f.reads.front();
        // One read takes from the front chunk only. With chunks of 5 and 4 bytes and a size of 8,
        // it delivers 5, and the next read gets the 4.
        DWORD n = std::min<DWORD>(size, static_cast<DWORD>(next.size()));
        std::memcpy(buffer, next.data(), n);
        call.data.assign(next.begin(), next.begin() + n);
        next.erase(next.begin(), next.begin() + n);
        // An empty scripted chunk is dropped here too, which makes it one successful read of 0
        // bytes.
        if (next.empty())
            f.reads.pop_front();
        *read = n;
    }
    // Recorded last so that the call carries the bytes delivered. Bytes a hook adds now are for
    // the next read.
    fake::Record(std::move(call));
    return ok;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, OVERLAPPED *overlapped) {
    fake::File &f = FileAt(file);
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    // The record holds every byte offered, while `written` gets only those taken.
    fake::Call call{
        "WriteFile", {Arg(file), size, reinterpret_cast<std::uintptr_t>(overlapped)}, fake::Bytes(bytes, bytes + size)};
    BOOL ok = TRUE;
    DWORD taken = size;
    // Each write uses up one entry. A negative one fails the write, and 3 against a size of 10
    // takes 3 and still returns TRUE. Without entries everything is taken.
    if (!f.takes.empty()) {
        long limit = f.takes.front();
        f.takes.pop_front();
        if (limit < 0) {
            ok = FALSE;
            taken = 0;
        } else {
            taken = std::min<DWORD>(size, static_cast<DWORD>(limit));
        }
    }
    f.written.insert(f.written.end(), bytes, bytes + taken);
    *written = taken;
    fake::Record(std::move(call));
    return ok;
}

BOOL CloseHandle(HANDLE object) {
    FileAt(object).closed = true;
    fake::Record({"CloseHandle", {Arg(object)}, {}});
    return TRUE;
}

// Returns at once. A hook on this call can play whatever should happen during the pause.
void Sleep(DWORD milliseconds) { fake::Record({"Sleep", {milliseconds}, {}}); }

BOOL GetCommState(HANDLE file, DCB *dcb) {
    fake::File &f = FileAt(file);
    return fake::Copy("GetCommState", file, f.getStateFails, f.dcb, *dcb);
}

BOOL SetCommState(HANDLE file, DCB *dcb) {
    fake::File &f = FileAt(file);
    // The copy runs from caller to device here, so a later GetCommState returns these settings. A
    // scripted failure leaves the old ones in place.
    return fake::Copy("SetCommState", file, f.setStateFails, *dcb, f.dcb);
}

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts) {
    fake::File &f = FileAt(file);
    return fake::Copy("GetCommTimeouts", file, f.getTimeoutsFails, f.timeouts, *timeouts);
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts) {
    FileAt(file).timeouts = *timeouts;
    fake::Record({"SetCommTimeouts",
                  {Arg(file), timeouts->ReadIntervalTimeout, timeouts->ReadTotalTimeoutMultiplier,
                   timeouts->ReadTotalTimeoutConstant, timeouts->WriteTotalTimeoutMultiplier,
                   timeouts->WriteTotalTimeoutConstant},
                  {}});
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE file, DWORD *status) {
    fake::File &f = FileAt(file);
    return fake::Copy("GetCommModemStatus", file, f.modemStatusFails, f.modemStatus, *status);
}

BOOL ClearCommError(HANDLE file, DWORD *errors, COMSTAT *status) {
    fake::File &f = FileAt(file);
    fake::Record({"ClearCommError", {Arg(file)}, {}});
    if (f.commErrorFails)
        return FALSE;
    if (errors != nullptr)
        *errors = 0;
    if (status != nullptr) {
        std::memset(status, 0, sizeof *status);
        // Counts all queued chunks, so 3 and 4 bytes report 7 even though the next ReadFile
        // returns at most 3.
        for (const fake::Bytes &next : f.reads)
            status->cbInQue += static_cast<DWORD>(next.size());
    }
    return TRUE;
}

// Only recorded: bytes scripted in `reads` stay queued whatever the flags say.
BOOL PurgeComm(HANDLE file, DWORD flags) {
    fake::Record({"PurgeComm", {Arg(file), flags}, {}});
    return TRUE;
}

} // namespace platform
