// The console's evaluation display ("ev"): the static evaluation of the game position with
// its phase, drawish-ending scale, hung and pinned pieces, a table of the evaluation terms
// and a board of what each piece contributed.
#pragma once
#include <cstdint>

// Results of the latest display's depth-0 run (both hold the static evaluation).
extern int16_t last_static_eval;
extern int16_t last_qscore;

// Evaluates the game position on search thread 1's record (every search thread must be
// idle) and prints the breakdown with one print_line. depth_limit is left as it was.
void print_eval();
