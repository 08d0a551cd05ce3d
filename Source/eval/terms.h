// What the evaluation driver and its term modules (pawns, pieces, king, endgames) share:
// masks, square helpers and the ways a term adds its value. Every term adds into
// EvalInfo::score ([opening, ending][side]).
#pragma once
#include <cstdint>

#include "board/bitboard.h"
#include "board/thread_data.h"
#include "eval/eval_tables.h"
#include "eval/evaluate.h"
#include "eval/params.h"

constexpr Bitboard FILE_A_BB = 0x0101010101010101ULL;
constexpr Bitboard FILE_H_BB = 0x8080808080808080ULL;
constexpr Bitboard CENTRE_BB = 0x00003C3C3C3C0000ULL;  // files c-f of ranks 3-6
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;
constexpr Bitboard HALF_BB[2] = {0x00000000FFFFFFFFULL, 0xFFFFFFFF00000000ULL};  // own half by side

constexpr Bitboard file_bb(int file) { return FILE_A_BB << file; }
constexpr int relative_square(int sq, int side) { return sq ^ (side ? 56 : 0); }
inline int square_distance(int a, int b) {
    int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
    df = df < 0 ? -df : df;
    dr = dr < 0 ? -dr : dr;
    return df > dr ? df : dr;
}
// Squares strictly ahead of sq on its file, seen from side.
inline Bitboard front_ray(int sq, int side) { return side == WHITE ? ray_north[sq] : ray_south[sq]; }
// Squares of the same colour (dark or light) as sq.
inline Bitboard same_colour_squares(int sq) { return square_colour[sq] ? DARK_SQUARES : ~DARK_SQUARES; }
// material_sig nibble of a piece type.
inline int piece_count(uint32_t sig, int type) { return int(sig >> (4 * (type - 1))) & 15; }

// Keeps a score out of the mate range.
inline int clamp_eval(int score) { return score > EVAL_LIMIT ? EVAL_LIMIT : score < -EVAL_LIMIT ? -EVAL_LIMIT : score; }

// Blend of an opening and an ending value by the phase.
inline int taper(int opening, int ending, int phase) { return (opening * (24 - phase) + ending * phase) / 24; }

inline void add_score(EvalInfo& ei, int side, int opening, int ending) {
    ei.score[0][side] = int16_t(ei.score[0][side] + opening);
    ei.score[1][side] = int16_t(ei.score[1][side] + ending);
}
inline void add_trace(int16_t& field, int value) { field = int16_t(field + value); }
// Raises a threat word, saturating.
inline void add_threat(PlyEntry* entry, int side, int amount) {
    int v = entry->threat[side] + amount;
    entry->threat[side] = int16_t(v > 32767 ? 32767 : v);
}
