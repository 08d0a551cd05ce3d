// Quiescence search with its own picker: captures and queen promotions best first, then (at
// quiescence depth 0 and above) quiet checks and pushes to the seventh rank in list order.
#include "search/quiesce.h"

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/see.h"
#include "search/node.h"
#include "search/ordering.h"

namespace {

// These are the quiescence picker's stage values; quiesce sets Q_GEN_CAPTURES before its first
// call.
enum QuiesceStage : uint16_t { Q_GEN_CAPTURES = 0, Q_CAPTURES = 3, Q_GEN_CHECKS = 4, Q_CHECKS = 7, Q_DONE = 8 };

// Check and push entries get no score and are handed out in the order they are added.
inline MoveEntry* add_quiet(MoveEntry* end, const Position& pos, int from, int to) {
    end->move = make_move_code(from, to);
    end->piece = pos.board[from];
    end->captured = 0;
    return end + 1;
}

inline MoveEntry* add_quiet_targets(MoveEntry* end, const Position& pos, int from, Bitboard targets) {
    while (targets) end = add_quiet(end, pos, from, pop_lsb(targets));
    return end;
}

// Quiet moves that check the enemy king directly, then every push from the sixth rank to
// the seventh. Discovered checks are not looked for.
MoveEntry* gen_quiet_checks(const Position& pos, int side, MoveEntry* end) {
    // Targets are found from the enemy king outward: a piece gives check from a square it can
    // reach that also attacks the king square.
    const int ks = king_square(pos, side ^ 1);
    const Bitboard occ = occupancy(pos);
    const Bitboard empty = ~occ;
    const int push = pawn_push[side];
    const uint8_t(*lists)[MAX_PIECES_OF_KIND + 1] = pos.piece_list[side];

    for (const uint8_t* sq = lists[PAWN]; *sq != NO_SQUARE; sq++) {
        int to = *sq + push;
        // A push to the last rank is a promotion, generated with the captures.
        if (relative_rank(*sq, side) == 6 || pos.board[to]) continue;
        // A push checks when the pawn's attacks from its new square include the king.
        if (pawn_attacks[side][to] & bit(ks)) end = add_quiet(end, pos, *sq, to);
    }
    // Knight moves are symmetric, so an empty square one knight jump from both the knight and the
    // king gives check.
    for (const uint8_t* sq = lists[KNIGHT]; *sq != NO_SQUARE; sq++)
        end = add_quiet_targets(end, pos, *sq, knight_attacks[*sq] & knight_attacks[ks] & empty);
    const Bitboard diagonal_sliders = pos.piece_bb[side][BISHOP] | pos.piece_bb[side][QUEEN];
    const Bitboard line_sliders = pos.piece_bb[side][ROOK] | pos.piece_bb[side][QUEEN];
    // These are the empty squares on the king's open diagonals and lines, where a landing slider
    // sees the king. Each set is computed only when a slider that could use it exists.
    const Bitboard king_diagonals = diagonal_sliders ? bishop_attacks(ks, occ) & empty : 0;
    const Bitboard king_lines = line_sliders ? rook_attacks(ks, occ) & empty : 0;
    for (const uint8_t* sq = lists[BISHOP]; *sq != NO_SQUARE; sq++)
        end = add_quiet_targets(end, pos, *sq, bishop_attacks(*sq, occ) & king_diagonals);
    for (const uint8_t* sq = lists[ROOK]; *sq != NO_SQUARE; sq++)
        end = add_quiet_targets(end, pos, *sq, rook_attacks(*sq, occ) & king_lines);
    for (const uint8_t* sq = lists[QUEEN]; *sq != NO_SQUARE; sq++)
        end = add_quiet_targets(end, pos, *sq,
                                (bishop_attacks(*sq, occ) | rook_attacks(*sq, occ)) & (king_diagonals | king_lines));
    // Pushes to the seventh rank are added after all checks, whether or not they check.
    for (const uint8_t* sq = lists[PAWN]; *sq != NO_SQUARE; sq++)
        if (relative_rank(*sq, side) == 5 && pos.board[*sq + push] == 0) end = add_quiet(end, pos, *sq, *sq + push);
    return end;
}

// Next entry to try at the ply, or nullptr at the end of the moves.
MoveEntry* next_quiesce_move(Position& pos, PlyEntry& e, int ply, int q) {
    ThreadData& t = *pos.thread;
    const int side = pos.side_to_move;
    // The first call generates captures and promotions, scored by MVV-LVA plus 7 for taking on the
    // last move's destination; no exchange test is made here.
    if (e.stage == Q_GEN_CAPTURES) {
        MoveEntry* first = e.move_list;
        MoveEntry* end = gen_pawn_captures(pos, side, first);
        end = gen_piece_captures(pos, side, end);
        end = gen_promotions(pos, side, 0, end);
        end->move = MOVE_END;
        // Deeper plies start behind this list so their generation cannot overwrite it.
        t.ply_stack[ply + 1].move_list = end + 1;
        t.ply_stack[ply + 2].move_list = end + 2;
        const Move last = t.last_move;
        for (MoveEntry* m = first; m != end; m++) {
            int score = mvv_lva_score(m->piece, m->captured);
            if (last != MOVE_NONE && move_to(m->move) == move_to(last)) score += 7;
            m->score = int16_t(score);
        }
        e.current = first;
        e.stage = Q_CAPTURES;
    } else {
        e.current++;
    }
    switch (e.stage) {
        case Q_CAPTURES:
            // Each call selects the best untried capture, so captures come out best first.
            if (e.current->move != MOVE_END) {
                pick_best_move(e.current);
                return e.current;
            }
            e.stage = Q_GEN_CHECKS;
            [[fallthrough]];
        case Q_GEN_CHECKS: {
            // Below quiescence depth 0, only captures and promotions are tried.
            if (q < 0) break;
            // Checks are written from the captures' terminator on. When none are generated, the
            // ply is done.
            MoveEntry* first = e.current;
            MoveEntry* end = gen_quiet_checks(pos, side, first);
            end->move = MOVE_END;
            t.ply_stack[ply + 1].move_list = end + 1;
            t.ply_stack[ply + 2].move_list = end + 2;
            if (end == first) break;
            e.stage = Q_CHECKS;
            // The first check is returned without a step, since current already points at it.
            return e.current;
        }
        case Q_CHECKS:
            // Later checks come in generation order.
            if (e.current->move != MOVE_END) return e.current;
            break;
        default:
            break;
    }
    e.stage = Q_DONE;
    return nullptr;
}

// Opponent's pawns are gone after the capture and its pieces outweigh ours by at most 3
// units: such captures steer into endings and skip the delta test.
inline bool capture_simplifies(const Position& pos, int side, const MoveEntry& m) {
    if (!m.captured) return false;
    const int other = side ^ 1;
    const int type = piece_type(m.captured);
    // The low four bits of the signature are read as the opponent's pawn count, so capturing its
    // last pawn leaves 0 and passes.
    int pawns_left = int(pos.material_sig[other] & 0xF) - (type == PAWN ? 1 : 0);
    if (pawns_left > 0) return false;
    // The test holds if, after the capture, the opponent has at most 3 more nonpawn units than we
    // do; with 4 more it fails.
    return pos.nonpawn_material[other] - nonpawn_unit[type] - pos.nonpawn_material[side] <= 3;
}

}  // namespace

