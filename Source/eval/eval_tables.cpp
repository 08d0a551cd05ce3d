/*
 * Turns param_block's scalar parameters into the tables the evaluation reads: piece-square tables
 * (only while derive_pst is set), passed-pawn bonuses, saturating mobility curves and the
 * king-danger ramp, plus the first_file/last_file byte tables. init_eval_tables writes all of
 * these into the block itself. It then compares the whole block with the copy kept from the last
 * cache clearing, so any changed parameter or derived table empties every thread's evaluation and
 * pawn caches. The print functions only read the block.
 */
#include "eval/eval_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "board/types.h"
#include "eval/evaluate.h"
#include "eval/params.h"

int8_t first_file[256];
int8_t last_file[256];

namespace {

// A square's c is its rank value plus its file value, from -10 in a corner to 2 on d4-e5.
constexpr int centre[8] = {-5, -2, 0, 1, 1, 0, -2, -5};
constexpr int pawn_ending_by_rank[8] = {0, 0, 1, 2, 4, 6, 6, 0};
constexpr int king_opening_by_rank[8] = {0, -1, -2, -3, -4, -4, -4, -4};
constexpr int king_opening_by_file[8] = {1, 1, 0, -1, -1, 0, 1, 1};
constexpr int pawn_opening_shape[64] = {
    0,  0, 0, 0,  0,  0, 0, 0,   // rank 1
    -1, 0, 0, -1, -1, 0, 0, -1,  // rank 2
    -1, 0, 0, 1,  1,  0, 0, -1,  // rank 3
    -1, 0, 1, 2,  2,  1, 0, -1,  // rank 4
    0,  1, 2, 2,  2,  2, 1, 0,   // rank 5
    0,  1, 2, 2,  2,  2, 1, 0,   // rank 6
    0,  1, 1, 1,  1,  1, 1, 0,   // rank 7
    0,  0, 0, 0,  0,  0, 0, 0,   // rank 8
};

constexpr double MOBILITY_K = 1.3273108179013147;  // 1 / (1 - e^-1.4)
constexpr double KNIGHT_OFFSET = 0.5421329833896871;
constexpr double BISHOP_ROOK_OFFSET = 0.3440147794920671;
constexpr double QUEEN_OFFSET = 0.32986687739529086;
constexpr double ROOK_FACTOR = 0.83;

// Nearest integer, halves away from zero, held within 16 bits: parameters far out of their
// usual range (a vesk.rc's) give the nearest value the table holds, not an undefined one.
int16_t round_half_away(double x) { return int16_t(std::clamp(std::round(x), -32768.0, 32767.0)); }

void derive_piece_square_tables(ParamBlock& b) {
    for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++) {
            // Division truncates toward zero: with PST_N_op = 30, a corner (c = -10) gives -25 and
            // d4 (c = 2) gives 5. The rook's opening value uses the file alone, and the queen
            // loses 4 in the opening from r = 4 upward.
            const int sq = f + 8 * r, c = centre[r] + centre[f];
            auto set = [&](int type, int opening, int ending) {
                b.pst[type][sq][0] = int16_t(opening);
                b.pst[type][sq][1] = int16_t(ending);
            };
            set(PAWN, pawn_opening_shape[sq] * b.PST_P_op / 8, pawn_ending_by_rank[r] * b.PST_P_en / 8);
            set(KNIGHT, c * b.PST_N_op / 12, c * b.PST_N_en / 12);
            set(BISHOP, c * b.PST_B_op / 12, c * b.PST_B_en / 12);
            set(ROOK, centre[f] * b.PST_R_op / 12, c * b.PST_R_en / 12);
            set(QUEEN, c * b.PST_Q_op / 12 - (r >= 4 ? 4 : 0), c * b.PST_Q_en / 12);
            set(KING, 2 * (king_opening_by_rank[r] + king_opening_by_file[f]) * b.PST_K_op / 12,
                c * b.PST_K_en / 12);
        }
}

// Saturating curve (1 - e^(-1.4 i / span)) scaled to pass 0 at the offset.
void fill_mobility(int16_t (*table)[2], int count, double span, double offset, double factor, int op, int en) {
    // At i = span the curve times MOBILITY_K is 1, giving factor x (1 - offset). At i = 0 it gives
    // -factor x offset. For a knight with op = 100, i = 0 gives -54 and i = 8 gives 46.
    for (int i = 0; i < count; i++) {
        double f = factor * ((1 - std::exp(i * -1.4 / span)) * MOBILITY_K - offset);
        table[i][0] = round_half_away(op * f);
        table[i][1] = round_half_away(en * f);
    }
}

// The block the caches were last filled under; a different block makes them stale.
ParamBlock caches_block;
// Stays false until the first call, so that call always clears the caches.
bool caches_block_known = false;

}  // namespace

