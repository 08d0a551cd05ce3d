// Iterative deepening over the root list with aspiration windows, principal-variation search
// at the root, helper-thread depth skipping, and publishing of the main record's results.
#include "search/root.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/score.h"
#include "eval/evaluate.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search_output.h"
#include "search/shared_result.h"
#include "search/tablebase.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/output.h"
#include "base/platform.h"

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;

// Index 0 or 1 is a main record. Only these publish into the shared result, print progress, set
// the provisional move and probe the root; higher indices are helper threads.
inline bool is_main_record(const ThreadData& t) { return t.index <= 1; }

// Copies a line whose first move other threads may be reading.
void copy_pv(PvLine& to, const PvLine& from) {
    to[0] = from[0];
    // Element 1 goes through the atomic store because other threads read it concurrently; the
    // other elements are plain copies.
    set_pv_first_move(to, from[1]);
    for (int k = 2; k < PV_LENGTH; k++) to[k] = from[k];
}

// The root line: move, then the child line from ply 2 up to and including its first 0.
void set_root_pv(ThreadData& t, Move move, const Move* child) {
    set_pv_first_move(t.root_pv, move);
    // Child entries are copied from index 2 on, because the node search at ply 2 writes its line
    // from that index; index 0 is left as it was.
    for (int k = 2; k < PV_LENGTH; k++)
        if ((t.root_pv[k] = child[k]) == MOVE_NONE) break;
}

void set_root_pv_single(ThreadData& t, Move move) {
    set_pv_first_move(t.root_pv, move);
    // Index 2 set to MOVE_NONE ends the line after the single move. The fail loops of search_root
    // use it while no child line is final yet.
    t.root_pv[2] = MOVE_NONE;
}

void reset_search_stack(ThreadData& t) {
    PlyEntry* stack = t.ply_stack;
    // Ply 0 and ply 1 get their own move buffers; iterative_deepening fills the root list at ply 1
    // after this reset.
    stack[0].move_list = &t.move_buffer[0];
    stack[1].move_list = &t.move_buffer[1];
    // Ply 0's list is never generated, so its first entry becomes a MOVE_END sentinel that every
    // ply's current points at below.
    MoveEntry* sentinel = stack[0].move_list;
    sentinel->move = MOVE_END;
    // Every ply reads its parent's current move (null-move and tablebase tests); before a
    // ply has searched anything that reads as "no null move".
    for (int p = 0; p < MAX_PLY; p++) {
        PlyEntry& e = stack[p];
        e.current = sentinel;
        e.hash_move = e.null_killer = e.killer[0] = e.killer[1] = e.check_killer = MOVE_NONE;
    }
    // History scores all start from the same value 2048 and countermoves are cleared, so each
    // search begins without ordering data from the last one.
    for (auto& row : t.history)
        for (int16_t& h : row) h = 2048;
    for (auto& row : t.countermove)
        for (uint16_t& c : row) c = MOVE_NONE;

    // The root is a PV node with an infinite window and nothing searched yet. Its tablebase
    // verdict stays -1 until iterative_deepening copies root_tb_result in.
    PlyEntry& root = stack[1];
    root.pv_node = 1;
    root.alpha = -INFINITE_SCORE;
    root.beta = INFINITE_SCORE;
    root.moves_searched = 0;
    root.eval_draw = 0;
    root.threat[0] = root.threat[1] = 0;
    root.tb_wdl = -1;
}

// Keeps only the legal moves of a generated list, in generation order.
void keep_legal_moves(Position& pos, MoveEntry* list) {
    const int side = pos.side_to_move;
    MoveEntry* out = list;
    // Compacts in place: out never runs ahead of m, so an entry is overwritten only after it has
    // been read. The MOVE_END written after the last kept entry ends the shorter list.
    for (MoveEntry* m = list; m->move != MOVE_END; m++)
        if (is_legal_move(pos, side, m->move)) *out++ = *m;
    out->move = MOVE_END;
}

