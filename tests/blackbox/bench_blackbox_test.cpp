// vesk-bench through the real binary: a section that cannot run in full says why and ends
// with status 1, and the hash section runs the EPD records built into the program from a
// folder with no file of the tests in it.
#include <gtest/gtest.h>

#include <string>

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
// Under 512 MB the tables of 1024 and 4096 MB cannot be made: the section measures what it
// can, the EPD records at 1 and 64 MB included, and ends with status 1.
TEST(BlackboxVeskBench, HashSectionRunsItsOwnRecordsAndEndsWithOneForTablesItCannotMake) {
    if (engine_is_sanitized()) GTEST_SKIP() << "address limits and sanitizers do not mix";
    EngineProcess::Options options = bench_section("hash");
    options.address_limit_mb = 512;
    EngineRun run = run_to_end(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.count_equal("  Hash 1024 cannot be allocated"), 2);  // searched and the records
    EXPECT_EQ(run.count_equal("  Hash 4096 cannot be allocated"), 1);
    // The records' times at 1 and 64 MB, each against the time at 1 MB.
    EXPECT_EQ(run.count_containing("x Hash 1)"), 2);
    EXPECT_NE(run.first_starting("  Hash    1: ").find("(1.00x Hash 1)"), std::string::npos);
}

}  // namespace
