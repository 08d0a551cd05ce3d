// Static evaluation of a thread's position: driver, material, phase, caches and trace.
#pragma once
#include <cstdint>

#include "board/thread_data.h"

// Scores beyond this are mate (and tablebase) scores; the evaluation stays inside it.
constexpr int EVAL_LIMIT = 9696;
// Result for a side in check: the search's mark of a node without static evaluation.
constexpr int EVAL_IN_CHECK = -10000;

// Score of the record's position for side (the side to move), in centipawns. Writes the
// threat words and eval_draw of ply_stack[ply], which the caller has cleared.
int evaluate(ThreadData* t, int side, int ply, int in_check);

// Evaluation start-up (parameter_file "vesk.rc" for the program, null for no file): the
// KPK table, then init_parameters, then the derived tables. The bit and attack tables must
// be built first: init_engine (search/engine_init.h) runs it in its place among them.
void init_evaluation(const char* parameter_file);

// Empties the evaluation cache and pawn hash of every thread record; run whenever the
// parameter block changes (their entries hold scores of the old block).
void clear_eval_caches();

// Breakdown of the traced evaluation (root of a depth-0 run on search thread 1).
struct EvalTrace {
    int16_t square_score[64];
    int16_t phase;
    int16_t material[2];
    int16_t positional[2];
    int16_t passers[2];
    int16_t pawns[2];
    int16_t knights[2];
    int16_t bishops[2];
    int16_t rooks[2];
    int16_t queens[2];
    int16_t kings[2];
    Bitboard hung;
    Bitboard pinned;
    double draw_adj;
};
extern EvalTrace eval_trace;
