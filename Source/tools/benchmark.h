// The engine's own benchmark: fixed positions searched from an empty transposition table,
// with the time of each and the totals of time, nodes and nodes per second. With one
// thread and the same depth its node total is the same on every run and machine.
#pragma once

constexpr int BENCH_POSITION_COUNT = 20;
extern const char* const bench_fens[BENCH_POSITION_COUNT];

// Searches the first positions (10 or 20) of bench_fens. single_record ("-pbench"): on
// the game record in this thread, to depth 17, without threads, time check or input.
// A "quit" read between searches ends the run after the current position, with the total.
void run_benchmark(int positions, bool single_record);
