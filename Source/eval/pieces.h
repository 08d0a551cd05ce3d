// Piece terms of the evaluation: knights, bishops, rooks and queens (attack maps, mobility,
// outposts, files, seventh rank), hung pieces and pins.
#pragma once
#include "eval/terms.h"

// Knights, bishops, rooks, queens of both sides; completes the attack maps, double attacks
// and king-attack units.
void eval_pieces(EvalInfo& ei);
// Pieces of side that hang (raising its threat word), and pieces of side that are pinned.
void eval_hung_pieces(EvalInfo& ei, int side);
void eval_pins(EvalInfo& ei, int side);
