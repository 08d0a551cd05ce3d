// Evaluations per second over positions met in fixed pseudo-random playouts: with the caches
// off (a depth-0 run: everything is recomputed), with the pawn hash alone (at the root, where
// the evaluation cache is not read) and with both caches (below the root: positions repeated
// from an earlier pass come from the evaluation cache).
#include <cstdio>
#include <vector>

#include "bench.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/evaluate.h"

namespace {

constexpr int RUNS = 5;
// Each timed run evaluates every collected position this many times; with both caches on, the
// passes after the first meet positions already stored.
constexpr int PASSES = 20;

// Each start gives 8 playouts of up to 100 plies.
const char* const starts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
};

// Filled once by collect_positions and read by evaluate_all and copy_all; bench_depth and
// bench_ply pass the settings because median_seconds takes a function with no arguments.
std::vector<Position> positions;
ThreadData* record;
int bench_depth;
int bench_ply;
// Every result is added here and its low 16 bits printed, so each evaluation's value is used.
uint64_t checksum;

void collect_positions() {
    ThreadData& t = *record;
    // A fixed seed makes every run collect the same positions in the same order.
    uint32_t seed = 12345;
    for (const char* fen : starts)
        for (int run = 0; run < 8; run++) {
            set_position_from_fen(t.pos, fen);
            for (int ply = 0; ply < 100; ply++) {
                MoveEntry list[MAX_LIST_MOVES];
                Position& pos = t.pos;
                const int side = pos.side_to_move;
                MoveEntry* end = gen_pawn_captures(pos, side, list);
                end = gen_piece_captures(pos, side, end);
                end = gen_promotions(pos, side, 1, end);
                end = gen_quiet_moves(pos, side, end);
                Move legal[MAX_LIST_MOVES];
                int n = 0;
                for (MoveEntry* m = list; m < end; m++)
                    if (is_legal_move(pos, side, m->move)) legal[n++] = m->move;
                // A position with no legal move ends that playout.
                if (n == 0) break;
                // Linear congruential step; the bits above the lowest 8 pick the move index modulo
                // n.
                seed = seed * 1103515245u + 12345u;
                make_move(pos, legal[(seed >> 8) % unsigned(n)]);
                // The ply and undo count are reset after each move, so every move of the playout
                // is made from the same ply state.
                t.ply = 1;
                t.undo_count = 0;
                // Positions in check are not kept.
                if (!in_check(pos, pos.side_to_move)) positions.push_back(pos);
            }
        }
}

void evaluate_all() {
    ThreadData& t = *record;
    t.iteration_depth = uint8_t(bench_depth);
    for (int pass = 0; pass < PASSES; pass++)
        for (const Position& p : positions) {
            copy_position(t.pos, p);
            // The threats at the evaluated ply are cleared before each call, so no earlier
            // position's threats are read.
            t.ply_stack[bench_ply].threat[0] = t.ply_stack[bench_ply].threat[1] = 0;
            checksum += uint64_t(evaluate(&t, t.pos.side_to_move, bench_ply, 0));
        }
    // Reset so later users of the game record see depth 0 again.
    t.iteration_depth = 0;
}

void copy_all() {
    ThreadData& t = *record;
    for (int pass = 0; pass < PASSES; pass++)
        for (const Position& p : positions) {
            copy_position(t.pos, p);
            checksum += t.pos.key;
        }
}

}  // namespace

int bench_eval() {
    record = game_record();
    positions.clear();
    collect_positions();
    const double count = double(positions.size()) * PASSES;
    // Copying alone is timed and subtracted from each evaluation timing, so the figures count the
    // evaluation only.
    const double copy_seconds = median_seconds(copy_all, RUNS);

    bench_depth = 0;
    bench_ply = 2;
    // Depth 0: caches off.
    const double off = median_seconds(evaluate_all, RUNS) - copy_seconds;
    // Emptied before each cached run, so its first pass starts with no stored entries.
    clear_eval_caches();
    bench_depth = 1;
    bench_ply = 1;
    // Ply 1 is the root: only the pawn hash is read.
    const double pawn_only = median_seconds(evaluate_all, RUNS) - copy_seconds;
    clear_eval_caches();
    bench_ply = 2;
    // The hit rate is the counters' growth over all runs of the measurement.
    const uint64_t hits_before = record->eval_cache_hits, evals_before = record->eval_count;
    const double on = median_seconds(evaluate_all, RUNS) - copy_seconds;
    const double hit_rate = double(record->eval_cache_hits - hits_before) / double(record->eval_count - evals_before);

    std::printf("eval  %zu positions x %d passes, median of %d\n", positions.size(), PASSES, RUNS);
    std::printf("eval  cache off  %8.2f M evals/s  (%.0f ns each)\n", count / off / 1e6, off / count * 1e9);
    std::printf("eval  pawn hash  %8.2f M evals/s  (%.0f ns each)\n", count / pawn_only / 1e6,
                pawn_only / count * 1e9);
    std::printf("eval  cache on   %8.2f M evals/s  (%.0f ns each, %.0f%% cache hits)\n", count / on / 1e6,
                on / count * 1e9, hit_rate * 100);
    std::printf("eval  (checksum %llu)\n", (unsigned long long)(checksum & 0xffff));
    std::fflush(stdout);
    return 0;  // needs nothing it could lack
}
