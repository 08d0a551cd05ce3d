/*
 * Tests make_move and unmake_move on the game record: en passant squares, castling, lost rights,
 * en passant captures and promotions, each undone and checked with position_consistent. A seeded
 * random walk plays, takes back and replays legal moves over several positions, and finally
 * restores the start field by field. The game history tests play more plies than the record holds
 * through make_game_move, so the oldest are dropped while the recent keys stay. They also check
 * that parsing a move does not disturb ply. Each test resets the record with game_position first.
 */
#include <cstring>
#include <random>
#include <vector>

#include "board_helpers.h"

TEST(MakeMove, DoubleStepSetsEnPassantSquare) {
    Position& pos = game_position(start_fen);
    ThreadData& t = *game_record();
    // The double step sets the en passant square to e3, 4 + 8 * 2 = 20; ply goes from the set-up
    // value 1 to 2.
    make_move(pos, move_of("e2", "e4"));
    EXPECT_EQ(pos.ep_square, 20);
    EXPECT_EQ(pos.side_to_move, BLACK);
    EXPECT_EQ(pos.rule50, 0);
    EXPECT_EQ(t.undo_count, 1);
    EXPECT_EQ(t.ply, 2);
    EXPECT_EQ(t.last_move, move_of("e2", "e4"));
    EXPECT_TRUE(position_consistent(pos));
    // Any other move clears the square, and a quiet knight move raises rule50 by one.
    make_move(pos, move_of("g8", "f6"));
    EXPECT_EQ(pos.ep_square, NO_SQUARE);
    EXPECT_EQ(pos.rule50, 1);
    // The undo record brings back both the en passant square and the previous last_move.
    unmake_move(pos);
    EXPECT_EQ(pos.ep_square, 20);
    EXPECT_EQ(t.last_move, move_of("e2", "e4"));
    unmake_move(pos);
    EXPECT_EQ(t.last_move, 0);
    EXPECT_EQ(fen_of(pos), start_fen);
}

