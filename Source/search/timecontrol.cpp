/*
 * Turns the time-control settings into a budget for each move and decides when a running search
 * must stop. prepare_search runs before each search: it clears the stop flag and shared result,
 * sets contempt and table age, computes target_time and resets each thread record, copying the
 * game record into each record above 0. During the search, check_time refreshes elapsed_time from
 * the stopwatch that update_clock or start_clock_at started, then apply_time_limits may add a
 * share of the remaining clock when the search looks unsettled, and stops through stop_if_running.
 */
#include "search/timecontrol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/score.h"
#include "board/thread_data.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/shared_result.h"
#include "search/tt.h"
#include "base/output.h"
#include "base/platform.h"

uint8_t moves_per_control = 1;
double fixed_time = START_SECONDS;
double clock_seconds[2] = {START_SECONDS, START_SECONDS};
double increment = 0.0;
int16_t moves_to_go = 0;
double comm_overhead = DEFAULT_OVERHEAD_MS * 0.001;
int16_t ponder_enabled = DEFAULT_PONDER;
double target_time = 1.0;
std::atomic<double> elapsed_time{0.0};

std::atomic<uint8_t> stop_flag{STOP_NONE};
std::atomic<uint8_t> search_state{SEARCH_NONE};
std::atomic<uint8_t> go_request{SEARCH_NONE};

uint8_t root_side = WHITE;

std::atomic<double> print_threshold{0.0};
uint64_t node_limit = 0;
std::atomic<int8_t> depth_limit{MAX_DEPTH};
std::atomic<int16_t> multipv_lines{DEFAULT_MULTIPV};

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
// Monotonic time at which the stopwatch was started; elapsed_time counts from it.
double clock_start = 0.0;

// The move's budget from the kind of time control, the clock and the game ply.
void compute_target_time(int ply, int side) {
    if (moves_per_control == 1) {
        target_time = fixed_time;
        // A fixed limit per move is also shown as the clock, so apply_time_limits measures the
        // remaining time against it.
        clock_seconds[side] = fixed_time;
        return;
    }
    int m;
    // m is the number of moves the clock must still last. In sudden death it falls from 38 and
    // never goes below 24 (ply 10 gives 33). With N moves per control it is the count left in the
    // current control (40 per control at ply 20 gives 30).
    if (moves_per_control == 0) m = ply > 29 ? 24 : 38 - ply / 2;
    else if (protocol_mode.load(mo_relaxed) == PROTOCOL_UCI) m = moves_to_go;
    else m = moves_per_control - (ply / 2) % moves_per_control;
    // "movestogo 0" or less would divide by zero: at least this move is still to play.
    if (m < 1) m = 1;
    moves_to_go = int16_t(m);

    double c = clock_seconds[side];
    // The +1 keeps a reserve: 60 s with m = 24 gives 2.4 s, and pondering raises that to 3.12 s.
    target_time = c / (m + 1);
    if (ponder_enabled != 0 && m > 2) target_time *= 1.3;
    // A share of the increment that shrinks as the clock runs low: 1 s with c = 60 adds about 0.97
    // s.
    if (increment > 0 && c > 4 * comm_overhead) target_time += increment * c / (2 * increment + c);
    // Cap and floor are applied last, so the floor of 2 ms wins even when the cap is below it.
    double cap = 0.65 * c - 4 * comm_overhead;
    if (target_time > cap) target_time = cap;
    if (target_time < 0.002) target_time = 0.002;
}

void reset_record(ThreadData& t) {
    t.iteration_depth.store(0, mo_relaxed);
    t.root_status.store(0, mo_relaxed);
    t.result_depth.store(0, mo_relaxed);
    t.seldepth.store(0, mo_relaxed);
    t.root_score.store(0, mo_relaxed);
    t.nodes.store(0, mo_relaxed);
    t.tb_hits.store(0, mo_relaxed);
    t.eval_count.store(0, mo_relaxed);
    t.eval_cache_hits.store(0, mo_relaxed);
    t.tt_probes.store(0, mo_relaxed);
    t.tt_hits.store(0, mo_relaxed);
    t.pawn_probes.store(0, mo_relaxed);
    t.pawn_hits.store(0, mo_relaxed);
    t.ply = 1;
    set_pv_first_move(t.root_pv, MOVE_NONE);
    // A node limit of 0 means none, stored as a value no search reaches.
    t.max_nodes = node_limit != 0 ? node_limit : NO_NODE_LIMIT;
}

