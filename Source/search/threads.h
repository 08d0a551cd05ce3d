// The pool of search threads: each owns thread_table[i] and polls its command byte
// (0 idle, 1 search, 99 end) every millisecond.
#pragma once
#include <atomic>
#include <cstdint>

// A spin lock that needs no set-up and cannot fail.
struct SpinLock {
    std::atomic<bool> held{false};
};
void spin_lock(SpinLock& lock);
void spin_unlock(SpinLock& lock);
struct SpinGuard {
    SpinLock& lock;
    explicit SpinGuard(SpinLock& l) : lock(l) { spin_lock(lock); }
    ~SpinGuard() { spin_unlock(lock); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;
};

extern SpinLock result_lock;   // around publishing the shared best result
extern SpinLock output_lock;   // around building and printing analysis lines

// Sums over the search threads: nodes, evaluations, evaluation-cache hits, table probes,
// table hits, pawn-hash probes, pawn-hash hits, tablebase hits.
enum TotalIndex { TOTAL_NODES, TOTAL_EVALS, TOTAL_EVAL_HITS, TOTAL_TT_PROBES, TOTAL_TT_HITS,
                  TOTAL_PAWN_PROBES, TOTAL_PAWN_HITS, TOTAL_TB_HITS };
extern std::atomic<uint64_t> total_nodes[8];

// What a starting search thread calls to install its record (alloc_thread_data); a test
// can put a failing allocator here.
extern int (*allocate_thread_record)(int slot);

// Starts threads 1..n and returns once each has installed a fresh record: 0, or the error
// code of the first creation that failed (ENOMEM when a thread could not allocate its
// record; that thread has ended).
int create_search_threads(int n);
// Stops any search and ends threads 1..n; stop_flag stays STOP_SHUTDOWN until the next search.
void destroy_search_threads(int n);
// Sets every search thread's command to 1; thread 1 gets a 5 ms head start.
void start_search_threads();
// Stops a running search and waits until every search thread is idle; its report follows
// as usual. Needed before the table, the threads or the tablebases change.
void stop_search_and_wait();
// Sum of the command bytes of slots 1..thread_count: 0 when every thread is idle.
int count_busy_threads();
void sum_thread_counters();
