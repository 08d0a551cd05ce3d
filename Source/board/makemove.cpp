#include "board/makemove.h"

#include <cstring>

namespace {

// Shifts the newest GAME_HISTORY_KEPT entries, and the replay entry behind them, to the
// front of the history.
void drop_oldest_history(ThreadData& t) {
    int drop = t.undo_count - GAME_HISTORY_KEPT;
    if (drop <= 0) return;
    std::memmove(t.undo_stack, t.undo_stack + drop, sizeof(UndoEntry) * size_t(GAME_HISTORY_KEPT + 1));
    t.undo_count = int16_t(GAME_HISTORY_KEPT);
    t.dropped_plies += drop;
}

}  // namespace

void make_game_move(Position& pos, Move move) {
    ThreadData& t = *pos.thread;
    if (!game_move_room(t)) drop_oldest_history(t);
    make_move(pos, move);
}
