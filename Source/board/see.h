// Static exchange: captures on one square by least valuable attackers, each side free to stop.
#pragma once
#include "board/position.h"

// Value for side of capturing on to with the piece on from (64: side's least valuable
// attacker), given the occupancy; with stand_pat a loss counts 0. The position is restored.
int static_exchange(Position& pos, int side, int from, int to, Bitboard occ, int stand_pat);

// 1 when the move of the side to move is expected to lose at most 74 centipawns.
int see_not_losing(Position& pos, Move move);
