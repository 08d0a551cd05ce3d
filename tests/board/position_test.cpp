/*
 * Checks how position text (board, side to move, castling, en passant) is read into a Position,
 * written back as text and printed as a diagram. game_position installs a starting text, and
 * setup_output feeds a further text while capturing what it prints. An accepted text sets the
 * board, piece lists, material and castling, and clears the game history. A refused text prints
 * one message line and must leave the Position and the history byte for byte unchanged. The
 * message has an "info string" prefix when protocol_mode is 2 and is plain when it is 0, so tests
 * that switch the mode set it back afterwards.
 */
#include <cstring>

#include "board_helpers.h"
#include "base/output.h"

namespace {

// Sets up text and returns what it printed.
std::string setup_output(Position& pos, const char* text, bool* installed = nullptr) {
    // Capture starts before the call so any message printed by set_position_from_fen ends up in
    // the returned string; installed is optional because most callers only check the text.
    testing::internal::CaptureStdout();
    bool ok = set_position_from_fen(pos, text);
    if (installed) *installed = ok;
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(PositionSetup, TwoKingsWithDefaults) {
    // Squares are numbered file + 8 * rank from a1 = 0, so the K and k on the last text rank land
    // on 0 and 7.
    Position& pos = game_position("8/8/8/8/8/8/8/K6k w - -");
    EXPECT_EQ(pos.board[0], piece_code(WHITE, KING));
    EXPECT_EQ(pos.board[7], piece_code(BLACK, KING));
    EXPECT_EQ(pos.side_to_move, WHITE);
    EXPECT_EQ(pos.castling, 0);
    EXPECT_EQ(pos.ep_square, NO_SQUARE);
    EXPECT_EQ(pos.rule50, 0);
    EXPECT_EQ(king_square(pos, WHITE), 0);
    EXPECT_EQ(king_square(pos, BLACK), 7);
    EXPECT_TRUE(position_consistent(pos));
}

TEST(PositionSetup, StartPositionFields) {
    Position& pos = game_position(start_fen);
    // Both sides hold the same pieces at the start, so the two signatures must match; the exact
    // value fixes the encoding without this test spelling it out.
    EXPECT_EQ(pos.material_sig[WHITE], 0x12228u);
    EXPECT_EQ(pos.material_sig[BLACK], 0x12228u);
    EXPECT_EQ(pos.nonpawn_material[WHITE], 32);
    // 15 has all four castling bits set, one for each letter of KQkq.
    EXPECT_EQ(pos.castling, 15);
    // Lists keep the order of the text: rank 8 first for black, a-file first within a rank.
    EXPECT_EQ(pos.piece_list[BLACK][ROOK][0], 56);
    // a8 is 0 + 8 * 7 = 56 and h8 is 7 + 8 * 7 = 63.
    EXPECT_EQ(pos.piece_list[BLACK][ROOK][1], 63);
    // White pawns come from the rank 2 text read from the a-file, so a2 (8) is first.
    EXPECT_EQ(pos.piece_list[WHITE][PAWN][0], 8);
    // After eight pawns the next slot holds NO_SQUARE, which marks the end of the list.
    EXPECT_EQ(pos.piece_list[WHITE][PAWN][8], NO_SQUARE);
    EXPECT_TRUE(position_consistent(pos));
}

TEST(PositionSetup, CastlingRightsNeedKingAndRook) {
    Position& pos = game_position("8/8/8/8/8/8/8/K6k w - -");
    // Kings on e1 and e8 with rooks in all four corners keep every right and print nothing.
    EXPECT_EQ(setup_output(pos, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"), "");
    EXPECT_EQ(pos.castling, 15);
    // A GUI gets an "info string" line, the console the plain text.
    EXPECT_EQ(setup_output(pos, "r3k2r/8/8/8/8/8/8/R3K3 w KQkq -"), "info string Illegal EPD record\n");
    EXPECT_EQ(pos.castling, WHITE_LONG | BLACK_SHORT | BLACK_LONG);
    // Mode 0 switches the next two cases to the plain console message.
    protocol_mode = 0;
    // With rooks on the b- and g-files instead of a and h, no right survives.
    EXPECT_EQ(setup_output(pos, "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq -"), "Illegal EPD record\n");
    EXPECT_EQ(pos.castling, 0);
    // With the white king on f1, both white rights are lost and black keeps k and q, as the check
    // after the mode reset shows.
    EXPECT_EQ(setup_output(pos, "r3k2r/8/8/8/8/8/8/R4K1R w KQkq -"), "Illegal EPD record\n");
    // Restores mode 2, which the earlier case in this test expected, for the tests that follow.
    protocol_mode = 2;
    EXPECT_EQ(pos.castling, BLACK_SHORT | BLACK_LONG);
}

TEST(PositionSetup, HalfMoveFieldIsIgnored) {
    // The halfmove clock 45 and move number 80 are read past, but rule50 stays 0.
    Position& pos = game_position("4k3/8/8/8/8/8/8/4K3 w - - 45 80");
    EXPECT_EQ(pos.rule50, 0);
}

TEST(PositionSetup, EnPassantSquareKeptOnlyBehindADoubleStep) {
    // After 1.e4 with black to move, e3 = 4 + 8 * 2 = 20 is kept.
    Position& pos = game_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_EQ(pos.ep_square, 20);
    // game_position refills the same Position that pos refers to, so the check below reads the
    // newly installed text.
    game_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    EXPECT_EQ(pos.ep_square, NO_SQUARE);
    // Each text names a square near e3 but fails one condition; the square is dropped without any
    // message, and the rest of the text is accepted.
    const char* dropped[] = {
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3",  // wrong side to move
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d3",  // no pawn in front
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e4",  // wrong rank
        "rnbqkbnr/pppppppp/8/8/4P3/4N3/PPPP1PPP/R1BQKBNR b KQkq e3",  // square occupied
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPPQPPP/RNB1KBNR b KQkq e3",  // e2 occupied
    };
    for (const char* fen : dropped) {
        EXPECT_EQ(setup_output(pos, fen), "") << fen;
        EXPECT_EQ(pos.ep_square, NO_SQUARE) << fen;
    }
}

TEST(PositionSetup, MissingTrailingFieldsTakeDefaults) {
    // Starts with black to move and a Q right so that each shorter text below visibly resets the
    // fields it leaves out.
    Position& pos = game_position("4k3/8/8/8/8/8/8/R3K3 b Q -");
    // A board field alone gives white to move and no castling rights.
    EXPECT_EQ(setup_output(pos, "4k3/8/8/8/8/8/8/R3K3"), "");
    EXPECT_EQ(pos.side_to_move, WHITE);
    EXPECT_EQ(pos.castling, 0);
    EXPECT_EQ(setup_output(pos, "4k3/8/8/8/8/8/8/R3K3 b"), "");
    EXPECT_EQ(pos.side_to_move, BLACK);
    EXPECT_EQ(setup_output(pos, "4k3/8/8/8/8/8/8/R3K3 w Q"), "");
    EXPECT_EQ(pos.castling, WHITE_LONG);
    // EPD operations after the en-passant field print nothing and leave ep_square empty.
    EXPECT_EQ(setup_output(pos, "4k3/8/8/8/8/8/8/R3K3 w Q - bm Ra8+; id \"x\";"), "");
    EXPECT_EQ(pos.ep_square, NO_SQUARE);
}

TEST(PositionSetup, ResetsTheHistory) {
    Position& pos = game_position(start_fen);
    ThreadData& t = *game_record();
    make_move(pos, move_of("e2", "e4"));
    make_move(pos, move_of("e7", "e5"));
    // Installing the start again after two moves must clear the undo count, reset ply to 1 and
    // wipe the moves from the first two undo slots.
    game_position(start_fen);
    EXPECT_EQ(t.undo_count, 0);
    EXPECT_EQ(t.ply, 1);
    EXPECT_EQ(t.last_move, 0);
    EXPECT_EQ(t.undo_stack[0].move, 0);
    EXPECT_EQ(t.undo_stack[1].move, 0);
}

// Each text is refused with one message line and leaves the position exactly as it was.
TEST(PositionSetup, BadTextChangesNothing) {
    const char* bad[] = {
        "",
        "   ",
        "rnbqkbnr/pppp",                                  // truncated
        "8/8/8/8/8/8/8/8/K6k w - -",                      // a ninth rank
        "8/8/8/8/8/8/K6k w - -",                          // seven ranks
        "K6k1/8/8/8/8/8/8/8 w - -",                       // nine squares on a rank
        "K7k/8/8/8/8/8/8/8 w - -",                        // nine squares via a digit
        "4k3/8/8/8/8/8/84K3 w - -",                       // missing '/'
        "4k3/8/8/8/8/8/8/4K2 w - -",                      // short rank
        "4k3/8/8/8/8/8/8/4K3/ w - -",                     // trailing '/'
        "4k3/8/8/8/8/8/8/4K9 w - -",                      // digit 9
        "4k3/8/8/8/8/8/8/04K3 w - -",                     // digit 0
        "4k3/8/8/8/8/8/8/4K2X w - -",                     // unknown letter
        "8/8/8/8/8/8/8/4K3 w - -",                        // no black king
        "4k3/8/8/8/8/8/8/8 w - -",                        // no white king
        "4k3/8/8/8/8/8/8/3KK3 w - -",                     // two white kings
        "4k3/8/8/8/8/8/8/4R1K1 w - -",                    // side not to move in check
        "8/8/8/8/8/8/8/Kk6 w - -",                        // kings touching
        "P3k3/8/8/8/8/8/8/4K3 w - -",                     // pawn on rank 8
        "4k3/8/8/8/8/8/8/p3K3 w - -",                     // pawn on rank 1
        "4k3/8/8/8/8/8/8/4K3 x - -",                      // side letter
        "4k3/8/8/8/8/8/8/4K3 white - -",                  // side word
        "4k3/8/8/8/8/8/8/4K3 w KX -",                     // castling letter
        "4k3/8/8/8/8/8/8/4K3 w - e88",                    // en-passant past the names
        "4k3/8/8/8/8/8/8/4K3 w - e9",
        "4k3/8/8/8/8/8/8/4K3 w - z3",
        "4k3/8/8/8/8/8/8/4K3 w - e",
        "4k3/8/8/8/8/8/8/4K3 w KQkqKQkq -",               // overlong field
        "NNNNkNNN/NNN5/8/8/8/8/8/4K3 w - -",              // ten white knights
        "4k3/8/8/8/8/8/PPPPPPPP/P3K3 w - -",              // nine pawns (and one on rank 1)
        "4k3/8/8/8/P7/PPPPPPP1/P7/QQ2K3 w - -",           // nine pawns
        "4k3/8/8/8/8/8/PPPPPPPP/QQQ1K3 w - -",            // three queens beside eight pawns
        "4k3/8/8/8/8/7P/PPPPPPP1/NNN1K3 w - -",           // a third knight beside eight pawns
    };
    // A position with castling rights, followed by one move, so the history is not empty and a
    // refusal that touched it would show in undo_count or ply.
    Position& pos = game_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    ThreadData& t = *game_record();
    make_move(pos, move_of("e1", "g1"));
    // A full copy for the byte-for-byte comparison in the loop.
    Position before = pos;
    int16_t undo_count = t.undo_count, ply = t.ply;
    for (const char* text : bad) {
        // Starts true so the check below proves that the call wrote false.
        bool installed = true;
        EXPECT_EQ(setup_output(pos, text, &installed), "info string Illegal EPD record\n") << text;
        EXPECT_FALSE(installed) << text;
        EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << text;
        EXPECT_EQ(t.undo_count, undo_count) << text;
        EXPECT_EQ(t.ply, ply) << text;
    }
    // A null text is refused too; for it only the return value is checked.
    EXPECT_FALSE(set_position_from_fen(pos, nullptr));
}

TEST(PositionSetup, MostMaterialAGameCanReach) {
    // Eight promotions: nine queens, or ten knights, and no pawn left.
    game_position("3k4/8/8/8/8/bq6/1rqqqqqq/K1nqnbrq b - -");
    // With black to move this ten-knight board is accepted: ten knights are the two original ones
    // plus eight promotions.
    game_position("NNNNkNNN/NNN5/8/8/8/8/8/4K3 b - -");
    Position& pos = game_position("4k3/8/8/8/8/8/8/NNNNKNNN b - -");
    EXPECT_TRUE(position_consistent(pos));
}

TEST(Fen, RoundTrip) {
    const char* fens[] = {
        start_fen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ -",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
        "8/8/8/8/8/8/8/K6k b - -",
        "4k2r/8/8/8/8/8/8/4K3 w k -",
    };
    // Each text must come back unchanged from fen_of, including the castling field order and an
    // en-passant square only where a double step allows it.
    for (const char* fen : fens) EXPECT_EQ(fen_of(game_position(fen)), fen);
}

TEST(Fen, LongestText) {
    Position& pos = game_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    // Assigned again so the en-passant field is certain to be written.
    pos.ep_square = 20;
    // 64 pieces cannot occur; the longest real board field is 8 letters per rank.
    char buffer[82];
    position_to_fen(pos, buffer);
    EXPECT_LE(std::strlen(buffer), 81u);
}

TEST(BoardDisplay, StartPosition) {
    Position& pos = game_position(start_fen);
    testing::internal::CaptureStdout();
    print_board(pos);
    // The diagram starts with the text line, then runs from rank 8 to rank 1. Black pawns show as
    // o, and an empty square shows '+' when file plus rank index is even and '-' otherwise.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
              "  r n b q k b n r\n"
              "  o o o o o o o o\n"
              "  - + - + - + - +\n"
              "  + - + - + - + -\n"
              "  - + - + - + - +\n"
              "  + - + - + - + -\n"
              "  P P P P P P P P\n"
              "  R N B Q K B N R\n"
              "white\n\n");
}

TEST(BoardDisplay, BlackToMove) {
    Position& pos = game_position("8/8/8/8/8/8/8/K6k b - -");
    testing::internal::CaptureStdout();
    print_board(pos);
    std::string shown = testing::internal::GetCapturedStdout();
    // Only rank 1 and the side line are checked: K on a1, k on h1, and the empty squares
    // alternating from '-' on b1.
    EXPECT_NE(shown.find("  K - + - + - + k\nblack\n"), std::string::npos) << shown;
}

TEST(PositionSetup, RefusalIsAnInfoLineOnlyUnderUci) {
    Position& pos = game_position(start_fen);
    struct Case { int mode; const char* printed; } cases[] = {
        {2, "info string Illegal EPD record\n"},
        {0, "Illegal EPD record\n"},
    };
    // Saved so that the tests after this one see the mode this test found.
    int saved = protocol_mode;
    for (const Case& c : cases) {
        protocol_mode = c.mode;
        // A white pawn on h1 is refused by the rank-1 rule, so each mode prints its own form of
        // the message.
        EXPECT_EQ(setup_output(pos, "4k3/8/8/8/8/8/8/4K2P w - -"), c.printed) << c.mode;
    }
    protocol_mode = saved;
}
