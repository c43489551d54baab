// tcom_bench: measures tcom against the raw system calls and the peer
// libraries and prints the table.
//
//   tcom_bench [--repetitions N] [--filter TEXT] [--side tcom|raw|Asio|libserialport]
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cases.h"
#include "harness.h"

namespace {

// Returns the text after the colon of the first "model name" line, without leading blanks. If the
// file cannot be opened or has no such line, as on some architectures, the fallback text is
// returned.
std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // Searching backwards from position 0 can match only at the start of the line.
        if (line.rfind("model name", 0) == 0) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown CPU";
}

void PrintMachine() {
    utsname system{};
    ::uname(&system);
    std::printf("Machine: %ld × %s, %s %s\n\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), system.sysname,
                system.release);
}

// Returns the exit status, so main can end with it directly.
int Usage() {
    std::fprintf(stderr, "usage: tcom_bench [--repetitions N] [--filter TEXT] [--side tcom|raw|Asio|libserialport]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    bench::Options options;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails the i + 1 test and ends in the usage
        // message.
        if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc)
            options.repetitions = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc)
            options.filter = argv[++i];
        else if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc)
            options.side = argv[++i];
        else
            return Usage();
    }
    // atoi gives 0 for text that is no number, so "abc" is refused here along with 0 and negative
    // counts.
    if (options.repetitions < 1)
        return Usage();

    // Cases must be added before RunAll, which measures only those it has been given.
    bench::AddBulkCases();
    bench::AddByteCases();
    bench::AddRoundTripCases();
    bench::AddIdleCases();
#ifdef TCOM_BENCH_TCOMCAT
    bench::AddBridgeCases();
#endif
    bench::AddMemoryCases();

    // Printed only once the arguments are accepted, so a usage error leaves standard output empty.
    PrintMachine();
    bench::RunAll(options);
    std::printf("\nMedians of %d repetitions. The ratios give tcom's speed over the other side's "
                "(above 1: tcom is faster).\n",
                options.repetitions);
    return 0;
}
