// The self-play match's pieces: the score line, the recorded move text and the installation
// of a player's parameter set.
#include <gtest/gtest.h>

#include <string>

#include "board/thread_data.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "test_setup.h"
#include "tools/match.h"

namespace {

// Formats into a 128-byte buffer and returns a string, so a whole line can be compared at once.
std::string score_line(int g, int wins, int losses, int draws) {
    char buffer[128];
    format_score_line(buffer, sizeof buffer, g, wins, losses, draws);
    return buffer;
}

TEST(MatchScoreLine, ReadsScoreMarginAndMark) {
    // Draws count as half: (120 + 21/2) / 201 = 0.649. The trailing star shows at 201 games, but
    // not at 200 games, and not at an even 0.500 over 300 games.
    EXPECT_EQ(score_line(201, 120, 60, 21), " 201 games,  120  60  21  0.649 (+/- 0.108) *");
    EXPECT_EQ(score_line(200, 120, 60, 20), " 200 games,  120  60  20  0.650 (+/- 0.108)  ");  // too few games
    EXPECT_EQ(score_line(201, 60, 120, 21), " 201 games,   60 120  21  0.351 (+/- 0.108) *");
    EXPECT_EQ(score_line(1, 1, 0, 0), "   1 games,    1   0   0  1.000 (+/- 2.487)  ");
    EXPECT_EQ(score_line(300, 100, 100, 100), " 300 games,  100 100 100  0.500 (+/- 0.088)  ");
}

TEST(MatchMoveText, KeepsThePromotionLetter) {
    struct Case {
        Move move;
        const char* text;
    };
    // Squares count from a1 = 0 rank by rank, so 12 is e2, 28 is e4, 52 is e7 and 60 is e8. Each
    // promotion flag adds its letter, and MOVE_NONE prints as a1a1.
    const Case cases[] = {
        {make_move_code(12, 28), "e2e4"},
        {Move(make_move_code(52, 60) | PROMO_QUEEN), "e7e8q"},
        {Move(make_move_code(52, 61) | PROMO_KNIGHT), "e7f8n"},
        {Move(make_move_code(11, 3) | PROMO_ROOK), "d2d1r"},
        {Move(make_move_code(14, 7) | PROMO_BISHOP), "g2h1b"},
        {MOVE_NONE, "a1a1"},
    };
    for (const Case& c : cases) {
        // Room for four square characters, a promotion letter and the terminator.
        char text[8];
        match_move_text(c.move, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(MatchPlayers, InstallingASetClearsTheCachesAndDerivesOnlyWhenAsked) {
    init_engine_for_tests();
    ThreadData& game = *game_record();
    // Every piece-square word is set to 7 here and to 0 in plain, so one entry shows which tables
    // are in force.
    ParamBlock own = pristine_params;
    for (auto& square : own.pst)
        for (auto& words : square)
            for (auto& w : words) w = 7;
    ParamBlock plain = pristine_params;
    for (auto& square : plain.pst)
        for (auto& words : square)
            for (auto& w : words) w = 0;

    // Sets one eval-cache entry and one pawn-hash entry, so it can be seen that install_player
    // clears them.
    game.eval_cache[5].key = 12345;
    game.pawn_hash[9].pawn_key = 678;
    install_player(own, 0);
    EXPECT_EQ(game.eval_cache[5].key, 0u);
    EXPECT_EQ(game.pawn_hash[9].pawn_key, 0u);
    EXPECT_EQ(param_block.pst[KNIGHT][27][0], 7);  // its own tables

    game.eval_cache[5].key = 12345;
    // The second argument 1 asks for derived tables, so plain's zeros are not what ends up in
    // param_block.
    install_player(plain, 1);
    EXPECT_EQ(game.eval_cache[5].key, 0u);
    EXPECT_NE(param_block.pst[KNIGHT][27][0], 0);  // d4: derived, not the zeros it holds
    EXPECT_EQ(derive_pst, 1);

    // Installing with 0 again brings back own's 7s, so derivation is not carried over from the
    // previous call.
    install_player(own, 0);
    EXPECT_EQ(param_block.pst[KNIGHT][27][0], 7);
    // Puts the default evaluation back, so later tests do not run with the installed set.
    init_evaluation(nullptr);
}

}  // namespace

namespace {

TEST(MatchOutcome, AdjudicatesScoresRulesAndTheRecordBound) {
    struct Case {
        int score, side, rule50;
        bool has_move;
        int plies;
        int outcome;
    };
    // A score beyond 1100 either way, taken from the side to move, decides the game (-1101 for
    // White is Black's win), while 1100 itself goes on. rule50 at 100 draws. With no legal move, a
    // score of 0 is a draw and -9990 is a loss for the side to move. At MATCH_MAX_PLIES the game
    // is drawn unless the score decides it.
    const Case cases[] = {
        {-1101, WHITE, 0, true, 40, BLACK_WON}, {-1101, BLACK, 0, true, 40, WHITE_WON},
        {1101, WHITE, 0, true, 40, WHITE_WON},  {1101, BLACK, 0, true, 40, BLACK_WON},
        {1100, WHITE, 0, true, 40, GOES_ON},    {-1100, BLACK, 0, true, 40, GOES_ON},
        {0, WHITE, 100, true, 40, DRAWN},       {0, WHITE, 99, true, 40, GOES_ON},
        {0, BLACK, 0, false, 40, DRAWN},        {-9990, WHITE, 0, false, 40, BLACK_WON},  // mated
        {50, WHITE, 0, true, MATCH_MAX_PLIES - 1, GOES_ON},
        {50, WHITE, 0, true, MATCH_MAX_PLIES, DRAWN},  // the game record holds no more plies
        {5000, BLACK, 0, true, MATCH_MAX_PLIES, BLACK_WON},
    };
    // Streams every input on a failure, so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(match_outcome(c.score, c.side, c.rule50, c.has_move, c.plies), c.outcome)
            << c.score << " " << c.side << " " << c.rule50 << " " << c.has_move << " " << c.plies;
}

}  // namespace
