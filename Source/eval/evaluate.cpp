/*
 * Scores a position for the side to move. An in-check sentinel and decided endgames return first,
 * then the per-thread evaluation cache is tried. Otherwise material, the pawn hash, attack maps
 * and the piece, king, passed-pawn, hanging and pin terms are summed into ei.score. The opening
 * and ending sums are tapered by phase, scaled by drawish_scale, clamped and stored back in the
 * cache. Working state lives in the thread's EvalInfo; eval_trace is written only on thread 1, at
 * ply 1 and iteration depth 0.
 */
#include "eval/evaluate.h"

#include <cstring>

#include "board/zobrist.h"
#include "eval/endgame.h"
#include "eval/king.h"
#include "eval/kpk.h"
#include "eval/pawns.h"
#include "eval/pieces.h"

EvalTrace eval_trace;

namespace {

// The shifts keep KING_BLOCK one rank and file in from the edge: a king on g1 (rank 0, file 6)
// gives shift 5, which is the block f1-h3.
constexpr int king_zone_rank_shift[8] = {0, 0, 8, 16, 24, 32, 40, 40};
constexpr int king_zone_file_shift[8] = {0, 0, 1, 2, 3, 4, 5, 5};
constexpr Bitboard KING_BLOCK = 0x070707ULL;  // 3 x 3 block with b2 in the middle
constexpr int TEMPO_OPENING = 14, TEMPO_ENDING = 7;

void compute_material(EvalInfo& ei, const Position& pos) {
    const ParamBlock& p = param_block;
    for (int s = 0; s < 2; s++) {
        const uint32_t sig = pos.material_sig[s];
        const int P = piece_count(sig, PAWN), N = piece_count(sig, KNIGHT), B = piece_count(sig, BISHOP);
        const int R = piece_count(sig, ROOK), Q = piece_count(sig, QUEEN);
        int opening = P * p.pawn_value_op + N * p.knight_value_op + B * p.bishop_value_op + R * p.rook_value_op +
                      Q * p.queen_value_op;
        int ending = P * p.pawn_value_en + N * p.knight_value_en + B * p.bishop_value_en + R * p.rook_value_en +
                     Q * p.queen_value_en;
        if (B >= 2) opening += p.bishop_pair_op, ending += p.bishop_pair_en;
        if (Q > 0 && N + B + R == 0) ending -= 50;
        ei.material[0][s] = int16_t(opening);
        ei.material[1][s] = int16_t(ending);
        ei.pawn_count[s] = int8_t(P);
        // Units are 1 per minor, 2 per rook and 4 per queen, capped at 12 per side. Full starting
        // material gives phase 0 (opening); bare kings give phase 24 (ending).
        const int units = N + B + 2 * R + 4 * Q;
        ei.phase_material[s] = int8_t(units > 12 ? 12 : units);
    }
    ei.phase = int8_t(24 - ei.phase_material[0] - ei.phase_material[1]);
}

// The file masks stop captures from wrapping across the board edge.
Bitboard pawn_attack_map(Bitboard pawns, int side) {
    if (side == WHITE) return ((pawns & ~FILE_A_BB) << 7) | ((pawns & ~FILE_H_BB) << 9);
    return ((pawns & ~FILE_A_BB) >> 9) | ((pawns & ~FILE_H_BB) >> 7);
}

void compute_maps(EvalInfo& ei, const Position& pos) {
    const Bitboard occ = ei.occupied;
    for (int s = 0; s < 2; s++) {
        const int k = ei.king_square[s];
        ei.king_zone[s] = KING_BLOCK << (king_zone_rank_shift[k >> 3] + king_zone_file_shift[k & 7]);
        const Bitboard pawn_map = pawn_attack_map(pos.piece_bb[s][PAWN], s);
        const Bitboard king_map = king_attacks[k];
        for (int i = 0; i < 7; i++) ei.attacks[s][i] = 0;
        ei.attacks[s][PAWN] = pawn_map;
        ei.attacks[s][KING] = king_map;
        ei.attacks[s][0] = pawn_map | king_map;
        ei.double_attacks[s] = pawn_map & king_map;
        ei.king_attack_units[s] = 0;
    }
    const int pawns = ei.pawn_count[0] + ei.pawn_count[1];
    // With 8 or more pawns in all the bonus is 2 x pawns - 14: 8 pawns give 2 and 16 give 18.
    ei.knight_pawn_bonus = int16_t(pawns >= 8 ? 2 * pawns - 14 : 0);

    const Bitboard white_pawns = pos.piece_bb[WHITE][PAWN], black_pawns = pos.piece_bb[BLACK][PAWN];
    // True when the enemy has a pawn or its king on the two ranks nearest its own edge: ranks 7-8
    // for white, 1-2 for black.
    ei.rank7_target[WHITE] = ((black_pawns | pos.piece_bb[BLACK][KING]) & 0xFFFF000000000000ULL) != 0;
    ei.rank7_target[BLACK] = ((white_pawns | pos.piece_bb[WHITE][KING]) & 0x000000000000FFFFULL) != 0;
    for (int s = 0; s < 2; s++)
        ei.mobility_area[s] = ~(ei.attacks[s ^ 1][PAWN] | pos.piece_bb[s][PAWN] | pos.piece_bb[s][KING]);
    // White pawns with a black pawn directly in front; pawn_blockers holds those black pawns.
    ei.blocked_pawns = white_pawns & (black_pawns >> 8);
    ei.pawn_blockers = ei.blocked_pawns << 8;
    // Files b-g on ranks 5-6 (white) or 3-4 (black), minus the enemy attack_span, which
    // compute_pawn_spans has already filled.
    ei.outpost_squares[WHITE] = 0x00007E7E00000000ULL & ~ei.pawn_entry->attack_span[BLACK];
    ei.outpost_squares[BLACK] = 0x000000007E7E0000ULL & ~ei.pawn_entry->attack_span[WHITE];

    for (int s = 0; s < 2; s++) {
        const int enemy_king = ei.king_square[s ^ 1];
        const Bitboard excluded = pos.piece_bb[s][0] | ei.attacks[s ^ 1][PAWN];
        // Squares from which side s's knight, bishop or rook would check the enemy king through
        // the current occupancy. Squares in piece_bb[s][0] or covered by enemy pawns are left out.
        ei.check_squares[0][s] = knight_attacks[enemy_king] & ~excluded;
        ei.check_squares[1][s] = bishop_attacks(enemy_king, occ) & ~excluded;
        ei.check_squares[2][s] = rook_attacks(enemy_king, occ) & ~excluded;
    }
    ei.pinned = ei.hung = 0;
    memset(ei.score, 0, sizeof ei.score);
}

void record_trace(const EvalInfo& ei, double scale) {
    const int phase = ei.phase;
    eval_trace.phase = int16_t(phase);
    for (int s = 0; s < 2; s++) {
        eval_trace.material[s] = int16_t(taper(ei.material[0][s], ei.material[1][s], phase));
        eval_trace.positional[s] = int16_t(taper(ei.score[0][s], ei.score[1][s], phase));
    }
    eval_trace.hung = ei.hung;
    eval_trace.pinned = ei.pinned;
    eval_trace.draw_adj = scale;
}

}  // namespace

