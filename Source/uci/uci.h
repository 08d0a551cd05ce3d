// The UCI protocol: one command at a time from the engine loop's dispatch. The handler sets
// options, the game position and the search requests (search_control.h); the engine loop
// starts the searches and has them reported.
#pragma once
#include <cstdint>

inline constexpr const char* engine_name = "Vesk 3.50";

// Executes one command (at most INPUT_LINE_LENGTH characters, no line end).
void handle_uci_command(const char* line);

// The legal move of the game position that a UCI move word (e2e4, e7e8q) names, or 0.
uint16_t legal_move_from_text(const char* word);
