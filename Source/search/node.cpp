// Node search: cheap early exits first, then the table, pruning, the capture test, the null
// move and internal deepening; the move loop with extensions, reductions and the ordering
// table updates.
#include "search/node.h"

#include <cstdio>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/score.h"
#include "board/see.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/ordering.h"
#include "search/quiesce.h"
#include "search/shared_result.h"
#include "search/tablebase.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/output.h"

// When a node's key equals this value, search_node prints the path to it; it is read relaxed on
// every node.
std::atomic<uint64_t> trace_key{0};

namespace {

// Prints the path from the root to a node whose key the console asked to trace.
void print_node_trace(const ThreadData& t, const Position& pos, int ply) {
    // Prints ply entries 1 to ply-1 with each one's current move and bounds, then the boards of
    // t.pos and of the node.
    std::fputs("ply depth alpha    beta    eval    move   pv\n", stdout);
    for (int i = 1; i < ply; i++) {
        const PlyEntry& e = t.ply_stack[i];
        char text[MOVE_TEXT_SIZE];
        move_to_text(e.current ? e.current->move : MOVE_NONE, text);
        std::printf("%2d. %3d  %6d  %6d  %6d  %6s   %d\n", i, e.depth, e.alpha, e.beta, e.static_eval, text,
                    e.pv_node);
    }
    print_board(t.pos);
    print_line("");
    print_board(pos);
}

// Tablebase score of a node from its WDL class + 2.
inline int tablebase_score(int wdl, int ply) {
    // WDL class 0 is a loss and 4 a win; the ply term makes quicker wins and slower losses score
    // higher, and classes 1 to 3 score 0.
    return wdl == 0 ? TB_LOSS_SCORE + ply : wdl == 4 ? TB_WIN_SCORE - ply : 0;
}

void make_null_move(Position& pos, ThreadData& t) {
    // Saves the state into the undo stack like a real move, so the undo count, ply and repetition
    // scan stay in step with make_move.
    UndoEntry& u = t.undo_stack[t.undo_count];
    u.move = MOVE_NONE;
    u.captured_type = 0;
    u.ep_square = pos.ep_square;
    u.rule50 = pos.rule50;
    u.castling = pos.castling;
    u.key = pos.key;
    u.pawn_key = pos.pawn_key;
    t.undo_count++;
    t.ply++;
    // rule50 stops at 255 instead of wrapping the uint8_t.
    pos.rule50 = uint8_t(pos.rule50 + (pos.rule50 < 255));
    pos.ep_square = NO_SQUARE;
    pos.side_to_move ^= 1;
    t.last_move = MOVE_NONE;
}

void unmake_null_move(Position& pos, ThreadData& t) {
    t.undo_count--;
    t.ply--;
    const UndoEntry& u = t.undo_stack[t.undo_count];
    pos.ep_square = u.ep_square;
    pos.castling = u.castling;
    pos.rule50 = u.rule50;
    pos.key = u.key;
    pos.side_to_move ^= 1;
    // last_move is taken back from the undo entry below the one popped, or is MOVE_NONE at the
    // stack's bottom.
    t.last_move = t.undo_count > 0 ? t.undo_stack[t.undo_count - 1].move : MOVE_NONE;
}

// Static-evaluation pruning at depth 1 and 2: true when no piece of side hangs by more than
// the evaluation's margin over beta (static exchange of the opponent's best capture).
bool nothing_hangs(Position& pos, int side, int eval, int beta) {
    const Bitboard occ = occupancy(pos);
    Bitboard pieces = pos.piece_bb[side][0] & ~pos.piece_bb[side][KING];
    while (pieces) {
        int sq = pop_lsb(pieces);
        int v = static_exchange(pos, side ^ 1, NO_SQUARE, sq, occ, 0);
        // Example: eval 300 and beta 100 keep a piece losing 100 (300-100-99 = 101), but one
        // losing 102 fails (99 <= 100).
        if (v > 0 && eval - v - 99 <= beta) return false;
    }
    return true;
}

// Capture test: a capture that wins clearly even against a raised beta, searched four plies
// shallower, lets a node far above beta return beta.
bool capture_refutes(Position& pos, ThreadData& t, int side, int ply, int depth, int beta) {
    PlyEntry& e = t.ply_stack[ply];
    MoveEntry* list = e.move_list;
    MoveEntry* end = gen_pawn_captures(pos, side, list);
    end = gen_piece_captures(pos, side, end);
    end->move = MOVE_END;
    // The child plies' lists start past the MOVE_END marker, so the reduced search below cannot
    // overwrite this list.
    t.ply_stack[ply + 1].move_list = end + 1;
    t.ply_stack[ply + 2].move_list = end + 2;
    if (end == list) return false;
    score_moves(pos, list);
    const Bitboard occ = occupancy(pos);
    PvLine scratch;
    for (MoveEntry* m = list; m->move != MOVE_END; m++) {
        pick_best_move(m);
        const Move move = m->move;
        if (!is_legal_move(pos, side, move)) continue;
        // Only captures whose static exchange exceeds 99 are tried; each is searched with a null
        // window whose child bounds -beta-125 and -beta-124 succeed when v >= beta+125.
        if (static_exchange(pos, side, move_from(move), move_to(move), occ, 0) <= 99) continue;
        make_move(pos, move);
        scratch[ply + 1] = MOVE_NONE;
        int v = -search_node(pos, side ^ 1, ply + 1, depth - 4, -beta - 125, -beta - 124, 0, scratch);
        unmake_move(pos);
        if (v >= beta + 125) return true;
    }
    return false;
}

inline bool is_castling(const MoveEntry& m) {
    int from = move_from(m.move), to = move_to(m.move);
    return piece_type(m.piece) == KING && (to == from + 2 || to == from - 2);
}

// An enemy piece of the given set on a line of the to-square that the from-square does not
// see, with nothing between.
bool attacks_new_target(const Position& pos, const Bitboard* lines_empty, int from, int to, Bitboard pieces) {
    // Targets lie on a line of the to-square but not of the from-square, with empty-board lines;
    // the occupancy test then needs an empty path on the current board.
    Bitboard targets = pieces & lines_empty[to] & ~lines_empty[from];
    const Bitboard occ = occupancy(pos);
    while (targets)
        if (!(between_mask[to][pop_lsb(targets)] & occ)) return true;
    return false;
}

// Whether a late quiet move threatens something, which keeps it from late-move pruning.
bool move_threatens(Position& pos, int side, const MoveEntry& m) {
    const int other = side ^ 1;
    const int from = move_from(m.move), to = move_to(m.move);
    const Bitboard* enemy = pos.piece_bb[other];
    const Bitboard king_zone = king_attacks[king_square(pos, other)];
    // Pawns threaten pieces other than pawns, or squares next to the enemy king. Knights threaten
    // rooks, queens or those king squares. Bishops and rooks threaten new lines to higher pieces
    // or to the king's squares, queens only the king's squares, and kings never.
    switch (piece_type(m.piece)) {
        case PAWN:
            return pawn_attacks[side][to] & (enemy[KNIGHT] | enemy[BISHOP] | enemy[ROOK] | enemy[QUEEN] | king_zone);
        case KNIGHT:
            return knight_attacks[to] & (enemy[ROOK] | enemy[QUEEN] | king_zone);
        case BISHOP:
            return attacks_new_target(pos, bishop_attacks_empty, from, to, enemy[ROOK] | enemy[QUEEN]) ||
                   slider_threat_test(pos, BISHOP, from, to, king_zone);
        case ROOK:
            return attacks_new_target(pos, rook_attacks_empty, from, to, enemy[QUEEN]) ||
                   slider_threat_test(pos, ROOK, from, to, king_zone);
        case QUEEN:
            return slider_threat_test(pos, QUEEN, from, to, king_zone);
        default:
            return false;
    }
}

// One kind of line of slider_threat_test: rook lines (bishops = false) or diagonals.
bool slider_reaches(Position& pos, int type, int from, int to, Bitboard targets, bool diagonals) {
    // The slider's colour is taken from side_to_move, not passed in.
    const int side = pos.side_to_move;
    const Bitboard* lines = diagonals ? bishop_attacks_empty : rook_attacks_empty;
    const Bitboard see_through = pos.piece_bb[side][diagonals ? BISHOP : ROOK] | pos.piece_bb[side][QUEEN];
    const Bitboard blockers = occupancy(pos) & ~see_through;
    Bitboard candidates = targets & lines[to] & ~lines[from] & ~bit(from);
    while (candidates) {
        const int c = pop_lsb(candidates);
        // Own sliders of the matching line kind do not block, so batteries count.
        if (between_mask[to][c] & blockers) continue;
        // The from-bit is toggled out of the type and colour bitboards only around
        // is_square_attacked, then toggled back, so the position is unchanged on return; both xor
        // pairs must stay matched.
        pos.piece_bb[side][type] ^= bit(from);
        pos.piece_bb[side][0] ^= bit(from);
        const int attacked = is_square_attacked(pos, c, side);
        pos.piece_bb[side][type] ^= bit(from);
        pos.piece_bb[side][0] ^= bit(from);
        if (attacked) return true;
    }
    return false;
}

}  // namespace

