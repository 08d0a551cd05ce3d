#include "board_helpers.h"
#include "base/output.h"

namespace {

std::vector<std::string> texts(const MoveEntry* begin, const MoveEntry* end) {
    std::vector<std::string> out;
    char buffer[MOVE_TEXT_SIZE];
    for (const MoveEntry* m = begin; m != end; m++) out.push_back(move_to_text(m->move, buffer));
    return out;
}

}  // namespace

TEST(MoveGeneration, StartPositionOrder) {
    Position& pos = game_position(start_fen);
    ThreadData& t = *game_record();
    gen_all_moves(pos);
    MoveEntry* list = t.ply_stack[1].move_list;
    MoveEntry* end = list;
    while (end->move != MOVE_END) end++;
    EXPECT_EQ(texts(list, end),
              (std::vector<std::string>{"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3",
                                        "e2e4", "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3",
                                        "g1f3", "g1h3"}));
    EXPECT_EQ(list[0].piece, piece_code(WHITE, PAWN));
    EXPECT_EQ(list[16].piece, piece_code(WHITE, KNIGHT));
    EXPECT_EQ(list[16].captured, 0);
    // The next two plies' lists start beyond the end mark.
    EXPECT_EQ(t.ply_stack[2].move_list, end + 1);
    EXPECT_EQ(t.ply_stack[3].move_list, end + 2);
}

TEST(MoveGeneration, CategoriesInOrder) {
    // Pawn captures, piece captures, promotions, quiet moves.
    Position& pos = game_position("r3k3/1P6/8/3p4/4P3/8/8/R3K1N1 w Q -");
    MoveEntry list[MAX_LIST_MOVES];
    MoveEntry* end = gen_pawn_captures(pos, WHITE, list);
    EXPECT_EQ(texts(list, end), (std::vector<std::string>{"e4d5"}));
    EXPECT_EQ(list[0].captured, piece_code(BLACK, PAWN));
    end = gen_piece_captures(pos, WHITE, list);
    EXPECT_EQ(texts(list, end), (std::vector<std::string>{"a1a8"}));
    protocol_mode = 2;
    end = gen_promotions(pos, WHITE, 1, list);
    EXPECT_EQ(texts(list, end), (std::vector<std::string>{"b7b8q", "b7b8n", "b7b8b", "b7b8r", "b7a8q", "b7a8n",
                                                          "b7a8b", "b7a8r"}));
    end = gen_promotions(pos, WHITE, 0, list);
    EXPECT_EQ(texts(list, end), (std::vector<std::string>{"b7b8q", "b7a8q"}));
    end = gen_quiet_moves(pos, WHITE, list);
    std::vector<std::string> quiet = texts(list, end);
    EXPECT_EQ(quiet.front(), "e4e5");
    EXPECT_EQ(quiet.back(), "e1c1");
}

TEST(MoveGeneration, PromotionOrderOnBothTargets) {
    Position& pos = game_position("3r2k1/4P3/8/8/8/8/8/4K3 w - -");
    protocol_mode = 2;
    MoveEntry list[16];
    MoveEntry* end = gen_promotions(pos, WHITE, 1, list);
    EXPECT_EQ(texts(list, end), (std::vector<std::string>{"e7e8q", "e7e8n", "e7e8b", "e7e8r", "e7d8q", "e7d8n",
                                                          "e7d8b", "e7d8r"}));
    (void)pos;
}

