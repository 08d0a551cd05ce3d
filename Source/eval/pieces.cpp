/*
 * Evaluates knights, bishops, rooks and queens of both sides. Each piece passes its attack set to
 * enter_attacks, which grows the side's per-type maps, its all-pieces map and its double-attack
 * map, then adds king-attack units, mobility, placement and file or rank terms through
 * finish_piece. eval_hung_pieces and eval_pins then read the attack maps, the king squares and the
 * occupancy held in EvalInfo. eval_hung_pieces also raises the side's threat word in the ply
 * entry, which the search reads.
 */
#include "eval/pieces.h"

namespace {

// Files a, b, g and h, where a rook can be shut in by its own king or pawns.
constexpr Bitboard TRAPPED_ROOK_FILES = FILE_A_BB | (FILE_A_BB << 1) | (FILE_A_BB << 6) | FILE_H_BB;

// Enters a piece's attack set into the maps of its side: squares already attacked become
// double attacks.
inline void enter_attacks(EvalInfo& ei, int s, int kind, Bitboard attacks) {
    ei.attacks[s][kind] |= attacks;
    // Double attacks are taken against attacks[s][0] before it is widened; swapping these two
    // lines would mark every attacked square as double.
    ei.double_attacks[s] |= attacks & ei.attacks[s][0];
    ei.attacks[s][0] |= attacks;
}

// Unlike the pawn trace, square_score is overwritten here, not added to.
inline void finish_piece(EvalInfo& ei, int s, int sq, int opening, int ending, int16_t* trace_field) {
    add_score(ei, s, opening, ending);
    if (ei.trace) {
        const int value = taper(opening, ending, ei.phase);
        add_trace(trace_field[s], value);
        eval_trace.square_score[sq] = int16_t(value);
    }
}

void eval_knight(EvalInfo& ei, int s, int sq) {
    const ParamBlock& p = param_block;
    const Position& pos = *ei.pos;
    const int e = s ^ 1;
    const Bitboard a = knight_attacks[sq];
    enter_attacks(ei, s, KNIGHT, a);
    const int mob = popcount(a & ei.mobility_area[s]);
    int opening = p.pst[KNIGHT][relative_square(sq, s)][0];
    int ending = p.pst[KNIGHT][relative_square(sq, s)][1];

    // Hitting the enemy king zone or a knight check square adds 2 king-attack units; only the zone
    // gives the flat 6 in both phases.
    if (a & (ei.king_zone[e] | ei.check_squares[0][s])) ei.king_attack_units[s] += 2;
    const int zone = (a & ei.king_zone[e]) ? 6 : 0;
    opening += p.knight_mob[mob][0] + zone;
    ending += p.knight_mob[mob][1] + zone + ei.knight_pawn_bonus;
    // On an outpost the knight gains knight_outpost, plus 6 more when an own pawn defends it; if
    // it only attacks a reachable outpost square inside its mobility area, it gets half.
    if (ei.outpost_squares[s] & bit(sq)) {
        opening += p.knight_outpost;
        if (pawn_attacks[e][sq] & pos.piece_bb[s][PAWN]) opening += 6;
    } else if (a & ei.outpost_squares[s] & ei.mobility_area[s]) {
        opening += p.knight_outpost / 2;
    }
    // A piece in the enemy half with no mobility loses 20 in the opening.
    if (mob == 0 && (HALF_BB[e] & bit(sq))) opening -= 20;
    finish_piece(ei, s, sq, opening, ending, eval_trace.knights);
}

void eval_bishop(EvalInfo& ei, int s, int sq) {
    const ParamBlock& p = param_block;
    const Position& pos = *ei.pos;
    const int e = s ^ 1;
    // The own queen is removed from occupancy, so the bishop attacks through it.
    const Bitboard a = bishop_attacks(sq, ei.occupied & ~pos.piece_bb[s][QUEEN]);
    enter_attacks(ei, s, BISHOP, a);
    const int mob = popcount(a & ei.mobility_area[s]);
    int opening = p.pst[BISHOP][relative_square(sq, s)][0];
    int ending = p.pst[BISHOP][relative_square(sq, s)][1];

    if (a & (ei.king_zone[e] | ei.check_squares[1][s])) ei.king_attack_units[s] += 2;
    const int centre = 4 * popcount(a & CENTRE_BB);
    opening += p.bishop_mob[mob][0] + centre;
    ending += p.bishop_mob[mob][1] + centre;
    if (ei.outpost_squares[s] & bit(sq)) opening += 12;
    // Each blocked pawn on the bishop's square colour costs 4 in the opening and 8 in the ending.
    // White uses blocked_pawns and black uses pawn_blockers; example, three such pawns cost -12
    // and -24.
    const Bitboard blocked = s == WHITE ? ei.blocked_pawns : ei.pawn_blockers;
    const int bad = popcount(blocked & same_colour_squares(sq));
    opening -= 4 * bad;
    ending -= 8 * bad;
    if (mob == 0 && (HALF_BB[e] & bit(sq))) opening -= 20;
    finish_piece(ei, s, sq, opening, ending, eval_trace.bishops);
}

void eval_rook(EvalInfo& ei, int s, int sq) {
    const ParamBlock& p = param_block;
    const Position& pos = *ei.pos;
    const int e = s ^ 1, file = sq & 7;
    // The own rooks and queens are removed from occupancy, so rooks see through them along files
    // and ranks.
    const Bitboard a = rook_attacks(sq, ei.occupied & ~(pos.piece_bb[s][ROOK] | pos.piece_bb[s][QUEEN]));
    enter_attacks(ei, s, ROOK, a);
    const int mob = popcount(a & ei.mobility_area[s]);
    int opening = p.pst[ROOK][relative_square(sq, s)][0];
    int ending = p.pst[ROOK][relative_square(sq, s)][1];

    if (a & (ei.king_zone[e] | ei.check_squares[2][s])) ei.king_attack_units[s] += 3;
    // The reach bonus is 3 per attacked square on the rook's own file in the enemy half.
    const int forward_reach = 3 * popcount(a & file_bb(file) & HALF_BB[e]);
    opening += p.rook_mob[mob][0] + forward_reach;
    ending += p.rook_mob[mob][1] + forward_reach;

    // A rook on a file with an own pawn takes no file bonus and is only checked for being trapped.
    // With only enemy pawns the file counts as half-open, and with no pawns at all as open.
    if (ei.pawn_entry->pawn_files[s] & (1u << file)) {
        if (mob <= 4 && (TRAPPED_ROOK_FILES & bit(sq))) {
            // own pawn or king beside it towards the centre keeps it in the corner
            const int rank_base = sq & 56;
            // The wall is the rook's rank on files b and c for a rook on file a or b, and on files
            // f and g otherwise.
            const Bitboard wall = file <= 1 ? bit(rank_base + 1) | bit(rank_base + 2)
                                            : bit(rank_base + 5) | bit(rank_base + 6);
            if (wall & (pos.piece_bb[s][PAWN] | pos.piece_bb[s][KING])) opening += p.rook_trapped;
        }
    } else if (ei.pawn_entry->pawn_files[e] & (1u << file)) {
        opening += p.rook_half_open_file_op;
        ending += p.rook_half_open_file_en;
    } else {
        opening += p.rook_open_file_op;
        ending += p.rook_open_file_en;
    }
    if (relative_rank(sq, s) == 6 && ei.rank7_target[s]) {
        opening += p.rook_rank7_op;
        ending += p.rook_rank7_en;
    }
    finish_piece(ei, s, sq, opening, ending, eval_trace.rooks);
}

void eval_queen(EvalInfo& ei, int s, int sq) {
    const ParamBlock& p = param_block;
    const Position& pos = *ei.pos;
    const int e = s ^ 1;
    // The queen's direct attacks use the full occupancy. X-ray squares are added only when an own
    // bishop or rook stands on the matching line, and only their squares beyond the direct set
    // count as double attacks.
    const Bitboard diagonal = bishop_attacks(sq, ei.occupied), straight = rook_attacks(sq, ei.occupied);
    const Bitboard a = diagonal | straight;
    Bitboard xray = 0;
    if (diagonal & pos.piece_bb[s][BISHOP]) xray |= bishop_attacks(sq, ei.occupied & ~pos.piece_bb[s][BISHOP]);
    if (straight & pos.piece_bb[s][ROOK]) xray |= rook_attacks(sq, ei.occupied & ~pos.piece_bb[s][ROOK]);
    enter_attacks(ei, s, QUEEN, a);
    ei.double_attacks[s] |= xray & ~a;
    const int mob = popcount(a & ei.mobility_area[s]);
    int opening = p.pst[QUEEN][relative_square(sq, s)][0];
    int ending = p.pst[QUEEN][relative_square(sq, s)][1];

    // A direct hit on the king zone gives 3 units; otherwise an x-ray into the zone, or a bishop
    // or rook check square, gives 2.
    if (a & ei.king_zone[e])
        ei.king_attack_units[s] += 3;
    else if ((xray & ~a & ei.king_zone[e]) || (a & (ei.check_squares[1][s] | ei.check_squares[2][s])))
        ei.king_attack_units[s] += 2;
    opening += p.queen_mob[mob][0];
    ending += p.queen_mob[mob][1];
    if (relative_rank(sq, s) == 6 && ei.rank7_target[s]) ending += p.queen_rank7_en;
    finish_piece(ei, s, sq, opening, ending, eval_trace.queens);
}

template <void (*eval_piece)(EvalInfo&, int, int)>
void eval_list(EvalInfo& ei, int s, int type) {
    for (const uint8_t* sq = ei.pos->piece_list[s][type]; *sq != NO_SQUARE; sq++) eval_piece(ei, s, *sq);
}

}  // namespace

