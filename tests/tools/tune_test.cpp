// The console's "tune NAME": stepping and bisection over one parameter on "tune.epd", and
// the parameter put back afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/command_poll.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/tunable.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "tools/epd_suite.h"
#include "tools/tune.h"
#include "test_setup.h"
#include "tool_run_fixture.h"

namespace {

class ConsoleTuneTest : public ToolRunTest {
protected:
    void SetUp() override {
        ToolRunTest::SetUp();
        if (params_registered <= 0) register_parameters();
    }

    // The values evaluated ("NAME= V, err= E" lines) and the last "best=" line.
    static void parse(const std::string& out, const std::string& name, std::vector<int>& values, std::string& best) {
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(name + "= ", 0) == 0) values.push_back(std::stoi(line.substr(name.size() + 2)));
            if (line.rfind("best= ", 0) == 0) best = line;
        }
    }

    // Sixteen records: the console's passes read every sixteenth.
    static void write_tune_epd() {
        std::ofstream file("tune.epd");
        for (int i = 0; i < 16; i++) file << "8/5k2/8/3p4/8/2P1P3/5K2/8 w - - c9 \"1-0\";\n";
    }
};

// An error that does not depend on the parameter: 10, 8, 12, 11, 9, and the next value 11
// is the upper bound. The pass reads the sixteenth record of the file.
TEST_F(ConsoleTuneTest, FlatErrorStepsThenBisectsAndRestores) {
    write_tune_epd();
    param_block.tune = 10;
    testing::internal::CaptureStdout();
    tune_one_parameter("tune");
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<int> values;
    std::string best;
    parse(out, "tune", values, best);
    EXPECT_EQ(values, (std::vector<int>{10, 8, 12, 11, 9})) << out;
    // The same error at every value, so the start value stays the best.
    const size_t at = best.find(", err= ");
    ASSERT_NE(at, std::string::npos) << best;
    const std::string err = best.substr(at + 7, best.find(',', at + 1) - at - 7);
    EXPECT_EQ(best, "best= 10, err= " + err + ", min= 9, max= 11");
    for (int v : values) EXPECT_NE(out.find("tune= " + std::to_string(v) + ", err= " + err + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("\ntuning tune\n", 0), 0u) << out;
    EXPECT_NE(out.find("\ndone!\n\n"), std::string::npos) << out;
    EXPECT_EQ(param_block.tune, 10);
    EXPECT_STREQ(epd_file_name, "tune.epd");
    EXPECT_EQ(depth_limit.load(), 0);
}

TEST_F(ConsoleTuneTest, NoNamePrintsNothingAndAnUnknownNameOnlyDone) {
    write_tune_epd();
    testing::internal::CaptureStdout();
    tune_one_parameter("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    tune_one_parameter("no_such_parameter");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "done!\n\n");
}

// With positions whose results the pawn value explains, a pawn worth 10 in the ending is
// improved on, and the parameter still gets its old value back.
TEST_F(ConsoleTuneTest, FindsABetterValueAndPutsTheOldOneBack) {
    std::ifstream source(testdata_path("epd/selfplay.epd"));
    std::ofstream tune("tune.epd");
    std::string record;
    const char* ending = "8/5k2/8/3p4/8/2P1P3/5K2/8 w - -";
    for (int n = 0; n < 200 && std::getline(source, record); n++)
        for (int i = 0; i < 16; i++) tune << record << "\n";  // every record in the selected sixteenth
    tune.close();
    param_block.pawn_value_en = 10;
    install_param_block(param_block);
    const int before = static_score(ending);
    testing::internal::CaptureStdout();
    tune_one_parameter("pawn_value_en");
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<int> values;
    std::string best;
    parse(out, "pawn_value_en", values, best);
    ASSERT_GE(values.size(), 3u) << out;
    EXPECT_LE(values.size(), 30u);
    int best_value = 0;
    double best_err = 0;
    ASSERT_EQ(std::sscanf(best.c_str(), "best= %d, err= %lf", &best_value, &best_err), 2) << best;
    EXPECT_GT(best_value, 10) << out;
    EXPECT_LT(best_err, 1.0);
    EXPECT_EQ(param_block.pawn_value_en, 10);
    EXPECT_EQ(static_score(ending), before);
}

// The command puts back the parameter, its derived tables and caches: a search afterwards
// is the same as one before it (with the table on again: the command leaves it off).
TEST_F(ConsoleTuneTest, SearchAfterwardsIsTheSameAsBefore) {
    const char* doubled = "8/5k2/5p2/3p1p2/8/2P1P3/2P2K2/8 w - -";
    std::ofstream tune("tune.epd");
    for (int i = 0; i < 16; i++) tune << doubled << " c9 \"1-0\";\n";
    tune.close();
    auto search = [&](uint64_t& nodes) {
        EXPECT_TRUE(set_position_from_fen(game_record()->pos, doubled));
        hash_mode = 1;  // the command leaves the table off, as every shallow EPD pass does
        clear_hash_table();
        depth_limit = 6;
        print_threshold = NEVER_PRINT;
        go_request = 1;
        prepare_search();
        go_request = 0;
        iterative_deepening(1);
        search_state = 0;
        nodes = relaxed(thread_record(1)->nodes);
        return int(best_score);
    };
    uint64_t nodes_before = 0, nodes_after = 0;
    const int score_before = search(nodes_before);
    testing::internal::CaptureStdout();
    tune_one_parameter("pawn_doubled_en");
    testing::internal::GetCapturedStdout();
    const int score_after = search(nodes_after);
    EXPECT_EQ(score_after, score_before);
    EXPECT_EQ(nodes_after, nodes_before);
}

}  // namespace
