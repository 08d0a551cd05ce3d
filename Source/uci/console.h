// The console language ("-c"): a person at a terminal sets up and edits positions, plays
// and takes back moves, analyses, changes settings, loads and saves games and looks at the
// engine's tables. Commands only raise search requests; the engine loop runs the searches
// and reports them through report_console_result.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/types.h"

extern std::atomic<uint8_t> self_play;   // "self": the engine plays both sides
extern int16_t debug_display;            // "debug": show the evaluation instead of the board

constexpr int CONSOLE_LINE_LENGTH = 255;  // longest console command

// Executes one console command (no line end). Main thread, between polls of the loop.
void handle_console_command(const char* line);

// The console's report of a finished search ("move= ...", "Hash fill= ...", an empty line),
// then self-play: the move is made and the next search requested. best is the search's
// move (0 for none); position_current tells whether the game record still holds the
// searched position (a command may have set up another one meanwhile).
void report_console_result(Move best, bool position_current);

// ---- shared by the console's files ----

// Stops a running search or analysis, waits until every search thread is idle and reports
// it; self-play ends. Run before the game record, the search records or the parameters
// are touched.
void end_running_search();
// The position after a change: the evaluation display when debug_display is set, else the
// board.
void show_position();