int slider_threat_test(Position& pos, int type, int from, int to, Bitboard targets) {
    if ((type == ROOK || type == QUEEN) && slider_reaches(pos, type, from, to, targets, false)) return 1;
    if ((type == BISHOP || type == QUEEN) && slider_reaches(pos, type, from, to, targets, true)) return 1;
    return 0;
}

int classify_move(Position& pos, int side, const MoveEntry& m) {
    const int to = move_to(m.move);
    const bool pawn = piece_type(m.piece) == PAWN;
    int cls = 0;
    // An en passant capture lands on an empty square, so it is caught by the ep test, not by
    // m.captured.
    if (m.captured || (pawn && to == pos.ep_square)) cls |= CLASS_CAPTURE;
    const int check = gives_check(pos, side, &m);
    if (check) cls |= CLASS_CHECK;
    if (check == 2) cls |= CLASS_DISCOVERED;
    // For pawns the order sets one class. A queen promotion comes first, then arrival on rank
    // index 6 marks the seventh, arrival on 7 without the queen flag marks a push, and a move to
    // index 4 or 5 with no enemy pawn in its passed mask also marks a push.
    if (pawn) {
        const int rank = relative_rank(to, side);
        if (m.move & PROMO_QUEEN)
            cls |= CLASS_QUEEN_PROMOTION;
        else if (rank == 6)
            cls |= CLASS_SEVENTH;
        else if (rank == 7)
            cls |= CLASS_PAWN_PUSH;
        else if ((rank == 4 || rank == 5) && !(passed_mask[side][to] & pos.piece_bb[side ^ 1][PAWN]))
            cls |= CLASS_PAWN_PUSH;
    }
    return cls;
}

