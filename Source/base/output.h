// Output and log: print_line (standard output and log), log_line (log only).
// Included from the board layer up, so it includes nothing of the engine.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdio>

extern FILE* log_file;                     // "vesk.log", or null
extern std::atomic<int16_t> log_enabled;   // 0 = off
// The protocol of the commands and the output (1 is not used by this build).
enum ProtocolMode : int { PROTOCOL_CONSOLE = 0, PROTOCOL_UCI = 2 };
extern std::atomic<int> protocol_mode;  // a ProtocolMode
// A tool run from the start-up switches: a terminal, not an interface, reads its messages,
// so they are plain lines under either protocol (its other lines keep the protocol's form).
extern std::atomic<bool> plain_messages;

void print_line(const char* text);
void log_line(const char* text);

// printf-style print_line into a bounded buffer (longer output is cut, never overflows).
void print_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message about bad input: "info string " and the text in UCI mode (so interfaces show
// it and never take it for a protocol line), the bare text in console mode and in a tool
// run (plain_messages).
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Outside text (a typed word, a file name, a word of a file) made fit to echo in a message:
// control bytes and DEL become '?', so an arrow key or an escape sequence cannot move the
// cursor or colour the terminal and a carriage return cannot split the line. The copy is
// cut to size - 1 characters; the result is buffer.
const char* printable(const char* text, char* buffer, size_t size);
