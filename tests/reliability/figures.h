// The suite's figures: what each area did, for a reader who does not read
// the code.
//
// Each test binary adds its figures as it goes. Every record is appended at
// once, as one line, to the file that TCOM_FIGURES names (ctest sets it for
// the suite's binaries), so figures from binaries that run in parallel, or
// one that crashed half-way, all land. scripts/test prints their totals, one
// line per area, at the end of a run (figures.sh); a binary run by hand
// prints its own totals when it ends.
#ifndef TCOM_TESTS_RELIABILITY_FIGURES_H
#define TCOM_TESTS_RELIABILITY_FIGURES_H

#include <cstdint>

namespace reliability::figures {

// `what` reads after the number: Add("integrity", "clients served", 1).
// Totals add up.
void Add(const char *area, const char *what, std::uint64_t n);
// As Add, and printed in MiB as well.
void AddBytes(const char *area, const char *what, std::uint64_t n);
// Totals keep the largest.
void Largest(const char *area, const char *what, std::uint64_t n);

// This binary's totals, to standard output.
void Print();

} // namespace reliability::figures

#endif
