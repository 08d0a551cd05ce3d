// Iterative deepening and the root search; the shared best result of the main records.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/thread_data.h"

// Shared best result: written by the main record (index 0 or 1) under result_lock; the
// time check reads it while the search runs, so each word is atomic. Element 1 of best_pv
// (the best move) is read without the lock: write and read it with best_move()/set_best_move().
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

// One complete search on thread_table[index]; prepare_search has filled the record.
void iterative_deepening(int index);

// Searches the root moves from entry k of the root list at depth d (MultiPV line k).
void search_root(Position& pos, int side, int depth, int k);

// Offers the record's root result to the shared result (main records only).
void publish_root_result(ThreadData& t);
