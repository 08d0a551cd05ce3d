// The one start-up routine of the program, the benchmark and the tests.
#include <gtest/gtest.h>

#include "eval/params.h"
#include "search/engine_init.h"
#include "test_setup.h"
#include "work_dir.h"

namespace {

// The reduction tables come from the parameters read, so a file's LMR_strength reaches the
// search; a run without a file puts the defaults back.
TEST(EngineStart, ReductionTablesFollowTheParameterFileAndARunAgainPutsThemBack) {
    WorkDir dir;
    const std::string path = dir.write("vesk.rc", "LMR_strength 0\n");
    ::testing::internal::CaptureStdout();  // the file's "loaded" and "invalid PST" lines
    ASSERT_EQ(init_engine(path.c_str()), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(param_block.LMR_strength, 0);
    EXPECT_EQ(param_block.lmr_table[0][10][18], 0);  // only the offset of the non-pv nodes is left
    EXPECT_EQ(param_block.lmr_table[1][10][18], 1);

    ASSERT_EQ(init_engine(nullptr), 0);
    EXPECT_EQ(param_block.LMR_strength, 100);
    EXPECT_EQ(param_block.lmr_table[0][10][18], 2);
    EXPECT_EQ(param_block.lmr_table[1][5][19], 3);
}

}  // namespace
