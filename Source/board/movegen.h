// Pseudo-legal move generators, the legality test and the check test.
// Generators append entries (move, piece, captured) at the list end and return the new end;
// they write no terminator. Squares from a bitboard come lowest first, pieces of one type in
// piece-list order.
#pragma once
#include "board/thread_data.h"

namespace movegen_detail {

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = 0x8080808080808080ULL;

inline MoveEntry* add_move(MoveEntry* end, const Position& pos, int from, int to, Move flags = 0) {
    end->move = Move(make_move_code(from, to) | flags);
    end->piece = pos.board[from];
    end->captured = pos.board[to];
    return end + 1;
}

inline MoveEntry* add_targets(MoveEntry* end, const Position& pos, int from, Bitboard targets) {
    while (targets) end = add_move(end, pos, from, pop_lsb(targets));
    return end;
}

// Pawn moves given by their to-squares, all made by the same step.
inline MoveEntry* add_pawn_moves(MoveEntry* end, const Position& pos, Bitboard to_squares, int step) {
    while (to_squares) {
        int to = pop_lsb(to_squares);
        end = add_move(end, pos, to - step, to);
    }
    return end;
}

}  // namespace movegen_detail

// Pawn captures, en passant included, promotions excluded.
inline MoveEntry* gen_pawn_captures(const Position& pos, int side, MoveEntry* end) {
    using namespace movegen_detail;
    Bitboard targets = pos.piece_bb[side ^ 1][0];
    if (pos.ep_square != NO_SQUARE) targets |= bit(pos.ep_square);
    Bitboard pawns = pos.piece_bb[side][PAWN] & ~seventh_rank[side];
    if (side == WHITE) {
        end = add_pawn_moves(end, pos, (pawns << 7) & targets & ~FILE_H, 7);
        end = add_pawn_moves(end, pos, (pawns << 9) & targets & ~FILE_A, 9);
    } else {
        end = add_pawn_moves(end, pos, (pawns >> 7) & targets & ~FILE_A, -7);
        end = add_pawn_moves(end, pos, (pawns >> 9) & targets & ~FILE_H, -9);
    }
    return end;
}

// Captures by knights, bishops, rooks, queens and the king.
inline MoveEntry* gen_piece_captures(const Position& pos, int side, MoveEntry* end) {
    using namespace movegen_detail;
    Bitboard targets = pos.piece_bb[side ^ 1][0];
    Bitboard occ = occupancy(pos);
    const uint8_t(*lists)[MAX_PIECES_OF_KIND + 1] = pos.piece_list[side];
    for (const uint8_t* sq = lists[KNIGHT]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, knight_attacks[*sq] & targets);
    for (const uint8_t* sq = lists[BISHOP]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, bishop_attacks(*sq, occ) & targets);
    for (const uint8_t* sq = lists[ROOK]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, rook_attacks(*sq, occ) & targets);
    for (const uint8_t* sq = lists[QUEEN]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, (bishop_attacks(*sq, occ) | rook_attacks(*sq, occ)) & targets);
    int k = lists[KING][0];
    return add_targets(end, pos, k, king_attacks[k] & targets);
}

// Promotions by push and by capture: queen, then (with under_promotions) knight, bishop, rook.
inline MoveEntry* gen_promotions(const Position& pos, int side, int under_promotions, MoveEntry* end) {
    using namespace movegen_detail;
    static constexpr Move flags[4] = {PROMO_QUEEN, PROMO_KNIGHT, PROMO_BISHOP, PROMO_ROOK};
    const int kinds = under_promotions ? 4 : 1;
    const int enemy_colour = side ^ 1;
    Bitboard pawns = pos.piece_bb[side][PAWN] & seventh_rank[side];
    while (pawns) {
        int from = pop_lsb(pawns);
        int t = from + pawn_push[side];
        int targets[3], n = 0;
        if (pos.board[t] == 0) targets[n++] = t;
        if (square_file(from) != 0 && pos.board[t - 1] && piece_colour(pos.board[t - 1]) == enemy_colour)
            targets[n++] = t - 1;
        if (square_file(from) != 7 && pos.board[t + 1] && piece_colour(pos.board[t + 1]) == enemy_colour)
            targets[n++] = t + 1;
        for (int i = 0; i < n; i++)
            for (int k = 0; k < kinds; k++) end = add_move(end, pos, from, targets[i], flags[k]);
    }
    return end;
}

// Non-capturing, non-promoting moves: pawn pushes, piece moves, castling (squares between
// king and rook empty; attacks are is_legal_move's).
inline MoveEntry* gen_quiet_moves(const Position& pos, int side, MoveEntry* end) {
    using namespace movegen_detail;
    Bitboard occ = occupancy(pos);
    Bitboard empty = ~occ;
    const uint8_t(*lists)[MAX_PIECES_OF_KIND + 1] = pos.piece_list[side];
    const int push = pawn_push[side];
    for (const uint8_t* sq = lists[PAWN]; *sq != NO_SQUARE; sq++) {
        int from = *sq, rank = relative_rank(from, side);
        if (rank == 6 || pos.board[from + push]) continue;
        end = add_move(end, pos, from, from + push);
        if (rank == 1 && pos.board[from + 2 * push] == 0) end = add_move(end, pos, from, from + 2 * push);
    }
    for (const uint8_t* sq = lists[KNIGHT]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, knight_attacks[*sq] & empty);
    for (const uint8_t* sq = lists[BISHOP]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, bishop_attacks(*sq, occ) & empty);
    for (const uint8_t* sq = lists[ROOK]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, rook_attacks(*sq, occ) & empty);
    for (const uint8_t* sq = lists[QUEEN]; *sq != NO_SQUARE; sq++)
        end = add_targets(end, pos, *sq, (bishop_attacks(*sq, occ) | rook_attacks(*sq, occ)) & empty);
    int k = lists[KING][0];
    end = add_targets(end, pos, k, king_attacks[k] & empty);
    if (k == king_home[side]) {
        if ((pos.castling & (1 << (2 * side))) && !(occ & (bit(k + 1) | bit(k + 2))))
            end = add_move(end, pos, k, k + 2);
        if ((pos.castling & (2 << (2 * side))) && !(occ & (bit(k - 1) | bit(k - 2) | bit(k - 3))))
            end = add_move(end, pos, k, k - 2);
    }
    return end;
}