void copy_game_into(ThreadData& t, const ThreadData& game) {
    copy_position(t.pos, game.pos);
    // At most UNDO_SIZE - 2, so that the count + 1 copied entries and the MOVE_NONE entry after
    // them all fit in the stack.
    int count = std::clamp<int>(game.undo_count, 0, UNDO_SIZE - 2);
    t.undo_count = int16_t(count);
    t.dropped_plies = game.dropped_plies;
    t.last_move = game.last_move;
    std::memcpy(t.undo_stack, game.undo_stack, sizeof(UndoEntry) * size_t(count + 1));
    t.undo_stack[count + 1].move = MOVE_NONE;
}

void log_search_start(const ThreadData& game) {
    char fen[96];
    char line[128];
    position_to_fen(game.pos, fen);
    // Printed only in console mode.
    double clock = clock_seconds[game.pos.side_to_move];
    if (protocol_mode.load(mo_relaxed) == PROTOCOL_UCI) {
        std::snprintf(line, sizeof line, "info string fen %s", fen);
        log_line(line);
        std::snprintf(line, sizeof line, "info string ply= %d, trg_time= %0.3f sec", game_ply(game),
                      target_time);
        log_line(line);
    } else {
        std::snprintf(line, sizeof line, "fen %s", fen);
        print_line(line);
        std::snprintf(line, sizeof line, "Ply= %d, Clock= %0.2fs  Target time= %0.2fs", game_ply(game),
                      clock, target_time);
        print_line(line);
    }
}

}  // namespace

void update_clock(int flag) {
    double now = monotonic_seconds();
    if (flag != 0) {
        clock_start = now;
        elapsed_time.store(0.0, mo_relaxed);
    } else {
        elapsed_time.store(now - clock_start, mo_relaxed);
    }
}

void start_clock_at(double start) {
    double now = monotonic_seconds();
    // A start of 0 or less, or one later than now, falls back to now, so elapsed_time is never
    // negative.
    clock_start = start > 0 && start <= now ? start : now;
    elapsed_time.store(now - clock_start, mo_relaxed);
}

void prepare_search() {
    stop_flag.store(STOP_NONE, mo_relaxed);

    best_score.store(-INFINITE_SCORE, mo_relaxed);
    set_pv_first_move(best_pv, MOVE_NONE);
    best_depth.store(0, mo_relaxed);
    current_depth.store(0, mo_relaxed);
    last_completed_depth.store(0, mo_relaxed);
    best_move_change_depth.store(0, mo_relaxed);
    easy_move.store(0, mo_relaxed);

    ThreadData& game = *game_record();
    root_side = game.pos.side_to_move;
    // Contempt is symmetric: the root side gets the draw score, the opponent gets its negation.
    int16_t draw_score = param_block.draw_score;
    contempt[root_side] = draw_score;
    contempt[root_side ^ 1] = int16_t(-draw_score);

    // Table age grows with the game ply and is clamped so that it fits int16_t.
    tt_age.store(int16_t(std::min(game_ply(game) + 1, int(INT16_MAX))), mo_relaxed);
    search_state.store(go_request.load(mo_relaxed), mo_relaxed);

    compute_target_time(game_ply(game), game.pos.side_to_move);

    int n = thread_count.load(mo_relaxed);
    // Record 0 is only reset; each record above 0 also receives the game record to search from.
    for (int i = 0; i <= n; i++) {
        ThreadData* t = thread_record(i);
        if (t == nullptr) continue;
        reset_record(*t);
        if (i > 0) copy_game_into(*t, game);
    }

    if (print_threshold.load(mo_relaxed) < NEVER_PRINT) log_search_start(game);
}

