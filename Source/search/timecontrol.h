// Time control and search state: the settings that shape a search, the stop flag, the
// stopwatch, the preparation of every search and the main thread's time check.
// Values that search threads read while another thread may write them are atomics.
#pragma once
#include <atomic>
#include <cstdint>

// Time-control kind: 0 sudden death, 1 fixed limits per move, N > 1 N moves per control.
extern uint8_t moves_per_control;
constexpr double START_SECONDS = 5;       // fixed_time and both clocks until a command sets them
extern double fixed_time;                 // seconds per move when moves_per_control is 1
// A move budget of NO_TIME_LIMIT seconds or more is no time limit: the search ends only by
// its depth, its nodes or a command. A console analysis gets exactly this.
constexpr double NO_TIME_LIMIT = 99999;
extern double clock_seconds[2];           // remaining time of white and black, seconds
extern double increment;                  // seconds per move
extern int16_t moves_to_go;               // "movestogo", or computed by prepare_search
// "Communication Overhead" in milliseconds: its default, largest and smallest value.
constexpr int DEFAULT_OVERHEAD_MS = 25;
constexpr int MAX_OVERHEAD_MS = 5000;
constexpr int MIN_OVERHEAD_MS = 0;
extern double comm_overhead;              // seconds
constexpr int DEFAULT_PONDER = 1;         // "Ponder": on
extern int16_t ponder_enabled;
extern double target_time;                // budget of the current move, seconds
extern std::atomic<double> elapsed_time;  // seconds since update_clock(1), kept by check_time

// Why a search stops; STOP_NONE while it runs.
enum StopReason : uint8_t {
    STOP_NONE = 0,
    STOP_DONE = 1,        // a limit, "stop", thread 1 done, a book move
    STOP_ABANDONED = 2,   // abandoned by a command or console time
    STOP_NO_MOVE = 3,     // no legal root move
    STOP_SHUTDOWN = 99,   // the threads end
};
extern std::atomic<uint8_t> stop_flag;     // a StopReason
// The kind of search running (search_state, copied from go_request) or asked for
// (go_request, pending).
enum SearchKind : uint8_t { SEARCH_NONE = 0, SEARCH_NORMAL = 1, SEARCH_PONDER = 2, SEARCH_ANALYSIS = 3 };
extern std::atomic<uint8_t> search_state;  // a SearchKind
extern std::atomic<uint8_t> go_request;    // a SearchKind

extern uint8_t root_side;                 // side to move at the root

extern std::atomic<double> print_threshold;  // seconds before analysis lines; 9999 never
extern uint64_t node_limit;                   // 0 none
extern std::atomic<int8_t> depth_limit;       // default MAX_DEPTH
// "MultiPV": its default, largest and smallest number of lines.
constexpr int DEFAULT_MULTIPV = 1;
constexpr int MAX_MULTIPV = 255;
constexpr int MIN_MULTIPV = 1;
extern std::atomic<int16_t> multipv_lines;    // MIN_MULTIPV..MAX_MULTIPV

constexpr double NEVER_PRINT = 9999;
constexpr uint64_t NO_NODE_LIMIT = uint64_t(1) << 62;

// Sets stop_flag to value only when no stop is pending (compare-exchange), so an earlier
// reason is never overwritten; true when this call stopped the search.
inline bool stop_if_running(uint8_t value) {
    uint8_t running = STOP_NONE;
    return stop_flag.compare_exchange_strong(running, value, std::memory_order_relaxed);
}
inline bool search_stopped() { return stop_flag.load(std::memory_order_relaxed) != STOP_NONE; }

// flag != 0 starts the stopwatch; 0 refreshes elapsed_time.
void update_clock(int flag);
// Starts the stopwatch at an earlier monotonic time (when the request was read), so
// elapsed_time counts from there.
void start_clock_at(double start);
// Before every search: clears the stop flag and shared result, fixes contempt, table age
// and time budget, copies the game record into every search record.
void prepare_search();
// Main thread only: raises the stop flag when the move's time is spent.
void check_time();
// The same decision on elapsed_time as it stands (check_time refreshes it first).
void apply_time_limits();
