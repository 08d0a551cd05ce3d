// Fixed-depth searches of a few positions: nodes per second on one search thread, and the
// same searches on four threads.
#include <chrono>
#include <cstdio>

#include "bench.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/output.h"
#include "base/platform.h"

namespace {

struct BenchPosition {
    const char* name;
    const char* fen;
    int depth;
};

const BenchPosition positions[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 16},
    {"italian", "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -", 15},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 13},
    {"ending", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 20},
};

// Summed over the positions, so the total rate weighs each position by its time rather than
// averaging the four rates.
struct Totals {
    uint64_t nodes = 0;
    double seconds = 0;
};

void search_position(const BenchPosition& p, Totals& totals) {
    set_position_from_fen(game_record()->pos, p.fen);
    // Each position starts from an empty table, so its figures do not depend on the one searched
    // before it.
    clear_hash_table();
    prepare_hash_table();  // as "isready" does: no timed search runs beside the table's fill
    double seconds = search_on_pool(p.depth);
    // The node count is read only after the threads' counters are summed into total_nodes.
    sum_thread_counters();
    uint64_t nodes = total_nodes[TOTAL_NODES].load();
    std::printf("  %-9s depth %2d  %11llu nodes  %7.3f s  %7.0f knps\n", p.name, p.depth,
                (unsigned long long)nodes, seconds, nodes / seconds / 1000);
    std::fflush(stdout);
    totals.nodes += nodes;
    totals.seconds += seconds;
}

// Nodes per second of the positions on a pool of threads; -1 when it cannot be started.
double run_pool(int threads) {
    // thread_count is set before the pool is made, and the pool is destroyed after the positions,
    // so run_pool can be called again with another size.
    thread_count = uint8_t(threads);
    if (create_search_threads(threads) != 0) {
        std::printf("search: cannot start %d search threads\n", threads);
        return -1;
    }
    std::printf("search, %d thread%s:\n", threads, threads > 1 ? "s" : "");
    Totals totals;
    for (const BenchPosition& p : positions) search_position(p, totals);
    destroy_search_threads(threads);
    double nps = totals.nodes / totals.seconds;
    std::printf("  total %llu nodes  %.3f s  %.0f knps\n", (unsigned long long)totals.nodes, totals.seconds,
                nps / 1000);
    return nps;
}

}  // namespace

// Sets the depth and a go request, starts the pool and polls every millisecond, updating the
// clock, until no thread is busy; the returned wall time starts before the first clock update, so
// it includes prepare_search.
double search_on_pool(int depth) {
    depth_limit = int8_t(depth);
    go_request = 1;
    auto start = std::chrono::steady_clock::now();
    update_clock(1);
    prepare_search();
    start_search_threads();
    do {
        sleep_ms(1);
        update_clock(0);
    } while (count_busy_threads() != 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The settings every benchmark search uses; prepare_bench_search adds a 64 MB table, while the
// table benchmark calls this alone and makes its own tables.
void set_bench_search() {
    hash_mode = 1;
    print_threshold = NEVER_PRINT;
    protocol_mode = 2;
    moves_per_control = 1;
    fixed_time = 1e6;
    node_limit = 0;
    multipv_lines = 1;
}

bool prepare_bench_search() {
    set_bench_search();
    if (!make_exact_hash_table(64)) {
        std::printf("search: Hash 64 MB cannot be allocated\n");
        return false;
    }
    return true;
}

int bench_search() {
    if (!prepare_bench_search()) return 1;
    double one = run_pool(1);
    if (one < 0) return 1;
    double four = run_pool(4);
    if (four < 0) return 1;
    // The ratio compares rates, not time to depth: four threads may search more nodes to reach the
    // same depth.
    std::printf("search speed-up 1 -> 4 threads: %.2fx nodes per second\n", four / one);
    return 0;
}

int bench_search_one_thread() {
    if (!prepare_bench_search()) return 1;
    return run_pool(1) < 0 ? 1 : 0;
}
