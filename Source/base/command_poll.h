// The input reader as seen from below the protocol layer. The long loops (the tools, the
// book builder, the console's perft and tune) keep reading the input through
// poll_commands, which the engine loop installs (its own dispatch, or a tool run's poll),
// and end when quit_flag is set. The input is held while they run: a typed "quit" (and at
// the console a ".") sets quit_flag, the end of input does not, so a long loop started
// without input (a background job, a script) runs to its end. Outside a hold quit_flag is
// set by "quit", and by the end of input once every command read has run.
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
