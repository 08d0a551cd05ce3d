// The UCI protocol: one command at a time from the input reader. The handler sets options,
// the game position and the request flags; the engine loop starts and reports searches.
#pragma once
#include <atomic>
#include <cstdint>
#include "base/command_poll.h"

inline constexpr const char* engine_name = "Vesk 3.50";

// quit_flag (base/command_poll.h) ends the engine loop and the tool loops.
extern uint8_t own_book;                  // "OwnBook"

// What the latest "go" asked for, and the search it started: "infinite" holds the report
// until "stop" (main thread only, like the handler and the loop).
extern bool infinite_requested;
extern bool infinite_search;
// Monotonic seconds at which the latest "go" was read: its search's stopwatch starts there.
extern double go_read_time;

// Counts the times "Threads" made a new pool: a search started under another pool has lost
// the records its counters were kept in.
extern int thread_pool_changes;

// Executes one command (at most INPUT_LINE_LENGTH characters, no line end); may write
// into line.
void handle_uci_command(char* line);

// The effect of "quit": abandon any search and end the program.
void request_quit();

// What the end of standard input means once every command read has run: the program
// ends as on "quit", but a search with its own limit first runs to it and is reported;
// an infinite or ponder search is stopped and reported, and so is a console analysis
// without a depth, once it has completed its first iteration.
void finish_at_end_of_input();

// Starts a pool of wanted search threads (thread_count). When that fails, the largest
// pool it can make instead: fallback threads first, then halving; one message line
// "Threads <wanted> cannot be created, <verb> <made>". The count made, 0 when none.
int make_thread_pool(int wanted, int fallback, const char* verb);

// Stops a running search and waits until every search thread is idle; its report follows
// as usual. Needed before the table, the threads or the tablebases change.
void stop_search_and_wait();

// The legal move of the game position that a UCI move word (e2e4, e7e8q) names, or 0.
uint16_t legal_move_from_text(const char* word);
