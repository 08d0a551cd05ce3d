// The book move choice: the moves whose positions scored well often enough, one of them
// picked by weight plus a random term that BookVariety scales.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "book/book.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "search/root.h"

namespace {

struct Candidate {
    Move move;
    double weight;
};

}  // namespace

void choose_book_move(Position& pos, int listing) {
    set_pv_first_move(best_pv, MOVE_NONE);
    best_pv[2] = MOVE_NONE;
    if (book_entry_count == 0 || book_buffer == nullptr || book_index == nullptr || book_randoms == nullptr) return;

    ThreadData& t = *pos.thread;
    FixedPly fixed(t);
    const int side = pos.side_to_move;
    gen_all_moves(pos);
    compute_book_key(pos);
    if (t.undo_count > 0 && probe_book_file(side) == nullptr) return;

    // Trying the moves must leave the record's replay line as it was.
    const UndoEntry saved_entry = t.undo_stack[t.undo_count];
    const Move saved_last = t.last_move;

    const double threshold = side == WHITE ? 0.45 : 0.41;
    double max_weight = 0;
    Candidate candidates[MAX_LIST_MOVES];
    int count = 0;
    char text[MOVE_TEXT_SIZE];
    for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++) {
        if (!is_legal_move(pos, side, e->move)) continue;
        make_move(pos, e->move);
        compute_book_key(pos);
        const BookEntry* found = probe_book_file(side ^ 1);
        unmake_move(pos);
        if (found == nullptr) continue;
        // The record counts for the opponent, who moves there.
        const int w = found->losses, l = found->wins, d = found->draws;
        if (w + d == 0) continue;
        const double points = w + d / 2.0;
        const double score = points / (w + d + l);
        const double weight = std::log(points);
        if (w + d > 8 && score > threshold && count < MAX_LIST_MOVES) {
            candidates[count++] = {e->move, weight};
            if (weight > max_weight) max_weight = weight;
        }
        if (listing == 1) {
            std::printf("%s   %5d - %5d - %5d   %0.3f  %0.3f\n", move_to_text(e->move, text), w, l, d, score, weight);
            std::fflush(stdout);
        }
    }
    t.undo_stack[t.undo_count] = saved_entry;
    t.last_move = saved_last;

    // The random term divides by the variety; a setting below 1 counts as 1.
    const int variety = book_variety < 1 ? 1 : book_variety;
    double best = 0;
    Move chosen = MOVE_NONE;
    for (int i = 0; i < count; i++) {
        double value = (std::rand() % variety) * 0.01 * 2 * max_weight + candidates[i].weight;
        if (value > best) {
            best = value;
            chosen = candidates[i].move;
        }
    }
    set_pv_first_move(best_pv, chosen);
    if (listing == 1 && chosen != MOVE_NONE) {
        std::printf("book move is %s\n", move_to_text(chosen, text));
        std::fflush(stdout);
    }
}
