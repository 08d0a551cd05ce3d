// Analysis lines of a running search and the effective branching factor.
#pragma once
#include <cstdint>
#include "board/types.h"

extern int32_t uci_extra;   // "-uci_extra": thread number and mark before each line

// Prints one analysis line (UCI "info ... pv ..." or the console columns), or nothing
// below print_threshold, at depth 0 or for an empty line. thread 0 is the final report;
// multipv_index -1 marks lines not tied to a MultiPV line.
void print_search_info(int thread, int multipv_index, int depth, int score, const Move* line);
// Builds that line into buffer (size bytes); false when nothing would be printed.
// Does not lock or sum the counters.
bool format_search_info(char* buffer, int size, int thread, int multipv_index, int depth,
                        int score, const Move* line);
// The score text of a UCI line: "cp %d", "mate %d" or "mate -%d".
void format_uci_score(char* buffer, int size, int score);
double effective_branching_factor();