void check_time() {
    update_clock(0);
    apply_time_limits();
}

void apply_time_limits() {
    double elapsed = elapsed_time.load(mo_relaxed);
    // The first 20 ms let a search settle, but never beyond a smaller budget: at a fast
    // clock the target itself can be a few milliseconds.
    if (stop_flag.load(mo_relaxed) != STOP_NONE || search_state.load(mo_relaxed) == SEARCH_PONDER || best_depth.load(mo_relaxed) < 2 ||
        elapsed < std::min(0.02, target_time))
        return;
    ThreadData* first = thread_record(1);
    if (first == nullptr) return;

    // s is thread 1's score at its last iteration depth d.
    int d = first->iteration_depth.load(mo_relaxed);
    int s = d > 0 ? first->score_at_depth[d - 1].load(mo_relaxed) : -INFINITE_SCORE;
    int best = best_score.load(mo_relaxed);
    Move best_mv = best_move();
    double c = clock_seconds[root_side];
    int change_depth = best_move_change_depth.load(mo_relaxed);

    // Tolerance for a score drop: 160 centipawns gives 25, and any score above 799 gives 65.
    int g = std::abs(s) > 799 ? 65 : std::abs(s) / 16 + 15;
    // p is a percentage of the remaining clock that is added to the budget; the highest reason
    // found wins.
    int p = 0;
    int n = thread_count.load(mo_relaxed);
    for (int i = 1; i <= n; i++) {
        ThreadData* t = thread_record(i);
        if (t == nullptr || t->iteration_depth.load(mo_relaxed) < d) continue;
        int score = t->root_score.load(mo_relaxed);
        int status = t->root_status.load(mo_relaxed);
        // Only threads at thread 1's depth or deeper are counted. A lower score on the best move
        // with status 1, or a better score on another move, asks for more time.
        if (pv_first_move(t->root_pv) == best_mv) {
            if (score < best && status == 1) p = 20;
        } else if (score > best) {
            if (status == 2) p = std::max(p, 2);
            if (score > best + 20) p = std::max(p, 12);
        }
    }
    // Best score below thread 1's score by more than 4g, 2g or g gives 20, 8 or 4 percent.
    if (best < s - 4 * g) p = 20;
    else if (best < s - 2 * g) p = std::max(p, 8);
    else if (best < s - g) p = std::max(p, 4);
    if (d >= 7 && change_depth >= d - 1) p = std::max(p, 1);

    double rem = std::max(0.0, c - elapsed);
    double share = p * 0.01 * rem;
    // A quiet search (no extra time, best move unchanged for more than 3 depths from depth 7)
    // spends only 85 percent of its target.
    double f = (p == 0 && d >= 7 && change_depth < d - 3) ? 0.85 : 1.0;
    bool fixed = moves_per_control == 1;
    // For example, target 3 s, 50 s left and p = 4 give 3 + 2 - 0.025 = 4.975 s.
    double limit = f * target_time + share - (fixed ? 0.0 : comm_overhead);

    bool out_of_time = elapsed >= limit;
    if (!out_of_time) {
        int hint = easy_move.load(mo_relaxed);
        // An easy-move hint of 1 stops at once, and a hint of 2 stops after half the target.
        if (hint == 1 || (hint == 2 && elapsed >= 0.5 * target_time)) stop_if_running(STOP_DONE);
        // Outside fixed limits, a clock below five times the overhead also ends the search.
        out_of_time = !fixed && rem < 5 * comm_overhead;
    }
    // Only a normal search ends as done; other kinds are marked abandoned.
    if (out_of_time && best_depth.load(mo_relaxed) >= 2)
        stop_if_running(search_state.load(mo_relaxed) == SEARCH_NORMAL ? STOP_DONE : STOP_ABANDONED);
}
