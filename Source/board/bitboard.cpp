/*
 * Builds the attack, ray and mask tables the board code reads, and gives portable forms of the bit
 * scans. init_bitboards fills every table declared here, from msb_of_byte to between_mask, with
 * the ray and jumps helpers. It has to run before those tables or msb_index_portable are read. The
 * portable count and lowest-bit scan need no start-up, because their table is built at compile
 * time from the same index it is read with.
 */
#include "board/bitboard.h"

#include <array>

namespace {

// x ^ (x - 1) keeps the lowest set bit and every bit below it, so only that bit's position
// matters. Folding the halves fits it in 32 bits: bit 3 gives 15, and bit 35 gives 0xF ^
// 0xFFFFFFFF = 0xFFFFFFF0.
constexpr uint32_t fold_lsb(Bitboard x) {
    Bitboard v = x ^ (x - 1);
    return uint32_t(v >> 32) ^ uint32_t(v);
}
// The top six bits of the 32-bit product, so the index is always 0 to 63.
constexpr int debruijn_index(Bitboard x) { return int((fold_lsb(x) * 0x783A9B23u) >> 26); }

// Inverse of the folded De Bruijn index: entry debruijn_index(1 << s) holds s.
constexpr std::array<uint8_t, 64> lsb_debruijn_table = [] {
    std::array<uint8_t, 64> table{};
    for (int s = 0; s < 64; s++) table[debruijn_index(bit(s))] = uint8_t(s);
    return table;
}();

// Sums the bits in pairs, then in nibbles, then in bytes, and the multiply adds the four byte
// counts into the top byte. For 0xFF the steps give 0xAA, then 0x44, then 0x08, and the result is
// 8.
constexpr int swar_count32(uint32_t v) {
    if (v == 0) return 0;
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return int((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares reached from sq by repeating (df, dr) until the edge.
Bitboard ray(int sq, int df, int dr) {
    Bitboard b = 0;
    int f = square_file(sq) + df, r = square_rank(sq) + dr;
    while (on_board(f, r)) {
        b |= bit(f + 8 * r);
        f += df;
        r += dr;
    }
    return b;
}

// Steps that leave the board are dropped, so a knight on a corner gets two targets.
Bitboard jumps(int sq, const int (*steps)[2], int count) {
    Bitboard b = 0;
    for (int i = 0; i < count; i++) {
        int f = square_file(sq) + steps[i][0], r = square_rank(sq) + steps[i][1];
        if (on_board(f, r)) b |= bit(f + 8 * r);
    }
    return b;
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

int popcount_portable(Bitboard b) { return swar_count32(uint32_t(b)) + swar_count32(uint32_t(b >> 32)); }
int lsb_index_portable(Bitboard b) { return lsb_debruijn_table[debruijn_index(b)]; }
// Narrows by 32, 16 and then 8 bits, then reads the byte table, which init_bitboards fills. For
// bit 40 it shifts by 32 and then by 8, leaving 1, so the result is 40. Zero gives 0, as 1 does.
int msb_index_portable(Bitboard b) {
    int n = 0;
    if (b > 0xFFFFFFFFULL) {
        b >>= 32;
        n = 32;
    }
    if (b > 0xFFFF) {
        b >>= 16;
        n += 16;
    }
    if (b > 0xFF) {
        b >>= 8;
        n += 8;
    }
    return n + msb_of_byte[b];
}

// 1 where file plus rank is even (a1, c1, b2), 0 elsewhere.
const uint8_t square_colour[64] = {
#define ROW_EVEN 1, 0, 1, 0, 1, 0, 1, 0
#define ROW_ODD 0, 1, 0, 1, 0, 1, 0, 1
    ROW_EVEN, ROW_ODD, ROW_EVEN, ROW_ODD, ROW_EVEN, ROW_ODD, ROW_EVEN, ROW_ODD
#undef ROW_EVEN
#undef ROW_ODD
};

const char* const square_name[65] = {
    "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1", "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",
    "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3", "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4",
    "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5", "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6",
    "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7", "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8",
    "-"};

Bitboard between_mask[64][64];
Bitboard rook_attacks_empty[64];
Bitboard bishop_attacks_empty[64];
Bitboard ray_north[64], ray_south[64], ray_east[64], ray_west[64];
Bitboard ray_north_east[64], ray_north_west[64], ray_south_east[64], ray_south_west[64];
Bitboard knight_attacks[64];
Bitboard king_attacks[64];
Bitboard pawn_attacks[2][64];
Bitboard passed_mask[2][64];
Bitboard rank_neighbours[64];
Bitboard adjacent_files[8];
int32_t msb_of_byte[256];

// msb_of_byte[i] ends as the highest set bit of i, and as 0 for i = 0.
void init_bitboards() {
    for (int i = 0; i < 256; i++) {
        int m = 0;
        for (int b = 0; b < 8; b++)
            if (i & (1 << b)) m = b;
        msb_of_byte[i] = m;
    }
    constexpr Bitboard file_a = 0x0101010101010101ULL;
    for (int f = 0; f < 8; f++)
        adjacent_files[f] = (f > 0 ? file_a << (f - 1) : 0) | (f < 7 ? file_a << (f + 1) : 0);

    static const int knight_steps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static const int king_steps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    static const int white_pawn[2][2] = {{-1, 1}, {1, 1}};
    static const int black_pawn[2][2] = {{-1, -1}, {1, -1}};
    // The rank guards keep the passed-mask shifts below 64, where a shift would be undefined. For
    // e4 (r = 3), ~0 << 32 leaves ranks 5 to 8 of files d, e and f for white. For black, ~0 >> 40
    // leaves ranks 1 to 3.
    for (int sq = 0; sq < 64; sq++) {
        int f = square_file(sq), r = square_rank(sq);
        rank_neighbours[sq] = (f > 0 ? bit(sq - 1) : 0) | (f < 7 ? bit(sq + 1) : 0);
        pawn_attacks[WHITE][sq] = r < 7 ? jumps(sq, white_pawn, 2) : 0;
        pawn_attacks[BLACK][sq] = r > 0 ? jumps(sq, black_pawn, 2) : 0;
        Bitboard files = (file_a << f) | adjacent_files[f];
        passed_mask[WHITE][sq] = r < 7 ? files & (~0ULL << (8 * (r + 1))) : 0;
        passed_mask[BLACK][sq] = r > 0 ? files & (~0ULL >> (8 * (8 - r))) : 0;
        knight_attacks[sq] = jumps(sq, knight_steps, 8);
        ray_north[sq] = ray(sq, 0, 1);
        ray_south[sq] = ray(sq, 0, -1);
        ray_east[sq] = ray(sq, 1, 0);
        ray_west[sq] = ray(sq, -1, 0);
        ray_north_east[sq] = ray(sq, 1, 1);
        ray_north_west[sq] = ray(sq, -1, 1);
        ray_south_east[sq] = ray(sq, 1, -1);
        ray_south_west[sq] = ray(sq, -1, -1);
        rook_attacks_empty[sq] = ray_north[sq] | ray_south[sq] | ray_east[sq] | ray_west[sq];
        bishop_attacks_empty[sq] = ray_north_east[sq] | ray_north_west[sq] | ray_south_east[sq] | ray_south_west[sq];
        king_attacks[sq] = jumps(sq, king_steps, 8);
    }
    for (int from = 0; from < 64; from++)
        for (int to = 0; to < 64; to++) {
            between_mask[from][to] = 0;
            int df = square_file(to) - square_file(from), dr = square_rank(to) - square_rank(from);
            // Only pairs on one file, rank or diagonal get squares, walked from just past from to
            // just before to. For a1 to d4, df = dr = 3 and the step is 9, which gives b2 and c3.
            // Neighbouring squares get an empty mask.
            if (from == to || !(df == 0 || dr == 0 || df == dr || df == -dr)) continue;
            int step = 8 * sign(dr) + sign(df);
            for (int s = from + step; s != to; s += step) between_mask[from][to] |= bit(s);
        }
}