int quiesce(Position& pos, int side, int ply, int q, int alpha, int beta, int pv, Move* pv_line) {
    ThreadData& t = *pos.thread;
    PlyEntry& e = t.ply_stack[ply];
    // The static evaluation stored for the ply is the stand-pat score; at or above beta, the node
    // fails high at once with beta.
    const int stand = e.static_eval;
    if (stand >= beta) return beta;
    int best = stand > alpha ? stand : alpha;
    // The delta margin is wider on PV nodes and at positive quiescence depth, so fewer captures
    // are pruned there.
    const int margin = (pv || q > 0) ? 250 : 150;
    const Move last = t.last_move;
    PvLine line;

    e.stage = Q_GEN_CAPTURES;
    while (MoveEntry* m = next_quiesce_move(pos, e, ply, q)) {
        const Move move = m->move;
        // Below quiescence depth -4, only moves onto the last move's destination are tried, which
        // keeps recapture chains and drops everything else.
        if (q < -4 && move_to(move) != move_to(last)) continue;
        const int check = gives_check(pos, side, m);
        // Moves that gives_check marks 2 skip both tests below; moves marked 1 skip only the delta
        // test.
        if (check != 2) {
            if (check == 0) {
                const int rank = relative_rank(move_to(move), side);
                const bool advanced_pawn = piece_type(m->piece) == PAWN && rank >= 6;
                // Take stand 100, best 400 and margin 150: a non-checking capture is skipped
                // unless its victim's exchange value exceeds 150. Pawn moves reaching relative
                // rank 6 or higher are exempt, and so are simplifying captures.
                if (!advanced_pawn && !capture_simplifies(pos, side, *m) &&
                    stand + exchange_value[piece_type(m->captured)] <= best - margin)
                    continue;
            }
            // Below quiescence depth 2, moves whose exchange loses material are dropped.
            if (q < 2 && !see_not_losing(pos, move)) continue;
        }
        // Legality is tested only after the cheaper tests, since the picker hands out pseudo-legal
        // moves.
        if (!is_legal_move(pos, side, move)) continue;
        make_move(pos, move);
        // The child's line starts empty, so a child that improves nothing leaves no stale moves to
        // copy.
        line[ply + 1] = MOVE_NONE;
        // The child searches at q - 1, with its window narrowed by the best score so far.
        const int score = -search_node(pos, side ^ 1, ply + 1, q - 1, -beta, -best, pv, line);
        unmake_move(pos);
        if (score > best) {
            pv_line[ply] = move;
            pv_line[ply + 1] = MOVE_NONE;
            // A fail-high returns the score itself, which can exceed beta.
            if (score >= beta) return score;
            // The child's line is copied behind the move, up to its first MOVE_NONE or the end of
            // the array.
            for (int k = ply + 1; k < PV_LENGTH; k++)
                if ((pv_line[k] = line[k]) == MOVE_NONE) break;
            best = score;
        }
    }
    // The result is never below the incoming alpha, since best started at least there.
    return best;
}
