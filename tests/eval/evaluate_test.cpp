// The evaluation driver: start position, colour symmetry, caches, material, and the terms'
// marks (threat words, hung and pinned sets, trace).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../board/board_helpers.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "eval_helpers.h"
#include "test_setup.h"

namespace {

std::vector<std::string> tricky_fens() {
    std::vector<std::string> fens;
    std::ifstream in(testdata_path("perft/tricky.perft"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("epd ", 0) == 0) fens.push_back(line.substr(4));
    return fens;
}

// Positions met in pseudo-random legal playouts from fen (fixed seed, so always the same).
std::vector<std::string> playout_fens(const std::string& fen, uint32_t seed, int plies) {
    std::vector<std::string> fens;
    ThreadData& t = *game_record();
    EXPECT_TRUE(set_position_from_fen(t.pos, fen.c_str())) << fen;
    for (int i = 0; i < plies; i++) {
        MoveEntry list[MAX_LIST_MOVES];
        Position& pos = t.pos;
        const int side = pos.side_to_move;
        MoveEntry* end = gen_pawn_captures(pos, side, list);
        end = gen_piece_captures(pos, side, end);
        end = gen_promotions(pos, side, 1, end);
        end = gen_quiet_moves(pos, side, end);
        std::vector<Move> legal;
        for (MoveEntry* m = list; m < end; m++)
            if (is_legal_move(pos, side, m->move)) legal.push_back(m->move);
        if (legal.empty()) break;
        seed = seed * 1103515245u + 12345u;
        make_move(pos, legal[(seed >> 8) % legal.size()]);
        t.ply = 1;  // no move is taken back: keep the stacks at their start
        t.undo_count = 0;
        fens.push_back(fen_of(pos));
    }
    return fens;
}

const char* const endgame_fens[] = {
    "8/8/8/8/3Pk3/8/8/7K w - -",
    "4k3/8/4K3/4P3/8/8/8/8 b - -",
    "7k/8/5K2/8/2BN4/8/8/8 w - -",
    "4k3/8/8/8/8/8/8/R3K3 b - -",
    "4k3/8/8/8/8/8/r7/4KBR1 w - -",
    "4k3/4p3/8/8/8/8/r7/3QK3 w - -",
    "k7/8/8/P7/8/8/8/2B1K3 w - -",
    "2b1k3/p7/8/8/8/8/PP6/2B1K3 w - -",
    "4k2r/8/8/8/4P3/8/8/R3K3 w - -",
    "8/5pk1/6p1/1P5p/7P/6P1/5PK1/8 w - -",
    "8/8/3k4/3p4/3P4/3K4/8/8 w - -",
    "6k1/5pp1/4p2p/3pP3/1r1P4/6P1/5PKP/2R5 b - -",
    "8/2k5/8/1pP5/1P6/8/3K4/8 w - b6",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
    "2kr3r/pppq1ppp/2n5/3p4/3P4/2N5/PPPQ1PPP/2KR3R b - -",
    "QQQQQQQQ/Q7/8/8/8/8/6pp/K6k w - -",
    "8/8/8/Q3K3/QQ6/QQ6/QQRR4/7k w - -",
};

TEST(Evaluate, StartPositionScoresTheTempoForEitherSide) {
    EXPECT_EQ(evaluate_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), 16);
    EXPECT_EQ(evaluate_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"), 16);
    EXPECT_EQ(eval_trace.phase, 0);
    EXPECT_EQ(eval_trace.material[WHITE], eval_trace.material[BLACK]);
}

void expect_symmetric(const std::string& fen) {
    const int score = evaluate_fen(fen.c_str());
    const PlyEntry entry = root_entry();
    const std::string flipped = flip_fen(fen);
    EXPECT_EQ(evaluate_fen(flipped.c_str()), score) << fen << "  /  " << flipped;
    EXPECT_EQ(root_entry().threat[0], entry.threat[1]) << fen;
    EXPECT_EQ(root_entry().threat[1], entry.threat[0]) << fen;
    EXPECT_EQ(root_entry().eval_draw, entry.eval_draw) << fen;
}

TEST(Evaluate, ColourSymmetryOfTrickyPositions) {
    const std::vector<std::string> fens = tricky_fens();
    ASSERT_GE(fens.size(), 10u);
    for (const std::string& fen : fens) expect_symmetric(fen);
}

TEST(Evaluate, ColourSymmetryOfEndgames) {
    for (const char* fen : endgame_fens) expect_symmetric(fen);
}

TEST(Evaluate, ColourSymmetryAlongRandomPlayouts) {
    std::vector<std::string> starts = tricky_fens();
    starts.push_back("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    int checked = 0;
    uint32_t seed = 7;
    for (const std::string& start : starts)
        for (int run = 0; run < 3; run++)
            for (const std::string& fen : playout_fens(start, seed++, 160)) {
                expect_symmetric(fen);
                checked++;
            }
    EXPECT_GT(checked, 3000);
}

TEST(Evaluate, InCheckReturnsTheMarkAndTouchesNothing) {
    ThreadData& t = eval_record();
    setup(t, "rnbqkbnr/ppppp1pp/8/5p1Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq -");
    const uint64_t evals = t.eval_count;
    const EvalCacheEntry before = t.eval_cache[(full_key(t.pos) & 0x3ffe) + 1];
    EXPECT_EQ(evaluate_at(t, 2, 3), EVAL_IN_CHECK);
    EXPECT_EQ(t.eval_count, evals);
    const EvalCacheEntry& after = t.eval_cache[(full_key(t.pos) & 0x3ffe) + 1];
    EXPECT_EQ(after.key, before.key);
    EXPECT_EQ(after.score, before.score);
}

TEST(Evaluate, CacheHitsRestoreThreatWordsBelowTheRoot) {
    ThreadData& t = eval_record();
    // black's knight on c6 hangs to the b5 pawn: black is threatened
    setup(t, "r1bqkbnr/pppppppp/2n5/1P6/8/8/P1PPPPPP/RNBQKBNR b KQkq -");
    const int first = evaluate_at(t, 2, 5);
    const int16_t threat = t.ply_stack[2].threat[BLACK];
    EXPECT_GE(threat, 330);
    const uint64_t evals = t.eval_count, hits = t.eval_cache_hits;
    EXPECT_EQ(evaluate_at(t, 2, 5), first);
    EXPECT_EQ(t.ply_stack[2].threat[BLACK], threat);
    EXPECT_EQ(t.eval_cache_hits, hits + 1);
    EXPECT_EQ(t.eval_count, evals + 1);
    // at the root, and in a depth-0 run, the position is evaluated afresh
    EXPECT_EQ(evaluate_at(t, 1, 5), first);
    EXPECT_EQ(evaluate_at(t, 3, 0), first);
    EXPECT_EQ(t.eval_cache_hits, hits + 1);
}

TEST(Evaluate, PawnHashIsSharedByPositionsWithTheSamePawns) {
    ThreadData& t = eval_record();
    setup(t, "4k3/pp3ppp/2n5/8/8/2N5/PP3PPP/4K3 w - -");
    evaluate_at(t, 1, 2);
    const uint64_t probes = t.pawn_probes, hits = t.pawn_hits;
    setup(t, "4k3/pp3ppp/8/3n4/8/2N5/PP3PPP/4K3 w - -");
    evaluate_at(t, 1, 2);
    EXPECT_EQ(t.pawn_probes, probes + 1);
    EXPECT_EQ(t.pawn_hits, hits + 1);
    evaluate_at(t, 1, 0);  // a depth-0 run recomputes the entry
    EXPECT_EQ(t.pawn_hits, hits + 1);
}

TEST(Evaluate, LoneQueenEndingMaterial) {
    ThreadData& t = eval_record();
    evaluate_fen("4k3/r7/8/8/8/8/8/3QK3 w - -");
    EXPECT_EQ(t.eval_info.material[1][WHITE], 1190 - 50);
    evaluate_fen("4k3/r7/8/8/8/8/8/3QKN2 w - -");
    EXPECT_EQ(t.eval_info.material[1][WHITE], 1190 + 360);
    EXPECT_EQ(t.eval_info.material[1][BLACK], 650);
}

TEST(Evaluate, PhaseSaturates) {
    ThreadData& t = eval_record();
    evaluate_fen("rrqqk3/8/8/8/8/8/8/RRQQK3 w - -");
    EXPECT_EQ(t.eval_info.phase_material[WHITE], 12);
    EXPECT_EQ(t.eval_info.phase, 0);
    evaluate_fen("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -");
    EXPECT_EQ(t.eval_info.phase, 24);
}

TEST(Evaluate, AbsurdMaterialStaysOutsideTheMateRange) {
    EXPECT_EQ(evaluate_fen("QQQQQQQQ/Q7/8/8/8/8/6pp/K6k w - -"), EVAL_LIMIT);
    EXPECT_EQ(evaluate_fen(flip_fen("QQQQQQQQ/Q7/8/8/8/8/6pp/K6k w - -").c_str()), EVAL_LIMIT);
    EXPECT_EQ(evaluate_fen("QQQQQQQQ/Q7/8/8/8/8/6pp/K6k b - -"), -EVAL_LIMIT);
    // the lone-king rule too: 100 x 100 units
    EXPECT_EQ(evaluate_fen("8/Q7/Q7/Q3K3/QQ6/QQ6/QQRR4/7k w - -"), EVAL_LIMIT);
    EXPECT_EQ(evaluate_fen("8/Q7/Q7/Q3K3/QQ6/QQ6/QQRR4/7k b - -"), -EVAL_LIMIT);
}

// Fault: cached scores of another parameter block must not leak in after it is installed.
TEST(Evaluate, InstallingAnotherBlockEmptiesTheCaches) {
    ThreadData& t = eval_record();
    const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
    setup(t, fen);
    const int with_defaults = evaluate_at(t, 2, 4);

    ParamBlock other = param_block;
    other.pawn_value_op = 150;
    other.pawn_isolated_op = -40;
    install_param_block(other);
    setup(t, fen);
    const uint64_t hits = t.eval_cache_hits, pawn_hits = t.pawn_hits;
    const int with_other = evaluate_at(t, 2, 4);
    EXPECT_EQ(t.eval_cache_hits, hits);
    EXPECT_EQ(t.pawn_hits, pawn_hits);
    EXPECT_EQ(with_other, evaluate_at(t, 1, 0));

    install_param_block(pristine_params);
    setup(t, fen);
    EXPECT_EQ(evaluate_at(t, 2, 4), with_defaults);
    EXPECT_EQ(t.eval_cache_hits, hits);
}

TEST(Evaluate, ChangedWordEmptiesTheCachesOnRebuild) {
    ThreadData& t = eval_record();
    ThreadData& game = *game_record();
    const char* fen = "4k3/pp3ppp/2n5/8/8/2N5/PP3PPP/4K3 w - -";
    setup(t, fen);
    setup(game, fen);
    evaluate_at(t, 2, 3);
    evaluate_at(game, 2, 3);
    param_block.knight_value_en = 400;  // as the tuning tools write single words
    init_eval_tables();
    for (ThreadData* record : {&t, &game}) {
        const uint64_t hits = record->eval_cache_hits;
        evaluate_at(*record, 2, 3);
        EXPECT_EQ(record->eval_cache_hits, hits) << int(record->index);
    }
    init_evaluation(nullptr);
    // rebuilding the same block keeps the caches
    evaluate_at(t, 2, 3);
    init_eval_tables();
    const uint64_t hits = t.eval_cache_hits;
    evaluate_at(t, 2, 3);
    EXPECT_EQ(t.eval_cache_hits, hits + 1);
}

TEST(Evaluate, TraceOnlyAtTheRootOfADepthZeroRunOnThreadOne) {
    ThreadData& t = eval_record();
    ThreadData& game = *game_record();
    const char* fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
    eval_trace = EvalTrace{};
    setup(game, fen);
    evaluate_at(game, 1, 0);
    setup(t, fen);
    evaluate_at(t, 2, 0);
    evaluate_at(t, 1, 3);
    EXPECT_EQ(eval_trace.square_score[sq("e4")], 0);
    evaluate_at(t, 1, 0);
    EXPECT_NE(eval_trace.square_score[sq("e4")], 0);
    EXPECT_NE(eval_trace.square_score[sq("g1")], 0);
    EXPECT_EQ(eval_trace.phase, 0);
}

TEST(Evaluate, TraceTermsAddUpToThePositionalScore) {
    // pawns, pieces, kings and passers make up all terms but blocked pawns, hung pieces, pins
    // and the tempo, which this position lacks for white
    evaluate_fen("6k1/5ppp/8/3P4/8/2N5/5PPP/3R2K1 b - -");
    const int white = eval_trace.pawns[WHITE] + eval_trace.knights[WHITE] + eval_trace.rooks[WHITE] +
                      eval_trace.kings[WHITE] + eval_trace.passers[WHITE];
    EXPECT_NEAR(white, eval_trace.positional[WHITE], 6);  // per-term tapering rounds each part
    EXPECT_GT(eval_trace.passers[WHITE], 0);
    EXPECT_EQ(eval_trace.passers[BLACK], 0);
}

// ---- term marks ----

TEST(EvaluateTerms, PasserOnTheSeventhThreatensTheOtherSide) {
    evaluate_fen("7k/1P6/8/7r/8/8/8/K7 w - -");
    EXPECT_EQ(root_entry().threat[BLACK], 1600 + 800 + 100);
    EXPECT_EQ(root_entry().threat[WHITE], 0);
}

TEST(EvaluateTerms, HungKnightsRaiseTheThreatWord) {
    evaluate_fen("4k3/8/8/2n1n3/3P4/8/8/4K3 b - -");
    EXPECT_EQ(eval_trace.hung, bit(sq("c5")) | bit(sq("e5")));
    EXPECT_EQ(root_entry().threat[BLACK], 330);
}

TEST(EvaluateTerms, HungPenaltyCountsEveryPiece) {
    ThreadData& t = eval_record();
    const char* fen = "4k3/8/8/2n1n3/3P4/8/8/4K3 b - -";
    evaluate_fen(fen);
    const int opening = t.eval_info.score[0][BLACK], ending = t.eval_info.score[1][BLACK];
    param_block.hung_op = -116;
    param_block.hung_en = -74;
    init_eval_tables();
    evaluate_fen(fen);
    EXPECT_EQ(t.eval_info.score[0][BLACK], opening - 2 * 100);
    EXPECT_EQ(t.eval_info.score[1][BLACK], ending - 2 * 50);
    init_evaluation(nullptr);
}

TEST(EvaluateTerms, PinnedPiecesButNotPawns) {
    evaluate_fen("4k3/p7/8/1b6/8/3N4/P7/5K2 w - -");
    EXPECT_EQ(eval_trace.pinned, bit(sq("d3")));
    evaluate_fen("4k3/p7/8/1b6/8/3P4/P7/5K2 w - -");
    EXPECT_EQ(eval_trace.pinned, 0u);
    // two pieces between: no pin
    evaluate_fen("4k3/p7/8/1b6/2N5/3N4/P7/5K2 w - -");
    EXPECT_EQ(eval_trace.pinned, 0u);
    // a piece pinned against its side's only queen
    evaluate_fen("4k3/p7/8/8/r2B1Q2/8/P7/5K2 w - -");
    EXPECT_EQ(eval_trace.pinned, bit(sq("d4")));
}

TEST(EvaluateTerms, SafeQueenContactCheckSetsTheThreat) {
    // the black queen on h3 can land on g2, protected by the knight on f4
    evaluate_fen("6k1/5ppp/8/8/5n2/7q/5P1P/6K1 w - -");
    EXPECT_EQ(root_entry().threat[WHITE], 5000);
}

TEST(EvaluateTerms, KingSafetyAndActivity) {
    // White Kg1 against a black queen. Full shield (10): opening 7 (table) + 6 (shield)
    // - 8 (one safe queen check on d1); danger index 4 - 1 = 3 reads 0; ending -33 (table)
    // - 12 (check) - 12 (no room off the edge): taper(5, -57, phase 20) = -46.
    evaluate_fen("3q2k1/5ppp/8/8/8/8/5PPP/6K1 w - -");
    EXPECT_EQ(eval_trace.kings[WHITE], -46);
    // g-pawn on g3: shield 9 adds nothing, g2 gives the king room: taper(-1, -45, 20) = -37.
    evaluate_fen("3q2k1/5ppp/8/8/8/6P1/5P1P/6K1 w - -");
    EXPECT_EQ(eval_trace.kings[WHITE], -37);
}

TEST(EvaluateTerms, DoubledIsolatedPassers) {
    // e4 (rear) and e5, both passed: pawn terms (ending, phase 24) e4: 2 - 5 doubled - 4
    // backward - 8 isolated - 4 weak = -19; e5: 5 - 5 - 8 - 4 = -12. The front passer: b = 38
    // + 24 after a safe step to e6; v = ((1 x 28 - 6 x 18) x 5) / 16 + 62 = 37. The rear one
    // adds 18 / 3 untraced.
    ThreadData& t = eval_record();
    evaluate_fen("4k3/8/8/4P3/4P3/8/8/4K3 w - -");
    EXPECT_EQ(eval_trace.square_score[sq("e4")], -19);
    EXPECT_EQ(eval_trace.square_score[sq("e5")], -12 + 37);
    EXPECT_EQ(eval_trace.pawns[WHITE], -31);
    EXPECT_EQ(eval_trace.passers[WHITE], 37);
    EXPECT_EQ(root_entry().threat[BLACK], 400);  // e8 holds the king: no free run
    // ending score: pawns -31, passers 37 + 18 / 3, blocked e4 -2, king, tempo 7
    EXPECT_EQ(t.eval_info.score[1][WHITE], -31 + 37 + 6 - 2 + eval_trace.kings[WHITE] + 7);
}

TEST(EvaluateTerms, BlockedCentrePawnCostsTwelveMore) {
    // phase 24: every traced value is its ending value, so the untraced rest is the block
    const char* fens[] = {"4k3/p7/8/8/8/3K4/3P4/8 b - -", "4k3/p7/8/8/8/2K5/2P5/8 b - -"};
    const int penalty[] = {2 + 12, 2};
    for (int i = 0; i < 2; i++) {
        evaluate_fen(fens[i]);
        const int traced = eval_trace.pawns[WHITE] + eval_trace.kings[WHITE] + eval_trace.passers[WHITE];
        EXPECT_EQ(eval_trace.positional[WHITE] - traced, -penalty[i]) << fens[i];
    }
}

TEST(EvaluateTerms, CandidateScoresOnlyWithFewPieces) {
    ThreadData& t = eval_record();
    // d4 is a candidate (helper e4, one sentry c6); its value is
    // pawn_candidate x (32 x (rr - 2) + 24 x distance(black king, d6)) / 256
    const char* fen = "4k3/8/2p5/8/3PP3/8/8/4K3 w - -";
    evaluate_fen(fen);
    EXPECT_TRUE(t.eval_info.pawn_entry->candidates & bit(sq("d4")));
    const int ending = t.eval_info.score[1][WHITE];
    param_block.pawn_candidate = 48 + 256;
    init_eval_tables();
    evaluate_fen(fen);
    EXPECT_EQ(t.eval_info.score[1][WHITE] - ending, 32 * 1 + 24 * 2);
    // phase 12: no candidate term
    const char* busy = "r2qk3/8/2p5/8/3PP3/8/8/R2QK3 w - -";
    evaluate_fen(busy);
    const int busy_ending = t.eval_info.score[1][WHITE];
    init_evaluation(nullptr);
    evaluate_fen(busy);
    EXPECT_EQ(t.eval_info.score[1][WHITE], busy_ending);
}

TEST(EvaluateTerms, KnightOutpostDefendedByAPawn) {
    // e5: table 7/7, mobility 7 squares (c6 is covered by b7), king zone +6, outpost 16 + 6
    evaluate_fen("4k3/pp6/8/4N3/3P4/8/PP6/4K3 w - -");
    const ParamBlock& p = param_block;
    const int opening = 7 + p.knight_mob[7][0] + 6 + 16 + 6, ending = 7 + p.knight_mob[7][1] + 6;
    EXPECT_EQ(eval_trace.square_score[sq("e5")], (opening * 1 + ending * 23) / 24);
}

TEST(EvaluateTerms, BadBishopCountsBlockedPawnsOfItsColour) {
    // c1 with e3 blocked by e4 (dark): table -5, mobility 3 (0), centre e3 +4, bad -4/-8
    evaluate_fen("4k3/8/8/8/4p3/4P3/8/2B1K3 w - -");
    EXPECT_EQ(eval_trace.square_score[sq("c1")], (-5 * 1 + -9 * 23) / 24);
    // d3 blocked by d4 is light: nothing bad; mobility 6, centre e3 and f4
    evaluate_fen("4k3/8/8/8/3p4/3P4/8/2B1K3 w - -");
    const ParamBlock& p = param_block;
    EXPECT_EQ(eval_trace.square_score[sq("c1")],
              ((-5 + p.bishop_mob[6][0] + 8) * 1 + (-5 + p.bishop_mob[6][1] + 8) * 23) / 24);
}

struct ParamEffectCase {
    const char* fen;
    int16_t ParamBlock::*param;
    int half;  // 0 opening, 1 ending
    bool applies;
};

TEST(EvaluateTerms, RookAndQueenBonusesApplyWhereTheyShould) {
    const ParamEffectCase cases[] = {
        {"6k1/p7/8/8/8/8/6PP/6KR w - -", &ParamBlock::rook_trapped, 0, true},
        {"6k1/p7/8/8/8/8/7P/3K3R w - -", &ParamBlock::rook_trapped, 0, false},  // nothing on f1/g1
        {"6k1/p7/8/8/8/8/6P1/4R1K1 w - -", &ParamBlock::rook_open_file_op, 0, true},
        {"6k1/p7/8/8/8/8/6P1/4R1K1 w - -", &ParamBlock::rook_open_file_en, 1, true},
        {"6k1/4p3/8/8/8/8/6P1/4R1K1 w - -", &ParamBlock::rook_half_open_file_op, 0, true},
        {"6k1/4p3/8/8/8/8/6P1/4R1K1 w - -", &ParamBlock::rook_open_file_op, 0, false},
        {"6k1/p3R3/8/8/8/8/6P1/6K1 w - -", &ParamBlock::rook_rank7_op, 0, true},
        {"6k1/2Q5/p7/8/8/8/6P1/6K1 w - -", &ParamBlock::queen_rank7_en, 1, true},
        {"6k1/2Q5/p7/8/8/8/6P1/6K1 w - -", &ParamBlock::queen_rank7_op, 0, false},  // ending only
        {"8/2Q5/p7/8/8/4k3/6P1/6K1 w - -", &ParamBlock::queen_rank7_en, 1, false},  // no target
    };
    ThreadData& t = eval_record();
    for (const ParamEffectCase& c : cases) {
        evaluate_fen(c.fen);
        const int before = t.eval_info.score[c.half][WHITE];
        param_block.*c.param = int16_t(param_block.*c.param + 240);
        init_eval_tables();
        evaluate_fen(c.fen);
        EXPECT_EQ(t.eval_info.score[c.half][WHITE] - before, c.applies ? 240 : 0) << c.fen;
        init_evaluation(nullptr);
    }
}

}  // namespace
