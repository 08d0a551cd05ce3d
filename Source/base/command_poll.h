// The input reader as seen from below the protocol layer: long loops of the tools and the
// book builder keep reading commands through poll_commands, which the protocol layer
// installs at start-up, and end when quit_flag is set ("quit", or the end of input).
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> quit_flag;

// Reads and executes at most one waiting command; true when one ran. While a long console
// command holds the input it runs none: a typed "quit" or "." then sets quit_flag. Does
// nothing (false) until the protocol layer installs its reader. Main thread only.
bool poll_commands();
void install_command_poll(bool (*poll)());
