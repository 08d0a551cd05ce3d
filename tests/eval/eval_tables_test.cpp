// Derived tables against the figures of the default parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "eval_helpers.h"

namespace {

// Each test starts and ends with init_evaluation(nullptr), which these tests use to return to the
// default parameters, so a test's writes to param_block do not reach the next test.
class DerivedTables : public ::testing::Test {
  protected:
    void SetUp() override { init_evaluation(nullptr); }
    void TearDown() override { init_evaluation(nullptr); }
};

struct PstCase {
    int type, phase;
    const char* square;
    int value;
};

// Tables are read as pst[type][square][phase], where phase 0 is the opening and 1 the ending;
// sq("e4") gives 4 + 8 x 3 = 28.
TEST_F(DerivedTables, PieceSquareValues) {
    const PstCase cases[] = {
        {PAWN, 0, "e4", 10},   {PAWN, 1, "a7", 7},    {KNIGHT, 0, "a1", -36}, {KNIGHT, 0, "d4", 7},
        {ROOK, 0, "a4", -5},   {ROOK, 0, "a1", -5},   {QUEEN, 0, "d5", -2},   {QUEEN, 0, "d4", 2},
        {KING, 0, "g1", 7},    {KING, 0, "e1", -7},   {BISHOP, 1, "h8", -10},
    };
    for (const PstCase& c : cases)
        EXPECT_EQ(param_block.pst[c.type][sq(c.square)][c.phase], c.value)
            << c.type << " " << c.square << " phase " << c.phase;
    // The rook's ending column is zero on every square.
    for (int s = 0; s < 64; s++) EXPECT_EQ(param_block.pst[ROOK][s][1], 0) << s;
}

TEST_F(DerivedTables, PassedPawnTables) {
    // Index i is one below the rank the summary prints: ppawn[6] = 138 shows as "rank=7" in the
    // parameter summary test below.
    const int ppawn[8] = {0, 7, 7, 18, 38, 78, 138, 250};
    const int ppawnx[8] = {0, 7, 7, 12, 24, 36, 67, 0};
    const int phalanx[8] = {0, 0, 0, 5, 18, 32, 32, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(param_block.ppawn[i], ppawn[i]) << i;
        EXPECT_EQ(param_block.ppawnx[i], ppawnx[i]) << i;
        EXPECT_EQ(param_block.pawn_phalanx[i], phalanx[i]) << i;
    }
}

struct MobCase {
    // Points at rows of two 16-bit values: [0] is the opening and [1] the ending.
    const int16_t (*table)[2];
    int index, opening, ending;
};

TEST_F(DerivedTables, MobilityCurves) {
    const ParamBlock& b = param_block;
    // The last three cases read one entry past the highest count checked for each piece (knight 9,
    // bishop 15, queen 29); those entries are 0.
    const MobCase cases[] = {
        {b.knight_mob, 0, -24, -30}, {b.knight_mob, 3, 0, 0},  {b.knight_mob, 8, 20, 26},
        {b.bishop_mob, 3, 0, 0},     {b.rook_mob, 3, 0, 0},    {b.queen_mob, 28, 27, 60},
        {b.knight_mob, 9, 0, 0},     {b.bishop_mob, 15, 0, 0}, {b.queen_mob, 29, 0, 0},
    };
    for (const MobCase& c : cases) {
        EXPECT_EQ(c.table[c.index][0], c.opening) << c.index;
        EXPECT_EQ(c.table[c.index][1], c.ending) << c.index;
    }
    // the curves rise from a negative value and saturate
    for (int i = 1; i <= 14; i++) {
        EXPECT_GE(b.bishop_mob[i][1], b.bishop_mob[i - 1][1]);
        EXPECT_GE(b.rook_mob[i][1], b.rook_mob[i - 1][1]);
    }
    EXPECT_LT(b.bishop_mob[0][0], 0);
    EXPECT_LT(b.rook_mob[0][0], 0);
}

TEST_F(DerivedTables, KingDanger) {
    // Indices 0 to 5 stay at 0, then the curve rises to 471 at index 31.
    const int expected[32] = {0,   0,   0,   0,   0,   0,   2,   7,   15,  25,  38,  54,  73,  94,  117, 143,
                              171, 198, 224, 249, 273, 296, 318, 339, 359, 378, 396, 413, 429, 444, 458, 471};
    for (int i = 0; i < 32; i++) EXPECT_EQ(param_block.KingDanger[i], expected[i]) << i;
    for (int i = 32; i < 64; i++) EXPECT_EQ(param_block.KingDanger[i], 0) << i;
}

// king_safety scales the whole curve: at 0 every entry is 0, and at any setting a step from i - 1
// to i never exceeds 44 - i.
TEST_F(DerivedTables, KingDangerFollowsKingSafety) {
    param_block.king_safety = 0;
    init_eval_tables();
    for (int i = 0; i < 32; i++) EXPECT_EQ(param_block.KingDanger[i], 0) << i;
    param_block.king_safety = 200;
    init_eval_tables();
    EXPECT_EQ(param_block.KingDanger[6], 4);  // round(1 x 3.6)
    for (int i = 1; i < 32; i++) EXPECT_LE(param_block.KingDanger[i] - param_block.KingDanger[i - 1], 44 - i);
}

// Parameters far beyond their usual range give derived values held within 16 bits: the
// king danger then rises by its largest step, and a passed pawn step saturates.
TEST_F(DerivedTables, ParametersFarOutOfRangeGiveTheNearestValueATableHolds) {
    // Every step from index 6 on is held at its cap 44 - i, so entry 31 is 38 + 37 + ... + 13 =
    // 663.
    param_block.king_safety = 6829;  // the curve reaches about 60000
    init_eval_tables();
    for (int i = 6; i < 32; i++) EXPECT_EQ(param_block.KingDanger[i] - param_block.KingDanger[i - 1], 44 - i) << i;
    EXPECT_EQ(param_block.KingDanger[31], 663);
    // Restores the defaults so the king_safety setting does not carry into the passed pawn part.
    init_evaluation(nullptr);
    param_block.ppawn_r6 = -32768;
    param_block.ppawn_r7 = 32767;
    init_eval_tables();
    EXPECT_EQ(param_block.ppawnx[5], 32767);   // (32767 + 32768) x 0.6
    EXPECT_EQ(param_block.ppawnx[6], -19510);  // (250 - 32767) x 0.6
}

// Indexed by an 8-bit file mask: 0x90 has files 4 and 7 set. The empty mask gives 8 and -1, so a
// loop from first to last file does nothing.
TEST_F(DerivedTables, FileSets) {
    EXPECT_EQ(first_file[0], 8);
    EXPECT_EQ(last_file[0], -1);
    EXPECT_EQ(first_file[0x90], 4);
    EXPECT_EQ(last_file[0x90], 7);
    EXPECT_EQ(first_file[0x01], 0);
    EXPECT_EQ(last_file[0xFF], 7);
}

// With derive_pst at 0, a rebuild keeps a hand-set table entry. Setting it back to 1 derives the
// table again.
TEST_F(DerivedTables, GivenPieceSquareTablesStayWhenNotDerived) {
    derive_pst = 0;
    param_block.pst[KNIGHT][sq("a1")][0] = 123;
    init_eval_tables();
    EXPECT_EQ(param_block.pst[KNIGHT][sq("a1")][0], 123);
    derive_pst = 1;
    init_eval_tables();
    EXPECT_EQ(param_block.pst[KNIGHT][sq("a1")][0], -36);
}

TEST_F(DerivedTables, ScaleFactorsShapeTheTables) {
    param_block.PST_N_op = 24;
    init_eval_tables();
    EXPECT_EQ(param_block.pst[KNIGHT][sq("a1")][0], -20);  // -10 x 24 / 12
    EXPECT_EQ(param_block.pst[KNIGHT][sq("h8")][0], -20);
}

}  // namespace

