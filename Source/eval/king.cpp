/*
 * Scores one king's safety and its ending activity, and adds the pair (opening, ending) to side s
 * through add_score. Safety is only scored while the enemy keeps at least 3 of phase_material.
 * Safety counts "units" from the pawn shield, pawn storm, enemy attacks on the king zone and safe
 * checks, then takes a penalty from the KingDanger table at that count. The EvalInfo fields it
 * reads (attacks, double_attacks, king_zone, check_squares, king_attack_units, pawn_entry) must be
 * filled before the call.
 */
#include "eval/king.h"

namespace {

// 0 on the castled corners a1, b1, g1, h1 (relative), 1 elsewhere.
constexpr int8_t king_square_danger(int rel) { return (rel == 0 || rel == 1 || rel == 6 || rel == 7) ? 0 : 1; }
constexpr int8_t king_endgame_rank_bonus[8] = {0, 0, 4, 8, 8, 8, 4, 0};
constexpr Bitboard INNER_BB = 0x007E7E7E7E7E7E00ULL;  // files b-g of ranks 2-7

constexpr Bitboard rank_bb(int rank) { return Bitboard(0xFF) << (8 * rank); }

}  // namespace

void eval_king_safety(EvalInfo* eip, int s, int k) {
    EvalInfo& ei = *eip;
    const ParamBlock& p = param_block;
    const Position& pos = *ei.pos;
    const int e = s ^ 1, rel = relative_square(k, s);
    const Bitboard own_pawns = pos.piece_bb[s][PAWN], enemy_pawns = pos.piece_bb[e][PAWN];
    const Bitboard* att = ei.attacks[s];
    const Bitboard* enemy_att = ei.attacks[e];
    int opening = p.pst[KING][rel][0], ending = p.pst[KING][rel][1];

    if (ei.phase_material[e] >= 3) {
        const int king_file = k & 7;
        // Keeps the three scanned files on the board: a king on h (file 7) gives c = 6, so files
        // f, g and h are read.
        const int c = king_file < 1 ? 1 : king_file > 6 ? 6 : king_file;
        // Shield can reach 10 at most: 1 for any own pawn next to the king plus 3 on each of the
        // three files.
        int shield = (king_attacks[k] & own_pawns) ? 1 : 0;
        for (int f = c - 1; f <= c + 1; f++) {
            const Bitboard on_file = own_pawns & file_bb(f);
            if (!on_file) continue;
            if (on_file & rank_bb(s == WHITE ? 1 : 6))
                shield += 3;
            else if (on_file & rank_bb(s == WHITE ? 2 : 5))
                shield += 2;
            else
                shield += 1;
        }
        // A full shield of 10 earns one pawn_shield, 9 earns nothing, and no shield at all costs 9
        // * 6 = 54 with the default parameter.
        opening += (shield - 9) * p.pawn_shield;
        // Shield 10 gives 0 units and shield 0 gives 5, plus 1 off the four corner squares.
        int units = (10 - shield) / 2 + king_square_danger(rel);

        // Only when the two kings stand more than two files apart; each of the three files without
        // an enemy pawn inside HALF_BB[e] counts in m.
        if (c - (ei.king_square[e] & 7) > 2 || (ei.king_square[e] & 7) - c > 2) {
            int m = 0;
            for (int f = c - 1; f <= c + 1; f++)
                if (!(enemy_pawns & file_bb(f) & HALF_BB[e])) m++;
            opening += m * p.pawn_storm;
            units += m / 2;
        }

        const Bitboard zone = ei.king_zone[s];
        const Bitboard minor_cover = att[PAWN] | att[KNIGHT] | att[BISHOP];
        // Each zone square counts once per enemy piece type attacking it, except where we defend
        // it with something cheaper; pawn attacks count again where the enemy attacks the square
        // twice.
        units += popcount(zone & enemy_att[PAWN]);
        units += popcount(zone & enemy_att[PAWN] & ei.double_attacks[e]);
        units += popcount(zone & enemy_att[KNIGHT] & ~att[PAWN]);
        units += popcount(zone & enemy_att[BISHOP] & ~att[PAWN]);
        units += popcount(zone & enemy_att[ROOK] & ~minor_cover);
        units += popcount(zone & enemy_att[QUEEN] & ~(minor_cover | att[ROOK] | att[QUEEN]));

        // Safe check squares: not covered by our pieces, not holding an enemy piece; next to
        // the king only where the enemy attacks twice.
        const Bitboard safe = ~(minor_cover | att[ROOK] | att[QUEEN]) & ~pos.piece_bb[e][0] &
                              ~(king_attacks[k] & ~ei.double_attacks[e]);
        const Bitboard diagonal_checks = ei.check_squares[1][e] & safe;
        const Bitboard straight_checks = ei.check_squares[2][e] & safe;
        int n = popcount(diagonal_checks & enemy_att[BISHOP]) + popcount(knight_attacks[k] & safe & enemy_att[KNIGHT]) +
                popcount(straight_checks & enemy_att[ROOK]);
        // The queen adds at most one check per direction, however many squares it reaches.
        if (enemy_att[QUEEN] & diagonal_checks) n++;
        if (enemy_att[QUEEN] & straight_checks) n++;
        // Two safe checks cost 16 in the opening and 24 in the ending, and add 4 units further on.
        opening -= 8 * n;
        ending -= 12 * n;

        if (enemy_att[QUEEN] & safe & king_attacks[k]) {
            opening -= 10;
            units += 2;
            ei.ply_entry->threat[s] = 5000;
        }

        units += ei.king_attack_units[e] + 2 * n;
        int index = units;
        // The side to move is forgiven one unit; the index is capped at 31, so only
        // KingDanger[0..31] is ever read.
        if (pos.side_to_move == s) index = units > 0 ? units - 1 : 0;
        if (index > 31) index = 31;
        opening -= p.KingDanger[index];
    }
    // Also halves the king's opening piece-square value, even when the safety block was skipped.
    if (!(pos.piece_bb[e][QUEEN] && ei.phase_material[e] >= 4)) opening /= 2;

    if (ei.phase >= 15) {
        const Bitboard room = king_attacks[k] & ~pos.piece_bb[s][0] & ~enemy_att[0];
        if (room & CENTRE_BB)
            ending += 6;
        else if (!(room & INNER_BB))
            ending -= 12;
        // Both sides' pawn files are joined. A king outside their span loses 10 per file: pawns on
        // c to e and the king on h give -10 * (7 - 4) = -30.
        const int files = (ei.pawn_entry->pawn_files[0] | ei.pawn_entry->pawn_files[1]) & 0xFF;
        if (files) {
            const int lo = first_file[files], hi = last_file[files], kf = k & 7;
            if (kf < lo) ending -= 10 * (lo - kf);
            if (kf > hi) ending -= 10 * (kf - hi);
        }
        // Relative ranks 3 and 7 earn 4, ranks 4 to 6 earn 8, and the back ranks earn nothing.
        ending += king_endgame_rank_bonus[relative_rank(k, s)];
    }

    add_score(ei, s, opening, ending);
    if (ei.trace) {
        const int value = taper(opening, ending, ei.phase);
        add_trace(eval_trace.kings[s], value);
        eval_trace.square_score[k] = int16_t(value);
    }
}
