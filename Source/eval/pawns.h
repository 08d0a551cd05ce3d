// Pawn terms of the evaluation: spans and passed pawns, per-pawn structure scores (kept in
// the pawn hash), blocked pawns, passed-pawn and candidate bonuses.
#pragma once
#include "eval/terms.h"

// On a pawn-hash miss: attack spans and passed pawns of the fresh entry.
void compute_pawn_spans(PawnHashEntry& entry, const Position& pos);
// On a pawn-hash miss: the per-pawn scores, pawn files and candidates of the entry.
void eval_pawn_structure(EvalInfo& ei);
// Every full evaluation: pawns whose square in front is occupied.
void eval_blocked_pawns(EvalInfo& ei);
// After king safety: passed pawns (raising the enemy's threat word), then candidates.
void eval_passed_pawns(EvalInfo& ei);
void eval_candidates(EvalInfo& ei);
