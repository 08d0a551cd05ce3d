/*
 * Detects draws by the fifty-move rule and by repetition over the thread's undo stack, scores
 * repetitions by contempt, and computes the late-move-reduction formula that fills the parameter
 * block's table.
 */
#include "search/draw.h"

#include <algorithm>
#include <cmath>

#include "board/thread_data.h"
#include "eval/params.h"
#include "search/ordering.h"

int16_t contempt[2] = {0, 0};

int is_draw_by_rule(Position& pos, int in_check, int count) {
    int rule50 = pos.rule50;
    // With three or fewer reversible plies no earlier position can repeat this one.
    if (rule50 <= 3) return NO_DRAW;
    // At 100 plies it is a draw, unless no_legal_move reports that there is no legal move.
    if (rule50 >= 100 && no_legal_move(pos, in_check) == 0) return DRAW_FIFTY;

    const ThreadData& t = *pos.thread;
    // rule50 can exceed the history after a FEN set-up with a high counter.
    int reach = std::min(rule50, int(t.undo_count));
    int needed = std::max(count, 2);
    int seen = 1;
    // Only even distances from 4 back are checked, so the same side is to move, and never beyond
    // the last irreversible move. seen starts at 1 for the current position; example, count 3
    // needs two earlier matches.
    for (int k = 4; k <= reach; k += 2)
        if (t.undo_stack[t.undo_count - k].key == pos.key && ++seen >= needed) return DRAW_REPETITION;
    return NO_DRAW;
}

int repetition_score(int plies, int side) {
    if (plies <= 100) return contempt[side];
    if (plies <= 200) return contempt[side] / 2;
    return 0;
}

int lmr_reduction(int strength, int pv, int depth, int move_number) {
    // A negative strength has no square root: no reductions at all.
    if (depth <= 2 || move_number <= 1 || strength < 0) return 0;
    // Example: strength 100, depth 10, move 6 gives 10*0.055*(4-2.5) = 0.825, and +1.2 off the PV
    // gives 2.025, which rounds to 2. The cap is min(3, 8) = 3, so 2; at a PV node 0.825 rounds to
    // 1 under a cap of 2.
    double x = std::sqrt(double(strength)) * 0.1 * 0.55 * (std::sqrt(double(depth + move_number)) - 2.5);
    if (pv == 0) x += 1.2;
    int r = int(std::round(x));
    int most = std::min(3 - pv, depth - 2 - pv);
    return std::clamp(r, 0, std::max(most, 0));
}

void init_lmr_tables() {
    int strength = param_block.LMR_strength;
    for (int d = 0; d < 70; d++)
        for (int m = 0; m < 32; m++) {
            // Index 0 holds PV reductions and 1 non-PV, matching lmr_table[pv ? 0 : 1] in
            // search_moves.
            param_block.lmr_table[0][d][m] = uint8_t(lmr_reduction(strength, 1, d, m));
            param_block.lmr_table[1][d][m] = uint8_t(lmr_reduction(strength, 0, d, m));
        }
}
