// Material-driven endgame knowledge: pawnless dead draws, KBNK, lone king against major
// pieces, the single-pawn table answer, and the drawish-ending scale.
#pragma once
#include "eval/terms.h"

// True, with the result for side, when a pawnless rule or the single-pawn table decides.
bool eval_special_endgame(EvalInfo& ei, int side, int& result);
// Factor for the blended total of side (1.0 when no rule applies).
double drawish_scale(const EvalInfo& ei, int side, int total);
