// Starting, stopping and reporting searches, below the command handlers and the engine
// loop: the request state the handlers set and the loop reads, the thread pool, the stop
// of a running search and the report of a finished one ("bestmove", or the console's
// summary and self-play move). Main thread only, unless a line says otherwise.
#pragma once
#include <atomic>
#include <cstdint>

#include "board/types.h"
#include "search/timecontrol.h"


extern uint8_t own_book;                  // "OwnBook": the book is asked before each search
extern std::atomic<uint8_t> self_play;   // console "self": the engine plays both sides

// What the latest "go" asked for, and the search it started: "infinite" holds the report
// until "stop".
extern bool infinite_requested;
extern bool infinite_search;
// Monotonic seconds at which the latest "go" was read: its search's stopwatch starts there.
extern double go_read_time;

// Counts the times "Threads" made a new pool: a search started under another pool has lost
// the records its counters were kept in.
extern int thread_pool_changes;

// The effect of "quit": abandon any search and end the program (quit_flag, base/command_poll.h).
void request_quit();

// Makes the pool wanted search threads (thread_count). When that fails, the largest pool
// it can make instead: fallback threads first, then halving, and when not even a pool of
// one can be made, the pool there was; one message line "Threads <wanted> cannot be
// created, <verb> <count>". The pool's count, 0 when there is none.
int make_thread_pool(int wanted, int fallback, const char* verb);

// Starts the search go_request asks for on the game position (or plays the book move).
void start_search();

// True when the search started last ends by itself: a depth below MAX_DEPTH, a node limit
// or a move budget below NO_TIME_LIMIT.
bool search_has_limit();

// The effect of "stop", and the first step of a "go" (which abandons the search): a running
// or held (ponder, infinite) search ends for reason, and the engine loop reports it.
// Nothing when no search is active.
void stop_search(StopReason reason = STOP_DONE);

// Stops a running search or analysis, waits until every search thread is idle and reports
// it; self-play ends. Run before the game record, the search records or the parameters
// are touched.
void end_running_search();

// Reports the finished search: its closing analysis line, then "bestmove" (UCI) or the
// console's summary and self-play move. Every search thread must be idle.
void report_search_result();

// The move the report names: the search's best move when it is legal in the searched
// position, else the first legal move there (a search stopped before its first result);
// 0 only when the position has no legal move.
Move checked_best_move(Move best);
// The ponder move when it is a legal reply to best, else 0.
Move checked_ponder_move(Move best, Move ponder);

// The console's report of a finished search ("move= ...", "Hash fill= ...", an empty line),
// then self-play: the move is made and the next search requested. best is the search's
// move (0 for none); position_current tells whether the game record still holds the
// searched position (a command may have set up another one meanwhile).
void report_console_result(Move best, bool position_current);
