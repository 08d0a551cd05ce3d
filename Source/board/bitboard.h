// Bit primitives, constant tables, start-up attack and mask tables, slider attacks.
#pragma once
#include <cstdint>
#include "board/types.h"

// ---- bit primitives (hardware instructions in this build) ----
inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
// b must be nonzero, because the builtin's result for zero is undefined; the same holds for
// msb_index.
inline int lsb_index(Bitboard b) { return __builtin_ctzll(b); }
inline int msb_index(Bitboard b) { return 63 - __builtin_clzll(b); }
// Returns the lowest set bit and clears it with b & (b - 1): 0b1100 returns 2 and leaves 0b1000.
inline int pop_lsb(Bitboard& b) {
    int s = lsb_index(b);
    b &= b - 1;
    return s;
}
// Portable forms, kept for builds without the instructions (and tested against the above).
int popcount_portable(Bitboard b);
int lsb_index_portable(Bitboard b);
int msb_index_portable(Bitboard b);

// sq must be 0 to 63, since a shift of 64 or more is undefined.
constexpr Bitboard bit(int sq) { return Bitboard(1) << sq; }

// ---- constant tables ----
inline constexpr uint32_t material_sig_unit[8] = {0, 1, 0x10, 0x100, 0x1000, 0x10000, 0, 0};
inline constexpr int16_t nonpawn_unit[8] = {0, 0, 3, 3, 5, 10, 0, 0};
inline constexpr int32_t see_unit[8] = {0, 1, 3, 3, 5, 10, 0, 0};
inline constexpr int16_t exchange_value[8] = {0, 100, 330, 330, 530, 1060, 10000, 0};
// Index + 8 is one rank up, so white pushes by +8 and black by -8.
inline constexpr int8_t pawn_push[2] = {8, -8};
// The rank from which each side's pawn promotes with one push: the seventh for white, the second
// for black.
inline constexpr Bitboard seventh_rank[2] = {0x00FF000000000000ULL, 0x000000000000FF00ULL};
// e1 and e8, as square_name names them.
inline constexpr int king_home[2] = {4, 60};
inline constexpr uint8_t castling_mask[64] = {
    2, 0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 4};
extern const uint8_t square_colour[64];
extern const char* const square_name[65];

constexpr int square_file(int sq) { return sq & 7; }
constexpr int square_rank(int sq) { return sq >> 3; }
// XOR with 56 mirrors the rank for black, so a7 (48) becomes 8, which is rank 1.
constexpr int relative_rank(int sq, int side) { return (sq ^ (side ? 56 : 0)) >> 3; }

// ---- start-up tables (filled by init_bitboards, read-only afterwards) ----
extern Bitboard between_mask[64][64];
extern Bitboard rook_attacks_empty[64];
extern Bitboard bishop_attacks_empty[64];
extern Bitboard ray_north[64], ray_south[64], ray_east[64], ray_west[64];
extern Bitboard ray_north_east[64], ray_north_west[64], ray_south_east[64], ray_south_west[64];
extern Bitboard knight_attacks[64];
extern Bitboard king_attacks[64];
extern Bitboard pawn_attacks[2][64];
extern Bitboard passed_mask[2][64];
extern Bitboard rank_neighbours[64];
extern Bitboard adjacent_files[8];
extern int32_t msb_of_byte[256];

void init_bitboards();

// ---- slider attacks: four bit scans, no loops ----
inline Bitboard bishop_attacks(int sq, Bitboard occ) {
    // Each ray of sq is cut at its nearest blocker, which is the lowest bit on the rays going up
    // and the highest on those going down. The ray beyond the blocker is part of sq's ray, so XOR
    // removes it and leaves the blocker itself attacked. The sentinels h8 and a1 keep each scan
    // nonzero and add nothing, because their rays in these directions are empty.
    int b1 = lsb_index((occ & ray_north_west[sq]) | bit(63));
    int b2 = lsb_index((occ & ray_north_east[sq]) | bit(63));
    int b3 = msb_index((occ & ray_south_east[sq]) | bit(0));
    int b4 = msb_index((occ & ray_south_west[sq]) | bit(0));
    return bishop_attacks_empty[sq] ^ ray_north_west[b1] ^ ray_north_east[b2] ^ ray_south_east[b3] ^
           ray_south_west[b4];
}
inline Bitboard rook_attacks(int sq, Bitboard occ) {
    int b1 = lsb_index((occ & ray_north[sq]) | bit(63));
    int b2 = lsb_index((occ & ray_east[sq]) | bit(63));
    int b3 = msb_index((occ & ray_south[sq]) | bit(0));
    int b4 = msb_index((occ & ray_west[sq]) | bit(0));
    // For a rook on a1 with a blocker on a4, ray_north[a4] is a5 to a8, so a2, a3 and a4 remain of
    // the north ray.
    return rook_attacks_empty[sq] ^ ray_north[b1] ^ ray_east[b2] ^ ray_south[b3] ^ ray_west[b4];
}