// A legal move stands as the result from the start, so that a search stopped before its
// first root move completes still answers with a move.
void set_provisional_result(Move first) {
    SpinGuard guard(result_lock);
    // best_depth stays 0 here, so publish_root_result still treats this move as unpublished and
    // the first real result replaces it.
    if (best_depth.load(mo_relaxed) != 0) return;
    set_pv_first_move(best_pv, first);
    best_pv[2] = MOVE_NONE;
}

// Thread 1's tablebase verdict on the root, made before its first depth.
void probe_root(Position& pos) {
    root_tb_move.store(MOVE_NONE, mo_relaxed);
    int result = -1;
    // The DTZ root probe, which also yields a move, is tried only under this setting. Otherwise,
    // or when it returns -1, a WDL probe gives the verdict alone and root_tb_move stays MOVE_NONE.
    const bool dtz_root = syzygy_probe_depth5.load(mo_relaxed) <= 70;
    if (dtz_root) {
        Move move = MOVE_NONE;
        result = probe_root_tablebase(&pos, move);
        if (result != -1) root_tb_move.store(move, mo_relaxed);
    }
    if (result == -1) result = probe_wdl_tablebase(&pos, 70);
    root_tb_result.store(result, mo_relaxed);
}

// Helper threads wait for thread 1 to start (it has then probed the root); false when the
// search stopped meanwhile.
bool wait_for_main_thread() {
    for (;;) {
        if (search_stopped()) return false;
        const ThreadData* main_record = thread_record(1);
        // A missing record or depth 0 means thread 1 has not begun its first iteration; the helper
        // polls every millisecond until it has.
        if (main_record && main_record->iteration_depth.load(std::memory_order_acquire) != 0) return true;
        sleep_ms(1);
    }
}

// Depth a helper thread searches next: it skips a depth that enough threads already search.
int helper_depth(int j) {
    // Depths up to 6 and MultiPV searches are never skipped. Above that, the helper moves to j + 1
    // when at least round(threads/2 + 1) records already reach depth j: 3 records with 4 threads,
    // 5 with 8. The result is capped at depth_limit.
    const int limit = depth_limit.load(mo_relaxed);
    if (j <= 6 || multipv_lines.load(mo_relaxed) != 1) return j;
    if (limit > j) {
        const int threads = thread_count.load(mo_relaxed);
        int at_depth = 0;
        for (int i = 1; i <= threads; i++) {
            const ThreadData* r = thread_record(i);
            if (r && r->iteration_depth.load(mo_relaxed) >= j) at_depth++;
        }
        if (at_depth >= std::lround(threads * 0.5 + 1.0)) j++;
    }
    if (limit <= j) j = limit;
    return j;
}

void jitter_root_order(ThreadData& t, MoveEntry* list) {
    if (list->move == MOVE_END) return;
    for (MoveEntry* m = list + 1; m->move != MOVE_END; m++) {
        // A linear congruential step on the thread's own seed lowers every score but the first by
        // 0 to 23, so helpers order the root differently from one another.
        t.seed = t.seed * 63 + 987654321u;
        m->score = int16_t(m->score - int(t.seed % 24));
    }
}

void update_easy_move(ThreadData& t, MoveEntry* list, int j) {
    // Recomputed at each depth: 0 unless one of the cases below holds.
    easy_move.store(0, mo_relaxed);
    const int b = list[0].score;
    if (list[1].move == MOVE_END) {
        if (j > 6) easy_move.store(1, mo_relaxed);
        return;
    }
    // After search_root, list[0] holds the best move; picking the top of the rest brings the
    // runner-up to list[1].
    pick_best_move(list + 1);
    const int s = list[1].score;
    // Depth 1 restarts the running maximum. Later depths keep the highest runner-up score seen so
    // far, so one low runner-up at a single depth cannot make the move look easy.
    int16_t second = j == 1 ? int16_t(s) : int16_t(std::max<int>(second_best_max.load(mo_relaxed), s));
    second_best_max.store(second, mo_relaxed);
    // For example, best 300, highest runner-up 90 and root static eval 50 pass both margins (300 >
    // 290 and 300 > 275). The depth must also pass 11, and the best move must have last changed
    // before depth j - 5.
    if (b > second + 200 && b > t.ply_stack[1].static_eval + 225 && j > 11 &&
        best_move_change_depth.load(mo_relaxed) < j - 5)
        easy_move.store(2, mo_relaxed);
}

