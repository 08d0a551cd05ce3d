// Analysis lines and the effective branching factor.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/thread_data.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "base/output.h"
#include "test_setup.h"

namespace {

// Counts the blank-separated words, so the newlines and indents of a wrapped console line also
// count as separators.
int word_count(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    int n = 0;
    while (in >> word) n++;
    return n;
}

// Squares run from 0 at a1 along the ranks, so 12 to 28 is e2e4 and 6 to 21 is g1f3, as the
// expected lines show.
constexpr Move E2E4 = make_move_code(12, 28), E7E5 = make_move_code(52, 36), G1F3 = make_move_code(6, 21);

// Counters are summed from the search records: thread 1 alone carries them here.
class OutputTest : public ::testing::Test {
protected:
    // The line reads its counters from the summed values, so sum_thread_counters must run after
    // the record is set. With 2.0 seconds elapsed, 123456 nodes print as time 2000 and nps 61728,
    // and the record's seldepth of 15 prints as 14.
    void SetUp() override {
        reset_engine_settings();
        thread_count = DEFAULT_THREADS;
        ASSERT_TRUE(have_thread_record(1));
        ThreadData& t = *thread_record(1);
        t.nodes = 123456;
        t.tb_hits = 7;
        t.seldepth = 15;
        stop_flag = STOP_DONE;
        elapsed_time = 2.0;
        root_tb_result = -1;
        sum_thread_counters();
        line[1] = E2E4;
        line[2] = E7E5;
        line[3] = G1F3;
        // Entry 0 is not a move: the line starts at entry 1, and the zero at entry 4 ends it after
        // three moves.
        line[4] = 0;
    }
    void TearDown() override {
        reset_engine_settings();
        elapsed_time = 0.0;
        root_tb_result = -1;
        thread_record(1)->nodes = 0;
        thread_record(1)->tb_hits = 0;
        thread_record(1)->seldepth = 0;
    }
    std::string formatted(int thread, int k, int depth, int score) {
        char buffer[512];
        if (!format_search_info(buffer, sizeof buffer, thread, k, depth, score, line)) return "<none>";
        return buffer;
    }
    std::string printed(int thread, int k, int depth, int score) {
        testing::internal::CaptureStdout();
        print_search_info(thread, k, depth, score, line);
        return testing::internal::GetCapturedStdout();
    }
    PvLine line{};
};

TEST_F(OutputTest, UciLineCarriesEveryField) {
    EXPECT_EQ(formatted(1, 0, 12, 35),
              "info depth 12 seldepth 14 time 2000 score cp 35 nodes 123456 nps 61728 tbhits 7 pv e2e4 e7e5 g1f3");
}

TEST_F(OutputTest, PrintedLineGoesToStandardOutput) {
    EXPECT_EQ(printed(0, 0, 12, 35),
              "info depth 12 seldepth 14 time 2000 score cp 35 nodes 123456 nps 61728 tbhits 7 pv e2e4 e7e5 g1f3\n");
}

// The moves to mate are the plies 9999 minus the absolute score, rounded up to whole moves: 9996
// is 3 plies, so mate 2. The boundary is not symmetric: 9900 is mate 50 and 9899 is centipawns,
// but -9900 stays centipawns and -9901 is mate -49.
TEST_F(OutputTest, ScoreTexts) {
    struct Case { int score; const char* text; };
    for (Case c : {Case{9998, "mate 1"}, Case{9996, "mate 2"}, Case{9997, "mate 1"}, Case{-9997, "mate -1"},
                   Case{-9995, "mate -2"}, Case{-9998, "mate -1"}, Case{9899, "cp 9899"}, Case{-9900, "cp -9900"},
                   Case{9900, "mate 50"}, Case{-9901, "mate -49"}, Case{0, "cp 0"}}) {
        char text[32];
        format_uci_score(text, sizeof text, c.score);
        EXPECT_STREQ(text, c.text) << c.score;
    }
}

// The multipv index prints as k plus 1, and only when more than one line is asked for. With
// uci_extra the thread tag follows it, and k of -1 puts a blank in place of the dot.
TEST_F(OutputTest, MultiPvAndThreadPrefixes) {
    multipv_lines = 3;
    EXPECT_EQ(formatted(1, 1, 5, 10).substr(0, 24), "info multipv 2 depth 5 s");
    multipv_lines = 1;
    uci_extra = 1;
    EXPECT_EQ(formatted(1, 0, 5, 10).substr(0, 19), "info [01.] depth 5 ");
    EXPECT_EQ(formatted(1, -1, 5, 10).substr(0, 19), "info [01 ] depth 5 ");
    multipv_lines = 2;
    EXPECT_EQ(formatted(3, 0, 5, 10).substr(0, 29), "info multipv 1 [03.] depth 5 ");
}

// A root result of 4 shows a non-mate score as cp 9800 and keeps a mate, even against a negative
// search score. A result of 0 mirrors this, 2 always shows 0, and 3 or -1 leave the score as it
// is.
TEST_F(OutputTest, TablebaseVerdictOverridesTheShownScore) {
    struct Case { int tb, score; const char* text; };
    for (Case c : {Case{4, 250, "score cp 9800 "}, Case{4, 9990, "score mate 5 "}, Case{4, -30, "score cp 9800 "},
                   Case{0, -250, "score cp -9800 "}, Case{0, -9990, "score mate -5 "}, Case{2, 400, "score cp 0 "},
                   Case{2, 9990, "score cp 0 "}, Case{3, 77, "score cp 77 "}, Case{-1, 77, "score cp 77 "}}) {
        root_tb_result = c.tb;
        EXPECT_NE(formatted(1, 0, 8, c.score).find(c.text), std::string::npos) << c.tb << " " << c.score;
    }
}

// The threshold only holds back lines while stop_flag is 0. A stopped search prints at once, and a
// running one prints when elapsed time reaches the threshold exactly.
TEST_F(OutputTest, ThresholdHoldsBackLinesOfARunningSearchOnly) {
    print_threshold = 1.5;
    elapsed_time = 1.2;
    stop_flag = 0;
    EXPECT_EQ(printed(1, 0, 9, 20), "");
    stop_flag = 1;   // the final line after the stop
    EXPECT_NE(printed(0, 0, 9, 20), "");
    stop_flag = 0;
    elapsed_time = 1.5;
    EXPECT_NE(printed(1, 0, 9, 20), "");
}

TEST_F(OutputTest, NothingAtNeverDepthZeroOrWithoutAMove) {
    print_threshold = NEVER_PRINT;
    EXPECT_EQ(printed(0, 0, 9, 20), "");
    print_threshold = 0.0;
    EXPECT_EQ(printed(0, 0, 0, 20), "");
    line[1] = 0;
    EXPECT_EQ(printed(0, 0, 9, 20), "");
}

// At 0.001 seconds the rate prints as 0 rather than a number scaled from one millisecond.
TEST_F(OutputTest, NoNodesPerSecondInTheFirstMillisecond) {
    elapsed_time = 0.001;
    EXPECT_NE(formatted(1, 0, 3, 0).find(" nps 0 "), std::string::npos);
}

TEST_F(OutputTest, LongLineShowsItsFirstSixtySixMoves) {
    for (int i = 1; i < PV_LENGTH; i++) line[i] = i % 2 ? G1F3 : make_move_code(21, 6);
    std::string text = formatted(1, 0, 20, 0);
    std::string moves = text.substr(text.find(" pv ") + 4);
    // One more move than blanks, since single blanks separate the moves.
    int count = 1;
    for (char c : moves) count += c == ' ';
    EXPECT_EQ(count, 66);
}

// The columns are the thread, depth, seconds, nodes in thousands (123456 shows as 123K) and score.
// Together they are 30 characters wide, so the 30-blank indent lines the continuation rows up
// under the first move.
TEST_F(OutputTest, ConsoleLineShowsEightMovesWhileRunningAndUpToThirtyTwoAfter) {
    protocol_mode = 0;
    for (int i = 1; i <= 40; i++) line[i] = i % 2 ? G1F3 : make_move_code(21, 6);
    line[41] = 0;
    stop_flag = 0;
    elapsed_time = 2.5;
    const std::string columns = "01] 07.   2.5     123K   -42  ";
    std::string running = formatted(1, 0, 7, -42);
    ASSERT_EQ(running.substr(0, columns.size()), columns);
    EXPECT_EQ(running.find('\n'), std::string::npos);
    EXPECT_EQ(word_count(running.substr(columns.size())), 8);

    stop_flag = 1;
    std::string final_line = formatted(0, -1, 7, -42);
    EXPECT_EQ(final_line.substr(0, 8), "00] 07  ");
    std::string moves = final_line.substr(columns.size());
    EXPECT_EQ(word_count(moves), 32);
    // Continuation lines before the 9th, 17th and 25th move, indented by 30 blanks.
    const std::string eight = "g1f3 f3g1 g1f3 f3g1 g1f3 f3g1 g1f3 f3g1";
    const std::string indent = "\n" + std::string(30, ' ');
    EXPECT_EQ(moves, eight + indent + eight + indent + eight + indent + eight);
}

TEST_F(OutputTest, ConsoleMarkIsABlankForLinesOutsideMultiPv) {
    protocol_mode = 0;
    EXPECT_EQ(formatted(1, -1, 7, 5).substr(0, 8), "01] 07  ");
}

// The factor is the fourth root of the node ratio over four depths: (1000000 / 10000) to the power
// 0.25 is about 3.1623. Below depth 6, or with a zero count, it falls back to 2.0.
TEST(BranchingFactor, NeedsSixDepthsAndNodesFourDepthsBack) {
    ASSERT_TRUE(have_thread_record(1));
    ThreadData& t = *thread_record(1);
    // The record is shared with other tests, so stale counts are cleared first.
    for (int d = 0; d < MAX_PLY; d++) t.nodes_at_depth[d] = 0;
    t.nodes_at_depth[6] = 10000;
    t.nodes_at_depth[10] = 1000000;
    last_completed_depth = 10;
    EXPECT_NEAR(effective_branching_factor(), 3.1623, 1e-4);
    last_completed_depth = 5;
    EXPECT_EQ(effective_branching_factor(), 2.0);
    t.nodes_at_depth[6] = 0;
    last_completed_depth = 10;
    EXPECT_EQ(effective_branching_factor(), 2.0);
    // These are put back so later tests start from zero counts and no completed depth.
    t.nodes_at_depth[10] = 0;
    last_completed_depth = 0;
}

}  // namespace
