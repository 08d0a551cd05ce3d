/*
 * Scores pawns in two stages. compute_pawn_spans and then eval_pawn_structure fill a PawnHashEntry
 * from pawn placement alone: front fills, attack spans, the passed set, per-pawn scores, pawn
 * files and candidates. compute_pawn_spans must come first, because eval_pawn reads entry.passed
 * and entry.attack_span. eval_blocked_pawns, eval_passed_pawns and eval_candidates then read that
 * entry on each evaluation, together with the board, king squares and attack maps. The passed and
 * candidate sets can disagree with the board after a pawn-key collision, so both later loops
 * recheck the piece on each square.
 */
#include "eval/pawns.h"

#include "board/see.h"

namespace {

// Bonus of a pawn defended by an own pawn, by relative square.
constexpr int8_t pawn_support_bonus[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  // rank 1
    0, 0, 0, 0, 0, 0, 0, 0,  // rank 2
    2, 2, 2, 2, 2, 2, 2, 2,  // rank 3
    2, 3, 4, 4, 4, 4, 3, 2,  // rank 4
    2, 4, 7, 7, 7, 7, 4, 2,  // rank 5
    2, 4, 7, 7, 7, 7, 4, 2,  // rank 6
    2, 4, 7, 7, 7, 7, 4, 2,  // rank 7
    0, 0, 0, 0, 0, 0, 0, 0,  // rank 8
};

// Threat added to the enemy by a passer that may advance, by relative rank index.
constexpr int16_t unstoppable_value[7] = {0, 100, 100, 200, 400, 800, 1600};

// Squares on the files of the pawns strictly ahead of them.
Bitboard front_fill(Bitboard pawns, int side) {
    // Each shift-and-or doubles the filled length, so pawns smear up to seven ranks forward; bits
    // pushed past rank 8 fall off the word. Example, a white pawn on e2 (12): e3, then e3-e4, then
    // e3-e6, then e3-e8.
    if (side == WHITE) {
        Bitboard f = pawns << 8;
        f |= f << 8;
        f |= f << 16;
        f |= f << 32;
        return f;
    }
    // Shifting by whole ranks keeps the file, so no edge masking is needed here.
    Bitboard f = pawns >> 8;
    f |= f >> 8;
    f |= f >> 16;
    f |= f >> 32;
    return f;
}

// Adds one pawn's opening and ending terms into entry.score[phase][c], sets its file bit in
// pawn_files (read by eval_rook for open files) and may mark it a candidate.
void eval_pawn(EvalInfo& ei, PawnHashEntry& entry, int c, int sq) {
    const ParamBlock& p = param_block;
    const Position& pos = *ei.pos;
    const int e = c ^ 1, rr = relative_rank(sq, c), rel = relative_square(sq, c), file = sq & 7;
    const int forward = pawn_push[c];
    const Bitboard own = pos.piece_bb[c][PAWN], enemy = pos.piece_bb[e][PAWN];

    int opening = p.pst[PAWN][rel][0], ending = p.pst[PAWN][rel][1];
    entry.pawn_files[c] = uint16_t(entry.pawn_files[c] | (1u << file));

    const bool opposed = (front_ray(sq, c) & enemy) != 0;
    const bool passed = (entry.passed & bit(sq)) != 0;
    // The push square is in the own attack span when an own pawn on an adjacent file stands on
    // this pawn's rank or behind it; only pawns without such a neighbour take the backward,
    // isolated and weak penalties below.
    const bool supportable = (entry.attack_span[c] & bit(sq + forward)) != 0;

    // Any other own pawn on the file counts, so both pawns of a doubled pair are penalised.
    if (file_bb(file) & own & ~bit(sq)) opening += p.pawn_doubled_op, ending += p.pawn_doubled_en;
    if (!supportable) {
        if (rr <= 3) opening += p.pawn_backward_op, ending += p.pawn_backward_en;
        if (!(adjacent_files[file] & own)) opening += p.pawn_isolated_op, ending += p.pawn_isolated_en;
        if (!opposed) opening += p.pawn_weak_op, ending += p.pawn_weak_en;
    }
    int bonus = 0;
    // Phalanx (own pawn beside on the same rank) and support (own pawn diagonally behind, from
    // pawn_attacks of the enemy colour) go equally into both phases; example, a white pawn on d5
    // defended from c4 gets pawn_support_bonus 7.
    if (rank_neighbours[sq] & own) bonus += p.pawn_phalanx[rr];
    if (pawn_attacks[e][sq] & own) bonus += pawn_support_bonus[rel];
    opening += bonus;
    ending += bonus;
    if (!passed && (ei.outpost_squares[c] & bit(sq))) opening += 4;

    entry.score[0][c] = int16_t(entry.score[0][c] + opening);
    entry.score[1][c] = int16_t(entry.score[1][c] + ending);

    // A candidate stands on relative rank index 3 or more, has no enemy pawn ahead on its file,
    // and is not already passed; it qualifies when own pawns beside it are at least as many as the
    // enemy pawns in the passed mask of its push square. Example: one helper against one sentry
    // qualifies, none against one does not.
    if (rr >= 3 && !opposed && !passed) {
        const int helpers = popcount(rank_neighbours[sq] & own);
        const int sentries = popcount(passed_mask[c][sq + forward] & enemy);
        if (helpers >= sentries) entry.candidates |= bit(sq);
    }
    if (ei.trace) {
        const int value = taper(opening, ending, ei.phase);
        add_trace(eval_trace.pawns[c], value);
        add_trace(eval_trace.square_score[sq], value);
    }
}

}  // namespace