void history_bonus(ThreadData& t, const MoveEntry& entry) {
    int16_t& h = t.history[entry.piece][move_to(entry.move)];
    // Moves h 1/64 of the way toward 8192, so it nears that value without passing it. Example: 0
    // becomes 128, and 8000 becomes 8003.
    h = int16_t(h + (8192 - h) / 64);
}

int search_node(Position& pos, int side, int ply, int depth, int alpha, int beta, int pv, Move* pv_line) {
    ThreadData& t = *pos.thread;

    bump(t.nodes);
    // The node limit stops the search only once result_depth exceeds 1, so a first result exists.
    if (relaxed(t.nodes) > t.max_nodes && relaxed(t.result_depth) > 1) {
        stop_if_running(STOP_DONE);
        return 0;
    }
    if (ply > relaxed(t.seldepth)) t.seldepth.store(uint8_t(ply), std::memory_order_relaxed);
    if (pos.key == trace_key.load(std::memory_order_relaxed)) print_node_trace(t, pos, ply);

    // Mate-distance pruning.
    if (alpha < ply - MATE_SCORE) alpha = ply - MATE_SCORE;
    if (beta > MATE_SCORE - 1 - ply) beta = MATE_SCORE - 1 - ply;
    if (alpha >= beta) return alpha;

    PlyEntry& e = t.ply_stack[ply];
    e.pv_node = int16_t(pv);
    e.alpha = int16_t(alpha);
    e.beta = int16_t(beta);
    e.eval_draw = 0;
    e.in_iid = 0;
    e.threat[0] = e.threat[1] = 0;
    e.moves_searched = 0;
    e.hash_move = MOVE_NONE;
    e.tb_wdl = -1;
    PlyEntry& grandchild = t.ply_stack[ply + 2];
    // The killers of ply+2 are cleared here, so the grandchildren start without killers left from
    // other subtrees.
    grandchild.null_killer = grandchild.killer[0] = grandchild.killer[1] = grandchild.check_killer = MOVE_NONE;
    pv_line[ply] = MOVE_NONE;
    pv_line[ply + 1] = MOVE_NONE;

    const int in_check = is_square_attacked(pos, king_square(pos, side), side ^ 1);

    // Near the root (ply 3 or less) a repetition needs the position twice before; deeper, once is
    // enough.
    const int draw = is_draw_by_rule(pos, in_check, ply <= 3 ? 3 : 2);
    if (draw == DRAW_FIFTY) return 0;
    if (draw == DRAW_REPETITION) return repetition_score(game_ply(t), side);

    // Tablebases: below a node with a tablebase class, a move that spoils the class (or, at
    // the root's children, is not the distance-to-zero move) cuts at once.
    const PlyEntry& parent = t.ply_stack[ply - 1];
    if (parent.tb_wdl != -1) {
        int wdl = probe_wdl_tablebase(&pos, depth);
        e.tb_wdl = wdl;
        if (wdl != -1) {
            bump(t.tb_hits);
            // Example: a parent class of 4 cuts at any child class above 0. The child is the other
            // side to move, so any result but its loss spoils the parent's win.
            if (wdl > 4 - parent.tb_wdl) return beta;
            Move tb_move = root_tb_move.load(std::memory_order_relaxed);
            if (ply == 2 && tb_move != MOVE_NONE && parent.current->move != tb_move && pos.rule50 > 30)
                return beta;
        }
    }
    // Probes after a capture or pawn move, and only when root_tb_result is -1. The score never
    // goes below alpha.
    if (pos.rule50 == 0 && root_tb_result.load(std::memory_order_relaxed) == -1) {
        int wdl = probe_wdl_tablebase(&pos, depth);
        e.tb_wdl = wdl;
        if (wdl != -1) {
            bump(t.tb_hits);
            int score = tablebase_score(wdl, ply);
            return score > alpha ? score : alpha;
        }
    }

    if (depth > 0) prefetch_hash(pos);
    // eval_draw and threat were cleared above; evaluate, given the thread data, may set them for
    // this ply.
    const int eval = evaluate(&t, side, ply, in_check);
    e.static_eval = int16_t(eval);
    e.depth = int16_t(depth);

    // Past MAX_SEARCH_PLY a node in check scores 0 and any other returns its eval.
    if (ply > MAX_SEARCH_PLY) return in_check ? 0 : eval;
    if ((e.eval_draw & 1) && !in_check) return eval;
    if (depth <= 0 && !in_check) return quiesce(pos, side, ply, depth, alpha, beta, pv, pv_line);

    // Transposition table.
    HashHit hit;
    // -1000 stands in for no table depth, so a miss lets internal deepening run.
    int hash_depth = -1000;
    Move hash_table_move = MOVE_NONE;
    bool fail_low_hint = false, fail_high_hint = false;
    if (probe_hash(pos, ply, hit)) {
        e.hash_move = hit.move;
        hash_depth = hit.depth;
        hash_table_move = hit.move;
        const int score = hit.score;
        // Table cutoffs need enough depth and rule50+depth within 89. At PV nodes they also need
        // ply above 11 and a score of 9000 or more in either sign. A lower bound raises alpha and
        // an upper bound lowers beta.
        if (hit.depth >= depth && pos.rule50 + depth <= 89 &&
            (!pv || (ply > 11 && (score >= 9000 || score <= -9000)))) {
            if (score > alpha && hit.bound != BOUND_UPPER) {
                if (score >= beta) return score;
                alpha = score;
            } else if (score < beta && hit.bound != BOUND_LOWER) {
                beta = score;
            }
            if (alpha >= beta) return alpha;
        }
        // The hints only gate the pruning below, so a stored bound that suggests the opposite
        // outcome blocks futility or null-move tries.
        fail_low_hint = score <= alpha && (hit.bound == BOUND_UPPER || hit.bound == BOUND_EXACT);
        fail_high_hint = score >= beta && (hit.bound == BOUND_LOWER || hit.bound == BOUND_EXACT);
    }

    const bool low_material = pos.nonpawn_material[0] + pos.nonpawn_material[1] <= 3;
    const ParamBlock& params = param_block;

    // Futility: far below alpha at low depth, only captures can help.
    if (depth <= params.FP_depth && eval <= alpha - params.FP_margin * depth && !low_material && !pv &&
        !in_check && !fail_high_hint)
        return quiesce(pos, side, ply, depth, alpha, beta, 0, pv_line);

    // Static-evaluation pruning: far above beta at low depth with nothing hanging.
    bool try_capture_test = true;
    // Example: a threat word of 400 requires eval at least beta+200. At depth 1 or 2 without the
    // full margin, the node returns beta only if nothing_hangs.
    if (depth <= params.SEP_depth && eval > beta + 24 && eval >= beta + e.threat[side] / 2 && !low_material &&
        !pv && !in_check && !fail_low_hint) {
        if (eval >= beta + params.SEP_margin * depth) return beta;
        if (depth <= 2) {
            if (nothing_hangs(pos, side, eval, beta)) return beta;
            try_capture_test = false;
        }
    }

    if (try_capture_test && depth > 4 && eval > beta + 24 && !low_material && !pv && !fail_low_hint &&
        capture_refutes(pos, t, side, ply, depth, beta))
        return beta;

    // Null move, never right after a null move or one ply after one.
    if (depth >= params.NMP_depth && eval > beta + 11 && !low_material && !pv && !in_check && !fail_low_hint &&
        t.ply_stack[ply - 1].current->move != MOVE_NONE && t.ply_stack[ply - 2].current->move != MOVE_NONE) {
        // Example: depth 10 with nonpawn_material above 5 gives r 4 and a child depth of 5,
        // floored at 0.
        int r = (depth > 7 && pos.nonpawn_material[side] > 5) ? 4 : 3;
        int child_depth = depth - r - 1 > 0 ? depth - r - 1 : 0;
        if (trace_ply_limit.load(std::memory_order_relaxed) != 0) trace_move(pos, MOVE_NONE);
        make_null_move(pos, t);
        // The MOVE_NONE entry becomes this ply's current move, which is how the null-move
        // condition one and two plies down recognises a preceding null move.
        MoveEntry* list = e.move_list;
        e.current = list;
        list[0].move = MOVE_NONE;
        list[1].move = MOVE_END;
        t.ply_stack[ply + 1].move_list = list + 2;
        int v = -search_node(pos, side ^ 1, ply + 1, child_depth, -beta, -alpha, pv, pv_line);
        unmake_null_move(pos, t);
        // A null-move fail high returns beta up to depth 4; deeper, the node goes on with depth
        // reduced by 4.
        if (v >= beta) {
            if (depth <= 4) return beta;
            depth -= 4;
        }
    }

    // Internal iterative deepening when the table offers no move deep enough.
    int iid_depth = pv ? depth - 3 : depth <= 4 ? depth - 3 : depth <= 10 ? depth - 4 : depth - 5;
    if (iid_depth >= 1 && (hash_depth < iid_depth || hash_table_move == MOVE_NONE) && eval >= alpha - 199) {
        e.in_iid = 1;
        int v = search_moves(pos, side, ply, iid_depth, alpha, beta, in_check, pv, pv_line);
        e.in_iid = 0;
        if (v > alpha) e.hash_move = pv_line[ply];
    }

    int v = search_moves(pos, side, ply, depth, alpha, beta, in_check, pv, pv_line);
    // The result is clamped to the window [alpha, beta].
    if (v <= alpha) return alpha;
    return v < beta ? v : beta;
}