void init_eval_tables() {
    ParamBlock& b = param_block;
    if (derive_pst) derive_piece_square_tables(b);

    static constexpr int16_t phalanx[8] = {0, 0, 0, 5, 18, 32, 32, 0};
    memcpy(b.pawn_phalanx, phalanx, sizeof phalanx);

    // Ranks 2 to 7 come from the parameters; index 7 is fixed at 250.
    const int16_t ppawn[8] = {0, b.ppawn_r2, b.ppawn_r3, b.ppawn_r4, b.ppawn_r5, b.ppawn_r6, b.ppawn_r7, 250};
    memcpy(b.ppawn, ppawn, sizeof ppawn);
    b.ppawnx[0] = b.ppawnx[7] = 0;
    // Each ppawnx is 0.6 of the step to the next rank's bonus, so ppawnx[6] uses the fixed 250.
    // Example: ppawn[5] = 40 and ppawn[6] = 80 give 24. ppawnx[1] copies ppawnx[2].
    for (int i = 2; i <= 6; i++) b.ppawnx[i] = round_half_away((b.ppawn[i + 1] - b.ppawn[i]) * 0.6);
    b.ppawnx[1] = b.ppawnx[2];

    // Entry counts cover 0 to 8 knight moves, 0 to 14 bishop or rook moves and 0 to 28 queen
    // moves; rooks are scaled by 0.83.
    fill_mobility(b.knight_mob, 9, 8, KNIGHT_OFFSET, 1.0, b.knight_mobility_op, b.knight_mobility_en);
    fill_mobility(b.bishop_mob, 15, 14, BISHOP_ROOK_OFFSET, 1.0, b.bishop_mobility_op, b.bishop_mobility_en);
    fill_mobility(b.rook_mob, 15, 14, BISHOP_ROOK_OFFSET, ROOK_FACTOR, b.rook_mobility_op, b.rook_mobility_en);
    fill_mobility(b.queen_mob, 29, 28, QUEEN_OFFSET, 1.0, b.queen_mobility_op, b.queen_mobility_en);

    b.KingDanger[0] = 0;
    const double s = b.king_safety * 0.01;
    // Entries up to 5 stay 0. After that the value is (i - 5)^1.9 x 1.8 x king_safety / 100, never
    // negative, and no step may exceed 44 - i. With king_safety = 100, i = 6 gives 2 (1.8
    // rounded).
    for (int i = 1; i <= 31; i++) {
        int raw = 0;
        if (i > 5) {
            raw = round_half_away(std::pow(double(i - 5), 1.9) * (1.8 * s));
            if (raw < 0) raw = 0;
        }
        const int bound = b.KingDanger[i - 1] + 44 - i;  // each step rises by at most 44 - i
        b.KingDanger[i] = int16_t(raw < bound ? raw : bound);
    }

    for (int byte = 0; byte < 256; byte++) {
        // Zero is tested first because __builtin_ctz and __builtin_clz are undefined for 0.
        first_file[byte] = int8_t(byte ? __builtin_ctz(unsigned(byte)) : 8);
        last_file[byte] = int8_t(byte ? 31 - __builtin_clz(unsigned(byte)) : -1);
    }

    // memcmp covers every byte of the block, including the derived tables.
    if (!caches_block_known || memcmp(&caches_block, &b, sizeof b) != 0) {
        clear_eval_caches();
        caches_block = b;
        caches_block_known = true;
    }
}

void print_pst(int type, int phase, const char* title) {
    printf("%s\n", title);
    for (int rank = 7; rank >= 0; rank--) {
        for (int file = 0; file < 8; file++) printf("  %3d ", param_block.pst[type][8 * rank + file][phase]);
        printf("\n");
    }
    printf("\n");
}

void print_parameter_tables() {
    const ParamBlock& b = param_block;
    printf("piece values=");
    printf("  %d/%d", b.pawn_value_op, b.pawn_value_en);
    printf("  %d/%d", b.knight_value_op, b.knight_value_en);
    printf("  %d/%d", b.bishop_value_op, b.bishop_value_en);
    printf("  %d/%d", b.rook_value_op, b.rook_value_en);
    printf("  %d/%d", b.queen_value_op, b.queen_value_en);
    printf("\n");
    printf("bishop_pair= %d , %d\n\n", b.bishop_pair_op, b.bishop_pair_en);
    printf("KingDanger[]=");
    for (int i = 0; i < 64; i++) {
        if (i % 10 == 0) printf("\n%2d:  ", i);
        printf("  %3d ", b.KingDanger[i]);
    }
    printf("\n\n");
    for (int i = 0; i <= 14; i++)
        printf("%3d  nmob= %3d/%3d  bmob=%3d/%3d  rmob=%3d/%3d  qmob= %3d/%3d\n", i, b.knight_mob[i][0],
               b.knight_mob[i][1], b.bishop_mob[i][0], b.bishop_mob[i][1], b.rook_mob[i][0], b.rook_mob[i][1],
               b.queen_mob[i][0], b.queen_mob[i][1]);
    printf("queen_mob[28] = %d/%d\n", b.queen_mob[28][0], b.queen_mob[28][1]);
    for (int rank = 2; rank <= 7; rank++)
        printf("rank=%d,  ppawn=%3d, ppawnx=%3d\n", rank, b.ppawn[rank - 1], b.ppawnx[rank - 1]);
    printf("pawn_shield= %d\n", b.pawn_shield);
    printf("pawn_storm= %d\n", b.pawn_storm);
    printf("hung= %d/%d\n", b.hung_op, b.hung_en);
    printf("pinned= %d/%d\n", b.pinned_op, b.pinned_en);
    printf("knight_outpost= %d , %d\n", b.knight_outpost, b.knight_outpost_en);
    static const char* const titles[12] = {"PawnOpening",   "PawnEnding",   "KnightOpening", "KnightEnding",
                                           "BishopOpening", "BishopEnding", "RookOpening",   "RookEnding",
                                           "QueenOpening",  "QueenEnding",  "KingOpening",   "KingEnding"};
    // Type i / 2 + 1 at phase i % 2, so each type prints its opening table and then its ending
    // table.
    for (int i = 0; i < 12; i++) print_pst(i / 2 + 1, i % 2, titles[i]);
    printf("\n\n");
}
