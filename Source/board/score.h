// Scores: centipawns from the side to move's point of view. The table, the searches and
// their output all read scores in these terms, so they live below all of them.
#pragma once

// Mate at ply p scores MATE_SCORE - p for the side that mates, p - MATE_SCORE for the side
// that is mated (the root is ply 1).
constexpr int MATE_SCORE = 10000;
// The bound of a full window.
constexpr int INFINITE_SCORE = 10000;
// |score| beyond this is a mate score: kept relative to the node in the table, and a window
// bound beyond it counts as infinite.
constexpr int MATE_BOUND = 9697;
// A tablebase win at ply p scores TB_WIN_SCORE - p, a loss TB_LOSS_SCORE + p: below every
// mate the search can find.
constexpr int TB_WIN_SCORE = 9799;
constexpr int TB_LOSS_SCORE = -9800;
// A score above MATE_FOUND is a mate the search found, not a tablebase win; the output
// shows it, and one below -MATE_FOUND - 1, as "mate".
constexpr int MATE_FOUND = 9899;
