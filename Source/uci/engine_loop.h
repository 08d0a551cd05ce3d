// The engine loop: polls the input every 5 ms while idle, starts the searches that "go"
// asks for and reports each one with its final analysis line and "bestmove".
#pragma once
#include "board/types.h"

// Runs until quit_flag is set. Main thread only.
void engine_loop();

// Polls the input once and executes at most one command; true when one ran. "uci" always
// goes to the UCI handler, other lines to the handler of the protocol mode. When the
// input has ended and every queued command has run, the program ends as on "quit", but
// only once a search with its own limit has been reported (an infinite or ponder search
// is stopped and reported first). While the input is held nothing runs and the end of
// input ends nothing; a typed "quit" or "." sets quit_flag. Main thread only.
bool process_input();
