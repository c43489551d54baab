// The harness: cases measured side by side, repetition by repetition, and
// printed as one Markdown table.
//
// Every case is measured on up to four sides (tcom, the raw system calls it
// makes, and the peer libraries) in the same process run. Repetitions
// interleave the sides, so a machine that slows down part-way through slows
// every side alike; the table shows each side's median and tcom's speed
// relative to the others (above 1: tcom is faster).
#ifndef TCOM_BENCH_HARNESS_H
#define TCOM_BENCH_HARNESS_H

#include <array>
#include <functional>
#include <string>

namespace bench {

enum class Better { Higher, Lower };

struct Unit {
    const char *name;
    Better better;
    // Ratios of figures such as a CPU share near zero say nothing useful.
    bool ratios;
};

inline constexpr Unit kMegabytesPerSecond{"MB/s", Better::Higher, true};
inline constexpr Unit kNanosecondsPerByte{"ns/byte", Better::Lower, true};
inline constexpr Unit kMicrosecondsPerTrip{"µs/trip", Better::Lower, true};
inline constexpr Unit kCpuShare{"CPU s/s", Better::Lower, false};
inline constexpr Unit kBytes{"bytes", Better::Lower, false};
inline constexpr Unit kHeapPerOperation{"heap B/op", Better::Lower, false};

enum Side { kTcom, kRaw, kAsio, kLibserialport, kSides };

// What one repetition of one side reports. A remark (bytes a side lost, say)
// is shown beside the case's note.
struct Trial {
    double value = 0;
    std::string remark;
};

using Run = std::function<Trial()>;

struct Case {
    std::string name;
    Unit unit;
    std::array<Run, kSides> sides;
    // Where the design, not the code, sets the figure; shown in the table.
    std::string note;
    // Figures that cannot vary (a sizeof) are taken once.
    bool once = false;
};

void Add(Case c);

struct Options {
    int repetitions = 5;
    // Only cases whose name contains this text run.
    std::string filter;
    // Only this side runs (tcom, raw, Asio, libserialport), for profiling one
    // side under strace or callgrind; empty: every side.
    std::string side;
};

// Measures every case added and prints the table to standard output;
// progress goes to standard error.
void RunAll(const Options &options);

} // namespace bench

#endif
