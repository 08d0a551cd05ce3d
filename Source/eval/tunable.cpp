/*
 * Keeps a fixed table of named records, each pointing at one 16-bit word of param_block and
 * holding a double working copy, a previous gradient and a tune flag. register_parameters appends
 * them in a fixed order: the named scalar terms, 64 square words named pst_a1 to pst_h8, then
 * "tune". find_parameter scans linearly for an exact name and returns the first match;
 * mark_tunable sets that record's flag.
 */
#include "eval/tunable.h"

#include <cstdio>
#include <cstring>

#include "eval/params.h"

TunableParam param_table[TUNABLE_TABLE_SIZE];
int32_t param_count = 0;
int32_t params_registered = 0;

// Once TUNABLE_TABLE_SIZE records exist, further calls are ignored. snprintf cuts the name to fit
// the 24-byte field with its terminator.
void register_parameter(const char* name, int16_t* word) {
    if (param_count >= TUNABLE_TABLE_SIZE) return;
    TunableParam& p = param_table[param_count];
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.value_ptr = word;
    p.value = *word;
    p.prev_gradient = 0;
    p.tune = 0;
    param_count++;
}

void register_parameters() {
    // A second call would append a second set after the first, and find_parameter would keep
    // returning the first set.
    params_registered = 1;
    ParamBlock& b = param_block;
// The stringised field name becomes the record name, so lookups use the ParamBlock field names.
#define REGISTER(field) register_parameter(#field, &b.field)
    REGISTER(pawn_value_op), REGISTER(pawn_value_en);
    REGISTER(knight_value_op), REGISTER(knight_value_en);
    REGISTER(bishop_value_op), REGISTER(bishop_value_en);
    REGISTER(rook_value_op), REGISTER(rook_value_en);
    REGISTER(queen_value_op), REGISTER(queen_value_en);
    REGISTER(bishop_pair_op), REGISTER(bishop_pair_en);
    // The mobility scales come before the pawn terms here, unlike in the block.
    REGISTER(knight_mobility_op), REGISTER(knight_mobility_en);
    REGISTER(bishop_mobility_op), REGISTER(bishop_mobility_en);
    REGISTER(rook_mobility_op), REGISTER(rook_mobility_en);
    REGISTER(queen_mobility_op), REGISTER(queen_mobility_en);
    REGISTER(ppawn_r2), REGISTER(ppawn_r3), REGISTER(ppawn_r4);
    REGISTER(ppawn_r5), REGISTER(ppawn_r6), REGISTER(ppawn_r7);
    REGISTER(pawn_candidate);
    REGISTER(pawn_doubled_op), REGISTER(pawn_doubled_en);
    REGISTER(pawn_backward_op), REGISTER(pawn_backward_en);
    REGISTER(pawn_isolated_op), REGISTER(pawn_isolated_en);
    REGISTER(pawn_weak_op), REGISTER(pawn_weak_en);
    REGISTER(knight_outpost);
    REGISTER(rook_open_file_op), REGISTER(rook_open_file_en);
    REGISTER(rook_half_open_file_op), REGISTER(rook_half_open_file_en);
    REGISTER(rook_rank7_op), REGISTER(rook_rank7_en);
    REGISTER(rook_trapped);
    REGISTER(queen_rank7_op), REGISTER(queen_rank7_en);
    REGISTER(king_safety), REGISTER(pawn_shield), REGISTER(pawn_storm);
    REGISTER(hung_op), REGISTER(hung_en);
    REGISTER(pinned_op), REGISTER(pinned_en);
    REGISTER(PST_P_op), REGISTER(PST_P_en);
    REGISTER(PST_N_op), REGISTER(PST_N_en);
    REGISTER(PST_B_op), REGISTER(PST_B_en);
    REGISTER(PST_R_op), REGISTER(PST_R_en);
    REGISTER(PST_Q_op), REGISTER(PST_Q_en);
    REGISTER(PST_K_op), REGISTER(PST_K_en);
#undef REGISTER
    for (int sq = 0; sq < 64; sq++) {
        char name[8];
        // The file letter comes from sq%8 and the rank digit from sq/8: square 0 is pst_a1, 12 is
        // pst_e2 and 63 is pst_h8; seven characters fit the 8-byte buffer.
        std::snprintf(name, sizeof name, "pst_%c%c", 'a' + sq % 8, '1' + sq / 8);
        register_parameter(name, &b.pst_sq[sq]);
    }
    register_parameter("tune", &b.tune);
}

TunableParam* find_parameter(const char* name) {
    for (int i = 0; i < param_count; i++)
        if (std::strcmp(param_table[i].name, name) == 0) return &param_table[i];
    return nullptr;
}

void mark_tunable(const char* name) {
    if (TunableParam* p = find_parameter(name)) p->tune = 1;
}
