/*
 * Decides or scales endgames from the two material signatures. eval_special_endgame settles
 * pawnless cases (dead draws, king with knight and bishop, a bare king against rooks or queens)
 * and the lone-pawn ending through the KPK table, and returns the score outright. drawish_scale
 * instead returns a factor that evaluate multiplies into its finished total. The constants below
 * imply one nibble per piece type, pawns lowest, so 0xFF0 tests knights and bishops together and
 * 0xFF000 tests rooks and queens.
 */
#include "eval/endgame.h"

#include "eval/kpk.h"

namespace {

// 10 x (distance of the file and of the rank from the centre): 0 on d4-e5, 60 in the corners.
constexpr int lone_king_edge(int sq) {
    // Each axis takes the larger distance to the two middle files or ranks: file a gives max(3,
    // -4) = 3 and file d gives max(0, -1) = 0, so a1 scores 10 x (3 + 3) = 60.
    const int f = sq & 7, r = sq >> 3;
    const int df = 3 - f > f - 4 ? 3 - f : f - 4;
    const int dr = 3 - r > r - 4 ? 3 - r : r - 4;
    return 10 * (df + dr);
}

// Distance to the nearest edge, at most 2.
constexpr int kbnk_king_centre(int sq) {
    // b3 gives min(1, 2) = 1; any square two or more in from every edge gives 2.
    const int f = sq & 7, r = sq >> 3;
    int d = f < 7 - f ? f : 7 - f;
    const int dr = r < 7 - r ? r : 7 - r;
    if (dr < d) d = dr;
    return d < 2 ? d : 2;
}

// Drives the weak king to a corner of the bishop's colour (a1/h8 as given, for a dark bishop).
constexpr int8_t kbnk_corner_bonus[64] = {
    20, 18, 16, 14, 12, 10, 8,  6,   // rank 1
    18, 14, 12, 10, 8,  6,  4,  8,   // rank 2
    16, 12, 8,  6,  2,  2,  6,  10,  // rank 3
    14, 10, 6,  2,  0,  2,  8,  12,  // rank 4
    12, 8,  2,  0,  2,  6,  10, 14,  // rank 5
    10, 6,  2,  2,  6,  8,  12, 16,  // rank 6
    8,  4,  6,  8,  10, 12, 14, 18,  // rank 7
    6,  8,  10, 12, 14, 16, 18, 20,  // rank 8
};

// Compared with ==, these are whole signatures: ONE_KNIGHT means exactly one knight and nothing
// else.
constexpr uint32_t ONE_KNIGHT = 0x10, TWO_KNIGHTS = 0x20, ONE_BISHOP = 0x100, TWO_BISHOPS = 0x200;
constexpr uint32_t ONE_ROOK = 0x1000, ONE_QUEEN = 0x10000;
constexpr uint32_t PAWN_NIBBLE = 0xF;

void trace_king(const EvalInfo& ei, int s, int value) {
    eval_trace.kings[s] = int16_t(value);
    eval_trace.square_score[ei.king_square[s]] = int16_t(value);
}

// Material draws: bare kings, one minor in all, two knights and nothing else, or exactly one minor
// on each side. Pawns, rooks and queens fall outside only_minors.
bool is_dead_draw(uint32_t w, uint32_t b) {
    const uint32_t all = w | b;
    const int knights = piece_count(w, KNIGHT) + piece_count(b, KNIGHT);
    const int bishops = piece_count(w, BISHOP) + piece_count(b, BISHOP);
    const bool only_minors = (all & ~0xFF0u) == 0;
    if (all == 0) return true;
    if (only_minors && knights + bishops == 1) return true;
    if (only_minors && bishops == 0 && knights == 2) return true;
    const bool w_single = w == ONE_KNIGHT || w == ONE_BISHOP, b_single = b == ONE_KNIGHT || b == ONE_BISHOP;
    return w_single && b_single;
}

}  // namespace

