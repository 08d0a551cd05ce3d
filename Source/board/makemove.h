// Making and unmaking moves on a position, with the undo history of its thread record.
// Everything is incremental: keys by XOR, restored from the undo entry.
#pragma once
#include "board/notation.h"
#include "board/thread_data.h"
#include "board/zobrist.h"

inline void toggle_piece_key(Position& pos, int code, int sq) {
    uint64_t k = piece_key(code, sq);
    pos.key ^= k;
    if (piece_type(code) == PAWN) pos.pawn_key ^= k;
}

// Takes the piece on sq off the board, its list (later entries move up), the material
// counts and the bitboards; the keys are the caller's.
inline void remove_piece(Position& pos, int sq) {
    int code = pos.board[sq];
    int colour = piece_colour(code), type = piece_type(code);
    pos.board[sq] = 0;
    uint8_t* list = pos.piece_list[colour][type];
    while (*list != sq) list++;
    do {
        list[0] = list[1];
    } while (*list++ != NO_SQUARE);
    pos.nonpawn_material[colour] -= nonpawn_unit[type];
    pos.material_sig[colour] -= material_sig_unit[type];
    pos.piece_bb[colour][0] &= ~bit(sq);
    pos.piece_bb[colour][type] &= ~bit(sq);
}

namespace makemove_detail {

// Moves a piece of colour/type from one square to another: board, list entry, bitboards.
inline void shift_piece(Position& pos, int colour, int type, int from, int to) {
    pos.board[to] = pos.board[from];
    pos.board[from] = 0;
    uint8_t* list = pos.piece_list[colour][type];
    while (*list != from) list++;
    *list = uint8_t(to);
    Bitboard flip = bit(from) | bit(to);
    pos.piece_bb[colour][0] ^= flip;
    pos.piece_bb[colour][type] ^= flip;
}

}  // namespace makemove_detail

// Plays a pseudo-legal move of the side to move and pushes its undo entry.
// The caller keeps undo_count below UNDO_SIZE (game moves: see make_game_move).
inline void make_move(Position& pos, Move move) {
    using makemove_detail::shift_piece;
    if (trace_ply_limit.load(std::memory_order_relaxed) != 0) trace_move(pos, move);
    ThreadData& t = *pos.thread;
    const int side = pos.side_to_move, other = side ^ 1;
    const int from = move_from(move), to = move_to(move);
    const int mover = pos.board[from], victim = pos.board[to];
    const int type = piece_type(mover);

    int u = t.undo_count;
    t.ply++;
    t.undo_count = int16_t(u + 1);
    t.last_move = move;
    UndoEntry& e = t.undo_stack[u];
    e.move = move;
    e.captured_type = uint8_t(piece_type(victim));
    e.ep_square = pos.ep_square;
    e.rule50 = pos.rule50;
    e.castling = pos.castling;
    e.key = pos.key;
    e.pawn_key = pos.pawn_key;

    const int old_ep = pos.ep_square;
    pos.castling &= uint8_t(~(castling_mask[from] | castling_mask[to]));
    pos.ep_square = NO_SQUARE;
    // Held at 255 in a game that long without a capture or pawn move: a counter that
    // wrapped to 0 would undo the fifty-move rule and cut the repetition look-back.
    pos.rule50 = uint8_t(pos.rule50 + (pos.rule50 < 255));
    pos.side_to_move = uint8_t(other);

    if (victim) {
        remove_piece(pos, to);
        toggle_piece_key(pos, victim, to);
        pos.rule50 = 0;
    }
    shift_piece(pos, side, type, from, to);
    pos.key ^= piece_key(mover, from);

    if (type == PAWN) {
        const int push = pawn_push[side];
        pos.pawn_key ^= piece_key(mover, from);
        toggle_piece_key(pos, mover, to);
        pos.rule50 = 0;
        if (to == from + 2 * push) {
            pos.ep_square = uint8_t(from + push);
        } else if (to == old_ep) {
            remove_piece(pos, to - push);
            toggle_piece_key(pos, piece_code(other, PAWN), to - push);
        } else if (move & PROMO_MASK) {
            remove_piece(pos, to);
            toggle_piece_key(pos, mover, to);
            int promoted = promotion_type(move);
            put_piece(pos, side, promoted, to);
            toggle_piece_key(pos, piece_code(side, promoted), to);
        }
    } else {
        pos.key ^= piece_key(mover, to);
        if (type == KING && (to == from + 2 || to == from - 2)) {
            int rook_from = to > from ? from + 3 : from - 4;
            int rook_to = to > from ? from + 1 : from - 1;
            shift_piece(pos, side, ROOK, rook_from, rook_to);
            toggle_piece_key(pos, piece_code(side, ROOK), rook_from);
            toggle_piece_key(pos, piece_code(side, ROOK), rook_to);
            pos.rule50 = 0;
        }
    }
}

// Takes back the last move made and pops its undo entry.
inline void unmake_move(Position& pos) {
    using makemove_detail::shift_piece;
    ThreadData& t = *pos.thread;
    t.ply--;
    int u = --t.undo_count;
    const UndoEntry& e = t.undo_stack[u];
    t.last_move = u > 0 ? t.undo_stack[u - 1].move : MOVE_NONE;
    const int from = move_from(e.move), to = move_to(e.move);
    const int mover = pos.board[to];
    const int type = piece_type(mover);

    pos.ep_square = e.ep_square;
    pos.castling = e.castling;
    pos.rule50 = e.rule50;
    pos.side_to_move ^= 1;
    const int side = pos.side_to_move, other = side ^ 1;

    shift_piece(pos, side, type, to, from);
    if (e.captured_type) put_piece(pos, other, e.captured_type, to);
    if (type == PAWN && to == pos.ep_square) {
        put_piece(pos, other, PAWN, to - pawn_push[side]);
    } else if (type == KING && to == from + 2) {
        shift_piece(pos, side, ROOK, from + 1, from + 3);
    } else if (type == KING && to == from - 2) {
        shift_piece(pos, side, ROOK, from - 1, from - 4);
    }
    if (e.move & PROMO_MASK) {
        remove_piece(pos, from);
        put_piece(pos, side, PAWN, from);
    }
    pos.key = e.key;
    pos.pawn_key = e.pawn_key;
}

// Moves of the game record must leave the search its room in the undo history.
inline bool game_move_room(const ThreadData& t) { return t.undo_count < MAX_GAME_PLIES; }

// make_move for the game record (game moves, not search moves). A history at its bound
// first drops its oldest part, keeping the newest GAME_HISTORY_KEPT plies (all that
// repetitions and the fifty-move rule look at) and counting the rest in dropped_plies, so
// every move is made.
void make_game_move(Position& pos, Move move);
