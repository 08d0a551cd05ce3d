/*
 * Searches each of the first positions of bench_fens from an empty table and prints each
 * position's time, then the totals. For each position it sets the board, clears the table, starts
 * the clock, prepares a normal search, searches, and stops the clock. It then reads the nodes from
 * the game record (single-record runs) or from the summed thread counters. Before the first
 * position, run_benchmark fixes the move time, silences search output, caps the depth and brings
 * the whole table in.
 */
#include "tools/benchmark.h"

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/eval_tables.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"

const char* const bench_fens[BENCH_POSITION_COUNT] = {
    "r1bqkb1r/pp1ppppp/2n2n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",
    "1n5k/3q3p/pp1p2pB/5r2/1PP1Qp2/P6P/6P1/2R3K1 w - -",
    "1r1qbr1k/4bp1p/p3p2Q/3pP3/2pP4/P1N1PN2/1PR2RP1/6K1 b - -",
    "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
    "r2r2k1/5pp1/2bPp3/p1N4p/1qQ5/2P2P2/BP4PP/1K1R4 b - -",
    "5r1k/5rp1/p1n1p1qp/2P1p3/P7/4QN1P/5PP1/2R1R2K w - -",
    "2r3k1/1pq1b1p1/p1b1pr1p/8/PP2pP2/2P1B3/4B1PP/RQR4K w - -",
    "1r3b2/3R2pk/6q1/3Q1p2/p6P/4B2P/1P3P1K/8 w - -",
    "r2r2k1/6bp/1P2q1p1/4pp2/p1N5/2Q5/PPR3PP/4R2K b - -",
    "2r1q2k/7p/p1np1P1P/8/1pP2R2/8/PP1Q4/R1KN2r1 b - -",
    "r1bq1r1k/p1pnbpp1/1p2p3/6p1/3PB3/5N2/PPPQ1PPP/2KR3R w - - ",
    "r1b2rk1/1p1nbppp/pq1p4/3B4/P2NP3/2N1p3/1PP3PP/R2Q1R1K w - -",
    "r3r1kb/1npb1p1p/2q2np1/4p1B1/ppP1P2Q/1P2RNNP/P1B2PP1/3R2K1 w - -",
    "2rr3k/2qnbppp/p1n1p3/1p1pP3/3P1N2/1Q1BBP2/PP3P1P/1KR3R1 w - -",
    "3q1r1k/1b3ppp/p1n5/1p1pPB2/2rP4/P6N/1P2Q1PP/R4RK1 w - -",
    "r1b1k2r/1p1pppb1/p5pp/3P4/q2p1B2/3P1Q2/PPP2PPP/R3R1K1 w kq -",
    "R4bk1/2Bbp2p/2p2pp1/1rPp4/3P4/4P2P/4BPPK/1q1Q4 w - -",
    "r2q1rk1/5ppp/3b4/1nnP2P1/1Q3BbP/Pp4N1/1P4B1/1KN2R1R b - -",
    "r7/5pk1/5p2/2p5/pp6/1P1B1KPN/P6P/8 b - -",
    "r2q3r/1p1bbQ2/4p1Bk/3pP3/1n1P1P1p/pP6/Pn4PP/R1B1R1K1 w - -",
};

namespace {

constexpr int BENCH_DEPTH = 17;
// A guard, not a limit of the measure: each position ends at its depth long before.
constexpr double BENCH_MOVE_SECONDS = 99;

// The searches run on the threads while this thread keeps the time check and the input
// going.
void search_on_threads() {
    start_search_threads();
    // The loop ends when every search thread is idle; check_time enforces the 99-second guard
    // meanwhile, and poll_commands lets a quit reach the searches.
    while (count_busy_threads() != 0) {
        check_time();
        poll_commands();
        sleep_ms(1);
    }
}

}  // namespace

void run_benchmark(int positions, bool single_record) {
    if (positions > BENCH_POSITION_COUNT) positions = BENCH_POSITION_COUNT;
    fixed_time = BENCH_MOVE_SECONDS;
    print_threshold = NEVER_PRINT;
    // Only a depth above 40 is replaced by BENCH_DEPTH, so a smaller limit set before the run is
    // kept for threaded searches; single-record searches use BENCH_DEPTH regardless.
    if (depth_limit > 40) depth_limit = BENCH_DEPTH;
    init_eval_tables();
    prepare_hash_table();  // every entry in use, so the node counts are the same on every run
    print_line("running benchmark");

    // Starting the time at 0.01 seconds keeps the nodes-per-second division below from dividing by
    // zero, even when no position takes measurable time.
    double total_time = 0.01, total_nodes_searched = 0;
    ThreadData& game = *game_record();
    for (int i = 0; i < positions; i++) {
        set_position_from_fen(game.pos, bench_fens[i]);
        // Each position starts from an empty table, so one position's entries never shape the next
        // one's search.
        clear_hash_table();
        update_clock(1);
        // prepare_search runs with a normal go request in place, which is reset once the search is
        // set up.
        go_request = SEARCH_NORMAL;
        prepare_search();
        go_request = SEARCH_NONE;
        if (single_record) {
            depth_limit = BENCH_DEPTH;
            iterative_deepening(0);
        } else {
            search_on_threads();
        }
        update_clock(0);
        search_state = SEARCH_NONE;
        double nodes;
        if (single_record) {
            nodes = double(relaxed(game.nodes));
        } else {
            // Threaded runs first add up every thread's counters, and the node total is then read
            // from total_nodes.
            sum_thread_counters();
            nodes = double(total_nodes[TOTAL_NODES].load());
        }
        const double seconds = elapsed_time;
        total_nodes_searched += nodes;
        total_time += seconds;
        print_format("pos %2d: %6.2f seconds", i, seconds);
        // The single-record searches read no input while they run: look between them.
        if (single_record) poll_commands();
        // A quit read during or after this position ends the loop, but the totals below are still
        // printed.
        if (quit_flag != 0) break;
    }
    print_format("total time= %0.2f seconds, nodes= %.0f, nps= %.0f", total_time, total_nodes_searched,
                 total_nodes_searched / total_time);
}
