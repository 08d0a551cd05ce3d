// The pool of search threads: each owns thread_table[i] and polls its command byte
// (0 idle, 1 search, 2 take a fresh record, 99 end) every millisecond.
#pragma once
#include <atomic>
#include <cstdint>
#include "search/shared_result.h"  // the totals and busy count the pool's users read

// What a search thread calls to install its record (alloc_thread_data), on start and on
// renewal; a test can put a failing allocator here.
extern int (*allocate_thread_record)(int slot);
// Starts a detached thread running routine(argument): 0, or pthread_create's error code. A
// test can put a stand-in here.
extern int (*start_thread)(void* (*routine)(void*), void* argument);

// Makes the pool threads 1..n and returns once each has installed a fresh record: the
// threads there are take one in place, new threads start in the slots above, and only when
// all of that worked do the threads above n end (their records stay). 0, or the error code
// of the first creation that failed (ENOMEM when a thread found no memory for its record).
// A failure leaves the pool as many threads as it had: the threads this call started end
// again, and one whose renewal failed keeps its former record. Not for callers other than
// the main thread; a running search is stopped first.
int create_search_threads(int n);
// The threads 1..k of the pool that run: 0 when there is none.
int search_pool_size();
// Stops any search and ends threads 1..n; stop_flag stays STOP_SHUTDOWN until the next search.
void destroy_search_threads(int n);
// Sets every search thread's command to 1; thread 1 gets a 5 ms head start.
void start_search_threads();
// Stops a running search and waits until every search thread is idle; its report follows
// as usual. Needed before the table, the threads or the tablebases change.
void stop_search_and_wait();