void eval_pieces(EvalInfo& ei) {
    eval_list<eval_knight>(ei, WHITE, KNIGHT);
    eval_list<eval_knight>(ei, BLACK, KNIGHT);
    eval_list<eval_bishop>(ei, WHITE, BISHOP);
    eval_list<eval_bishop>(ei, BLACK, BISHOP);
    eval_list<eval_rook>(ei, WHITE, ROOK);
    eval_list<eval_rook>(ei, BLACK, ROOK);
    eval_list<eval_queen>(ei, WHITE, QUEEN);
    eval_list<eval_queen>(ei, BLACK, QUEEN);
}

// Returns early when no piece of side is attacked. A queen hangs to a pawn, minor or rook; a rook
// to a pawn or minor; a minor when attacked and undefended or attacked by a pawn; a pawn when
// attacked by pieces only and undefended. Each hung piece adds hung_op and hung_en, the threat
// word keeps the largest exchange_value among them, and a flat -12 applies once.
void eval_hung_pieces(EvalInfo& ei, int s) {
    const Position& pos = *ei.pos;
    const int e = s ^ 1;
    const Bitboard* own = pos.piece_bb[s];
    const Bitboard* enemy_attacks = ei.attacks[e];
    if (!(enemy_attacks[0] & own[0])) return;

    const Bitboard by_pawn = enemy_attacks[PAWN];
    const Bitboard by_minor = by_pawn | enemy_attacks[KNIGHT] | enemy_attacks[BISHOP];
    const Bitboard undefended = enemy_attacks[0] & ~ei.attacks[s][0];
    Bitboard hung = (own[QUEEN] & (by_minor | enemy_attacks[ROOK])) | (own[ROOK] & by_minor) |
                    ((own[KNIGHT] | own[BISHOP]) & (undefended | by_pawn)) | (own[PAWN] & undefended & ~by_pawn);
    if (!hung) return;
    ei.hung |= hung;
    const ParamBlock& p = param_block;
    PlyEntry* entry = ei.ply_entry;
    while (hung) {
        const int sq = pop_lsb(hung);
        add_score(ei, s, p.hung_op, p.hung_en);
        const int value = exchange_value[piece_type(pos.board[sq])];
        if (value > entry->threat[s]) entry->threat[s] = int16_t(value);
    }
    add_score(ei, s, -12, -12);
}

