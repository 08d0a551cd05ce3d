// vesk-bench              runs every section
// vesk-bench <section>    runs one section
// vesk-bench search1       the search section on one thread only
// vesk-bench answers ENGINE   the answers section, of another engine program
// vesk-bench perft "<FEN>" <depth>   prints that position's perft count
// The exit status is 1 when a section could not run in full, 2 for arguments not known.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench.h"
#include "base/output.h"
#include "base/platform.h"
#include "search/engine_init.h"

namespace {

struct Section {
    const char* name;
    int (*run)();
    const bool* built;  // null: built everywhere
};

// Sections run in this order when no section is named.
const Section sections[] = {
    {"perft", perft_bench, nullptr},
    {"eval", bench_eval, nullptr},
    {"search", bench_search, nullptr},
    {"book", bench_book, &book_bench_built},
    {"hash", bench_hash, nullptr},
    {"answers", bench_answers, &answers_bench_built},
};

}  // namespace

void bench_init() {
    log_enabled = 0;
    plain_messages = true;  // a terminal reads the refusals, not an interface
    ignore_file_size_signal();  // a write past the file-size limit fails, said, as a full disk
    if (init_engine(nullptr) != 0) {
        std::fprintf(stderr, "Not enough memory!\n");
        std::exit(1);
    }
}

double median_seconds(void (*fn)(), int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int main(int argc, char** argv) {
    // The answers section runs this program as the engine it measures.
    if (argc >= 2 && std::strcmp(argv[1], "--engine") == 0) return run_as_engine(argc - 1, argv + 1);
    bench_init();
    if (argc == 4 && std::strcmp(argv[1], "perft") == 0) return perft_count_command(argv[2], argv[3]);
    if (argc == 1) {
        // A section that cannot run does not keep the others from running.
        int status = 0;
        for (const Section& s : sections)
            if (s.built == nullptr || *s.built) status |= s.run();
        return status;
    }
    if (argc == 2 && std::strcmp(argv[1], "search1") == 0) return bench_search_one_thread();
    if (argc == 3 && std::strcmp(argv[1], "answers") == 0 && answers_bench_built) return bench_answers_of(argv[2]);
    if (argc == 2)
        for (const Section& s : sections)
            if (std::strcmp(argv[1], s.name) == 0) return s.run();
    std::fprintf(stderr, "usage: vesk-bench [section | search1] | vesk-bench answers ENGINE | vesk-bench perft \"<FEN>\" <depth>\n"
                 "sections:");
    for (const Section& s : sections) std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
}
