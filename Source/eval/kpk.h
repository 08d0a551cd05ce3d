// Win/draw table of king and pawn against king, built at start-up by retrograde iteration.
#pragma once
#include <cstdint>

#include "board/position.h"

// [side to move: 0 pawn's side, 1 defender][pawn index: file a-d + 4 * rank][attacker
// king][defender king]: 0 illegal, 1 not won, 2 won (4 undecided, only while building).
extern uint8_t kpk_table[2][32][64][64];

void init_kpk_table();

// True when the side with the pawn wins: pawn of colour pawn_side on pawn_sq, its king on
// own_king, the other king on other_king, side_to_move to move.
bool kpk_win(int pawn_side, int pawn_sq, int own_king, int other_king, int side_to_move);

// For a position of the two kings and one pawn: +800 when side owns the pawn and wins,
// -800 when the other side does, else 0. side is taken as the side to move.
int probe_kpk(const Position* pos, int side);
