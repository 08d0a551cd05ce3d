// Output and log: print_line (standard output and log), log_line (log only).
// Included from the board layer up, so it includes nothing of the engine.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

extern FILE* log_file;                     // "vesk.log", or null
extern std::atomic<int16_t> log_enabled;   // 0 = off
// 0 console, 2 UCI (1 is not used by this build).
extern std::atomic<int> protocol_mode;

void print_line(const char* text);
void log_line(const char* text);

// printf-style print_line into a bounded buffer (longer output is cut, never overflows).
void print_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message about bad input: "info string " and the text in UCI mode (so interfaces show
// it and never take it for a protocol line), the bare text in console mode.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