namespace {

// This suite has no fixture, so each test builds the default tables itself.
TEST(TableDisplay, PieceSquareTableLayout) {
    init_evaluation(nullptr);
    ::testing::internal::CaptureStdout();
    print_pst(KNIGHT, 0, "KnightOpening");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rank 8 first; a8 = -36 (corner), d5 = 7
    EXPECT_EQ(out.substr(0, out.find('\n', 14) + 1), "KnightOpening\n  -36   -25   -18   -14   -14   -18   -25   -36 \n");
    // The count of ten is the title line, eight rank lines and one more line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
}

TEST(TableDisplay, ParameterSummaryStartsWithThePieceValues) {
    init_evaluation(nullptr);
    ::testing::internal::CaptureStdout();
    print_parameter_tables();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 equal to 0 means the output begins with this text.
    EXPECT_EQ(out.rfind("piece values=  90/110  380/360  390/370  530/650  1150/1190\nbishop_pair= 30 , 50\n\n", 0), 0u);
    EXPECT_NE(out.find("\n30:    458   471     0 "), std::string::npos);
    EXPECT_NE(out.find("  8  nmob=  20/ 26"), std::string::npos);
    EXPECT_NE(out.find("queen_mob[28] = 27/60\n"), std::string::npos);
    EXPECT_NE(out.find("rank=7,  ppawn=138, ppawnx= 67\n"), std::string::npos);
    EXPECT_NE(out.find("KingEnding\n"), std::string::npos);
}

}  // namespace
