// The node (WDL) and root (DTZ) probes against the outside oracle, their gates, and the
// soundness tests that keep unsound positions away from the kit.
#include "tb_helpers.h"

namespace {

// Each test starts from the test tables with the five-piece gate at depth 1 and the six-piece gate
// at depth 3. TearDown puts the saved gates back and always sets tb_largest to 4, so a test that
// raises or lowers tb_largest does not leak into the next one.
class TbProbe : public testing::Test {
protected:
    void SetUp() override {
        load_test_tables();
        // The gates are saved before they are overwritten, because DepthGates and
        // GatesByPieceCount change them in the middle of a test.
        saved5 = syzygy_probe_depth5.load();
        saved6 = syzygy_probe_depth6.load();
        syzygy_probe_depth5 = 1;
        syzygy_probe_depth6 = 3;
    }
    void TearDown() override {
        syzygy_probe_depth5 = saved5;
        syzygy_probe_depth6 = saved6;
        tb_largest = 4;
    }
    // The initial values match what SetUp writes, so TearDown restores sensible gates even if
    // SetUp stopped before saving.
    int16_t saved5 = 1, saved6 = 3;
};

// Won, drawn and lost roots of 3 and 4 pieces, both sides to move, pawns, en passant,
// promotion, and fifty-move counters that spoil a win or save a loss.
const char* const oracle_roots[] = {
    "8/8/8/8/8/2k5/8/KQ6 w - - 0 1",            // won, several winning and drawing moves
    "8/8/8/k6K/3Q4/8/8/8 w - - 0 1",
    "8/8/1Q6/8/8/6k1/8/3K4 w - - 0 1",
    "8/8/8/2B5/7N/1k6/5K2/8 w - - 0 1",        // bishop and knight win
    "k7/8/1K6/8/8/8/8/1Q6 w - - 0 1",           // mate in two
    "8/8/8/8/8/2k5/8/KR2r3 w - - 0 1",          // the only winning move is a capture
    "8/4P3/8/8/8/k7/8/K7 w - - 0 1",            // promotion
    "8/8/8/3pP3/8/8/k7/7K w - d6 0 1",          // en passant wins
    "8/8/8/3pP3/8/8/k7/7K w - - 0 1",
    "8/5k2/8/8/8/7q/4Q3/2K5 b - - 0 1",         // drawn, some moves lose
    "8/6k1/2K5/6r1/R7/8/8/8 b - - 0 1",
    "5R2/2K5/8/8/7b/8/8/4k3 b - - 0 1",
    "8/8/8/4k3/8/8/2K5/1N1N4 w - - 0 1",        // drawn, every move draws
    "4K3/2k5/8/8/8/3q4/8/8 w - - 0 1",          // lost
    "4B3/1N6/8/2k5/8/8/8/3K4 b - - 0 1",
    "K7/8/6q1/8/8/1k6/8/8 w - - 0 1",
    "8/8/8/8/8/2k5/8/KQ6 b - - 0 1",
    "8/8/8/8/8/2k5/8/KQ6 w - - 95 60",          // cursed win
    "8/8/8/8/8/2k5/8/KQ6 b - - 80 60",          // lost within the fifty moves
    "8/8/8/8/8/2k5/8/KQ6 b - - 95 60",          // blessed loss
};

// The root probe returns a class and fills move. Class 4 must come with a winning move and class 0
// with a losing one. Every other class, such as the spoiled win with counter 95, is checked
// against the oracle's drawing moves. When the oracle also gives a principal variation, its first
// move must be the exact choice.
TEST_F(TbProbe, RootChoiceAgreesWithTheOracle) {
    if (!oracle_available()) GTEST_SKIP() << "the fathom program is not installed";
    for (const char* fen : oracle_roots) {
        SCOPED_TRACE(fen);
        OracleAnswer oracle = ask_oracle(fen);
        ASSERT_TRUE(oracle.answered);
        Position pos = position_from(fen);
        Move move = MOVE_NONE;
        // The root probe reads the position's fifty-move counter, so this loop also covers the
        // cursed and blessed roots.
        int root_class = probe_root_tablebase(&pos, move);
        EXPECT_EQ(root_class, oracle.wdl_class);
        // The oracle lists a spoiled win or a saved loss among the drawing moves.
        const std::vector<Move>& expected = root_class == 4 ? oracle.winning
                                            : root_class == 0 ? oracle.losing : oracle.drawing;
        EXPECT_TRUE(contains(expected, move)) << "chose " << move_name(move);
        if (oracle.first_pv_move != MOVE_NONE) {
            // Moves are compared by name, so a failure prints readable moves on both sides.
            EXPECT_EQ(move_name(move), move_name(oracle.first_pv_move));
        }
    }
}

TEST_F(TbProbe, NodeProbeAgreesWithTheOracle) {
    if (!oracle_available()) GTEST_SKIP() << "the fathom program is not installed";
    for (const char* fen : oracle_roots) {
        SCOPED_TRACE(fen);
        Position pos = position_from(fen);
        // The oracle's class takes the counter into account and the node probe does not, so only
        // roots with a zero counter can be compared.
        if (pos.rule50 != 0) continue;  // the node probe answers as if the counter were 0
        OracleAnswer oracle = ask_oracle(fen);
        ASSERT_TRUE(oracle.answered);
        // Depth 10 is above both gates set in SetUp, so a -1 here can only come from the probe
        // itself.
        EXPECT_EQ(probe_wdl_tablebase(&pos, 10), oracle.wdl_class);
    }
}

TEST_F(TbProbe, NodeProbeIgnoresTheFiftyMoveCounter) {
    // This is the same position as the cursed win. The node probe still reports 4 for white to
    // move and 0 for black to move, as it would with a zero counter.
    Position pos = position_from("8/8/8/8/8/2k5/8/KQ6 w - - 95 60");
    EXPECT_EQ(probe_wdl_tablebase(&pos, 10), 4);
    pos = position_from("8/8/8/8/8/2k5/8/KQ6 b - - 95 60");
    EXPECT_EQ(probe_wdl_tablebase(&pos, 10), 0);
}

TEST_F(TbProbe, DrawnRootGivesTheSameMoveEveryTime) {
    for (const char* fen : {"8/5k2/8/8/8/7q/4Q3/2K5 b - - 0 1", "8/8/8/4k3/8/8/2K5/1N1N4 w - - 0 1"}) {
        SCOPED_TRACE(fen);
        Position pos = position_from(fen);
        Move first = MOVE_NONE;
        // Class 2 confirms these roots are drawn. A drawn root has several equal moves, so the
        // test checks that the same one is picked each time.
        ASSERT_EQ(probe_root_tablebase(&pos, first), 2);
        for (int i = 0; i < 5; i++) {
            Move again = MOVE_NONE;
            EXPECT_EQ(probe_root_tablebase(&pos, again), 2);
            EXPECT_EQ(again, first);
        }
        // Reloading the tables from the same folder must not change which drawing move is chosen.
        init_tables_captured(syzygy_dir());
        Move after_reload = MOVE_NONE;
        EXPECT_EQ(probe_root_tablebase(&pos, after_reload), 2);
        EXPECT_EQ(after_reload, first);
    }
}

TEST_F(TbProbe, MateAndStalemateRootsGiveNoResult) {
    const char* const fens[] = {
        "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",   // mated
        "k7/8/1QK5/8/8/8/8/8 b - - 0 1",    // stalemated
        "8/8/8/8/8/6k1/6p1/6K1 w - - 0 1",  // stalemated, with a pawn
    };
    for (const char* fen : fens) {
        Position pos = position_from(fen);
        // This is a sentinel value. A probe that gives -1 must leave move exactly as it was.
        Move move = 0x1234;
        EXPECT_EQ(probe_root_tablebase(&pos, move), -1) << fen;
        EXPECT_EQ(move, 0x1234) << fen;
    }
}

TEST_F(TbProbe, CastlingRightsAreNeverProbed) {
    Position pos = position_from("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    ASSERT_EQ(pos.castling, WHITE_SHORT);
    Move move = MOVE_NONE;
    // Depth 50 is far above the gates, so the -1 comes from the castling right alone.
    EXPECT_EQ(probe_wdl_tablebase(&pos, 50), -1);
    EXPECT_EQ(probe_root_tablebase(&pos, move), -1);
    EXPECT_EQ(move, MOVE_NONE);
    // Clearing only the castling field shows that the right is the sole reason for the refusal.
    pos.castling = 0;  // the same material without the right is in the tables
    EXPECT_EQ(probe_wdl_tablebase(&pos, 50), 4);
    EXPECT_EQ(probe_root_tablebase(&pos, move), 4);
}

TEST_F(TbProbe, DepthGates) {
    // This is a three-piece position, so only syzygy_probe_depth5 governs it. With the gate at 5,
    // depth 4 gives -1 and depth 5 gives 4. Depth 0 is refused under either gate.
    Position pos = position_from("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    syzygy_probe_depth5 = 5;
    EXPECT_EQ(probe_wdl_tablebase(&pos, 4), -1);
    EXPECT_EQ(probe_wdl_tablebase(&pos, 5), 4);
    EXPECT_EQ(probe_wdl_tablebase(&pos, 0), -1);
    syzygy_probe_depth5 = 1;
    EXPECT_EQ(probe_wdl_tablebase(&pos, 1), 4);
    EXPECT_EQ(probe_wdl_tablebase(&pos, 0), -1);
}

TEST_F(TbProbe, GatesByPieceCount) {
    struct Case { int largest, depth5, depth6, pieces, depth; bool allowed; };
    // The fields are largest, depth5, depth6, pieces, depth and allowed. Six pieces under {6,1,3}
    // need depth 3, so depth 2 fails. Five pieces need depth 1, so depth 0 fails. Under {6,4,2},
    // six pieces still need depth 4, so the five-piece gate also binds them. Seven pieces pass
    // only at depth 100. Any count above largest fails, and largest 0 refuses even three pieces.
    const Case cases[] = {
        {6, 1, 3, 6, 2, false}, {6, 1, 3, 6, 3, true}, {6, 1, 3, 5, 1, true}, {6, 1, 3, 5, 0, false},
        {6, 1, 3, 7, 99, false}, {7, 1, 3, 7, 99, false}, {7, 1, 3, 7, 100, true},
        {7, 1, 3, 6, 3, true}, {5, 1, 3, 6, 50, false}, {0, 1, 3, 3, 50, false},
        {4, 4, 3, 4, 3, false}, {4, 4, 3, 4, 4, true}, {6, 4, 2, 6, 3, false}, {6, 4, 2, 6, 4, true},
    };
    for (const Case& c : cases) {
        // These globals are shared with the probe code. TearDown restores them after the last
        // case.
        tb_largest = c.largest;
        syzygy_probe_depth5 = int16_t(c.depth5);
        syzygy_probe_depth6 = int16_t(c.depth6);
        EXPECT_EQ(tb_probe_allowed(c.pieces, c.depth), c.allowed)
            << "largest " << c.largest << " pieces " << c.pieces << " depth " << c.depth;
    }
}

TEST_F(TbProbe, PositionsAboveTheLargestTableAreNotProbed) {
    Position pos = position_from("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    Position four = position_from("8/8/8/8/8/2k5/8/KR2r3 w - - 0 1");
    // With the limit at 3, the three-piece queen ending is still answered. The four-piece rook
    // position is refused by both probes.
    tb_largest = 3;
    Move move = MOVE_NONE;
    EXPECT_EQ(probe_wdl_tablebase(&pos, 10), 4);
    EXPECT_EQ(probe_wdl_tablebase(&four, 10), -1);
    EXPECT_EQ(probe_root_tablebase(&four, move), -1);
}

TEST_F(TbProbe, MissingTablesGiveNoResult) {
    // Five pieces and no capture: the piece count passes when the limit is raised, the kit
    // has no table.
    Position pos = position_from("7r/8/8/4k3/8/8/8/KQR5 w - - 0 1");
    // The limit is raised to 5 so the piece-count gate passes. The -1 must therefore come from the
    // missing table.
    tb_largest = 5;
    Move move = MOVE_NONE;
    EXPECT_EQ(probe_wdl_tablebase(&pos, 10), -1);
    EXPECT_EQ(probe_root_tablebase(&pos, move), -1);
}

// ---- soundness: what the kit is never asked about ----

Position hand_made(std::initializer_list<std::pair<int, int>> pieces, int side, int ep = NO_SQUARE) {
    // The position is built square by square rather than from a FEN, so setups that a FEN reader
    // might reject still reach the probes.
    Position pos{};
    clear_position(pos);
    // Castling is cleared because a castling right alone already makes both probes return -1.
    pos.castling = 0;
    // Each code carries both colour and piece type, so the test cases can list pieces as (code,
    // square) pairs.
    for (auto [code, sq] : pieces) put_piece(pos, piece_colour(code), piece_type(code), sq);
    pos.side_to_move = uint8_t(side);
    pos.ep_square = uint8_t(ep);
    // Keys are recomputed only after every piece is placed, so they describe the finished
    // position.
    compute_keys(pos);
    return pos;
}

constexpr int WK = piece_code(WHITE, KING), BK = piece_code(BLACK, KING);
constexpr int WQ = piece_code(WHITE, QUEEN), WP = piece_code(WHITE, PAWN), BP = piece_code(BLACK, PAWN);

TEST_F(TbProbe, UnsoundPositionsAreNotProbed) {
    struct Case { const char* what; Position pos; };
    // Squares count from a1 = 0 along the ranks, so 54 is g7, 63 is h8 and 9 is b2. In the first
    // case, the queen on g7 attacks the king on h8 with white to move. In the last case, square 27
    // is d4, which lies beside d5 rather than behind it.
    const Case cases[] = {
        // The kit aborts the process on this one: white to move can take the king.
        {"king capturable", hand_made({{WK, 0}, {WQ, 54}, {BK, 63}}, WHITE)},
        {"king capturable by a pawn", hand_made({{WK, 0}, {BP, 9}, {BK, 63}}, BLACK)},
        {"kings adjacent", hand_made({{WK, 0}, {WQ, 20}, {BK, 9}}, WHITE)},
        {"pawn on the last rank", hand_made({{WK, 0}, {WP, 60}, {BK, 47}}, WHITE)},
        {"pawn on the first rank", hand_made({{WK, 0}, {BP, 4}, {BK, 47}}, WHITE)},
        {"no black king", hand_made({{WK, 0}, {WQ, 20}, {WP, 40}}, WHITE)},
        {"en passant with no pawn that moved", hand_made({{WK, 0}, {WP, 36}, {BK, 63}}, WHITE, 43)},
        {"en passant square on the wrong rank", hand_made({{WK, 0}, {WP, 36}, {BP, 35}, {BK, 63}}, WHITE, 27)},
    };
    for (const Case& c : cases) {
        Position pos = c.pos;
        Move move = MOVE_NONE;
        EXPECT_EQ(probe_wdl_tablebase(&pos, 50), -1) << c.what;
        EXPECT_EQ(probe_root_tablebase(&pos, move), -1) << c.what;
    }
    // The same material, sound, is answered.
    Position sound = hand_made({{WK, 0}, {WQ, 19}, {BK, 63}}, WHITE);
    EXPECT_EQ(probe_wdl_tablebase(&sound, 50), 4);
    // This is a legal en passant: a white pawn on e5, a black pawn on d5 and the square d6 (43),
    // with the kings on h1 and a2.
    Position ep = hand_made({{WK, 7}, {WP, 36}, {BP, 35}, {BK, 8}}, WHITE, 43);
    EXPECT_EQ(probe_wdl_tablebase(&ep, 50), 4);
}

TEST(TbRecord, SoundnessTests) {
    // The base record has the white king on a1, a white queen on d3 and the black king on h8. Each
    // variant below breaks one consistency rule between the colour sets and the piece sets.
    TbPosition base{};
    base.white_bb = bit(0) | bit(19);
    base.black_bb = bit(63);
    base.king_bb = bit(0) | bit(63);
    base.queen_bb = bit(19);
    base.white_to_move = 1;
    ASSERT_EQ(tb_position_sound(base), 1);

    TbPosition p = base;
    p.rook_bb = bit(19);  // one square in two piece sets
    EXPECT_EQ(tb_position_sound(p), 0);
    p = base;
    p.black_bb |= bit(19);  // one square in both colours
    EXPECT_EQ(tb_position_sound(p), 0);
    p = base;
    p.white_bb |= bit(30);  // a coloured square with no piece
    EXPECT_EQ(tb_position_sound(p), 0);
    p = base;
    p.knight_bb = bit(30);  // a piece with no colour
    EXPECT_EQ(tb_position_sound(p), 0);
    p = base;
    p.king_bb |= bit(1);
    p.white_bb |= bit(1);  // two white kings
    EXPECT_EQ(tb_position_sound(p), 0);
}

// The result is 1 when the king of the side that just moved is not attacked. White_to_move = 1
// means black moved, so an attack on h8 gives 0. In the "own colour" case white moved, and the
// queen on g7 does not make white's a1 king unsafe. A missing king of the mover counts as unsafe.
TEST(TbRecord, KingSafeAfterMove) {
    struct Case { const char* what; Bitboard white, black, king, queen, rook, bishop, knight, pawn; int white_to_move; int safe; };
    const Case cases[] = {
        {"quiet", bit(0) | bit(19), bit(63), bit(0) | bit(63), bit(19), 0, 0, 0, 0, 1, 1},
        {"queen on the diagonal", bit(0) | bit(54), bit(63), bit(0) | bit(63), bit(54), 0, 0, 0, 0, 1, 0},
        {"rook on the file", bit(0) | bit(7), bit(63), bit(0) | bit(63), 0, bit(7), 0, 0, 0, 1, 0},
        {"rook blocked", bit(0) | bit(7), bit(63) | bit(47), bit(0) | bit(63), 0, bit(7), 0, bit(47), 0, 1, 1},
        {"bishop", bit(0) | bit(9), bit(63), bit(0) | bit(63), 0, 0, bit(9), 0, 0, 1, 0},
        {"knight", bit(0) | bit(46), bit(63), bit(0) | bit(63), 0, 0, 0, bit(46), 0, 1, 0},
        {"white pawn", bit(0) | bit(54), bit(63), bit(0) | bit(63), 0, 0, 0, 0, bit(54), 1, 0},
        {"pawn beside does not check", bit(0) | bit(46), bit(54), bit(0) | bit(54), 0, 0, 0, 0, bit(46), 1, 1},
        {"black pawn", bit(0), bit(63) | bit(9), bit(0) | bit(63), 0, 0, 0, 0, bit(9), 0, 0},
        {"adjacent kings", bit(0), bit(9), bit(0) | bit(9), 0, 0, 0, 0, 0, 0, 0},
        {"attacker of the mover's own colour", bit(0) | bit(54), bit(63), bit(0) | bit(63), bit(54), 0, 0, 0, 0, 0, 1},
        {"no king of the side that moved", bit(0) | bit(19), bit(40), bit(0), bit(19), 0, 0, 0, bit(40), 1, 0},
    };
    for (const Case& c : cases) {
        // The record's fields are filled in declaration order, from the two colour sets and six
        // piece sets up to white_to_move.
        TbPosition p{c.white, c.black, c.king, c.queen, c.rook, c.bishop, c.knight, c.pawn, 0, 0, uint8_t(c.white_to_move)};
        EXPECT_EQ(tb_king_safe_after_move(&p), c.safe) << c.what;
    }
}

TEST(TbRecord, ConversionOfAPosition) {
    Position pos = position_from("8/8/8/3pP3/8/8/k1n5/4K1B1 w - d6 37 1");
    TbPosition tb;
    // The counter is passed separately rather than read from pos, so a caller can convert with any
    // counter, as the second call does with 0.
    make_tb_position(pos, pos.rule50, tb);
    EXPECT_EQ(tb.white_bb, bit(4) | bit(6) | bit(36));
    EXPECT_EQ(tb.black_bb, bit(8) | bit(10) | bit(35));
    EXPECT_EQ(tb.king_bb, bit(4) | bit(8));
    EXPECT_EQ(tb.bishop_bb, bit(6));
    EXPECT_EQ(tb.knight_bb, bit(10));
    EXPECT_EQ(tb.pawn_bb, bit(35) | bit(36));
    EXPECT_EQ(tb.queen_bb | tb.rook_bb, 0u);
    // The square 43 is d6, taken over unchanged. A position without en passant gives 0 in the
    // record instead.
    EXPECT_EQ(tb.ep_square, 43);
    EXPECT_EQ(tb.rule50, 37);
    EXPECT_EQ(tb.white_to_move, 1);
    pos = position_from("8/8/8/8/8/2k5/8/KQ6 b - - 0 1");
    make_tb_position(pos, 0, tb);
    EXPECT_EQ(tb.ep_square, 0);
    EXPECT_EQ(tb.white_to_move, 0);
}

TEST(TbRecord, ResultToMove) {
    auto result = [](int from, int to, int promotes, int ep) {
        // This lambda packs a result. For example, result(12, 28, 0, 0) puts 28 at bit 4 and 12 at
        // bit 10, giving the move e2–e4. The constant high and low bits are the same in every
        // case, so the decoded move depends only on from, to and promotes.
        return uint32_t(to << 4 | from << 10 | promotes << 16 | ep << 19 | 7 << 20 | 4);
    };
    struct Case { uint32_t result; Move move; };
    const Case cases[] = {
        {result(12, 28, 0, 0), make_move_code(12, 28)},
        {result(52, 60, 1, 0), Move(make_move_code(52, 60) | PROMO_QUEEN)},
        {result(52, 61, 2, 0), Move(make_move_code(52, 61) | PROMO_ROOK)},
        {result(52, 60, 3, 0), Move(make_move_code(52, 60) | PROMO_BISHOP)},
        {result(11, 3, 4, 0), Move(make_move_code(11, 3) | PROMO_KNIGHT)},
        {result(36, 43, 0, 1), make_move_code(36, 43)},  // en passant: the squares say it
        {result(63, 0, 0, 0), make_move_code(63, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(tb_result_to_move(c.result), c.move) << std::hex << c.result;
}

}  // namespace
