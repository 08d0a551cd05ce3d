/*
 * Checks the bit primitives, the precomputed attack and mask tables and is_square_attacked against
 * plain expectations. The portable popcount and lsb/msb forms are compared with the hardware ones
 * on fixed and random values. Rook and bishop attacks are checked against a square-by-square
 * reference on random occupancies. Squares are numbered file plus eight times rank, with a1 as 0
 * and h8 as 63.
 */
#include <random>

#include "board_helpers.h"

namespace {

// Converts names such as "c3" to one bitboard with the same numbering as the engine, so "c3" gives
// bit 2 + 8 * 2 = 18.
Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= bit((n[0] - 'a') + 8 * (n[1] - '1'));
    return b;
}

// Slider attacks by stepping square by square, to check the loop-free forms against.
Bitboard slow_slider(int sq, Bitboard occ, const int (*dirs)[2]) {
    Bitboard b = 0;
    for (int d = 0; d < 4; d++) {
        int f = square_file(sq) + dirs[d][0], r = square_rank(sq) + dirs[d][1];
        // Each ray runs until it leaves the board; the first occupied square is added before the
        // break, so blockers of either colour count as attacked.
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            b |= bit(f + 8 * r);
            if (occ & bit(f + 8 * r)) break;
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return b;
}
// Each pair is a (file step, rank step) for slow_slider.
const int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
const int bishop_dirs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

}  // namespace

TEST(BitPrimitives, PortableFormsAgreeWithHardware) {
    std::mt19937_64 rng(7);
    std::vector<Bitboard> values = {1, 0x8000000000000001ULL, ~0ULL, 0xFFFFFFFF00000000ULL, 0x00000000FFFFFFFFULL};
    for (int s = 0; s < 64; s++) values.push_back(bit(s));
    // ANDing two random words sets each bit with a chance of one in four, giving sparser values
    // that exercise the lsb and msb paths more than dense ones.
    for (int i = 0; i < 2000; i++) values.push_back(rng() & rng());
    for (Bitboard v : values) {
        EXPECT_EQ(popcount_portable(v), popcount(v)) << std::hex << v;
        EXPECT_EQ(lsb_index_portable(v), lsb_index(v)) << std::hex << v;
        EXPECT_EQ(msb_index_portable(v), msb_index(v)) << std::hex << v;
    }
    EXPECT_EQ(popcount_portable(0), 0);
    EXPECT_EQ(lsb_index(0x8000000000000001ULL), 0);
    EXPECT_EQ(msb_index(0x8000000000000001ULL), 63);
    // pop_lsb returns the lowest index, 18 for c3, and clears it, leaving only h8.
    Bitboard b = squares({"c3", "h8"});
    EXPECT_EQ(pop_lsb(b), 18);
    EXPECT_EQ(b, bit(63));
}

TEST(AttackTables, EdgeCases) {
    // A rook on a1 on an empty board sees all of file a and rank 1 except a1 itself.
    EXPECT_EQ(rook_attacks(0, 0), (0x0101010101010101ULL | 0xFFULL) & ~1ULL);
    Bitboard with_a4 = rook_attacks(0, squares({"a4"}));
    // The blocker on a4 is included, but a5 beyond it is not.
    EXPECT_EQ(with_a4 & squares({"a2", "a3", "a4", "a5"}), squares({"a2", "a3", "a4"}));
    EXPECT_EQ(bishop_attacks(0, bit(63)), squares({"b2", "c3", "d4", "e5", "f6", "g7", "h8"}));
    EXPECT_EQ(between_mask[0][63], squares({"b2", "c3", "d4", "e5", "f6", "g7"}));
    EXPECT_EQ(between_mask[0][17], 0u);  // a1-b3 not aligned
    EXPECT_EQ(between_mask[4][12], 0u);  // e1-e2 adjacent
    EXPECT_EQ(between_mask[4][4], 0u);
    // For white on e2 the mask covers files d to f from rank 3 up to rank 8; for black it covers
    // only rank 1.
    EXPECT_EQ(passed_mask[WHITE][12], 0x3838383838380000ULL);
    EXPECT_EQ(passed_mask[BLACK][12], squares({"d1", "e1", "f1"}));
    EXPECT_EQ(passed_mask[WHITE][60], 0u);
    EXPECT_EQ(passed_mask[BLACK][4], 0u);
    EXPECT_EQ(adjacent_files[0], 0x0202020202020202ULL);
    EXPECT_EQ(adjacent_files[7], 0x4040404040404040ULL);
    EXPECT_EQ(ray_north[63] | ray_east[63] | ray_north_east[63] | ray_north_west[63], 0u);
    EXPECT_EQ(ray_south[0] | ray_west[0] | ray_south_east[0] | ray_south_west[0], 0u);
    EXPECT_EQ(pawn_attacks[WHITE][60], 0u);
    EXPECT_EQ(pawn_attacks[BLACK][4], 0u);
    EXPECT_EQ(pawn_attacks[WHITE][4], squares({"d2", "f2"}));
    EXPECT_EQ(pawn_attacks[BLACK][8], squares({"b1"}));
    EXPECT_EQ(knight_attacks[0], squares({"b3", "c2"}));
    EXPECT_EQ(king_attacks[7], squares({"g1", "g2", "h2"}));
    EXPECT_EQ(rank_neighbours[0], squares({"b1"}));
    // Index 0 yields 0, the same as index 1.
    EXPECT_EQ(msb_of_byte[0], 0);
    EXPECT_EQ(msb_of_byte[1], 0);
    EXPECT_EQ(msb_of_byte[255], 7);
    EXPECT_EQ(square_colour[0], 1);
    EXPECT_EQ(square_colour[1], 0);
    EXPECT_STREQ(square_name[63], "h8");
}

TEST(AttackTables, SlidersMatchSteppingOnRandomBoards) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; i++) {
        // The occupancy is sparse and may include sq itself, which the expected attacks do not
        // depend on.
        Bitboard occ = rng() & rng();
        int sq = int(rng() % 64);
        ASSERT_EQ(rook_attacks(sq, occ), slow_slider(sq, occ, rook_dirs)) << sq;
        ASSERT_EQ(bishop_attacks(sq, occ), slow_slider(sq, occ, bishop_dirs)) << sq;
    }
}

TEST(AttackTables, SquareAttackedThroughGapsNotThroughPieces) {
    // White rook on a4, black pawn on e4, white king on g4.
    Position& pos = game_position("4k3/8/8/8/R3p1K1/8/8/8 w - -");
    EXPECT_EQ(is_square_attacked(pos, 27, WHITE), 1);  // d4 through the gap b4-c4
    EXPECT_EQ(is_square_attacked(pos, 29, WHITE), 1);  // f4: by the king
    EXPECT_EQ(is_square_attacked(pos, 31, WHITE), 1);  // h4 king
    EXPECT_EQ(is_square_attacked(pos, 28, WHITE), 1);  // e4 itself, the rook's first blocker
    // Moving the king to h4 leaves f4 covered only through the pawn, which blocks the rook.
    game_position("4k3/8/8/8/R3p2K/8/8/8 w - -");
    EXPECT_EQ(is_square_attacked(game_record()->pos, 29, WHITE), 0);  // f4 behind the black pawn
    game_position("4k3/8/8/8/R2P3K/8/8/8 w - -");
    EXPECT_EQ(is_square_attacked(game_record()->pos, 28, WHITE), 0);  // e4 behind the own pawn
    EXPECT_EQ(is_square_attacked(game_record()->pos, 27, WHITE), 1);  // d4 defended, piece on it
}
