// Draws by rule, the repetition score and the late-move-reduction table.
#include <gtest/gtest.h>

#include "board/makemove.h"
#include "board/thread_data.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/timecontrol.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

class DrawTest : public ::testing::Test {
protected:
    Position& setup(const char* fen) {
        Position& pos = game_record()->pos;
        EXPECT_TRUE(set_position_from_fen(pos, fen));
        return pos;
    }
    // Both knights out and back: the start placement again, four plies later.
    static void knight_round(Position& pos) {
        make_move(pos, make_move_code(6, 21));
        make_move(pos, make_move_code(62, 45));
        make_move(pos, make_move_code(21, 6));
        make_move(pos, make_move_code(45, 62));
    }
    void TearDown() override { setup(START); }
};

TEST_F(DrawTest, OneEarlierOccurrenceIsARepetitionForCountTwo) {
    Position& pos = setup(START);
    knight_round(pos);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), DRAW_REPETITION);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 1), DRAW_REPETITION);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 0), DRAW_REPETITION);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), NO_DRAW);
}

TEST_F(DrawTest, TwoEarlierOccurrencesAreARepetitionForCountThree) {
    Position& pos = setup(START);
    knight_round(pos);
    knight_round(pos);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), DRAW_REPETITION);
}

TEST_F(DrawTest, OnlyTheOtherSidesTurnsInBetweenDoNotCount) {
    Position& pos = setup(START);
    make_move(pos, make_move_code(6, 21));
    make_move(pos, make_move_code(62, 45));
    make_move(pos, make_move_code(21, 6));
    // Three plies: black to move, and no earlier position with black to move matches.
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), NO_DRAW);
}

TEST_F(DrawTest, FewerThanFourPliesSinceAnIrreversibleMoveIsNeverADraw) {
    Position& pos = setup(START);
    knight_round(pos);
    knight_round(pos);
    pos.rule50 = 3;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), NO_DRAW);
}

TEST_F(DrawTest, OccurrencesBeyondTheFiftyMoveWindowDoNotCount) {
    Position& pos = setup(START);
    knight_round(pos);
    knight_round(pos);
    pos.rule50 = 6;   // the occurrence 8 plies back lies before the last irreversible move
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), NO_DRAW);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), DRAW_REPETITION);
}

TEST_F(DrawTest, WalkStopsAtTheStartOfTheHistory) {
    // A set-up with a high move counter: rule50 exceeds the moves on record.
    Position& pos = setup(START);
    pos.rule50 = 60;
    knight_round(pos);
    ASSERT_EQ(game_record()->undo_count, 4);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), DRAW_REPETITION);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), NO_DRAW);
}

// A game longer than the history holds: its oldest plies are dropped, but every ply the
// fifty-move counter reaches is still there, and the true ply count stays with the game.
TEST_F(DrawTest, LongGameStillSeesItsRepetitionsAndItsPlyCount) {
    Position& pos = setup(START);
    const Move shuffle[4] = {make_move_code(6, 21), make_move_code(62, 45), make_move_code(21, 6),
                             make_move_code(45, 62)};
    const int plies = 2 * MAX_GAME_PLIES + 8;
    for (int i = 0; i < plies; i++) make_game_move(pos, shuffle[i % 4]);
    ThreadData& game = *game_record();
    FixedPly fixed(game);   // the fifty-move test generates moves at the record's ply
    EXPECT_EQ(game_ply(game), plies);
    EXPECT_LE(game.undo_count, MAX_GAME_PLIES);
    EXPECT_EQ(pos.rule50, 255);   // held at its top, not wrapped round
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), DRAW_FIFTY);
    // Only the last irreversible move limits the look-back: both at its far end and close.
    pos.rule50 = 254;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), DRAW_FIFTY);
    pos.rule50 = 99;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), DRAW_REPETITION);
    pos.rule50 = 7;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), NO_DRAW);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), DRAW_REPETITION);
    EXPECT_EQ(game.undo_stack[game.undo_count - 4].key, pos.key);
}

TEST_F(DrawTest, CastlingRightsDoNotTellPositionsApart) {
    Position& pos = setup("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    make_move(pos, make_move_code(4, 5));
    make_move(pos, make_move_code(60, 61));
    make_move(pos, make_move_code(5, 4));
    make_move(pos, make_move_code(61, 60));
    EXPECT_EQ(pos.castling, 0);
    EXPECT_EQ(is_draw_by_rule(pos, 0, 2), DRAW_REPETITION);
}

TEST_F(DrawTest, FiftyMovesNeedAHundredPliesAndALegalMove) {
    Position& pos = setup("4k3/8/8/8/8/8/8/4K2R w - -");
    pos.rule50 = 99;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), NO_DRAW);
    pos.rule50 = 100;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), DRAW_FIFTY);
    pos.rule50 = 255;
    EXPECT_EQ(is_draw_by_rule(pos, 0, 3), DRAW_FIFTY);
}

