// vesk-bench through the real binary: a section that cannot run in full says why in a plain
// line and ends with status 1, and the hash section runs the EPD records built into the
// program from a folder with no file of the tests in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"

namespace {

// A run of one section in a fresh folder of its own.
EngineProcess::Options bench_section(const char* section) {
    EngineProcess::Options options;
    options.program = VESK_BENCH_BINARY;
    options.args = {section};
    return options;
}

// The book section writes 20000 games (some 12 MB) before it builds its book.
TEST(BlackboxVeskBench, BookSectionThatCannotWriteItsGamesEndsWithStatusOne) {
    EngineProcess::Options options = bench_section("book");
    options.file_size_limit = 100000;
    EngineRun run = run_to_end(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.count_equal("book: cannot write book.pgn: File too large"), 1);
    EXPECT_EQ(run.count_starting("book build:"), 0);
}

// Address-space limits do not work under the sanitizers, which reserve huge shadow areas.
// Under a limit the section measures every size it can make, the EPD records at 1 MB at
// least, says each size it cannot make in one line of its own (no engine message beside
// it), and ends with status 1: under 512 MB the tables of 1024 and 4096 MB cannot be made,
// under 58 MB (ulimit -v 60000) not even the 64 MB ones.
TEST(BlackboxVeskBench, HashSectionRunsItsOwnRecordsAndEndsWithOneForTablesItCannotMake) {
    if (engine_is_sanitized()) GTEST_SKIP() << "address limits and sanitizers do not mix";
    const struct {
        unsigned long limit_mb;
        int missing_64, missing_1024, missing_4096;  // lines saying so: searched, at once, records
        int records_measured;                         // of 1, 64 and 1024 MB
    } cases[] = {
        {512, 0, 3, 2, 2},
        {58, 2, 3, 2, 1},
    };
    for (const auto& c : cases) {
        const std::string label = "under " + std::to_string(c.limit_mb) + " MB";
        EngineProcess::Options options = bench_section("hash");
        options.address_limit_mb = c.limit_mb;
        EngineRun run = run_to_end(options);
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_EQ(run.count_equal("  Hash   64 cannot be allocated"), c.missing_64) << label;
        EXPECT_EQ(run.count_equal("  Hash 1024 cannot be allocated"), c.missing_1024) << label;
        EXPECT_EQ(run.count_equal("  Hash 4096 cannot be allocated"), c.missing_4096) << label;
        EXPECT_EQ(run.count_containing("cannot be allocated"), c.missing_64 + c.missing_1024 + c.missing_4096)
            << label;
        // The records' times, each against the time at 1 MB.
        EXPECT_EQ(run.count_containing("x Hash 1)"), c.records_measured) << label;
        EXPECT_NE(run.first_starting("  Hash    1: ").find("(1.00x Hash 1)"), std::string::npos) << label;
    }
}

// A terminal reads vesk-bench, not an interface: its refusals are plain lines, each with
// the status 1.
TEST(BlackboxVeskBench, RefusalsArePlainLines) {
    const struct {
        std::vector<std::string> args;
        unsigned long limit_mb;
        const char* line;
    } cases[] = {
        {{"perft", "8/8/8 w - -", "3"}, 0, "Illegal EPD record"},
        {{"search1"}, 58, "search: Hash 64 MB cannot be allocated"},
    };
    for (const auto& c : cases) {
        if (c.limit_mb != 0 && engine_is_sanitized()) continue;  // address limits do not apply there
        EngineProcess::Options options;
        options.program = VESK_BENCH_BINARY;
        options.args = c.args;
        options.address_limit_mb = c.limit_mb;
        EngineRun run = run_to_end(options);
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_EQ(run.lines, std::vector<std::string>{c.line});
    }
}

}  // namespace
