// What the threads of a search share besides the table: the best result and the progress
// of the search, the root's tablebase verdict, the locks around publishing and printing,
// and the sums over the search threads' records. The root search writes them; the time
// check, the analysis lines, the node search and the callers of a search read them.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/types.h"

// A spin lock that needs no set-up and cannot fail.
struct SpinLock {
    std::atomic<bool> held{false};
};
void spin_lock(SpinLock& lock);
void spin_unlock(SpinLock& lock);
struct SpinGuard {
    SpinLock& lock;
    explicit SpinGuard(SpinLock& l) : lock(l) { spin_lock(lock); }
    ~SpinGuard() { spin_unlock(lock); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;
};

extern SpinLock result_lock;   // around publishing the shared best result
extern SpinLock output_lock;   // around building and printing analysis lines

// Shared best result: written by the main record (index 0 or 1) under result_lock; the
// time check reads it while the search runs, so each word is atomic. Element 1 of best_pv
// (the best move) is read without the lock: read it with best_move(), write it with
// set_pv_first_move().
extern std::atomic<int16_t> best_score;
extern std::atomic<int8_t> best_depth;
extern PvLine best_pv;
extern std::atomic<int8_t> best_move_change_depth;

// Search progress, written by the main record alone.
extern std::atomic<int> current_depth;
extern std::atomic<int> last_completed_depth;
extern std::atomic<int> easy_move;             // 0 none, 1 single legal move, 2 clearly best
extern std::atomic<int16_t> second_best_max;

// Tablebase state of the root: -1 not probed / failed, else WDL + 2; the DTZ move or 0.
extern std::atomic<int> root_tb_result;
extern std::atomic<Move> root_tb_move;

// Element 1 of a PvLine that another thread reads while the search runs (best_pv, and
// every record's root_pv for the time check).
inline Move pv_first_move(const PvLine& line) {
    return std::atomic_ref<Move>(const_cast<Move&>(line[1])).load(std::memory_order_relaxed);
}
inline void set_pv_first_move(PvLine& line, Move m) {
    std::atomic_ref<Move>(line[1]).store(m, std::memory_order_relaxed);
}
inline Move best_move() { return pv_first_move(best_pv); }

// Sums over the search threads: nodes, evaluations, evaluation-cache hits, table probes,
// table hits, pawn-hash probes, pawn-hash hits, tablebase hits.
enum TotalIndex { TOTAL_NODES, TOTAL_EVALS, TOTAL_EVAL_HITS, TOTAL_TT_PROBES, TOTAL_TT_HITS,
                  TOTAL_PAWN_PROBES, TOTAL_PAWN_HITS, TOTAL_TB_HITS };
extern std::atomic<uint64_t> total_nodes[8];
void sum_thread_counters();
// Sum of the command bytes of slots 1..thread_count: 0 when every thread is idle.
int count_busy_threads();
