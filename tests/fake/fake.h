// The scripted platform: the same calls as src/platform/posix, answered from
// scripts the tests set up, and every call recorded with its arguments.
//
// Tests script what no real device does on demand (a write that takes 60 of
// 100 bytes, a carrier that drops, a call that fails) and then read the log.
#ifndef TCOM_TESTS_FAKE_H
#define TCOM_TESTS_FAKE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tcom/com.h"

namespace fake {

using Bytes = std::vector<unsigned char>;

struct Call {
    std::string name;
    std::vector<std::uintptr_t> args; // the scalar arguments, in order
    Bytes data;                       // bytes written or delivered, where the call moves any
};

// ---- The log ----------------------------------------------------------------

void Reset(); // forgets the log, every script and the hook
const std::vector<Call> &Log();
std::vector<Call> Calls(std::string_view name);
int Count(std::string_view name);
// The scalar argument at `index` of every recorded call of that name, in order:
// the sizes of the writes, the lengths of the sleeps.
std::vector<std::uintptr_t> Arguments(std::string_view name, std::size_t index);
// Runs after each recorded call: a test can, say, set Abort after the third read.
void OnCall(std::function<void(const Call &)> hook);
void Record(Call call); // for the fake's own files
// Sets the port's Abort once `calls` more calls of that name have been made.
void AbortAfter(TCom &port, std::string name, int calls);

// ---- Files: serial devices and pipe ends ---------------------------------------

struct File {
    // Each ReadFile delivers the next entry (cut to the size asked, the rest
    // kept for the next read); once they run out, reads deliver nothing.
    std::deque<Bytes> reads;
    bool readFails = false;
    // Each WriteFile takes at most the next entry's count (-1: the call fails);
    // once they run out, writes take everything.
    std::deque<long> takes;
    Bytes written; // every byte taken, in order
    bool closed = false;

    // Serial state.
    platform::DCB dcb{};
    platform::COMMTIMEOUTS timeouts{};
    bool getStateFails = false;
    bool setStateFails = false; // the device keeps its DCB
    bool getTimeoutsFails = false;
    platform::DWORD modemStatus = 0;
    bool modemStatusFails = false;
    bool commErrorFails = false; // ClearCommError fails; otherwise it counts the bytes in `reads`

    // Pipe state.
    bool peekFails = false;
};

// The file behind a handle the fake handed out (made on first use).
File &FileAt(platform::HANDLE handle);
// The handle the next CreateFileA returns; INVALID_HANDLE_VALUE makes it fail.
void NextOpen(platform::HANDLE handle);
// Handle values the fake hands out for devices.
platform::HANDLE DeviceHandle(int n = 0);

// Each area of the fake (files, sockets, pipes, console) registers how it
// forgets its scripts, with a static ResetWith object; Reset runs them all.
struct ResetWith {
    explicit ResetWith(void (*reset)());
};

} // namespace fake

#endif
