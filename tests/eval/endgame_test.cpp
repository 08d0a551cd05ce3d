// Endgame rules before the full evaluation, and the drawish-ending scale.
#include <gtest/gtest.h>

#include "eval_helpers.h"

namespace {

struct RuleCase {
    const char* fen;
    int score;      // for the side to move
    bool draw_mark;
};

TEST(EndgameRules, PawnlessRulesAnswerBeforeTheCache) {
    const RuleCase cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - -", 0, true},         // bare kings
        {"4k3/8/8/8/8/8/8/3NK3 w - -", 0, true},        // one knight
        {"4k3/8/8/8/8/8/8/3BK3 b - -", 0, true},        // one bishop
        {"4k3/8/8/8/8/8/8/2NNK3 w - -", 0, true},       // two knights
        {"3nk3/8/8/8/8/8/8/3NK3 w - -", 0, true},       // knight each
        {"3bk3/8/8/8/8/8/8/3NK3 w - -", 0, true},       // bishop against knight
        // KBNK, light bishop: the weak king is driven to a8 or h1 (corner table read mirrored)
        {"7k/8/5K2/8/2BN4/8/8/8 w - -", 4 * (2 + 200 + 2 * 6 - 2 * 2), false},
        {"k7/8/2K5/8/2BN4/8/8/8 b - -", -4 * (2 + 200 + 2 * 20 - 2 * 2), false},
        // dark bishop: a1 and h8 are the mating corners
        {"7k/8/5K2/8/3N4/2B5/8/8 w - -", 4 * (2 + 200 + 2 * 20 - 2 * 2), false},
        // lone king against a rook: 100 x 5 + edge(e8) 30 + 200 - 10 x distance 7
        {"4k3/8/8/8/8/8/8/R3K3 w - -", 660, false},
        {"4k3/8/8/8/8/8/8/R3K3 b - -", -660, false},
        // queen and rook against the lone king in the corner: 100 x 15 + 60 + 200 - 10 x 2
        {"7k/8/5K2/8/8/8/8/QR6 w - -", 1740, false},
    };
    ThreadData& t = eval_record();
    for (const RuleCase& c : cases) {
        setup(t, c.fen);
        const uint64_t evals = t.eval_count, hits = t.eval_cache_hits;
        EXPECT_EQ(evaluate_at(t, 2, 4), c.score) << c.fen;
        EXPECT_EQ(t.ply_stack[2].eval_draw, c.draw_mark ? 1 : 0) << c.fen;
        EXPECT_EQ(t.eval_count, evals) << c.fen;
        EXPECT_EQ(t.eval_cache_hits, hits) << c.fen;
    }
}

TEST(EndgameRules, KbnkTraceRecordsTheKing) {
    evaluate_fen("7k/8/5K2/8/2BN4/8/8/8 w - -");
    EXPECT_EQ(eval_trace.kings[WHITE], 840);
    EXPECT_EQ(eval_trace.square_score[45], 840);  // f6
}

struct ScaleCase {
    const char* fen;
    double factor;
};

TEST(EndgameRules, DrawishEndingScale) {
    const ScaleCase cases[] = {
        {"4k3/8/8/8/8/8/r7/4KBR1 w - -", 0.15},          // rook and bishop against rook
        {"4k3/4p3/8/8/8/8/r7/3QK3 w - -", 0.9},          // queen against rook and pawn
        {"4k3/8/8/8/8/8/2bn4/3QK3 w - -", 0.75},         // queen against bishop and knight
        {"4k3/4p3/8/8/8/8/8/1N2KN2 w - -", 0.05},        // two knights against a pawn
        {"4k3/4p3/8/8/8/8/8/R3K3 w - -", 0.9},           // rook against a pawn
        {"4k3/8/8/8/8/8/3n4/2B1KB2 w - -", 0.9},         // two bishops against a knight
        {"k7/8/8/P7/8/8/8/2B1K3 w - -", 0.06},           // a-pawn, bishop of the wrong colour
        {"k7/8/8/P7/8/8/8/3BK3 w - -", 1.0},             // the right colour
        {"8/8/8/P7/8/8/8/2B1K1k1 w - -", 1.0},           // defending king far from the corner
        {"2b1k3/p7/8/8/8/8/PP6/2B1K3 w - -", 0.25 * 0.85},  // opposite bishops, one pawn up
        {"4k2r/8/8/8/4P3/8/8/R3K3 w - -", 0.8 * 0.75 * 0.8},  // single pawn, king in its path
        {"4k3/7p/4K3/4P3/8/8/8/8 w - -", 1.0},           // pawn each: won without black's pawn
        {"k7/7p/1K6/P7/8/8/8/8 w - -", 0.25},            // the rook pawn alone does not win
        {"k7/8/1K6/P7/8/8/7p/8 w - -", 1.0},             // black is the stronger side here
        {"4k3/8/8/8/8/8/8/Q3K3 w - -", 1.0},             // (lone king: decided before the scale)
    };
    for (const ScaleCase& c : cases) {
        evaluate_fen(c.fen);
        EXPECT_DOUBLE_EQ(eval_trace.draw_adj, c.factor) << c.fen;
    }
}

TEST(EndgameRules, ScaledResultIsTruncated) {
    // with the scale, the result is the blended total times the factor, toward zero
    ThreadData& t = eval_record();
    const int scaled = evaluate_fen("4k3/8/8/8/8/8/r7/4KBR1 w - -");
    const EvalInfo& ei = t.eval_info;
    const int phase = ei.phase;
    const int op = (ei.score[0][0] - ei.score[0][1]) * 148 / 128, en = (ei.score[1][0] - ei.score[1][1]) * 148 / 128;
    const int total = ((ei.material[0][0] - ei.material[0][1] + op) * (24 - phase) +
                       (ei.material[1][0] - ei.material[1][1] + en) * phase) / 24;
    EXPECT_EQ(scaled, int(total * 0.15));
    EXPECT_GT(total, 14);
}

TEST(EndgameRules, NoScalingNearEquality) {
    // a level pawn ending: only the tempo, 7 x 148 / 128 = 8, which is never scaled
    EXPECT_EQ(evaluate_fen("4k3/pp3ppp/8/8/8/8/PP3PPP/4K3 w - -"), 8);
    EXPECT_DOUBLE_EQ(eval_trace.draw_adj, 1.0);
}

}  // namespace
