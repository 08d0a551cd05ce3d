// Self-play match: the parameter set of "test1.rc" plays the start-up set, with short
// node-limited searches; a running score line after every game and every game into a PGN
// file that the book builder and the PGN scanner read back.
#pragma once
#include <cstdint>

#include "base/platform.h"
#include "board/types.h"
#include "eval/params.h"

constexpr int MATCH_FILE_NAME_SIZE = PATH_NAME_SIZE;
constexpr int MATCH_GAMES = 8000;
constexpr int MATCH_MAX_PLIES = 700;       // a longer game is scored as a draw

extern char match_file_name[MATCH_FILE_NAME_SIZE];

// Plays the match into match_file_name; returns after the last game or on quit_flag. The
// result is the exit status: 1 when "test1.rc" does not open, when match_file_name is one
// of the files the match reads ("test1.rc", "vesk.rc", the book), which it refuses to
// overwrite, when it cannot be made, or when a write to it fails (the match stops at once
// with "cannot write FILE: reason"); otherwise 0.
int run_match();

// Makes a player's set the live parameter block before its move, with the evaluation caches
// cleared; with derive set its piece-square tables are derived (its own file had none
// complete). The caller runs init_lmr_tables before the search.
void install_player(const ParamBlock& set, uint8_t derive);

// A game's state after a move decision: the mover's score (beyond ±1100 decides), the
// fifty-move counter, whether a move was found, and the plies recorded with it.
enum MatchOutcome { GOES_ON = 0, DRAWN = 1, WHITE_WON = 2, BLACK_WON = 3 };
int match_outcome(int score, int side, int rule50, bool has_move, int plies);

// A move as the match records it (8 bytes): e2e4, e7e8q; a1a1 for no move.
void match_move_text(Move move, char* text);

// The score line after game g: "%4d games,  %3d %3d %3d  %0.3f (+/- %0.3f) %c".
void format_score_line(char* buffer, int size, int g, int wins, int losses, int draws);