// attack_span[s] is the front fill moved one file each way; the file masks stop a shift from
// wrapping an a-file square onto the h-file of the next rank and the reverse. A pawn is passed
// when no enemy pawn's fill or span covers it, so no enemy pawn stands ahead on its file or an
// adjacent one; both colours share one bitboard.
void compute_pawn_spans(PawnHashEntry& entry, const Position& pos) {
    Bitboard fill[2];
    for (int s = 0; s < 2; s++) {
        fill[s] = front_fill(pos.piece_bb[s][PAWN], s);
        entry.attack_span[s] = ((fill[s] & ~FILE_A_BB) >> 1) | ((fill[s] & ~FILE_H_BB) << 1);
    }
    entry.passed = (pos.piece_bb[WHITE][PAWN] & ~(fill[BLACK] | entry.attack_span[BLACK])) |
                   (pos.piece_bb[BLACK][PAWN] & ~(fill[WHITE] | entry.attack_span[WHITE]));
}

void eval_pawn_structure(EvalInfo& ei) {
    PawnHashEntry& entry = *ei.pawn_entry;
    for (int c = 0; c < 2; c++)
        for (const uint8_t* sq = ei.pos->piece_list[c][PAWN]; *sq != NO_SQUARE; sq++) eval_pawn(ei, entry, c, *sq);
}

// A pawn counts as blocked when any piece, of either colour, occupies the square ahead of it. Each
// side loses 2 per blocked pawn in both phases, plus 12 more for each blocked pawn on its d- and
// e-file start squares. Example: white with e2 blocked and one other pawn blocked pays 2*2+12 =
// 16.
void eval_blocked_pawns(EvalInfo& ei) {
    const Position& pos = *ei.pos;
    const Bitboard occ = ei.occupied;
    const Bitboard blocked[2] = {pos.piece_bb[WHITE][PAWN] & (occ >> 8), pos.piece_bb[BLACK][PAWN] & (occ << 8)};
    static constexpr int centre_pawn[2][2] = {{11, 12}, {51, 52}};  // d2 e2, d7 e7
    for (int s = 0; s < 2; s++) {
        int penalty = 2 * popcount(blocked[s]);
        for (int sq : centre_pawn[s])
            if (blocked[s] & bit(sq)) penalty += 12;
        add_score(ei, s, -penalty, -penalty);
    }
}

