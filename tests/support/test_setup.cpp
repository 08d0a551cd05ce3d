#include "test_setup.h"

#include <new>

#include "board/thread_data.h"
#include "base/command_poll.h"
#include "base/output.h"
#include "search/engine_init.h"
#include "search/search_output.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/search_control.h"

void init_engine_for_tests() {
    log_enabled = 0;
    if (init_engine(nullptr) != 0) throw std::bad_alloc();
}

std::string testdata_path(const std::string& relative) { return std::string(VESK_TESTDATA) + "/" + relative; }

bool have_thread_record(int slot) { return thread_record(slot) != nullptr || alloc_thread_data(slot) == 0; }

void reset_engine_settings() {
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