TEST(MakeMove, CastlingMovesTheRook) {
    Position& pos = game_position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 9");
    // Overrides the FEN's 5 so that unmaking must restore 7 from the undo record, not reset it to
    // zero.
    pos.rule50 = 7;
    make_move(pos, move_of("e1", "g1"));
    EXPECT_EQ(fen_of(pos), "r3k2r/8/8/8/8/8/8/R4RK1 b kq -");
    EXPECT_EQ(pos.rule50, 0);
    EXPECT_TRUE(position_consistent(pos));
    make_move(pos, move_of("e8", "c8"));
    EXPECT_EQ(fen_of(pos), "2kr3r/8/8/8/8/8/8/R4RK1 w - -");
    EXPECT_TRUE(position_consistent(pos));
    unmake_move(pos);
    unmake_move(pos);
    EXPECT_EQ(fen_of(pos), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    EXPECT_EQ(pos.rule50, 7);
    EXPECT_TRUE(position_consistent(pos));
}

TEST(MakeMove, RightsLostByRookCaptureAndKingMove) {
    Position& pos = game_position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    // Rxh8 removes white's short right, because its rook left h1, and black's short right, because
    // its rook was taken; rule50 resets on the capture.
    make_move(pos, move_of("h1", "h8"));
    EXPECT_EQ(pos.castling, WHITE_LONG | BLACK_LONG);
    EXPECT_EQ(pos.rule50, 0);
    EXPECT_TRUE(position_consistent(pos));
    // The black king's move then drops black's remaining long right.
    make_move(pos, move_of("e8", "e7"));
    EXPECT_EQ(pos.castling, WHITE_LONG);
}

TEST(MakeMove, EnPassantRemovesThePawnBehind) {
    Position& pos = game_position("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    Position before = pos;
    make_move(pos, move_of("e5", "d6"));
    EXPECT_EQ(fen_of(pos), "4k3/8/3P4/8/8/8/8/4K3 b - -");
    // With the d5 pawn gone, black has only a king, whose material_sig this test expects to be 0.
    EXPECT_EQ(pos.material_sig[BLACK], 0u);
    EXPECT_TRUE(position_consistent(pos));
    // The test expects the undo entry of an en passant capture to record type 0, even though a
    // pawn left the board.
    EXPECT_EQ(game_record()->undo_stack[0].captured_type, 0);
    unmake_move(pos);
    EXPECT_EQ(fen_of(pos), fen_of(before));
    EXPECT_EQ(pos.key, before.key);
    EXPECT_EQ(pos.pawn_key, before.pawn_key);
    EXPECT_TRUE(position_consistent(pos));
}

TEST(MakeMove, PromotionWithCapture) {
    Position& pos = game_position("3rk3/4P3/8/8/8/8/8/4K3 w - -");
    Position before = pos;
    // e7 to d8 capturing the rook: d8 is 3 + 8 * 7 = 59, and e7 is 4 + 8 * 6 = 52.
    make_move(pos, move_of("e7", "d8", PROMO_KNIGHT));
    EXPECT_EQ(pos.board[59], piece_code(WHITE, KNIGHT));
    EXPECT_EQ(pos.board[52], 0);
    EXPECT_EQ(pos.material_sig[WHITE], 0x10u);
    EXPECT_EQ(pos.material_sig[BLACK], 0u);
    EXPECT_EQ(pos.nonpawn_material[WHITE], 3);
    EXPECT_EQ(pos.nonpawn_material[BLACK], 0);
    EXPECT_EQ(pos.pawn_key, 0u);
    EXPECT_TRUE(position_consistent(pos));
    unmake_move(pos);
    EXPECT_EQ(pos.board[52], piece_code(WHITE, PAWN));
    EXPECT_EQ(pos.board[59], piece_code(BLACK, ROOK));
    // The whole board array is compared, including index 64.
    EXPECT_EQ(std::memcmp(pos.board, before.board, sizeof pos.board), 0);
    EXPECT_EQ(pos.key, before.key);
    EXPECT_TRUE(position_consistent(pos));
}

// Random games over many positions: after every move and take-back every derived field
// matches a fresh build, and taking everything back restores the start exactly.
TEST(MakeMove, RandomWalkKeepsEverythingConsistent) {
    const char* fens[] = {
        start_fen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
        "8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3",
        "8/ppp3p1/8/8/3p4/5Q2/1ppp2K1/brk4n w - -",
        "4k3/1P6/8/8/8/8/6p1/4K3 w - -",
    };
    // The fixed seed makes every random game the same on each run, so a failure can be reproduced.
    std::mt19937 rng(2024);
    ThreadData& t = *game_record();
    for (const char* fen : fens) {
        for (int game = 0; game < 40; game++) {
            Position& pos = game_position(fen);
            Position start = pos;
            int made = 0;
            for (int step = 0; step < 60; step++) {
                std::vector<Move> moves = legal_moves(pos);
                // No legal move means mate or stalemate, which ends that game early.
                if (moves.empty()) break;
                Position before = pos;
                Move m = moves[rng() % moves.size()];
                make_move(pos, m);
                made++;
                ASSERT_TRUE(position_consistent(pos)) << fen << " after " << made;
                // After any legal move, the side that just moved must not be left in check.
                ASSERT_FALSE(in_check(pos, pos.side_to_move ^ 1));
                // Every step taken back once on the way restores that step exactly.
                if (rng() % 4 == 0) {
                    unmake_move(pos);
                    ASSERT_EQ(fen_of(pos), fen_of(before));
                    ASSERT_EQ(pos.key, before.key);
                    ASSERT_EQ(pos.rule50, before.rule50);
                    make_move(pos, m);
                }
            }
            // Takes back every move still on the board, checking consistency at each step, down to
            // the set-up position.
            for (; made > 0; made--) {
                unmake_move(pos);
                ASSERT_TRUE(position_consistent(pos));
            }
            EXPECT_EQ(std::memcmp(pos.board, start.board, sizeof pos.board), 0);
            EXPECT_EQ(std::memcmp(pos.piece_bb, start.piece_bb, sizeof pos.piece_bb), 0);
            EXPECT_EQ(pos.key, start.key);
            EXPECT_EQ(pos.pawn_key, start.pawn_key);
            EXPECT_EQ(pos.castling, start.castling);
            EXPECT_EQ(pos.ep_square, start.ep_square);
            EXPECT_EQ(pos.rule50, start.rule50);
            EXPECT_EQ(pos.side_to_move, start.side_to_move);
            EXPECT_EQ(pos.material_sig[0], start.material_sig[0]);
            EXPECT_EQ(pos.nonpawn_material[1], start.nonpawn_material[1]);
            // A fully unwound record has no undo entries, ply back at 1 and no last move.
            EXPECT_EQ(t.undo_count, 0);
            EXPECT_EQ(t.ply, 1);
            EXPECT_EQ(t.last_move, 0);
        }
    }
}

TEST(GameHistory, LongGameDropsItsOldestPliesAndKeepsTheRecentOnes) {
    Position& pos = game_position(start_fen);
    ThreadData& t = *game_record();
    const Move shuffle[4] = {move_of("g1", "f3"), move_of("g8", "f6"), move_of("f3", "g1"), move_of("f6", "g8")};
    std::vector<uint64_t> keys;   // key before each ply
    // Three times the record's capacity plus seven forces the history to drop its oldest plies
    // several times.
    const int plies = 3 * MAX_GAME_PLIES + 7;
    // Dropping old plies must print nothing; the captured output is checked empty after the loop.
    testing::internal::CaptureStdout();
    for (int made = 0; made < plies; made++) {
        keys.push_back(pos.key);
        make_game_move(pos, shuffle[made % 4]);
        // undo_count stays within MAX_GAME_PLIES, while game_ply keeps counting every ply played.
        ASSERT_LE(t.undo_count, MAX_GAME_PLIES) << made;
        ASSERT_EQ(game_ply(t), made + 1) << made;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Every ply a repetition or the fifty-move rule can reach is still held, in order.
    ASSERT_GE(t.undo_count, GAME_HISTORY_KEPT);
    // The newest entry sits at undo_count - 1; for k = 1 it holds the key from before the last
    // ply, keys[plies - 1], and the move shuffle[(plies - 1) % 4].
    for (int k = 1; k <= GAME_HISTORY_KEPT; k++) {
        EXPECT_EQ(t.undo_stack[t.undo_count - k].key, keys[size_t(plies - k)]) << k;
        EXPECT_EQ(t.undo_stack[t.undo_count - k].move, shuffle[(plies - k) % 4]) << k;
    }
    // The search still has a full path of room.
    EXPECT_LE(MAX_GAME_PLIES + MAX_PLY, UNDO_SIZE);
    EXPECT_TRUE(position_consistent(pos));
    // Taking back every ply held leads to the oldest position held.
    const int held = t.undo_count;
    // Undoing all held plies reaches the key recorded before ply plies - held, the oldest position
    // still held.
    for (int k = 0; k < held; k++) unmake_move(pos);
    EXPECT_EQ(pos.key, keys[size_t(plies - held)]);
    EXPECT_TRUE(position_consistent(pos));
    // A new set-up resets the game ply count to zero.
    set_position_from_fen(pos, start_fen);
    EXPECT_EQ(game_ply(t), 0);
    // Generation on the game record stays at its fixed ply however far ply has drifted.
    Move parsed = 0;
    // parse_move must leave ply as it is and generate into ply slot 1's buffer, whatever ply the
    // record has reached.
    int16_t ply = t.ply;
    EXPECT_EQ(parse_move("Nf3", parsed), 1);
    EXPECT_EQ(parsed, move_of("g1", "f3"));
    EXPECT_EQ(t.ply, ply);
    EXPECT_EQ(t.ply_stack[1].move_list, &t.move_buffer[1]);
}

TEST(GameHistory, ParsingAfterTakeBacks) {
    Position& pos = game_position(start_fen);
    ThreadData& t = *game_record();
    make_move(pos, move_of("e2", "e4"));
    unmake_move(pos);
    // A take-back past the set-up ply leaves ply below 1; parsing must not use it.
    t.ply = -1;
    Move parsed = 0;
    EXPECT_EQ(parse_move("e4", parsed), 1);
    EXPECT_EQ(t.ply, -1);
    // Puts back the set-up ply, the value the other tests expect after set-up.
    t.ply = 1;
}