bool eval_special_endgame(EvalInfo& ei, int side, int& result) {
    const Position& pos = *ei.pos;
    const uint32_t w = pos.material_sig[WHITE], b = pos.material_sig[BLACK];

    if (((w | b) & PAWN_NIBBLE) == 0) {
        if (is_dead_draw(w, b)) {
            ei.ply_entry->eval_draw = 1;
            result = 0;
            return true;
        }
        const int knights = piece_count(w, KNIGHT) + piece_count(b, KNIGHT);
        const int bishops = piece_count(w, BISHOP) + piece_count(b, BISHOP);
        // is_dead_draw has already taken knight against bishop, so both minors here belong to one
        // side, and a nonzero white signature makes white the strong side.
        if (((w | b) & ~0xFF0u) == 0 && knights == 1 && bishops == 1) {
            const int strong = w ? WHITE : BLACK, weak = strong ^ 1;
            const int bishop_sq = pos.piece_list[strong][BISHOP][0];
            const int weak_king = ei.king_square[weak];
            // When square_colour of the bishop's square is nonzero, the table is read at the weak
            // king's square. Otherwise the file is mirrored (a1 is read as h1), so the 20-point
            // corners follow the bishop's colour.
            const int corner_sq = square_colour[bishop_sq] ? weak_king : weak_king ^ 7;
            // Example: a weak king on a 20-point corner gives 200 + 40, plus up to 2 for a central
            // strong king, minus twice the king distance; the sum is then multiplied by 4.
            const int value = kbnk_king_centre(ei.king_square[strong]) + 200 + 2 * kbnk_corner_bonus[corner_sq] -
                              2 * square_distance(ei.king_square[WHITE], ei.king_square[BLACK]);
            if (ei.trace) trace_king(ei, strong, 4 * value);
            result = side == strong ? 4 * value : -4 * value;
            return true;
        }
        // Looks for a side with only its king while the other side holds a rook or queen. The
        // branch is pawnless, and the first match returns.
        for (int lone = 0; lone < 2; lone++) {
            const uint32_t other = lone == WHITE ? b : w;
            if (pos.material_sig[lone] != 0 || !(other & 0xFF000u)) continue;
            const int strong = lone ^ 1;
            // Material dominates. The edge term (up to 60) and 10 points per step of king distance
            // drive the bare king to the rim and bring the attacking king closer.
            const int score = 100 * pos.nonpawn_material[strong] + lone_king_edge(ei.king_square[lone]) + 200 -
                              10 * square_distance(ei.king_square[WHITE], ei.king_square[BLACK]);
            if (ei.trace) {
                trace_king(ei, strong, score);
                trace_king(ei, lone, 0);
            }
            result = clamp_eval(side == strong ? score : -score);
            return true;
        }
        return false;
    }
    // Each signature is 0 or 1 and exactly one of them is 1: a single pawn against a bare king.
    if ((w | b) == 1 && (w ^ b) == 1) {  // one pawn, no pieces
        result = probe_kpk(&pos, side);
        return true;
    }
    return false;
}

