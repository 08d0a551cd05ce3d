// King safety (shield, storm, zone attacks, safe checks, danger table) and the king's
// ending activity.
#pragma once
#include "eval/terms.h"

// Scores the king of side on king_sq; may set side's threat word to 5000 (queen contact check).
void eval_king_safety(EvalInfo* ei, int side, int king_sq);