// Collects pieces standing alone between the king and an enemy slider on a matching empty-board
// line, and between the side's single queen and an enemy rook or bishop. A line with nothing
// between adds nothing. Only own pieces other than pawns are kept, and each one adds pinned_op and
// pinned_en.
void eval_pins(EvalInfo& ei, int s) {
    const Position& pos = *ei.pos;
    const int e = s ^ 1;
    const Bitboard* enemy = pos.piece_bb[e];
    Bitboard pinned = 0;
    auto collect = [&](int target, Bitboard pinners) {
        while (pinners) {
            const Bitboard between = between_mask[pop_lsb(pinners)][target] & ei.occupied;
            if (popcount(between) <= 1) pinned |= between;
        }
    };
    const int k = ei.king_square[s];
    collect(k, (rook_attacks_empty[k] & (enemy[ROOK] | enemy[QUEEN])) |
                   (bishop_attacks_empty[k] & (enemy[BISHOP] | enemy[QUEEN])));
    // The queen pass runs only when the material signature shows exactly one queen, so
    // piece_list[s][QUEEN][0] is that queen.
    if (piece_count(pos.material_sig[s], QUEEN) == 1) {
        const int q = pos.piece_list[s][QUEEN][0];
        collect(q, (rook_attacks_empty[q] & enemy[ROOK]) | (bishop_attacks_empty[q] & enemy[BISHOP]));
    }
    pinned &= pos.piece_bb[s][0] & ~pos.piece_bb[s][PAWN];
    if (!pinned) return;
    ei.pinned |= pinned;
    const int n = popcount(pinned);
    add_score(ei, s, n * param_block.pinned_op, n * param_block.pinned_en);
}