// Progress lines of a long search: the depth line before the first move, then the move.
void print_progress(const ThreadData& t, const MoveEntry& m, int moves_done) {
    SpinGuard guard(output_lock);
    // Totals are summed under output_lock, the lock print_search_info also holds, so progress and
    // analysis lines never interleave.
    sum_thread_counters();
    const double elapsed = elapsed_time.load(mo_relaxed);
    const double nodes = double(total_nodes[TOTAL_NODES].load(mo_relaxed));
    char line[80];
    if (moves_done == 0) {
        hash_usage();
        const ThreadData* main_record = thread_record(1);
        // The depth line reports thread 1's iteration depth, or this record's when that slot is
        // empty.
        int depth = main_record ? main_record->iteration_depth.load(mo_relaxed) : t.iteration_depth.load(mo_relaxed);
        std::snprintf(line, sizeof line, "info depth %d time %.0f nodes %.0f nps %.0f hashfull %.0f", depth,
                      elapsed * 1000, nodes, elapsed > 0.001 ? nodes / elapsed : 0.0, hash_fill * 1000);
        print_line(line);
    }
    if (multipv_lines.load(mo_relaxed) == 1) {
        // currmove names the move by its from and to squares only and counts from 1.
        std::snprintf(line, sizeof line, "info currmove %s%s currmovenumber %d", square_name[move_from(m.move)],
                      square_name[move_to(m.move)], moves_done + 1);
        print_line(line);
    }
}

// Bounds reaching the mate range open fully, so a widened window never stops just short of a mate
// score.
inline int widen_low(int alpha) { return alpha <= -(MATE_BOUND + 1) ? -INFINITE_SCORE : alpha; }
inline int widen_high(int beta) { return beta >= MATE_BOUND ? INFINITE_SCORE : beta; }

}  // namespace

void publish_root_result(ThreadData& t) {
    if (!is_main_record(t)) return;
    const int rs = t.root_score.load(mo_relaxed);
    const int rd = t.result_depth.load(mo_relaxed);
    bool taken;
    {
        SpinGuard guard(result_lock);
        const int bs = best_score.load(mo_relaxed);
        const int bd = best_depth.load(mo_relaxed);
        // A result is taken when it is a mate at least as good as the published score, when it is
        // deeper and the published score is no mate, or when it is as deep and better. With depth
        // 12 score 40 published, depth 13 score -20 is taken but depth 12 score 30 is not.
        taken = (rs > MATE_FOUND && rs >= bs) || (rd > bd && bs < MATE_FOUND) || (rd == bd && rs > bs);
        if (taken) {
            // The provisional move is no published result.
            const Move published = bd == 0 ? MOVE_NONE : pv_first_move(best_pv);
            // best_move_change_depth records the depth at which the published first move last
            // changed; update_easy_move reads it.
            if (pv_first_move(t.root_pv) != published) best_move_change_depth.store(int8_t(rd), mo_relaxed);
            best_score.store(int16_t(rs), mo_relaxed);
            best_depth.store(int8_t(rd), mo_relaxed);
            copy_pv(best_pv, t.root_pv);
        }
    }
    // Depth 1 and MultiPV lines are printed by iterative_deepening instead.
    if (taken && rd > 1 && multipv_lines.load(mo_relaxed) == 1) print_search_info(t.index, -1, rd, rs, t.root_pv);
}

