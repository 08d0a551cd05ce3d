// vesk-bench: benchmark sections, each a function in its own bench/*.cpp file.
// A section prints its figures; nothing here asserts a time.
#pragma once

// The engine's start-up (init_engine, no parameter file), the log off; ends the program
// with status 1 when the game record cannot be made.
void bench_init();

// Median of a few timed runs of fn, in seconds.
double median_seconds(void (*fn)(), int runs);

// Perft: nodes per second of perft 6 from the start position and perft 5 of Kiwipete.
void perft_bench();
// Prints the perft count of a position; 0, or 1 when the FEN or depth is refused.
int perft_count_command(const char* fen, const char* depth_text);

// The engine's search settings as the benchmark sections use them: a 64 MB table, one
// search thread's settings, no output.
void prepare_bench_search();

// One search of the game position to depth on the running pool, as the engine loop runs
// it; its time in seconds.
double search_on_pool(int depth);

// Search: fixed-depth searches, nodes per second on 1 and 4 threads.
void bench_search();
// The same searches on one thread only ("search1"): their node counts are the same on every
// build, so the emulated cross builds are compared with this one on them.
void bench_search_one_thread();

// Evaluation: evaluations per second with the caches off and on.
void bench_eval();

// Book: "mkbook" speed on generated games, and the time of a lookup and a book-move choice.
void bench_book();

// Table: what a new or cleared table costs at "isready", and that the search's speed does
// not depend on the table's size; the EPD runner's clear per record at several sizes.
void bench_hash();
