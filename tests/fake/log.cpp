/*
 * Keeps the calls that the fake functions report through Record, in order, for tests to look up by
 * name. Record stores a call first and then runs the hook, if one is set, inside the faked
 * function. Reset empties the list and drops the hook before running the functions that ResetWith
 * objects registered.
 */
#include "fake/fake.h"

#include <algorithm>

namespace fake {
namespace {

std::vector<Call> log;
std::function<void(const Call &)> hook;

// A local static is built on first use, so ResetWith objects in other files can register during
// static initialization, whichever file is initialized first.
std::vector<void (*)()> &Resets() {
    static std::vector<void (*)()> resets;
    return resets;
}

} // namespace

ResetWith::ResetWith(void (*reset)()) { Resets().push_back(reset); }

void Reset() {
    log.clear();
    hook = nullptr;
    for (auto reset : Resets())
        reset();
}

const std::vector<Call> &Log() { return log; }

std::vector<Call> Calls(std::string_view name) {
    std::vector<Call> found;
    std::copy_if(log.begin(), log.end(), std::back_inserter(found),
                 [name](const Call &call) { return call.name == name; });
    return found;
}

int Count(std::string_view name) {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [name](const Call &call) { return call.name == name; }));
}

std::vector<std::uintptr_t> Arguments(std::string_view name, std::size_t index) {
    std::vector<std::uintptr_t> found;
    for (const Call &call : log)
        if (call.name == name)
            found.push_back(call.args.at(index));
    return found;
}

void OnCall(std::function<void(const Call &)> newHook) { hook = std::move(newHook); }

void AbortAfter(TCom &port, std::string name, int calls) {
    OnCall([&port, name = std::move(name), calls, seen = 0](const Call &call) mutable {
        if (call.name == name && ++seen == calls)
            port.Abort = 1;
    });
}

void Record(Call call) {
    log.push_back(std::move(call));
    if (hook)
        hook(log.back());
}

} // namespace fake
