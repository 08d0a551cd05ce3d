// Puts the settings that commands, switches and searches change back to the values the
// engine starts with (log off): time control, limits, options, protocol and the search
// request and state, the table's use. The table size and the thread count stay: they go
// with a table and a pool that exist. Header only and free of GoogleTest, so the fuzz
// targets use it too.
#pragma once
#include "base/command_poll.h"
#include "base/output.h"
#include "search/search_output.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/search_control.h"

inline void reset_engine_settings() {
    log_enabled = 0;
    protocol_mode = PROTOCOL_UCI;
    uci_extra = 0;
    go_request = SEARCH_NONE;
    search_state = SEARCH_NONE;
    stop_flag = STOP_NONE;
    quit_flag = 0;
    moves_per_control = 1;
    fixed_time = START_SECONDS;
    clock_seconds[0] = clock_seconds[1] = START_SECONDS;
    increment = 0;
    moves_to_go = 0;
    depth_limit = MAX_DEPTH;
    node_limit = 0;
    print_threshold = 0;
    comm_overhead = DEFAULT_OVERHEAD_MS * 0.001;
    ponder_enabled = DEFAULT_PONDER;
    multipv_lines = DEFAULT_MULTIPV;
    own_book = 0;
    hash_mode = HASH_ON;
    infinite_requested = false;
    infinite_search = false;
}