TEST_F(DrawTest, MateAndStalemateOverrideTheFiftyMoveRule) {
    Position& mated = setup("R5k1/5ppp/8/8/8/8/8/6K1 b - -");
    mated.rule50 = 100;
    EXPECT_EQ(is_draw_by_rule(mated, 1, 3), NO_DRAW);
    Position& stalemate = setup("7k/5Q2/6K1/8/8/8/8/8 b - -");
    stalemate.rule50 = 120;
    EXPECT_EQ(is_draw_by_rule(stalemate, 0, 3), NO_DRAW);
}

TEST_F(DrawTest, WithoutALegalMoveTheRepetitionTestStillRuns) {
    // The fifty-move rule gives way to the stalemate, but the walk over the history goes on.
    Position& stalemate = setup("7k/5Q2/6K1/8/8/8/8/8 b - -");
    ThreadData& game = *game_record();
    stalemate.rule50 = 100;
    game.undo_count = 4;
    game.undo_stack[0].key = stalemate.key;
    EXPECT_EQ(is_draw_by_rule(stalemate, 0, 2), DRAW_REPETITION);
    EXPECT_EQ(is_draw_by_rule(stalemate, 0, 3), NO_DRAW);
    game.undo_count = 0;
}

TEST(RepetitionScore, ContemptTapersOverALongGame) {
    contempt[WHITE] = -31;
    contempt[BLACK] = 31;
    struct Case { int undo_count, side, score; };
    for (Case c : {Case{0, WHITE, -31}, Case{100, WHITE, -31}, Case{101, WHITE, -15}, Case{150, WHITE, -15},
                   Case{150, BLACK, 15}, Case{200, BLACK, 15}, Case{201, WHITE, 0}, Case{201, BLACK, 0}})
        EXPECT_EQ(repetition_score(c.undo_count, c.side), c.score) << c.undo_count << " " << c.side;
    contempt[WHITE] = contempt[BLACK] = 0;
}

TEST(LateMoveReduction, DefaultStrengthRows) {
    struct Row { int pv, depth; int from_move[3]; };   // first move number reducing 1, 2, 3 plies (0: never)
    const Row rows[] = {
        {1, 4, {8, 0, 0}}, {1, 10, {2, 18, 0}}, {0, 3, {2, 0, 0}}, {0, 5, {2, 5, 19}},
        {0, 30, {2, 2, 2}}, {1, 30, {2, 2, 0}}, {0, 69, {2, 2, 2}},
    };
    for (const Row& row : rows)
        for (int m = 0; m < 32; m++) {
            int expected = 0;
            for (int r = 1; r <= 3; r++)
                if (row.from_move[r - 1] != 0 && m >= row.from_move[r - 1]) expected = r;
            EXPECT_EQ(lmr_reduction(100, row.pv, row.depth, m), expected)
                << "pv " << row.pv << " depth " << row.depth << " move " << m;
        }
}

TEST(LateMoveReduction, StaysWithinItsBoundsForAnyStrength) {
    for (int strength : {0, 50, 100, 400, 2000, 32767})
        for (int pv = 0; pv <= 1; pv++)
            for (int d = 0; d < 70; d++)
                for (int m = 0; m < 32; m++) {
                    int r = lmr_reduction(strength, pv, d, m);
                    if (d <= 2 || m <= 1) {
                        EXPECT_EQ(r, 0);
                    }
                    EXPECT_GE(r, 0);
                    EXPECT_LE(r, pv ? 2 : 3);
                    if (d > 2) {
                        EXPECT_LE(r, d - 2 - pv);
                    }
                }
    EXPECT_EQ(lmr_reduction(-100, 0, 20, 20), 0);
}

TEST(LateMoveReduction, TableFollowsTheStrengthParameter) {
    int16_t saved = param_block.LMR_strength;
    param_block.LMR_strength = 100;
    init_lmr_tables();
    EXPECT_EQ(param_block.lmr_table[0][10][18], 2);
    EXPECT_EQ(param_block.lmr_table[0][10][17], 1);
    EXPECT_EQ(param_block.lmr_table[1][5][19], 3);
    EXPECT_EQ(param_block.lmr_table[1][2][31], 0);
    param_block.LMR_strength = 0;   // only the non-pv offset is left
    init_lmr_tables();
    EXPECT_EQ(param_block.lmr_table[0][10][18], 0);
    EXPECT_EQ(param_block.lmr_table[1][10][18], 1);
    param_block.LMR_strength = saved;
    init_lmr_tables();
}

}  // namespace