double drawish_scale(const EvalInfo& ei, int side, int total) {
    if (total >= -14 && total <= 14) return 1.0;
    const Position& pos = *ei.pos;
    const int strong = total > 0 ? side : side ^ 1, weak = strong ^ 1;
    const uint32_t sig_s = pos.material_sig[strong], sig_w = pos.material_sig[weak];
    const int np_s = pos.nonpawn_material[strong], np_w = pos.nonpawn_material[weak];
    const int p_s = piece_count(sig_s, PAWN), p_w = piece_count(sig_w, PAWN);
    if (np_s >= 14) return 1.0;

    // With a clear lead in pieces, two bare knights keep only 0.05. A lone rook or queen facing
    // pawns keeps 0.9, and a lone queen against more than 5 in pieces loses a further quarter.
    if (np_s - np_w >= 4) {
        if (sig_s == TWO_KNIGHTS) return 0.05;
        double f = ((sig_s == ONE_ROOK || sig_s == ONE_QUEEN) && p_w > 0) ? 0.9 : 1.0;
        if (np_w > 5 && sig_s == ONE_QUEEN) f *= 0.75;
        return f;
    }
    // The leading side has no pawns. Two bishops against a knight keep 0.9; anything else keeps
    // 0.05, 0.15 or 0.25 as np_s rises.
    if (p_s == 0) {
        if (sig_s == TWO_BISHOPS && sig_w == ONE_KNIGHT) return 0.9;
        return np_s < 4 ? 0.05 : np_s <= 8 ? 0.15 : 0.25;
    }
    if (sig_s == 1 && sig_w == 1) {
        const int pawn = pos.piece_list[strong][PAWN][0];
        return kpk_win(strong, pawn, ei.king_square[strong], ei.king_square[weak], side) ? 1.0 : 0.25;
    }
    // The leader has bishops at most and every pawn on the a- or h-file, and the defender has no
    // pieces. A defending king on or next to the queening corner holds unless a bishop shares that
    // corner's colour.
    if (np_s <= 3 && np_w == 0) {
        const Bitboard pawns = pos.piece_bb[strong][PAWN];
        const bool no_heavy = (sig_s & 0xFF0F0u) == 0;  // no knight, rook or queen
        for (int file = 0; file < 8 && no_heavy; file += 7) {
            if (pawns & ~file_bb(file)) continue;
            const int corner = file + (strong == WHITE ? 56 : 0);
            const Bitboard bishops = pos.piece_bb[strong][BISHOP];
            const bool wrong_bishop =
                !bishops || square_colour[lsb_index(bishops)] != square_colour[corner];
            if (square_distance(ei.king_square[weak], corner) <= 1 && wrong_bishop) return 0.06;
        }
        return 1.0;
    }
    if (np_w == 0) return 1.0;

    double f = 1.0;
    const int b_s = piece_count(sig_s, BISHOP), b_w = piece_count(sig_w, BISHOP);
    // Opposite-coloured bishops, no queens, and the leader no richer in pieces. When np_s < 4, a
    // pawn lead of 2 keeps 0.6 and a smaller lead keeps 0.25; otherwise a lead below 2 keeps 0.8.
    if (b_s == 1 && b_w == 1 && piece_count(sig_s, QUEEN) == 0 && piece_count(sig_w, QUEEN) == 0 && np_s <= 8 &&
        np_s <= np_w) {
        const int own_bishop = pos.piece_list[strong][BISHOP][0], other_bishop = pos.piece_list[weak][BISHOP][0];
        if (square_colour[own_bishop] != square_colour[other_bishop]) {
            const int d = p_s - p_w;
            if (np_s < 4)
                f = d > 2 ? 1.0 : d == 2 ? 0.6 : 0.25;
            else if (d < 2)
                f = 0.8;
        }
    }
    // The factors below multiply. For example, 0.7 (weak minors off the path) x 0.75 (weak king on
    // the path) x 0.8 (weak king nearer the target) gives 0.42.
    if (p_s <= 3 && (np_s + p_s) - (np_w + p_w) <= 1) {
        if (p_s == 1) {
            const int pawn = pos.piece_list[strong][PAWN][0];
            const int rr = relative_rank(pawn, strong), forward = pawn_push[strong];
            const Bitboard path = front_ray(pawn, strong);
            // From relative rank 6 up the target is the next square; below that it is two squares
            // ahead.
            const int target = rr >= 6 ? pawn + forward : pawn + 2 * forward;
            const int weak_king = ei.king_square[weak], strong_king = ei.king_square[strong];
            if (!(pos.piece_bb[weak][KNIGHT] | pos.piece_bb[weak][BISHOP]))
                f *= 0.8;
            else if ((ei.attacks[weak][KNIGHT] | ei.attacks[weak][BISHOP]) & path)
                f *= 0.35;
            else
                f *= 0.7;
            // Only a weak king further up the board than the pawn counts. Standing on the path
            // costs 0.75; guarding a path square that the strong pawns and king leave uncovered
            // costs 0.85.
            if (relative_rank(weak_king, strong) > rr) {
                if (path & bit(weak_king))
                    f *= 0.75;
                else if (king_attacks[weak_king] & path & ~ei.attacks[strong][0])
                    f *= 0.85;
            }
            if (square_distance(weak_king, target) < square_distance(strong_king, target)) f *= 0.8;
        } else if (p_s >= 2 && np_s <= 8) {
            f *= np_s == 3 ? 0.85 : np_s == 5 ? 0.9 : 0.95;
        }
    }
    return f;
}
