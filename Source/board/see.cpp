/*
 * Scores capture sequences on one square by playing them in the position's board array and piece
 * bitboards, then undoing them in reverse order. least_valuable_attacker picks each side's next
 * capturer. occ holds the squares still occupied, so taking a capturer out of it uncovers a slider
 * standing behind. static_exchange recurses with the sides alternating, and see_not_losing plays
 * the first capture and the reply itself.
 */
#include "board/see.h"

namespace {

// Returns the first candidate popped that has no occupied square between it and to, or NO_SQUARE
// when there is none.
int first_unblocked(Bitboard candidates, int to, Bitboard occ) {
    while (candidates) {
        int sq = pop_lsb(candidates);
        if (!(between_mask[sq][to] & occ)) return sq;
    }
    return NO_SQUARE;
}

// Side's least valuable piece attacking to through occ, or 64.
int least_valuable_attacker(const Position& pos, int side, int to, Bitboard occ) {
    const Bitboard* own = pos.piece_bb[side];
    // A pawn of side attacks to exactly from the squares that a pawn of the other colour standing
    // on to would attack.
    Bitboard b = pawn_attacks[side ^ 1][to] & own[PAWN];
    if (b) return lsb_index(b);
    b = knight_attacks[to] & own[KNIGHT];
    if (b) return lsb_index(b);
    int sq = first_unblocked(own[BISHOP] & bishop_attacks_empty[to], to, occ);
    if (sq != NO_SQUARE) return sq;
    sq = first_unblocked(own[ROOK] & rook_attacks_empty[to], to, occ);
    if (sq != NO_SQUARE) return sq;
    sq = first_unblocked(own[QUEEN] & (bishop_attacks_empty[to] | rook_attacks_empty[to]), to, occ);
    if (sq != NO_SQUARE) return sq;
    b = king_attacks[to] & own[KING];
    return b ? lsb_index(b) : NO_SQUARE;
}

}  // namespace

int static_exchange(Position& pos, int side, int from, int to, Bitboard occ, int stand_pat) {
    if (from == NO_SQUARE) {
        from = least_valuable_attacker(pos, side, to, occ);
        if (from == NO_SQUARE) return 0;
    }
    const int target = pos.board[to];
    // Capturing a king ends the exchange with a score above any material.
    if (piece_type(target) == KING) return 9999;
    int gain = exchange_value[piece_type(target)];

    const int capturer = pos.board[from];
    pos.board[to] = uint8_t(capturer);
    pos.board[from] = 0;
    pos.piece_bb[side][piece_type(capturer)] &= ~bit(from);
    // The reply is scored for the other side with stand_pat on, since it may decline to recapture.
    // from leaves occ so a slider behind it can join. Example, with values 100 and 500: a rook
    // takes a pawn that a pawn defends; the reply gains 500, so r = 100 - 500 = -400.
    int r = gain - static_exchange(pos, side ^ 1, NO_SQUARE, to, occ & ~bit(from), 1);
    pos.piece_bb[side][piece_type(capturer)] |= bit(from);
    pos.board[from] = uint8_t(capturer);
    pos.board[to] = uint8_t(target);

    return (stand_pat && r < 0) ? 0 : r;
}

int see_not_losing(Position& pos, Move move) {
    const int side = pos.side_to_move, other = side ^ 1;
    const int from = move_from(move), to = move_to(move);
    const int mover = pos.board[from], target = pos.board[to];
    const int mover_type = piece_type(mover), target_type = piece_type(target);
    // Taking an equal or more valuable piece, or the king, is accepted without playing out any
    // exchange.
    if (see_unit[mover_type] <= see_unit[target_type] || target_type == KING) return 1;

    pos.board[to] = uint8_t(mover);
    pos.board[from] = 0;
    pos.piece_bb[side][mover_type] &= ~bit(from);
    // Only the type bitboard lost from, not the all-pieces one, so occupancy still includes from
    // and must be masked here.
    Bitboard occ = occupancy(pos) & ~bit(from);
    int gain = exchange_value[target_type];

    int a = least_valuable_attacker(pos, other, to, occ);
    if (a != NO_SQUARE) {
        const int recapturer = pos.board[a];
        pos.board[to] = uint8_t(recapturer);
        pos.board[a] = 0;
        pos.piece_bb[other][piece_type(recapturer)] &= ~bit(a);
        int r = static_exchange(pos, side, NO_SQUARE, to, occ & ~bit(a), 1);
        pos.piece_bb[other][piece_type(recapturer)] |= bit(a);
        pos.board[a] = uint8_t(recapturer);
        pos.board[to] = uint8_t(mover);
        int loss = exchange_value[mover_type] - r;
        // The opponent recaptures only when that wins something: loss is what the recapture costs
        // side after side's best continuation r.
        if (loss > 0) gain -= loss;
    }

    pos.piece_bb[side][mover_type] |= bit(from);
    pos.board[from] = uint8_t(mover);
    pos.board[to] = uint8_t(target);
    return gain >= -74;
}
