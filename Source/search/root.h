// Iterative deepening and the root search, which publishes the main records' results into
// the shared result.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/thread_data.h"
#include "search/shared_result.h"  // the result its callers read

// One complete search on thread_table[index]; prepare_search has filled the record.
void iterative_deepening(int index);

// Searches the root moves from entry k of the root list at depth d (MultiPV line k).
void search_root(Position& pos, int side, int depth, int k);

// Offers the record's root result to the shared result (main records only).
void publish_root_result(ThreadData& t);
