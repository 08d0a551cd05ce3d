// Zobrist keys: one table serves pieces, castling rights and en-passant squares.
#pragma once
#include <cstdint>
#include "board/position.h"

// [0..65] en-passant square / castling rights, [68 + code * 64 + square] piece keys.
extern uint64_t zobrist[1092];
inline constexpr uint64_t side_keys[2] = {0, ~0ULL};
extern uint32_t zobrist_seed;

void init_zobrist_keys();

inline uint64_t piece_key(int code, int sq) { return zobrist[68 + code * 64 + sq]; }
// Full key of a position: pieces, en-passant square, castling rights, side to move.
inline uint64_t full_key(const Position& pos) {
    return pos.key ^ zobrist[pos.ep_square] ^ zobrist[pos.castling] ^ side_keys[pos.side_to_move];
}
