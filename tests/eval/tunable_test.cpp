// The table of tunable parameters: names in their fixed order, each pointing at its word of
// the live parameter block, lookup by name and the driver's marks.
#include <gtest/gtest.h>

#include <cstring>

#include "eval/params.h"
#include "eval/tunable.h"

namespace {

// The table is built once per process; every test starts from the default block.
void ensure_table() {
    if (params_registered > 0) return;
    set_default_params(param_block);
    register_parameters();
}

TEST(TunableTable, HoldsTheNamesInOrderOnTheirWords) {
    ensure_table();
    ASSERT_EQ(param_count, TUNABLE_COUNT);
    const ParamBlock& b = param_block;
    const struct {
        int index;
        const char* name;
        const int16_t* word;
    } cases[] = {
        {0, "pawn_value_op", &b.pawn_value_op},       {11, "bishop_pair_en", &b.bishop_pair_en},
        {12, "knight_mobility_op", &b.knight_mobility_op}, {19, "queen_mobility_en", &b.queen_mobility_en},
        {20, "ppawn_r2", &b.ppawn_r2},                 {25, "ppawn_r7", &b.ppawn_r7},
        {26, "pawn_candidate", &b.pawn_candidate},     {27, "pawn_doubled_op", &b.pawn_doubled_op},
        {29, "pawn_backward_op", &b.pawn_backward_op}, {31, "pawn_isolated_op", &b.pawn_isolated_op},
        {34, "pawn_weak_en", &b.pawn_weak_en},         {35, "knight_outpost", &b.knight_outpost},
        {36, "rook_open_file_op", &b.rook_open_file_op}, {39, "rook_half_open_file_en", &b.rook_half_open_file_en},
        {42, "rook_trapped", &b.rook_trapped},         {45, "king_safety", &b.king_safety},
        {46, "pawn_shield", &b.pawn_shield},           {47, "pawn_storm", &b.pawn_storm},
        {48, "hung_op", &b.hung_op},                   {51, "pinned_en", &b.pinned_en},
        {52, "PST_P_op", &b.PST_P_op},                 {63, "PST_K_en", &b.PST_K_en},
        {64, "pst_a1", &b.pst_sq[0]},                  {71, "pst_h1", &b.pst_sq[7]},
        {72, "pst_a2", &b.pst_sq[8]},                  {92, "pst_e4", &b.pst_sq[28]},
        {127, "pst_h8", &b.pst_sq[63]},                {128, "tune", &b.tune},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(param_table[c.index].name, c.name) << c.index;
        EXPECT_EQ(param_table[c.index].value_ptr, c.word) << c.name;
    }
    // Every word appears once: no two records share one.
    for (int i = 0; i < param_count; i++)
        for (int j = i + 1; j < param_count; j++) ASSERT_NE(param_table[i].value_ptr, param_table[j].value_ptr) << i;
    // The longest name has 22 characters and fits its field.
    size_t longest = 0;
    for (int i = 0; i < param_count; i++) longest = std::max(longest, std::strlen(param_table[i].name));
    EXPECT_EQ(longest, 22u);
}

TEST(TunableTable, RegistrationSnapshotsTheValues) {
    ensure_table();
    EXPECT_EQ(param_table[0].value, 90.0);  // pawn_value_op of the default block
    EXPECT_EQ(param_table[128].value, 256.0);
    EXPECT_EQ(param_table[0].prev_gradient, 0.0);
}

TEST(TunableTable, LookupAndMarksGoByExactName) {
    ensure_table();
    ASSERT_NE(find_parameter("rook_trapped"), nullptr);
    EXPECT_EQ(find_parameter("rook_trapped")->value_ptr, &param_block.rook_trapped);
    EXPECT_EQ(find_parameter("rook_trap"), nullptr);
    EXPECT_EQ(find_parameter("knight_outpost_en"), nullptr);  // shown by the display, never tuned
    EXPECT_EQ(find_parameter("draw_score"), nullptr);         // search parameters have no record

    int marked_before = 0;
    for (int i = 0; i < param_count; i++) marked_before += param_table[i].tune;
    mark_tunable("no_such_parameter");
    mark_tunable("PST_n_op");  // names are case-sensitive
    int marked_after = 0;
    for (int i = 0; i < param_count; i++) marked_after += param_table[i].tune;
    EXPECT_EQ(marked_after, marked_before);

    mark_tunable("pst_e4");
    EXPECT_EQ(param_table[92].tune, 1);
    param_table[92].tune = 0;
}

}  // namespace
