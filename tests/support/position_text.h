// A position's FEN and its legal moves, for the unit tests and the fuzz targets alike
// (header only, no GoogleTest: the fuzz build links neither).
#pragma once
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"

inline std::string fen_of(const Position& pos) {
    char buffer[96];
    position_to_fen(pos, buffer);
    return buffer;
}

// The legal moves of the side to move, in generation order.
inline std::vector<Move> legal_moves(Position& pos) {
    std::vector<Move> moves;
    FixedPly fixed(*pos.thread);
    gen_all_moves(pos);
    for (MoveEntry* m = pos.thread->ply_stack[pos.thread->ply].move_list; m->move != MOVE_END; m++)
        if (is_legal_move(pos, pos.side_to_move, m->move)) moves.push_back(m->move);
    return moves;
}

// Whether move is one of the legal moves of the side to move.
inline bool in_legal_moves(Position& pos, Move move) {
    for (Move m : legal_moves(pos))
        if (m == move) return true;
    return false;
}
