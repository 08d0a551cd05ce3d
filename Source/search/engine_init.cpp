#include "search/engine_init.h"

#include "board/bitboard.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "eval/evaluate.h"
#include "search/draw.h"

int init_engine(const char* parameter_file) {
    if (alloc_thread_data(0) != 0) return -1;
    init_bitboards();
    init_zobrist_keys();
    init_evaluation(parameter_file);
    // The reduction tables follow LMR_strength, which the parameter file may set.
    init_lmr_tables();
    return 0;
}