// Passers come from the pawn entry, so the board is rechecked first. Base b = ppawn[rr]; the rear
// pawn of a doubled passer gets only b/3. Otherwise v rewards the enemy king's distance to the
// target square (two ahead, or one ahead from rank index 6) and penalises the own king's. Example:
// rr 4, d_enemy 3, d_own 1 gives (84-18)*5/16 = 20, plus b.
void eval_passed_pawns(EvalInfo& ei) {
    const ParamBlock& p = param_block;
    Position& pos = *ei.pos;
    Bitboard passers = ei.pawn_entry->passed;
    while (passers) {
        const int sq = pop_lsb(passers);
        const int code = pos.board[sq];
        if (piece_type(code) != PAWN) continue;  // a pawn-key collision
        const int c = piece_colour(code), e = c ^ 1, rr = relative_rank(sq, c), forward = pawn_push[c];
        const Bitboard own = pos.piece_bb[c][PAWN];
        int b = p.ppawn[rr];

        if (front_ray(sq, c) & own) {  // rear pawn of a doubled passer
            add_score(ei, c, b / 3, b / 3);
            continue;
        }
        // The promotion square is the pawn's file on rank 8 for white or rank 1 for black;
        // square_distance to it feeds the square rule below.
        const int promotion = (sq & 7) + (c == WHITE ? 56 : 0);
        const int front = sq + forward;
        const int target = rr >= 6 ? front : sq + 2 * forward;
        const int own_king = ei.king_square[c], enemy_king = ei.king_square[e];
        const int d_promo = square_distance(enemy_king, promotion);
        const int d_own = square_distance(own_king, target);
        const int d_enemy = square_distance(enemy_king, target);
        // From the start rank with a free push square, the double-step square is examined instead.
        const int examined = (rr == 1 && !pos.board[front]) ? sq + 2 * forward : front;

        int v;
        if (pos.board[examined]) {
            v = ((d_enemy * 28 - d_own * 18) * (rr + 1)) / 16 + b;
            if (piece_colour(pos.board[examined]) == e) v -= b / 4;
        } else {
            // If the pawn can move to the examined square without losing material, it gains ppawnx
            // and raises the enemy's threat word. The bonus and the threat grow by half plus 100
            // when the examined square is the promotion square, or when no enemy piece stands on
            // or attacks the file beyond.
            if (static_exchange(pos, c, sq, examined, ei.occupied, 0) >= 0) {
                b += p.ppawnx[rr];
                int u = unstoppable_value[rr];
                const Bitboard beyond = front_ray(examined, c);
                if (examined == promotion || !(beyond & (pos.piece_bb[e][0] | ei.attacks[e][0]))) {
                    b += (rr + 1) * 4;
                    u = u + u / 2 + 100;
                }
                add_threat(ei.ply_entry, e, u);
            }
            v = ((d_enemy * 28 - d_own * 18) * (rr + 1)) / 16 + b;
        }
        if (rank_neighbours[sq] & own) v += b / 4;
        if (pawn_attacks[e][sq] & own) v += b / 8;
        const int tempo = pos.side_to_move == c ? 1 : 0;
        const bool edge = (sq & 7) == 0 || (sq & 7) == 7;
        // The extra b/4 goes to a passer beyond relative rank index 3 off the edge files with its
        // own king within one square, or to one whose promotion square the enemy king cannot reach
        // in time. Example: rr 4 with its side to move needs d_promo above 8-4-1 = 3.
        if ((rr > 3 && d_own < 2 && !edge) || 8 - rr - tempo < d_promo) v += b / 4;

        add_score(ei, c, v / 2, v);
        if (ei.trace) {
            const int value = taper(v / 2, v, ei.phase);
            add_trace(eval_trace.passers[c], value);
            add_trace(eval_trace.square_score[sq], value);
        }
    }
}

// Runs only for phase above 13, and adds ending score only; taper weights the ending by phase/24,
// so the trace uses value*phase/24. Example: rr 4 and enemy king distance 3 give
// pawn_candidate*(64+72)/256.
void eval_candidates(EvalInfo& ei) {
    if (ei.phase <= 13) return;
    const Position& pos = *ei.pos;
    Bitboard candidates = ei.pawn_entry->candidates;
    while (candidates) {
        const int sq = pop_lsb(candidates);
        const int code = pos.board[sq];
        if (piece_type(code) != PAWN) continue;
        const int c = piece_colour(code), rr = relative_rank(sq, c), forward = pawn_push[c];
        // A candidate whose push square is occupied gets nothing.
        if (pos.board[sq + forward]) continue;
        const int d = square_distance(ei.king_square[c ^ 1], sq + 2 * forward);
        const int value = (param_block.pawn_candidate * (32 * (rr - 2) + 24 * d)) / 256;
        add_score(ei, c, 0, value);
        if (ei.trace) {
            add_trace(eval_trace.passers[c], value * ei.phase / 24);
            add_trace(eval_trace.square_score[sq], value * ei.phase / 24);
        }
    }
}
