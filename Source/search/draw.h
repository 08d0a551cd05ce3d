// Draws by rule (fifty moves, repetition), the score of a draw the search finds, and the
// late-move-reduction table.
#pragma once
#include <cstdint>
#include "board/position.h"

constexpr int NO_DRAW = 0, DRAW_FIFTY = 1, DRAW_REPETITION = 2;

// Score of a draw the search finds (a repetition, a stalemate) by side: the draw_score
// parameter for the side to move at the root, its negation for the other; set by
// prepare_search.
extern int16_t contempt[2];

// 0, DRAW_FIFTY or DRAW_REPETITION. count: occurrences that make a repetition, the current
// one included (3: twice before, 2 or less: once before). in_check is only handed to the
// legal-move test of the fifty-move rule.
int is_draw_by_rule(Position& pos, int in_check, int count);
// Score of a repetition for side: its contempt, halved after 100 plies of game and search
// (game_ply, plies a long game dropped included), 0 after 200.
int repetition_score(int plies, int side);

// Reduction in plies for strength s (LMR_strength), pv node flag, depth and move number.
int lmr_reduction(int strength, int pv, int depth, int move_number);
// Fills lmr_table of the parameter block from LMR_strength.
void init_lmr_tables();
