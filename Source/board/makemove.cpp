#include "board/makemove.h"

#include "base/output.h"

bool make_game_move(Position& pos, Move move) {
    if (!game_move_room(*pos.thread)) {
        print_message("game too long: move refused");
        return false;
    }
    make_move(pos, move);
    return true;
}