void search_root(Position& pos, int side, int d, int k) {
    ThreadData& t = *pos.thread;
    const bool main_record = is_main_record(t);
    const int multipv = multipv_lines.load(mo_relaxed);
    PlyEntry& root = t.ply_stack[1];

    t.ext_fraction = 0;
    const int prev = t.root_score.load(mo_relaxed);
    const int in_check = is_square_attacked(pos, king_square(pos, side), side ^ 1);
    root.moves_searched = 0;
    root.depth = int16_t(d);
    // Fail lines are printed only for the main record's first line of a single-PV search beyond
    // depth 3.
    const bool print_fails = main_record && multipv == 1 && k == 0 && d > 3;

    // Aspiration half-width: infinite at depth 1, 250 at depth 2, then max(15, 60 - 4d) plus
    // |prev|/16. For d 10 and prev 40 that is 20 + 2 = 22, a window of 18 to 62.
    int w = d == 1 ? INFINITE_SCORE : d == 2 ? 250 : std::max(15, 60 - 4 * d) + std::abs(prev) / 16;
    int alpha = prev - w < -MATE_BOUND ? -INFINITE_SCORE : prev - w;
    int beta = prev + w > MATE_BOUND - 1 ? INFINITE_SCORE : prev + w;

    int best = -INFINITE_SCORE;
    const bool has_pieces_and_pawns = pos.nonpawn_material[side] > 0 && pos.piece_bb[side][PAWN] != 0;
    MoveEntry* list = root.move_list;
    PvLine line;
    PvLine saved_pv;

    // Line k starts at entry k, because earlier lines have moved their best moves in front of it.
    for (MoveEntry* m = list + k; m->move != MOVE_END; m++) {
        const int moves_done = root.moves_searched;
        // A helper still on a depth below the main record's last completed depth abandons it once
        // 25 ms have passed. Status 99 tells iterative_deepening to skip this depth's checks.
        if (!main_record && d < last_completed_depth.load(mo_relaxed) && elapsed_time.load(mo_relaxed) >= 0.025) {
            t.root_status.store(99, mo_relaxed);
            return;
        }
        // Brings the highest-scored remaining move to m, so moves are searched in score order.
        pick_best_move(m);
        // root_pv and root_score are saved because the fail loops overwrite them with interim
        // values for other readers; they are restored after the move.
        copy_pv(saved_pv, t.root_pv);
        const int saved_score = t.root_score.load(mo_relaxed);
        root.current = m;
        t.root_status.store(0, mo_relaxed);

        if (main_record && k == 0 && protocol_mode.load(mo_relaxed) == PROTOCOL_UCI) {
            const double elapsed = elapsed_time.load(mo_relaxed);
            // Progress lines appear only after 3.5 s and once print_threshold has passed.
            if (elapsed > 3.5 && elapsed > print_threshold.load(mo_relaxed)) print_progress(t, *m, moves_done);
        }

        // The placeholder keeps search order for the next depth. The n-th move searched (from 0)
        // keeps -11000 - n unless its score beats the lower bound below.
        m->score = int16_t(-11000 - moves_done);
        const int cls = classify_move(pos, side, *m);
        root.move_class = int16_t(cls);
        // Searches one ply less for a quiet (class 0) move from the seventh move on, at depth
        // above 7 in single-PV mode. It also requires the best so far to be within 34 of the
        // previous score and no mated score, the side not in check, and pieces and pawns on the
        // board.
        const int reduction = (multipv == 1 && d > 7 && moves_done > 5 && best >= prev - 34 && best >= -MATE_BOUND &&
                               !in_check && has_pieces_and_pawns && cls == 0)
                                  ? 1
                                  : 0;
        const Move move = m->move;
        make_move(pos, move);
        // Clearing index 2 leaves an empty child line if the node search writes none.
        line[2] = MOVE_NONE;
        int score, lower;
        // The first move, and every move at depth 1 or 2, gets the full aspiration window.
        if (best == -INFINITE_SCORE || d <= 2) {
            score = -search_node(pos, side ^ 1, 2, d - 1, -beta, -alpha, 1, line);
            while ((score <= alpha || score >= beta) && !search_stopped()) {
                const bool low = score <= alpha;
                t.root_status.store(low ? 1 : 2, mo_relaxed);
                t.root_score.store(int16_t(score), mo_relaxed);
                set_root_pv_single(t, move);
                if (print_fails) print_search_info(t.index, -1, d, score, t.root_pv);
                // Each fail doubles the half-width, to at least 25, and widens only the side that
                // failed: 22 becomes 44, then 88.
                w = std::max(25, 2 * w);
                if (low)
                    alpha = widen_low(alpha - w);
                else
                    beta = widen_high(beta + w);
                score = -search_node(pos, side ^ 1, 2, d - 1, -beta, -alpha, 1, line);
            }
            // A final score at or below lower is only an upper bound and does not replace the
            // move's placeholder score.
            lower = alpha;
        } else {
            // Later moves get a null window just above best; only a fail high needs a re-search.
            const int a = widen_low(best);
            int b = widen_high(best + 1);
            int v = 1;
            // The zero-window probe uses the reduced depth and pv 0; the re-searches below use
            // full depth and pv 1.
            score = -search_node(pos, side ^ 1, 2, d - 1 - reduction, -b, -a, 0, line);
            while (score >= b && !search_stopped()) {
                t.root_status.store(2, mo_relaxed);
                set_root_pv_single(t, move);
                t.root_score.store(int16_t(score), mo_relaxed);
                // v goes from 1 to 25, 50, 100 after each fail high. The first fail high widens b
                // by 25 and prints nothing; later ones print.
                if (print_fails && v > 19) print_search_info(t.index, -1, d, score, t.root_pv);
                v = std::max(25, 2 * v);
                b = widen_high(b + v);
                score = -search_node(pos, side ^ 1, 2, d - 1, -b, -a, 1, line);
            }
            lower = a;
        }
        unmake_move(pos);
        t.root_status.store(0, mo_relaxed);

        if (search_stopped()) {
            // A main record keeps a move that had just failed high clearly above the best.
            const int current = t.root_score.load(mo_relaxed);
            // Otherwise the interrupted move scores -INFINITE_SCORE, so it neither becomes best
            // nor replaces its stored score.
            score = main_record && best > -INFINITE_SCORE && current > best + 25 ? current : -INFINITE_SCORE;
        }

        // Interim fail values are dropped; the line and score change only if this move becomes
        // best.
        copy_pv(t.root_pv, saved_pv);
        t.root_score.store(int16_t(saved_score), mo_relaxed);
        root.moves_searched++;
        if (score > lower) m->score = int16_t(score);

        // A score of 55 after best 40 makes this move best and moves it to entry k. The entries
        // from k up to its old place shift one later, keeping their order.
        if (score > best) {
            t.root_score.store(int16_t(score), mo_relaxed);
            t.result_depth.store(uint8_t(d), mo_relaxed);
            set_root_pv(t, move, line);
            // score_at_depth holds this depth's best root score over all MultiPV lines, so a later
            // line publishes only when it beats the earlier ones.
            if (score > t.score_at_depth[d].load(mo_relaxed)) {
                t.score_at_depth[d].store(int16_t(score), mo_relaxed);
                publish_root_result(t);
            }
            const MoveEntry chosen = *m;
            for (MoveEntry* p = m; p > list + k; p--) p[0] = p[-1];
            list[k] = chosen;
            best = score;
        }
        if (search_stopped()) return;
    }
}

