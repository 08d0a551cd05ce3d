// The engine loop and the dispatch of the input: which handler a line goes to, what the
// end of input and a stop during a hold mean. The loop polls the input every 5 ms while
// idle, starts the searches that "go" asks for and has each one reported (search_control.h).
// Main thread only.
#pragma once

// Runs until quit_flag is set: begin_engine_loop, then engine_loop_step with the
// program's own waits and no observer until it says to end.
void engine_loop();

// What the loop does before its first turn: installs process_input as poll_commands, so
// the long console commands keep reading through it, loads the tablebases and the
// evaluation tables, sets up the start position (the console shows it) and clears the
// search request and quit_flag.
void begin_engine_loop();

// What a turn of the loop waits with, and whom it tells what it does. The program sleeps
// and waits on standard input and tells no one; a harness that runs the program's loop
// (the fuzz driver of the command targets) waits its own way and watches. Any observer
// may be null.
struct LoopHooks {
    void (*sleep)(int milliseconds);              // the platform's sleep_ms in the program
    bool (*wait_for_input)(int milliseconds);     // the platform's wait_for_input
    void (*command_read)(const char* command);    // a command taken off the queue, before it runs
    void (*command_done)(const char* command);    // the same command, after it ran
    void (*search_starting)();                    // a search is about to start: its limits are set
};

// One turn of the engine loop: a short wait (at most 5 ms), the waiting commands worked
// off up to one that starts a search or ends the program, the search asked for started,
// and a search that has ended reported. False once the program is to end (quit_flag); a
// search that "quit" abandons is not reported. begin_engine_loop must have run.
bool engine_loop_step(const LoopHooks& hooks);

// Polls the input once and executes at most one command; true when one ran (the turn's
// observer, when one runs it, is told before and after the command). "uci" always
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
