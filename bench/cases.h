// The groups of cases, added to the harness in the order of the table.
#ifndef TCOM_BENCH_CASES_H
#define TCOM_BENCH_CASES_H

namespace bench {

void AddBulkCases();
void AddByteCases();
void AddRoundTripCases();
void AddIdleCases();
// Only where tcomcat is built beside the benchmarks.
void AddBridgeCases();
void AddMemoryCases();

} // namespace bench

#endif
