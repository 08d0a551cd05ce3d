// The pool of search threads: each owns thread_table[i] and polls its command byte
// (0 idle, 1 search, 99 end) every millisecond.
#pragma once
#include <atomic>
#include <cstdint>
#include "search/shared_result.h"  // the totals and busy count the pool's users read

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
