// The console language ("-c"): a person at a terminal sets up and edits positions, plays
// and takes back moves, analyses, changes settings, loads and saves games and looks at the
// engine's tables. Commands only raise search requests; the engine loop runs the searches
// and reports them (search_control.h).
#pragma once
#include <cstdint>

extern int16_t debug_display;            // "debug": show the evaluation instead of the board

constexpr int CONSOLE_LINE_LENGTH = 255;  // longest console command

// Executes one console command (no line end). Main thread, between polls of the loop.
void handle_console_command(const char* line);
// True when handle_console_command takes line for the command word: a line it does not
// ignore as too long, whose first word that is. How a line waiting behind a long command is
// judged ("." and "quit" stop it, "edit" makes the lines after it the board editor's).
bool is_console_command(const char* line, const char* word);
