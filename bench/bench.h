// vesk-bench: benchmark sections, each a function in its own bench/*.cpp file.
// A section prints its figures; nothing here asserts a time. A section returns 0, or 1 when
// it could not run in full (one line says what it could not do).
#pragma once

// The engine's start-up (init_engine, no parameter file), the log off; ends the program
// with status 1 when the game record cannot be made.
void bench_init();

// Median of a few timed runs of fn, in seconds.
double median_seconds(void (*fn)(), int runs);

// Perft: nodes per second of perft 6 from the start position and perft 5 of Kiwipete.
int perft_bench();
// Prints the perft count of a position; 0, or 1 when the FEN or depth is refused.
int perft_count_command(const char* fen, const char* depth_text);

// The engine's search settings as the benchmark sections use them: one search thread's
// settings, no output; the table is the caller's.
void set_bench_search();
// Those settings and a 64 MB table. False, said, when the table cannot be made.
bool prepare_bench_search();

// One search of the game position to depth on the running pool, as the engine loop runs
// it; its time in seconds.
double search_on_pool(int depth);

// Search: fixed-depth searches, nodes per second on 1 and 4 threads.
int bench_search();
// The same searches on one thread only ("search1"): their node counts are the same on every
// build, so the emulated cross builds are compared with this one on them.
int bench_search_one_thread();

// Evaluation: evaluations per second with the caches off and on.
int bench_eval();

// Book: "mkbook" speed on generated games, and the time of a lookup and a book-move choice.
int bench_book();
// False where the book section is not built (Windows): a run of every section passes it by.
extern const bool book_bench_built;

// Table: what a new or cleared table costs at "isready", and that the search's speed does
// not depend on the table's size; the speed of a search sent at once on a new table, next
// to the one after "isready"; the EPD runner's clear per record at several sizes. A
// size that cannot be allocated is said in one line and skipped, every other size still
// measured, and the section ends with 1.
int bench_hash();

// Answers: how soon "isready", a resize, a clear, "quit", a console command and a tool's
// start answer while a new table fills, alone and beside busy loops on the engine's CPUs
// (median and worst of a few runs each); of this program run as the engine, or of the
// engine program named. 1 when one of them never answered.
int bench_answers();
int bench_answers_of(const char* program);
// False where the answers section is not built (Windows): a run of every section passes it by.
extern const bool answers_bench_built;
// The engine itself, as the answers section starts it ("vesk-bench --engine ARGS").
int run_as_engine(int argc, char** argv);

// The EPD records the hash section searches (tests/data/epd/selfplay.epd), built into the
// program (bench_epd.cpp, made by cmake/embed_text.cmake), so that an installed or copied
// vesk-bench needs no file of the source tree: the file's bytes, then a 0.
extern const unsigned char bench_epd_text[];
