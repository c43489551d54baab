/*
 * Keeps running totals in memory and appends each record to a file as it comes. The public adders
 * differ only in the kind they pass to one shared function, which updates the total under the
 * mutex and writes the line after releasing it. Printing holds the same mutex while it walks the
 * totals.
 */
#include "figures.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "append_line.h"

namespace reliability::figures {
namespace {

enum class Kind { Sum, Bytes, Largest };

struct Total {
    Kind kind;
    std::uint64_t value;
};

std::mutex mutex;

// Callers hold the mutex. The map is built on first use, and its order by area, then figure, keeps
// an area's entries together, which Print needs to put them on one line.
std::map<std::pair<std::string, std::string>, Total> &Totals() {
    static std::map<std::pair<std::string, std::string>, Total> totals;
    return totals;
}

const char *KindName(Kind kind) {
    switch (kind) {
    case Kind::Bytes: return "bytes";
    case Kind::Largest: return "largest";
    default: return "sum";
    }
}

void Append(const char *area, const char *what, Kind kind, std::uint64_t n) {
    const char *path = std::getenv("TCOM_FIGURES");
    if (path == nullptr || *path == '\0')
        return;
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s\t%s\t%s\t%llu\n", area, what, KindName(kind),
                               static_cast<unsigned long long>(n));
    // snprintf returns the length the whole line needed, so 512 or more means it was cut; such a
    // record is dropped from the file but stays in the totals.
    if (length <= 0 || length >= static_cast<int>(sizeof line))
        return;
    AppendLine(path, line, static_cast<std::size_t>(length));
}

void Record(const char *area, const char *what, Kind kind, std::uint64_t n) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A new entry starts at 0 and an existing one is kept: sums of 3 and 2 give 5, the largest
        // of them 3.
        auto [entry, fresh] = Totals().try_emplace({area, what}, Total{kind, 0});
        if (kind == Kind::Largest)
            entry->second.value = n > entry->second.value ? n : entry->second.value;
        else
            entry->second.value += n;
    }
    // The file gets this record's own number, not the running total, so that adding up its lines
    // counts nothing twice.
    Append(area, what, kind, n);
}

} // namespace

void Add(const char *area, const char *what, std::uint64_t n) { Record(area, what, Kind::Sum, n); }

void AddBytes(const char *area, const char *what, std::uint64_t n) { Record(area, what, Kind::Bytes, n); }

void Largest(const char *area, const char *what, std::uint64_t n) { Record(area, what, Kind::Largest, n); }

void Print() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string area;
    for (const auto &[key, total] : Totals()) {
        if (key.first != area) {
            std::printf("%s%s:", area.empty() ? "" : "\n", key.first.c_str());
            area = key.first;
        } else {
            std::printf(",");
        }
        std::printf(" %llu %s", static_cast<unsigned long long>(total.value), key.second.c_str());
        if (total.kind == Kind::Bytes)
            std::printf(" (%.1f MiB)", static_cast<double>(total.value) / (1024.0 * 1024.0));
    }
    if (!area.empty())
        std::printf("\n");
    std::fflush(stdout);
}

} // namespace reliability::figures
