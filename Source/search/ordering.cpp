// The staged move picker and the list scoring of the search.
#include "search/ordering.h"

#include "board/movegen.h"
#include "board/see.h"

// Set-up only admits material a game can reach (at most 16 pieces a side), so one list - a
// hash entry, every pseudo-legal move (at most 15 queens' 27 and a king's 8) and its
// terminator - stays within MAX_LIST_MOVES. Lists are written up to ply 66 (the draw test
// of a node at the ply limit runs the picker there) and start at most two plies later.
static_assert(16 * 27 + 3 < MAX_LIST_MOVES);
static_assert(MOVE_BUFFER_SIZE >= (MAX_PLY + 2) * MAX_LIST_MOVES && MAX_PLY >= 69);

// Looks up the reply table by the piece now standing on the last move's destination and by that
// square; with no last move it returns MOVE_NONE without a lookup.
Move countermove_of(const ThreadData& t) {
    Move last = t.last_move;
    if (last == MOVE_NONE) return MOVE_NONE;
    int to = move_to(last);
    return t.countermove[t.pos.board[to]][to];
}

// Dividing by 128 brings history to the scale of the killer bonuses below: a history of 6400
// scores 50, or 114 if the move is also killer[0].
static inline int history_score(const ThreadData& t, const MoveEntry& e) {
    return t.history[e.piece][move_to(e.move)] / 128;
}

// Hands the later plies their list starts behind a terminator.
static inline void set_next_list_starts(ThreadData& t, int ply, MoveEntry* terminator) {
    // Ply + 2 also gets a start beyond this list, so neither deeper ply can write over entries
    // this ply still has to try.
    t.ply_stack[ply + 1].move_list = terminator + 1;
    t.ply_stack[ply + 2].move_list = terminator + 2;
}

// Swaps the best-scored entry from first on (first of equals) into first; false when the
// list has no entry left.
static inline bool select_best(MoveEntry* first) {
    // An empty list ends the stage. The strict comparison keeps the earliest of tied entries.
    if (first->move == MOVE_END) return false;
    MoveEntry* best = first;
    for (MoveEntry* e = first + 1; e->move != MOVE_END; e++)
        if (e->score > best->score) best = e;
    if (best != first) {
        MoveEntry tmp = *first;
        *first = *best;
        *best = tmp;
    }
    return true;
}

static void score_captures(const Position& pos, const ThreadData& t, MoveEntry* first, MoveEntry* end) {
    Move last = t.last_move;
    for (MoveEntry* e = first; e != end; e++) {
        int score;
        // Captures whose exchange does not lose keep MVV-LVA scores around 200, which pass the
        // good-capture cut of 180 in next_move. Losing ones get 8 plus the victim's type and wait
        // for the quiet stage, where they compete with quiet scores.
        if (see_not_losing(const_cast<Position&>(pos), e->move))
            score = mvv_lva_score(e->piece, e->captured);
        else
            score = 8 + piece_type(e->captured);
        // Under-promotions are ranked with the losing captures whatever the exchange. A capture on
        // the square the opponent just moved to gains 7, so a losing recapture of a type-4 piece
        // scores 8 + 4 + 7 = 19.
        if (e->move & (PROMO_KNIGHT | PROMO_BISHOP | PROMO_ROOK)) score = 8;
        if (last != MOVE_NONE && move_to(e->move) == move_to(last)) score += 7;
        e->score = int16_t(score);
    }
}

static void score_quiets(const ThreadData& t, const PlyEntry& ply, MoveEntry* first, MoveEntry* end,
                         int in_check) {
    Move counter = countermove_of(t);
    for (MoveEntry* e = first; e != end; e++) {
        Move m = e->move;
        int score;
        if (in_check) {
            // In check, history is ignored: the check killer scores 90, the countermove 70 and
            // every other quiet 1. Once nothing above 3 is left, the picker stops sorting.
            score = m == ply.check_killer ? 90 : m == counter ? 70 : 1;
        } else {
            score = history_score(t, *e);
            // The null killer, first killer and countermove share the +64 bonus; the second killer
            // gets 10 less.
            if (m == ply.null_killer || m == ply.killer[0] || m == counter)
                score += 64;
            else if (m == ply.killer[1])
                score += 54;
        }
        e->score = int16_t(score);
    }
}