void init_evaluation(const char* parameter_file) {
    init_kpk_table();
    init_parameters(parameter_file);
    init_eval_tables();
}

void clear_eval_caches() {
    // Runs through MAX_THREADS inclusive, skipping missing records.
    for (int i = 0; i <= MAX_THREADS; i++) {
        ThreadData* t = thread_record(i);
        if (!t) continue;
        memset(t->eval_cache, 0, sizeof t->eval_cache);
        memset(t->pawn_hash, 0, sizeof t->pawn_hash);
    }
}

int evaluate(ThreadData* t, int side, int ply, int in_check) {
    if (in_check) return EVAL_IN_CHECK;

    Position& pos = t->pos;
    EvalInfo& ei = t->eval_info;
    const int iteration_depth = relaxed(t->iteration_depth);
    ei.pos = &pos;
    ei.ply_entry = &t->ply_stack[ply];
    ei.ply = int8_t(ply);
    ei.occupied = occupancy(pos);
    ei.king_square[WHITE] = uint8_t(king_square(pos, WHITE));
    ei.king_square[BLACK] = uint8_t(king_square(pos, BLACK));
    ei.trace = iteration_depth == 0 && ply == 1 && t->index == 1;

    int special;
    // Decided endgames return before eval_count is bumped and are never cached.
    if (eval_special_endgame(ei, side, special)) return special;

    bump(t->eval_count);
    const uint64_t key = full_key(pos);
    // key & 0x3ffe is even, so each key owns two adjacent slots, one per side to move.
    EvalCacheEntry& slot = t->eval_cache[(key & 0x3ffe) + uint64_t(side)];
    // Hits are taken only above ply 1 and at a nonzero iteration depth, so trace calls always
    // recompute. The stored threats come back with the score.
    if (slot.key == key && iteration_depth != 0 && ply > 1) {
        bump(t->eval_cache_hits);
        ei.ply_entry->threat[0] = slot.threat[0];
        ei.ply_entry->threat[1] = slot.threat[1];
        return slot.score;
    }

    compute_material(ei, pos);

    bump(t->pawn_probes);
    PawnHashEntry& entry = t->pawn_hash[pos.pawn_key & (PAWN_HASH_SIZE - 1)];
    ei.pawn_entry = &entry;
    // On a miss the entry is reset and its spans are computed before compute_maps, which reads
    // attack_span.
    ei.pawn_hash_hit = entry.pawn_key == pos.pawn_key && iteration_depth != 0;
    if (ei.pawn_hash_hit) {
        bump(t->pawn_hits);
    } else {
        entry.pawn_key = pos.pawn_key;
        memset(entry.score, 0, sizeof entry.score);
        entry.pawn_files[0] = entry.pawn_files[1] = 0;
        entry.candidates = 0;
        compute_pawn_spans(entry, pos);
    }

    compute_maps(ei, pos);

    if (!ei.pawn_hash_hit) eval_pawn_structure(ei);
    // Overwrites the zeroed ei.score, so the cached pawn scores are the base every later term adds
    // to.
    memcpy(ei.score, entry.score, sizeof ei.score);
    eval_blocked_pawns(ei);

    eval_pieces(ei);
    eval_king_safety(&ei, WHITE, ei.king_square[WHITE]);
    eval_king_safety(&ei, BLACK, ei.king_square[BLACK]);
    eval_passed_pawns(ei);
    eval_candidates(ei);
    eval_hung_pieces(ei, WHITE);
    eval_hung_pieces(ei, BLACK);
    eval_pins(ei, WHITE);
    eval_pins(ei, BLACK);

    ei.score[0][side] = int16_t(ei.score[0][side] + TEMPO_OPENING);
    ei.score[1][side] = int16_t(ei.score[1][side] + TEMPO_ENDING);

    const int phase = ei.phase;
    // Positional sums are scaled by 148/128 (about 1.16); material is not.
    const int opening_positional = (ei.score[0][WHITE] - ei.score[0][BLACK]) * 148 / 128;
    const int ending_positional = (ei.score[1][WHITE] - ei.score[1][BLACK]) * 148 / 128;
    // Example: phase 12 with an opening difference of 100 and an ending difference of 60 gives
    // (1200 + 720) / 24 = 80, from white's view.
    int total = ((ei.material[0][WHITE] - ei.material[0][BLACK] + opening_positional) * (24 - phase) +
                 (ei.material[1][WHITE] - ei.material[1][BLACK] + ending_positional) * phase) /
                24;
    if (side == BLACK) total = -total;

    const double scale = drawish_scale(ei, side, total);
    const int result = clamp_eval(int(total * scale));

    // The cache holds the scaled, clamped result.
    slot.key = key;
    slot.threat[0] = ei.ply_entry->threat[0];
    slot.threat[1] = ei.ply_entry->threat[1];
    slot.score = int16_t(result);
    if (ei.trace) record_trace(ei, scale);
    return result;
}
