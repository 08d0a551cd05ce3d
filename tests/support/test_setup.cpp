#include "test_setup.h"

#include "board/bitboard.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "eval/evaluate.h"
#include "base/output.h"

void init_engine_for_tests() {
    log_enabled = 0;
    init_bitboards();
    init_zobrist_keys();
    alloc_thread_data(0);
    init_eval_defaults();
}

std::string testdata_path(const std::string& relative) { return std::string(VESK_TESTDATA) + "/" + relative; }

bool have_thread_record(int slot) { return thread_record(slot) != nullptr || alloc_thread_data(slot) == 0; }
