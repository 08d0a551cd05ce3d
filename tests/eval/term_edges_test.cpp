// Edge cases of single terms: the double-step exchange test of a passer, a stranded knight,
// the danger index of the side to move, the king facing a weak enemy.
#include <gtest/gtest.h>

#include "eval/terms.h"
#include "eval_helpers.h"

namespace {

TEST(TermEdges, PasserOnItsSecondRankIsTestedOnTheDoubleStep) {
    // a2 with a3 empty: the exchange test is made on a4. A knight on b6 guards a4 (no bonus,
    // no threat); a knight on b5 guards only a3, so the pawn may run: unstoppable value 100
    // (not raised: the knight watches a7).
    struct Case {
        const char* fen;
        int threat;
    } cases[] = {
        {"4k3/8/1n6/8/8/8/P7/4K3 w - -", 0},
        {"4k3/8/8/1n6/8/8/P7/4K3 w - -", 100},
    };
    for (const Case& c : cases) {
        evaluate_fen(c.fen);
        EXPECT_EQ(root_entry().threat[BLACK], c.threat) << c.fen;
    }
}

TEST(TermEdges, KnightWithoutMovesInTheEnemyHalfLosesTwenty) {
    // a8 and a1 read the same table values and both have no square to go to (own pawns on
    // the two squares each attacks); only on a8 is the knight in the enemy half.
    const ParamBlock& p = param_block;
    const int opening = p.pst[KNIGHT][0][0] + p.knight_mob[0][0], ending = p.pst[KNIGHT][0][1] + p.knight_mob[0][1];
    struct Case {
        const char* fen;
        int square, penalty;
    } cases[] = {
        {"N5qk/2P4r/1P6/8/8/8/8/4K2Q w - -", 56, 20},
        {"6qk/7r/8/8/8/1P6/2P5/N3K2Q w - -", 0, 0},
    };
    for (const Case& c : cases) {
        evaluate_fen(c.fen);
        ASSERT_EQ(eval_trace.phase, 13) << c.fen;
        EXPECT_EQ(eval_trace.square_score[c.square], taper(opening - c.penalty, ending, 13)) << c.fen;
    }
}

TEST(TermEdges, DangerTableIsReadOneLowerForTheSideToMove) {
    // the same attack on the white king costs less with white to move
    evaluate_fen("6k1/5ppp/8/8/5n2/7q/5P1P/6K1 w - -");
    const int to_move = eval_trace.kings[WHITE];
    evaluate_fen("6k1/5ppp/8/8/5n2/7q/5P1P/6K1 b - -");
    EXPECT_GT(to_move, eval_trace.kings[WHITE]);
}

TEST(TermEdges, KingFacingAWeakEnemyHalvesItsOpeningTowardZero) {
    // Black has only a bishop (1 unit): no shield or danger terms, the opening value is
    // halved. King opening on e1 = 2 x (0 - 1) x 1206 / 12 = -201, halved -100 (a shift would
    // give -101); ending 0; phase 13, so no ending activity: (-100 x 11) / 24 = -45.
    param_block.PST_K_op = 1206;
    param_block.PST_K_en = 0;
    init_eval_tables();
    ASSERT_EQ(param_block.pst[KING][4][0], -201);
    evaluate_fen("4k3/8/8/8/8/8/1b6/QQR1K3 w - -");
    EXPECT_EQ(eval_trace.phase, 13);
    EXPECT_EQ(eval_trace.kings[WHITE], -45);
    init_evaluation(nullptr);
}

}  // namespace
