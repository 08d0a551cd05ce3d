/*
 * Times perft counts of two positions and answers a one-off perft command. count_nodes sets the
 * position, zeroes the game record's node counter and lets perft_count add to it. median_seconds
 * is handed run_once, which takes no arguments, so time_position passes the position and depth
 * through the file's globals and reads back the count of the last run.
 */
#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"

namespace {

constexpr int RUNS = 5;
const char* const kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

const char* bench_fen;
int bench_depth;
uint64_t bench_nodes;

uint64_t count_nodes(const char* fen, int depth) {
    ThreadData& t = *game_record();
    set_position_from_fen(t.pos, fen);
    t.nodes = 0;
    perft_count(t, t.pos.side_to_move, t.ply, depth);
    return t.nodes;
}

void run_once() { bench_nodes = count_nodes(bench_fen, bench_depth); }

void time_position(const char* name, const char* fen, int depth) {
    bench_fen = fen;
    bench_depth = depth;
    double seconds = median_seconds(run_once, RUNS);
    std::printf("perft %d %-10s %12llu nodes  %7.3f s  %6.1f Mnps (median of %d)\n", depth, name,
                (unsigned long long)bench_nodes, seconds, bench_nodes / seconds / 1e6, RUNS);
    std::fflush(stdout);
}

}  // namespace

int perft_bench() {
    time_position("start", start_fen, 6);
    time_position("kiwipete", kiwipete, 5);
    return 0;  // needs nothing it could lack
}

int perft_count_command(const char* fen, const char* depth_text) {
    char* end = nullptr;
    long depth = std::strtol(depth_text, &end, 10);
    // Rejects empty text, trailing characters and depths outside 0 to 20: "5x" leaves end at 'x',
    // so it prints bad depth and returns 1.
    if (end == depth_text || *end != 0 || depth < 0 || depth > 20) {
        std::printf("bad depth '%s'\n", depth_text);
        return 1;
    }
    ThreadData& t = *game_record();
    if (!set_position_from_fen(t.pos, fen)) return 1;
    t.nodes = 0;
    perft_count(t, t.pos.side_to_move, t.ply, int(depth));
    std::printf("%llu\n", (unsigned long long)t.nodes.load());
    return 0;
}
