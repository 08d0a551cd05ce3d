// Quiescence search: stand pat or improve with captures, queen promotions and (at the
// first level) quiet checks and pushes to the seventh rank.
#pragma once
#include "board/thread_data.h"

// Searches pos (side to move, not in check) at quiescence depth q; the stand-pat value is
// the ply's static_eval, already filled by the node search. Writes its line into pv_line
// from index ply on.
int quiesce(Position& pos, int side, int ply, int q, int alpha, int beta, int pv, Move* pv_line);