TEST(MoveGeneration, EnPassantCaptureOfBlack) {
    Position& pos = game_position("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
    MoveEntry list[8];
    MoveEntry* end = gen_pawn_captures(pos, BLACK, list);
    ASSERT_EQ(end - list, 1);
    EXPECT_EQ(list[0].move, move_of("d4", "e3"));
    EXPECT_EQ(list[0].captured, 0);
    EXPECT_EQ(is_legal_move(pos, BLACK, list[0].move), 1);
}

TEST(MoveLegality, Cases) {
    struct Case {
        const char* fen;
        const char* from;
        const char* to;
        int legal;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K2R w K -", "e1", "g1", 1},
        {"4k3/8/8/8/8/8/8/R3K3 w Q -", "e1", "c1", 1},
        {"4k3/4r3/8/8/8/8/8/4K2R w K -", "e1", "g1", 0},   // out of check
        {"4k3/5r2/8/8/8/8/8/4K2R w K -", "e1", "g1", 0},   // through f1
        {"4k3/6r1/8/8/8/8/8/4K2R w K -", "e1", "g1", 0},   // onto g1
        {"4k3/3r4/8/8/8/8/8/R3K3 w Q -", "e1", "c1", 0},   // through d1
        {"4k3/2r5/8/8/8/8/8/R3K3 w Q -", "e1", "c1", 0},   // onto c1
        {"4k3/1r6/8/8/8/8/8/R3K3 w Q -", "e1", "c1", 1},   // b1 attacked: no matter
        {"8/8/8/KPp4r/8/8/8/7k w - c6", "b5", "c6", 0},    // en passant opens the rank
        {"8/8/8/KPp5/8/8/8/7k w - c6", "b5", "c6", 1},
        {"4k3/8/8/8/8/8/4R3/4K3 b - -", "e8", "e7", 0},    // king into attack
        {"4k3/8/8/8/8/8/4R3/4K3 b - -", "e8", "d8", 1},
        {"4k3/4r3/8/8/8/8/4R3/4K3 b - -", "e7", "d7", 0},  // pinned rook
        {"4k3/4r3/8/8/8/8/4R3/4K3 b - -", "e7", "e2", 1},  // capturing the pinner
        {"4k3/8/8/8/8/8/3r4/4K3 w - -", "e1", "d2", 1},    // undefended attacker taken by the king
        {"4k3/8/8/8/8/8/3r4/4K3 w - -", "e1", "e2", 0},
    };
    for (const Case& c : cases) {
        Position& pos = game_position(c.fen);
        EXPECT_EQ(is_legal_move(pos, pos.side_to_move, move_of(c.from, c.to)), c.legal) << c.fen << " " << c.from << c.to;
        EXPECT_TRUE(position_consistent(pos));
    }
    Position& pos = game_position(start_fen);
    EXPECT_EQ(is_legal_move(pos, WHITE, MOVE_NONE), 0);
}

TEST(CheckTest, DirectAndDiscovered) {
    struct Case {
        const char* fen;
        const char* from;
        const char* to;
        Move flags;
        int expected;
    };
    const Case cases[] = {
        {"4k3/8/8/8/4N3/8/8/4RK2 w - -", "e4", "c3", 0, 2},   // knight leaves the rook's line
        {"4k3/8/8/8/4N3/8/8/4RK2 w - -", "e4", "f6", 0, 1},   // checks itself, and discovers
        {"4k3/8/8/8/4N3/8/8/5K2 w - -", "e4", "f6", 0, 1},
        {"4k3/8/8/8/4N3/8/8/5K2 w - -", "e4", "c3", 0, 0},
        {"4k3/8/8/8/8/8/8/R4K2 w - -", "a1", "a8", 0, 1},     // rook along the rank
        {"4k3/8/8/8/8/8/8/B4K2 w - -", "a1", "b2", 0, 0},
        {"4k3/8/8/8/8/8/8/2B2K2 w - -", "c1", "b5", 0, 1},    // bishop
        {"4k3/8/8/8/8/8/8/2Q2K2 w - -", "c1", "c8", 0, 1},    // queen on the rank
        {"4k3/8/8/8/8/8/8/2Q2K2 w - -", "c1", "e3", 0, 1},    // queen on the file
        {"4k3/8/8/5P2/8/8/8/5K2 w - -", "f5", "f6", 0, 0},
        {"4k3/8/5P2/8/8/8/8/5K2 w - -", "f6", "f7", 0, 1},    // pawn
        {"k7/3P4/8/8/8/8/8/5K2 w - -", "d7", "d8", PROMO_QUEEN, 1},
        {"k7/3P4/8/8/8/8/8/5K2 w - -", "d7", "d8", PROMO_KNIGHT, 0},
        {"8/3P4/8/8/1k6/8/8/5K2 w - -", "d7", "d8", PROMO_KNIGHT, 0},
        {"8/3P4/4k3/8/8/8/8/5K2 w - -", "d7", "d8", PROMO_KNIGHT, 1},
        {"4k3/8/8/4B3/8/8/8/K3R3 w - -", "e5", "d6", 0, 2},   // bishop uncovers the rook
        {"7k/8/8/8/3N4/8/8/Q4K2 w - -", "d4", "e2", 0, 2},    // diagonal discovery
        {"7k/6p1/8/8/3N4/8/8/Q4K2 w - -", "d4", "e2", 0, 0},  // line blocked
    };
    for (const Case& c : cases) {
        Position& pos = game_position(c.fen);
        Move m = move_of(c.from, c.to, c.flags);
        MoveEntry entry{m, 0, pos.board[move_from(m)], pos.board[move_to(m)]};
        EXPECT_EQ(gives_check(pos, pos.side_to_move, &entry), c.expected) << c.fen << " " << c.from << c.to;
    }
}

// Two checks the test does not see: the rook of a castling move, and a line opened by the
// pawn an en-passant capture removes. Both positions are in check after the move.
TEST(CheckTest, BlindSpots) {
    struct Case {
        const char* fen;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"5k2/8/8/8/8/8/8/4K2R w K -", "e1", "g1"},     // rook lands on f1 facing f8
        {"8/8/8/8/8/8/8/R3K1k1 w Q -", "e1", "c1"},     // rook lands on d1: g1 sees it along the rank
        {"8/8/8/RPp4k/8/8/8/4K3 w - c6", "b5", "c6"},   // c5 pawn removed: a5 rook sees h5
        {"8/5k2/8/3pP3/8/1B6/8/4K3 w - d6", "e5", "d6"},  // d5 pawn removed: b3 bishop sees f7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.from + c.to);
        Position& pos = game_position(c.fen);
        Move m = move_of(c.from, c.to);
        ASSERT_EQ(is_legal_move(pos, pos.side_to_move, m), 1);
        MoveEntry entry{m, 0, pos.board[move_from(m)], pos.board[move_to(m)]};
        EXPECT_EQ(gives_check(pos, pos.side_to_move, &entry), 0);
        make_move(pos, m);
        EXPECT_TRUE(in_check(pos, pos.side_to_move));
        unmake_move(pos);
    }
}