// Fills the list of the thread's current ply for the side to move (pawn captures, piece
// captures, promotions, quiet moves), ends it with MOVE_END and sets the list starts of the
// next two plies beyond it.
inline void gen_all_moves(Position& pos) {
    ThreadData& t = *pos.thread;
    int p = t.ply;
    int side = pos.side_to_move;
    MoveEntry* end = gen_pawn_captures(pos, side, t.ply_stack[p].move_list);
    end = gen_piece_captures(pos, side, end);
    end = gen_promotions(pos, side, 1, end);
    end = gen_quiet_moves(pos, side, end);
    end->move = MOVE_END;
    if (p + 1 < MAX_PLY) t.ply_stack[p + 1].move_list = end + 1;
    if (p + 2 < MAX_PLY) t.ply_stack[p + 2].move_list = end + 2;
}

// 1 when the pseudo-legal move of side leaves its king unattacked (castling: the king's
// start, pass and landing squares unattacked); move 0 is never legal. The move is tried on
// the bitboards only, and they are restored.
inline int is_legal_move(Position& pos, int side, Move move) {
    if (move == MOVE_NONE) return 0;
    int other = side ^ 1;
    int k = king_square(pos, side);
    int from = move_from(move), to = move_to(move);
    if (from == k && (to == from + 2 || to == from - 2))
        return !is_square_attacked(pos, from, other) && !is_square_attacked(pos, to, other) &&
               !is_square_attacked(pos, (from + to) / 2, other);

    Bitboard* own = pos.piece_bb[side];
    Bitboard* theirs = pos.piece_bb[other];
    const Bitboard flip = bit(from) | bit(to);
    int victim = pos.board[to];
    int victim_square = to, victim_type = 0;
    if (victim) {
        victim_type = piece_type(victim);
    } else if (to == pos.ep_square && piece_type(pos.board[from]) == PAWN) {
        victim_square = to - pawn_push[side];
        victim_type = PAWN;
    }
    own[0] ^= flip;
    if (victim_type) {
        theirs[victim_type] ^= bit(victim_square);
        theirs[0] ^= bit(victim_square);
    }
    int legal = !is_square_attacked(pos, from == k ? to : k, other);
    own[0] ^= flip;
    if (victim_type) {
        theirs[victim_type] ^= bit(victim_square);
        theirs[0] ^= bit(victim_square);
    }
    return legal;
}

// True when move is among the generated moves of the side to move and legal. The moves
// are generated at the record's current ply, whose list is overwritten.
inline bool legal_in_position(Position& pos, Move move) {
    ThreadData& t = *pos.thread;
    gen_all_moves(pos);
    for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++)
        if (e->move == move) return is_legal_move(pos, pos.side_to_move, move);
    return false;
}

// The first legal move of the side to move in generation order, MOVE_NONE when there is
// none. The moves are generated at the record's current ply, whose list is overwritten.
inline Move first_legal_move(Position& pos) {
    ThreadData& t = *pos.thread;
    gen_all_moves(pos);
    for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++)
        if (is_legal_move(pos, pos.side_to_move, e->move)) return e->move;
    return MOVE_NONE;
}

// 0 no check, 1 direct check (by the piece on the to-square), 2 discovered check. Reads
// only the entry's move and the type of its piece. Rook checks of a castling move and
// discoveries through an en-passant victim's square are not seen.
inline int gives_check(const Position& pos, int side, const MoveEntry* entry) {
    int ks = king_square(pos, side ^ 1);
    Bitboard occ = occupancy(pos);
    int to = move_to(entry->move), from = move_from(entry->move);
    int type = piece_type(entry->piece);
    if (entry->move & PROMO_MASK) type = promotion_type(entry->move);
    Bitboard king = bit(ks);
    switch (type) {
        case PAWN:
            if (pawn_attacks[side][to] & king) return 1;
            break;
        case KNIGHT:
            if (knight_attacks[to] & king) return 1;
            break;
        case BISHOP:
        case ROOK:
        case QUEEN:
            if (type != ROOK && (bishop_attacks_empty[to] & king) && !(between_mask[to][ks] & occ)) return 1;
            if (type != BISHOP && (rook_attacks_empty[to] & king) && !(between_mask[to][ks] & occ)) return 1;
            break;
        default:
            break;
    }
    if (!(pos.material_sig[side] & 0xFFF00)) return 0;
    Bitboard occ2 = (occ & ~bit(from)) | bit(to);
    const Bitboard* own = pos.piece_bb[side];
    Bitboard lines = 0;
    if (rook_attacks_empty[ks] & bit(from))
        lines = (own[ROOK] | own[QUEEN]) & rook_attacks_empty[ks] & rook_attacks_empty[from];
    else if (bishop_attacks_empty[ks] & bit(from))
        lines = (own[BISHOP] | own[QUEEN]) & bishop_attacks_empty[ks] & bishop_attacks_empty[from];
    while (lines)
        if (!(between_mask[ks][pop_lsb(lines)] & occ2)) return 2;
    return 0;
}
