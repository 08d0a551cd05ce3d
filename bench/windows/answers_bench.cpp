// The answers section starts engine processes pinned beside busy loops with POSIX calls;
// the Windows builds' fill is the Linux one's. Asked for by name, the section ends with
// status 1 there, as one that cannot run; a run of every section skips it.
#include <cstdio>

#include "bench.h"
#include "uci/startup.h"

const bool answers_bench_built = false;

int bench_answers() {
    std::printf("answers benchmark: not in the Windows builds\n");
    return 1;
}

int bench_answers_of(const char*) { return bench_answers(); }

int run_as_engine(int argc, char** argv) { return run_program(argc, argv); }