int search_moves(Position& pos, int side, int ply, int depth, int alpha, int beta, int in_check, int pv,
                 Move* pv_line) {
    ThreadData& t = *pos.thread;
    PlyEntry& e = t.ply_stack[ply];
    const ParamBlock& params = param_block;

    pv_line[ply] = MOVE_NONE;
    const bool prune_allowed = depth <= params.LMP_depth && !in_check && e.in_iid == 0 && !pv;
    // Reductions apply only when ply+depth exceeds half the iteration depth, which spares shallow
    // lines.
    const bool reduce_allowed =
        depth >= params.LMR_depth && !in_check && ply + depth > relaxed(t.iteration_depth) / 2;
    const int prune_limit = params.LMP_count * depth;
    const bool deep_non_pv = depth > 1 && !pv;
    const int entry_alpha = alpha;
    // ext_fraction counts sixteenths of a ply along the current line; children inherit the raised
    // value, and it is restored after each move so siblings do not share it.
    const uint8_t saved_ext = t.ext_fraction;
    const int lmr_depth = depth < 0 ? 0 : depth < MAX_PLY ? depth : MAX_PLY - 1;
    int late = 0;
    int best = -INFINITE_SCORE;
    Move best_move = MOVE_NONE;
    PvLine child;

    e.moves_searched = 0;
    e.stage = STAGE_HASH;
    while (MoveEntry* m = next_move(pos, in_check)) {
        const Move move = m->move;
        // next_move may offer the hash move again, so it is skipped after the first searched move.
        if (move == MOVE_NONE || (move == e.hash_move && e.moves_searched > 0)) continue;
        if (!is_legal_move(pos, side, move)) continue;

        int reduction = 0, extension = 0;
        if (in_check) {
            e.move_class = 0;
        } else {
            const int cls = classify_move(pos, side, *m);
            e.move_class = int16_t(cls);
            int see = -1;  // see_not_losing, computed when first needed
            auto see_ok = [&]() {
                if (see < 0) see = see_not_losing(pos, move);
                return see != 0;
            };

            // late counts only moves that failed low. Past prune_limit, quiet unclassified moves
            // other than castling are dropped when their score is at most 39 and they threaten
            // nothing, or when see_not_losing reports a loss.
            if (prune_allowed && best >= -MATE_BOUND && cls == 0 && late > prune_limit && !is_castling(*m)) {
                if (m->score <= 39 && !move_threatens(pos, side, *m)) continue;
                if (!see_ok()) continue;
            }

            if (reduce_allowed && best >= -MATE_BOUND) {
                if (cls != 0) {
                    // A tactical move is reduced by one only when see_not_losing reports a loss,
                    // it is no discovered check, and it is not both a capture and a check.
                    reduction = (!see_ok() && !(cls & CLASS_DISCOVERED) &&
                                 (cls & (CLASS_CAPTURE | CLASS_CHECK)) != (CLASS_CAPTURE | CLASS_CHECK))
                                    ? 1
                                    : 0;
                } else if (!see_ok() || m->score <= 39) {
                    const int n = late < 31 ? late : 31;
                    reduction = params.lmr_table[pv ? 0 : 1][lmr_depth][n];
                    // One more ply is reduced for a late low-scored move that loses material or
                    // whose static eval fell over 150 since two plies up. The cap keeps the child
                    // depth at extension or more.
                    if (n > 4 && m->score <= 20 && reduction <= 2 &&
                        (!see_ok() || e.static_eval < t.ply_stack[ply - 2].static_eval - 150))
                        reduction++;
                    if (depth - reduction <= 0) reduction = depth - 1;
                }
            }

            int amount = 0;
            // 16 sixteenths is one ply. Discovered checks and exchange-safe checks or seventh-rank
            // moves add 16, or 8 at deep non-PV nodes. Captures add 8 within ply 5 and 4 beyond,
            // halved at deep non-PV nodes. Crossing 15 grants one ply and cancels the reduction.
            if ((cls & CLASS_DISCOVERED) || ((cls & (CLASS_CHECK | CLASS_SEVENTH)) && see_ok()))
                amount = deep_non_pv ? 8 : 16;
            else if (cls & CLASS_CAPTURE)
                amount = (ply <= 5 ? 8 : 4) >> (deep_non_pv ? 1 : 0);
            t.ext_fraction = uint8_t(t.ext_fraction + amount);
            if (t.ext_fraction > 15) {
                t.ext_fraction = uint8_t(t.ext_fraction - 16);
                extension = 1;
                reduction = 0;
            }
        }

        make_move(pos, move);
        const int d = depth + extension;
        child[ply + 1] = MOVE_NONE;
        int v;
        // The first move and shallow ones get the full window. Later ones get a reduced
        // null-window scout, and a full re-search when it beats alpha, where a quiet scout success
        // also earns a history bonus.
        if (best == -INFINITE_SCORE || d <= 1) {
            v = -search_node(pos, side ^ 1, ply + 1, d - 1, -beta, -alpha, pv, child);
        } else {
            v = -search_node(pos, side ^ 1, ply + 1, d - 1 - reduction, -alpha - 1, -alpha, 0, child);
            if (v > alpha) {
                if (m->captured == 0 && !in_check) history_bonus(t, *m);
                v = -search_node(pos, side ^ 1, ply + 1, d - 1, -beta, -alpha, pv, child);
            }
        }
        unmake_move(pos);
        t.ext_fraction = saved_ext;
        // The position is unmade before the stop check, so returning 0 leaves it intact.
        if (search_stopped()) return 0;
        e.moves_searched++;

        const bool quiet = m->captured == 0 && !in_check;
        if (v <= alpha) {
            late++;
            if (quiet) {
                int16_t& h = t.history[m->piece][move_to(move)];
                // Fail-low quiet moves lose 1/128 of their history; those that beat alpha gain
                // once, and twice on a cutoff above depth 3.
                h = int16_t(h - h / 128);
            }
        } else if (quiet) {
            history_bonus(t, *m);
            if (depth > 3 && v >= beta) history_bonus(t, *m);
        }

        if (v > best) {
            best_move = move;
            pv_line[ply] = move;
            if (v > alpha) alpha = v;
            // On a cutoff the line ends after this move; otherwise the child's line is copied up
            // to its first MOVE_NONE.
            pv_line[ply + 1] = MOVE_NONE;
            best = v;
            if (v >= beta) break;
            for (int k = ply + 1; k < PV_LENGTH; k++)
                if ((pv_line[k] = child[k]) == MOVE_NONE) break;
        }
    }

    int result = best;
    // With no legal move the node is mate, scored by ply, or stalemate at the side's contempt.
    if (e.moves_searched == 0) result = in_check ? ply - MATE_SCORE : contempt[side];
    if (depth >= 0) {
        store_hash(pos, ply, depth, result, best_move, entry_alpha, beta);
        // Only a cutoff by a move to an empty square updates the killers. The countermove is
        // indexed by the piece now on the previous move's target and that square; after a null
        // move (last MOVE_NONE), null_killer is used instead.
        if (result >= beta && best_move != MOVE_NONE && pos.board[move_to(best_move)] == 0) {
            const Move last = t.last_move;
            uint16_t* counter = last != MOVE_NONE ? &t.countermove[pos.board[move_to(last)]][move_to(last)] : nullptr;
            if (in_check) {
                e.check_killer = best_move;
                if (counter) *counter = best_move;
            } else if (counter) {
                if (best_move != e.killer[0]) {
                    e.killer[1] = e.killer[0];
                    e.killer[0] = best_move;
                }
                *counter = best_move;
            } else {
                e.null_killer = best_move;
            }
        }
    }
    return result;
}
