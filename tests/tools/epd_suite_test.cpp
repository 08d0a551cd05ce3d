// The EPD runner in the process: operand parsing, the mean error of the quiet pass, the
// selection of every 16th record, and records that are no positions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/command_poll.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "tools/epd_suite.h"
#include "test_setup.h"
#include "tool_run_fixture.h"

namespace {

class EpdSuiteTest : public ToolRunTest {
protected:
    void SetUp() override {
        ToolRunTest::SetUp();
        print_threshold = NEVER_PRINT;
        depth_limit = 0;
        std::snprintf(epd_file_name, sizeof epd_file_name, "%s", "suite.epd");
    }
    static void write(const std::string& text) { std::ofstream("suite.epd") << text; }

};

TEST_F(EpdSuiteTest, CeIsClampedAndNeedsItsSemicolon) {
    const struct {
        const char* line;
        int ce;
    } cases[] = {
        {"8/8/8/8/8/8/8/K1k5 w - - ce 120;", 120},
        {"8/8/8/8/8/8/8/K1k5 w - - ce -45; c9 \"1-0\";", -45},
        {"8/8/8/8/8/8/8/K1k5 w - - ce 1000;", 950},
        {"8/8/8/8/8/8/8/K1k5 w - - ce -99999999999999999999;", -950},
        {"8/8/8/8/8/8/8/K1k5 w - - ce 120", 0},
        {"8/8/8/8/8/8/8/K1k5 w - - c9 \"1-0\";", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(epd_ce(c.line), c.ce) << c.line;
}

TEST_F(EpdSuiteTest, ResultComesFromC9OrAfterTheSideToMove) {
    const struct {
        const char* line;
        double r;
    } cases[] = {
        {"8/8/8/8/8/8/8/K1k5 w - - c9 \"1-0\";", 1.0},
        {"8/8/8/8/8/8/8/K1k5 b - - c9 \"0-1\";", 0.0},
        {"8/8/8/8/8/8/8/K1k5 w - - c9 \"1/2-1/2\";", 0.5},
        {"8/8/8/8/8/8/8/K1k5 w - - c9 \"1/2\";", -1},  // inside c9 only the full draw counts
        {"8/8/8/8/8/8/8/K1k5 w - - 1/2", 0.5},
        {"8/8/8/8/8/8/8/K1k5 b - - id \"x\"; 0-1", 0.0},
        {"8/8/8/8/8/8/8/K1k5 w - - id \"no result\";", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(epd_result(c.line), c.r) << c.line;
}

// Three records with known results: one White win with a score, one Black win for the
// side to move without "ce" (target 0.05 + 0.9), and one whose score contradicts its result.
TEST_F(EpdSuiteTest, MeanErrorOfThreeRecords) {
    const char* fen1 = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
    const char* fen2 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
    const char* fen3 = "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -";
    write(std::string(fen1) + " ce 100; c9 \"1-0\";\n" + fen2 + " c9 \"0-1\";\n" + fen3 +
          " ce 400; c9 \"0-1\";\n");
    const int s1 = static_score(fen1), s2 = static_score(fen2);
    ASSERT_LT(std::abs(s1), 700);
    ASSERT_LT(std::abs(s2), 700);
    const double e1 = std::fabs(win_probability(s1) - (0.1 * win_probability(100) + 0.9 * 1.0));
    const double e2 = std::fabs(win_probability(s2) - (0.1 * 0.5 + 0.9 * 1.0));

    testing::internal::CaptureStdout();
    const double error = run_epd_suite(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(error, (e1 + e2) / 2, 1e-12);
    EXPECT_NE(out.find("Analyzing suite.epd...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0 / 3 correct best moves\n"), std::string::npos) << out;  // depth 0: no move compared
    EXPECT_NE(out.find("xcnt= 2\n"), std::string::npos) << out;
    EXPECT_EQ(hash_mode.load(), 0);  // shallow runs leave the table off
}

TEST(EpdProbability, ScoreOf320GivesOddsOfTenToOne) {
    EXPECT_NEAR(win_probability(320), 10.0 / 11.0, 1e-12);
    EXPECT_NEAR(win_probability(0), 0.5, 1e-12);
    EXPECT_NEAR(win_probability(-320) + win_probability(320), 1.0, 1e-12);
}

// Mode 0x10000000 counts from 0 and uses counted lines 16 and 32 only; comment lines and
// short lines are not counted. Every other counted line here is no position at all.
TEST_F(EpdSuiteTest, QuietPassUsesEverySixteenthCountedLine) {
    const char* fen = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -";
    std::string text = "# a comment line\n; another\n short\n";
    for (int i = 1; i <= 40; i++)
        text += (i == 16 || i == 32) ? std::string(fen) + " c9 \"1-0\";\n" : "this is no position " + std::to_string(i) + "\n";
    write(text);
    const double expected = std::fabs(win_probability(static_score(fen)) - (0.05 + 0.9));
    testing::internal::CaptureStdout();
    const double error = run_epd_suite(0x10000000u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(error, expected, 1e-12);
    EXPECT_EQ(out, "");  // quiet: the lines that are no positions are not even read as positions
}

TEST_F(EpdSuiteTest, MissingFileGivesErrorOneSilently) {
    std::snprintf(epd_file_name, sizeof epd_file_name, "%s", "absent.epd");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_epd_suite(0x10000000u), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(EpdSuiteTest, ReadableCheckNamesMissingFilesAndFolders) {
    write("");
    std::filesystem::create_directory("folder.epd");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(epd_file_readable("suite.epd"));
    EXPECT_FALSE(epd_file_readable("absent.epd"));
    EXPECT_FALSE(epd_file_readable("folder.epd"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cannot read absent.epd: No such file or directory"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot read folder.epd: it is a folder"), std::string::npos) << out;
}

// Records that are no positions, and lines longer than the reader holds, are skipped with one
// message each; a line is never split into two records.
TEST_F(EpdSuiteTest, BadAndOverlongLinesAreSkippedWithOneMessageEach) {
    depth_limit = 1;
    const std::string mate = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;";
    std::string overlong = mate + " id \"" + std::string(EPD_LINE_LENGTH, 'x') + "\";";
    write("[Event \"a PGN given by mistake\"]\n1. e4 e5 2. Nf3 Nc6 *\n" + overlong + "\n" + mate + "\n");
    testing::internal::CaptureStdout();
    run_epd_suite(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("1 / 1 correct best moves\n"), std::string::npos) << out;
    size_t messages = 0;
    for (size_t at = 0; (at = out.find("Illegal EPD record", at)) != std::string::npos; at++) messages++;
    EXPECT_EQ(messages, 2u) << out;
    EXPECT_NE(out.find("EPD line longer than 1023 characters skipped"), std::string::npos) << out;
}

// A quit read between records ends the run there, with the report of what was done.
TEST_F(EpdSuiteTest, QuitEndsTheRunAfterTheCurrentRecord) {
    depth_limit = 1;
    const std::string mate = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;\n";
    write(mate + mate + mate);
    install_command_poll([] {
        quit_flag = 1;
        return true;
    });
    testing::internal::CaptureStdout();
    run_epd_suite(0);
    const std::string out = testing::internal::GetCapturedStdout();
    install_command_poll(nullptr);
    quit_flag = 0;
    EXPECT_NE(out.find("1 / 1 correct best moves\n"), std::string::npos) << out;
}

}  // namespace
