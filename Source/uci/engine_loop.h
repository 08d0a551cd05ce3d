// The engine loop and the dispatch of the input: which handler a line goes to, what the
// end of input and a stop during a hold mean. The loop polls the input every 5 ms while
// idle, starts the searches that "go" asks for and has each one reported (search_control.h).
// Main thread only.
#pragma once

// Runs until quit_flag is set. Installs process_input as poll_commands first, so the long
// console commands keep reading through it.
void engine_loop();

// Polls the input once and executes at most one command; true when one ran. "uci" always
// goes to the UCI handler, other lines to the handler of the protocol mode (at the
// console a "." is one of its commands: it stops the running search and self-play). When
// the input has ended and every queued command has run, the program ends as on "quit",
// but only once a search with its own limit has been reported (an infinite or ponder
// search is stopped and reported first). While a long console command (mkbook, tune,
// perft) holds the input, nothing runs and the end of input ends nothing; the lines typed
// meanwhile are read in the order they will run, and quit_flag stops the long command at
// the first that is a "." the console would take for one (it is used up) or a "quit" (it
// still runs in its turn). The lines of a board editor that waits to run stop nothing,
// its closing "." included, and after a waiting "uci" only "quit" stops. Main thread only.
bool process_input();

// What the end of standard input means once every command read has run: the program
// ends as on "quit", but a search with its own limit first runs to it and is reported;
// an infinite or ponder search is stopped and reported, and so is a console search with
// no limit (search_has_limit), once it has completed its first iteration. Self-play ends
// with the search that runs.
void finish_at_end_of_input();

// Holds the input for the rest of the program and installs the poll of a tool run as
// poll_commands: what is typed waits and never runs, except that "quit" ends the run; the
// end of input does not, so a run started without input (a background job) goes to its end.
// A tool whose file is standard input (reads_standard_input) reads every byte of it: the
// poll then reads nothing, and no "quit" can come.
void install_tool_input(bool reads_standard_input);