MoveEntry* next_move(Position& pos, int in_check) {
    ThreadData& t = *pos.thread;
    const int ply = t.ply;
    PlyEntry& e = t.ply_stack[ply];
    const int side = pos.side_to_move;

    // On the first call of a ply with a hash move, that move is returned alone behind a
    // terminator, before anything is generated. The next call steps onto that terminator, and
    // capture generation starts there, overwriting it.
    if (e.stage == STAGE_HASH) {
        MoveEntry* list = e.move_list;
        e.current = list;
        e.stage = STAGE_GEN_CAPTURES;
        if (e.hash_move != MOVE_NONE) {
            Move m = e.hash_move;
            list[0].move = m;
            list[0].score = 255;
            list[0].piece = pos.board[move_from(m)];
            list[0].captured = pos.board[move_to(m)];
            list[1].move = MOVE_END;
            set_next_list_starts(t, ply, list + 1);
            return list;
        }
    } else {
        // Every later call steps past the entry returned last, so selection always works on the
        // untried tail.
        e.current++;
    }

    switch (e.stage) {
        case STAGE_GEN_CAPTURES: {
            MoveEntry* first = e.current;
            MoveEntry* end = gen_pawn_captures(pos, side, first);
            end = gen_piece_captures(pos, side, end);
            end = gen_promotions(pos, side, 1, end);
            end->move = MOVE_END;
            set_next_list_starts(t, ply, end);
            score_captures(pos, t, first, end);
            e.stage = STAGE_GOOD_CAPTURES;
        }
            [[fallthrough]];
        case STAGE_GOOD_CAPTURES:
            // A best capture scoring 180 or less (a losing one or an under-promotion) is not taken
            // here. Current stays on it, so it remains in the tail that the quiet stage sorts.
            if (select_best(e.current) && e.current->score > 180) return e.current;
            e.stage = STAGE_GEN_QUIETS;
            [[fallthrough]];
        case STAGE_GEN_QUIETS: {
            MoveEntry* first = e.current;
            while (first->move != MOVE_END) first++;
            MoveEntry* end = gen_quiet_moves(pos, side, first);
            end->move = MOVE_END;
            set_next_list_starts(t, ply, end);
            score_quiets(t, e, first, end, in_check);
            e.stage = STAGE_QUIETS;
        }
            [[fallthrough]];
        case STAGE_QUIETS:
            if (!select_best(e.current)) {
                e.stage = STAGE_DONE;
                return nullptr;
            }
            // Once the best remaining score is 3 or less, or more than 15 moves have been
            // searched, sorting stops. The entry just selected is still returned, and the rest
            // follow in list order.
            if (e.current->score <= 3 || e.moves_searched > 15) e.stage = STAGE_REST;
            return e.current;
        case STAGE_REST:
            if (e.current->move != MOVE_END) return e.current;
            e.stage = STAGE_DONE;
            return nullptr;
        default:
            return nullptr;
    }
}

// Unlike the picker, this gives every capture its MVV-LVA score whatever the exchange, and both
// killers take the same +64.
void score_moves(Position& pos, MoveEntry* list) {
    ThreadData& t = *pos.thread;
    const PlyEntry& e = t.ply_stack[t.ply];
    Move counter = countermove_of(t);
    for (MoveEntry* m = list; m->move != MOVE_END; m++) {
        int score;
        if (m->move == e.hash_move)
            score = 255;
        else if (m->captured)
            score = mvv_lva_score(m->piece, m->captured);
        else if (m->move & PROMO_QUEEN)
            score = victim_value[0] - PAWN;
        else {
            score = history_score(t, *m);
            if (m->move == e.null_killer || m->move == e.killer[0] || m->move == e.killer[1] ||
                m->move == counter)
                score += 64;
        }
        m->score = int16_t(score);
    }
}

void pick_best_move(MoveEntry* list) {
    // A list of zero or one entry is already in order.
    if (list[0].move == MOVE_END || list[1].move == MOVE_END) return;
    select_best(list);
}

int no_legal_move(Position& pos, int in_check) {
    ThreadData& t = *pos.thread;
    // The picker restarts, so the ply's hash move, if set, is tested first. The first legal move
    // ends the test with 0.
    t.ply_stack[t.ply].stage = STAGE_HASH;
    const int side = pos.side_to_move;
    while (MoveEntry* m = next_move(pos, in_check))
        if (is_legal_move(pos, side, m->move)) return 0;
    return in_check ? 1 : 2;
}