void iterative_deepening(int index) {
    ThreadData& t = *thread_record(index);
    Position& pos = t.pos;
    const bool main_record = is_main_record(t);
    const int side = pos.side_to_move;

    // The root is ply 1; ply 0 sits before it as the root's parent.
    t.ply = 1;
    t.iteration_depth.store(0, mo_relaxed);
    t.root_status.store(0, mo_relaxed);
    static constexpr PvLine empty_line = {};
    copy_pv(t.root_pv, empty_line);
    reset_search_stack(t);

    const int in_check = is_square_attacked(pos, king_square(pos, side), side ^ 1);
    const int eval = evaluate(&t, side, 1, in_check);
    t.root_eval = int16_t(eval);
    t.root_score.store(int16_t(eval), mo_relaxed);
    t.ply_stack[1].static_eval = int16_t(eval);
    // Ply 0 holds the root evaluation from the other side's view.
    t.ply_stack[0].static_eval = int16_t(-eval);

    if (depth_limit.load(mo_relaxed) <= 0) {
        // Only the root is scored; a main record still leaves a legal move as its answer.
        if (main_record) {
            MoveEntry* list = t.ply_stack[1].move_list;
            gen_all_moves(pos);
            keep_legal_moves(pos, list);
            if (list[0].move != MOVE_END) set_provisional_result(list[0].move);
        }
        return;
    }

    if (no_legal_move(pos, in_check)) {
        // Checkmate scores 1 - MATE_SCORE and stalemate 0. Depth 1 is recorded so that
        // publish_root_result takes the result over the empty shared one.
        t.root_score.store(int16_t(in_check ? 1 - MATE_SCORE : 0), mo_relaxed);
        t.iteration_depth.store(1, std::memory_order_release);
        t.seldepth.store(1, mo_relaxed);
        t.result_depth.store(1, mo_relaxed);
        publish_root_result(t);
        stop_if_running(STOP_NO_MOVE);
        return;
    }

    MoveEntry* list = t.ply_stack[1].move_list;
    gen_all_moves(pos);
    keep_legal_moves(pos, list);
    // The root list is generated once and reused at every depth; its scores carry the move order
    // from one depth to the next.
    score_moves(pos, list);

    if (!main_record) {
        if (!wait_for_main_thread()) return;
        // With a tablebase verdict at the root, helpers do no search at all.
        if (root_tb_result.load(mo_relaxed) != -1) return;
    } else {
        // The main record first sets its first legal move as the answer, then probes the root
        // before announcing depth 1.
        set_provisional_result(list[0].move);
        probe_root(pos);
    }
    t.ply_stack[1].tb_wdl = root_tb_result.load(mo_relaxed);

    const int multipv = multipv_lines.load(mo_relaxed);
    // At most 68 depths. A helper may jump ahead through helper_depth and then continues from the
    // depth it chose.
    for (int j = 1; j <= 68; j++) {
        if (!main_record) {
            j = helper_depth(j);
            jitter_root_order(t, list);
            t.iteration_depth.store(uint8_t(j), mo_relaxed);
        } else {
            current_depth.store(j, mo_relaxed);
            // Release: helper threads read root_tb_result once they see the first depth.
            t.iteration_depth.store(uint8_t(j), std::memory_order_release);
        }
        // Set to the node count after the depth; effective_branching_factor compares these four
        // depths apart.
        t.nodes_at_depth[j] = 0;
        t.score_at_depth[j].store(-INFINITE_SCORE, mo_relaxed);

        // One search_root per MultiPV line, each starting at its own entry k.
        for (int k = 0; k < multipv && list[k].move != MOVE_END; k++) {
            search_root(pos, side, j, k);
            if (search_stopped()) break;
            if (main_record && (j == 1 || multipv > 1))
                print_search_info(t.index, k, j, t.root_score.load(mo_relaxed), t.root_pv);
        }
        if (main_record && multipv > 1 && protocol_mode.load(mo_relaxed) != PROTOCOL_UCI) print_line("");
        t.nodes_at_depth[j] = relaxed(t.nodes);

        if (main_record && multipv == 1) update_easy_move(t, list, j);
        if (search_stopped()) break;
        // A helper that abandoned the depth goes on to the next one without the mate and
        // depth-limit checks.
        if (t.root_status.load(mo_relaxed) == 99) continue;
        if (main_record) last_completed_depth.store(j, mo_relaxed);
        const int s = t.score_at_depth[j].load(mo_relaxed);
        // A mate within j plies ends the search. At depth 10 that is any score at or above
        // MATE_SCORE - 11, or below 11 - MATE_SCORE.
        if (s >= MATE_SCORE - 1 - j || s < j - (MATE_SCORE - 1)) break;
        if (main_record && depth_limit.load(mo_relaxed) <= j) break;
    }
    // Only a main record ends the search when it finishes; a helper just returns.
    if (main_record) stop_if_running(STOP_DONE);
}