// Generation follows the piece lists: a piece that is captured and comes back on unmake
// is appended to its list, so its moves now come after those of its fellows.
TEST(MoveGeneration, ListOrderAfterCaptureAndUnmake) {
    Position& pos = game_position("1r2k3/8/8/8/8/8/8/1N2K1N1 b - -");
    protocol_mode = 2;
    MoveEntry list[64];
    auto knight_moves = [&] {
        std::vector<std::string> all = texts(list, gen_quiet_moves(pos, WHITE, list));
        return std::vector<std::string>(all.begin(), all.begin() + 6);
    };
    EXPECT_EQ(knight_moves(), (std::vector<std::string>{"b1d2", "b1a3", "b1c3", "g1e2", "g1f3", "g1h3"}));
    make_move(pos, move_of("b8", "b1"));
    unmake_move(pos);
    EXPECT_EQ(pos.piece_list[WHITE][KNIGHT][0], 6);
    EXPECT_EQ(pos.piece_list[WHITE][KNIGHT][1], 1);
    EXPECT_EQ(knight_moves(), (std::vector<std::string>{"g1e2", "g1f3", "g1h3", "b1d2", "b1a3", "b1c3"}));
    // A capture moves the later entries up; the captor keeps its place in its own list.
    game_position("4k3/8/8/8/8/8/1pp5/R1N1K3 b - -");
    make_move(pos, move_of("b2", "c1", PROMO_QUEEN));
    EXPECT_EQ(pos.piece_list[WHITE][KNIGHT][0], NO_SQUARE);
    EXPECT_EQ(pos.piece_list[BLACK][PAWN][0], 10);
    EXPECT_EQ(pos.piece_list[BLACK][PAWN][1], NO_SQUARE);
    EXPECT_EQ(pos.piece_list[BLACK][QUEEN][0], 2);
    unmake_move(pos);
    // The pawn that had promoted comes back behind the c2 pawn.
    EXPECT_EQ(pos.piece_list[BLACK][PAWN][0], 10);
    EXPECT_EQ(pos.piece_list[BLACK][PAWN][1], 9);
    EXPECT_EQ(pos.piece_list[WHITE][KNIGHT][0], 2);
    // The same for pawn pushes, the one pawn loop that walks the list.
    game_position("4k3/8/8/8/8/1pp5/8/N3K3 w - -");
    EXPECT_EQ(texts(list, gen_quiet_moves(pos, BLACK, list)).front(), "b3b2");
    make_move(pos, move_of("a1", "b3"));
    unmake_move(pos);
    std::vector<std::string> pushes = texts(list, gen_quiet_moves(pos, BLACK, list));
    EXPECT_EQ(std::vector<std::string>(pushes.begin(), pushes.begin() + 2), (std::vector<std::string>{"c3c2", "b3b2"}));
}
