// The input reader as seen from below the protocol layer: long loops of the tools and the
// book builder keep reading commands through poll_commands, which the engine loop's
// dispatch installs (for the engine loop, or for a tool run), and end when quit_flag is
// set ("quit", or the end of input).
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> quit_flag;

// Reads and executes at most one waiting command; true when one ran. While the input is
// held (a long console command, a tool run) it runs none: a typed stop ("quit", and "." at
// the console) then sets quit_flag. Does nothing (false) until the dispatch is installed.
// Main thread only.
bool poll_commands();
void install_command_poll(bool (*poll)());
