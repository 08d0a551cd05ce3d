// Self-play match: the parameter set of "test1.rc" plays the start-up set, with short
// node-limited searches; a running score line after every game and every game into a PGN
// file that the book builder and the PGN scanner read back.
#pragma once
#include <cstdint>

constexpr int MATCH_FILE_NAME_SIZE = 140;  // 139 characters
constexpr int MATCH_GAMES = 8000;
constexpr int MATCH_MAX_PLIES = 700;       // a longer game is scored as a draw

extern char match_file_name[MATCH_FILE_NAME_SIZE];

// Plays the match into match_file_name; returns after the last game or on quit_flag.
void run_match();

// The score line after game g: "%4d games,  %3d %3d %3d  %0.3f (+/- %0.3f) %c".
void format_score_line(char* buffer, int size, int g, int wins, int losses, int draws);
