// The UCI protocol: one command at a time from the input reader. The handler sets options,
// the game position and the request flags; the engine loop starts and reports searches.
#pragma once
#include <cstdint>

inline constexpr const char* engine_name = "Vesk 3.50";

// Executes one command (at most INPUT_LINE_LENGTH characters, no line end); may write
// into line.
void handle_uci_command(char* line);

// What the end of standard input means once every command read has run: the program
// ends as on "quit", but a search with its own limit first runs to it and is reported;
// an infinite or ponder search is stopped and reported, and so is a console analysis
// without a depth, once it has completed its first iteration.
void finish_at_end_of_input();

// The legal move of the game position that a UCI move word (e2e4, e7e8q) names, or 0.
uint16_t legal_move_from_text(const char* word);
