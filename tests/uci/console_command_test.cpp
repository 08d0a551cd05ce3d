// Console commands on the settings, the evaluation display and the game, run in-process
// without search threads: the values they store and the display's side effects.
#include <gtest/gtest.h>

#include <string>

#include "base/output.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/evaluate.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "test_setup.h"
#include "uci/console.h"
#include "uci/eval_display.h"

namespace {

// Each test starts from the initial position in console mode with the default settings, and
// TearDown resets the settings again so that depth, clocks or line counts stored by one command do
// not carry into later tests.
class ConsoleCommand : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(have_thread_record(1));
        reset_engine_settings();
        protocol_mode = PROTOCOL_CONSOLE;
        print_threshold = NEVER_PRINT;  // no search-start lines
        ASSERT_TRUE(set_position_from_fen(game_record()->pos, start_fen));
    }
    void TearDown() override { reset_engine_settings(); }
    // Runs one command to its end in this thread and returns everything it printed.
    static std::string run(const std::string& command) {
        testing::internal::CaptureStdout();
        handle_console_command(command.c_str());
        return testing::internal::GetCapturedStdout();
    }
    static std::string fen() {
        // A 128-character buffer holds any FEN without move counters.
        char text[128];
        position_to_fen(game_record()->pos, text);
        return text;
    }
};

// A tool that sets up the game record itself (as the book builder does when it ends)
// starts the console's game again from that position.
TEST_F(ConsoleCommand, APositionSetUpElsewhereStartsTheGameAgain) {
    run("new");
    run("e4");
    run("e5");
    const std::string outside = "4k3/8/8/8/8/8/8/4K2R w K -";
    // Set directly on the game record, not through a console command, so the console's own game
    // list still holds e4 and e5.
    ASSERT_TRUE(set_position_from_fen(game_record()->pos, outside.c_str()));
    // Nothing of the old game is taken back or replayed over the new position.
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(run("]"), "");
    EXPECT_EQ(fen(), outside);
    // Numbered as move 1, so the game list began again at the outside position.
    EXPECT_EQ(run("Kf1").rfind("1. move Kf1\n", 0), 0u);
    run("jump 0");
    EXPECT_EQ(fen(), outside);
    // One step forward replays Kf1; the king has moved, so the white castling right is gone.
    run("]");
    EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/5K1R b - -");
}

// 200 kept as a signed byte is 200 - 256 = -56, below the cap, so it is stored as it is; a missing
// number stores 0.
TEST_F(ConsoleCommand, DepthKeepsTheLowByteAndCapsAt66) {
    const struct { const char* command; int depth; } cases[] = {
        {"depth 100", MAX_DEPTH}, {"depth 66", MAX_DEPTH}, {"depth 67", MAX_DEPTH}, {"depth 200", -56}, {"depth 5", 5}, {"depth", 0}};
    for (const auto& c : cases) {
        run(c.command);
        EXPECT_EQ(depth_limit, c.depth) << c.command;
    }
}

TEST_F(ConsoleCommand, AnalysisDepthsAndRequest) {
    const struct { const char* command; int depth; } cases[] = {
        {"go", MAX_DEPTH}, {"go 0", MAX_DEPTH}, {"go 70", MAX_DEPTH}, {"go 12", 12},
        {"an 65", MAX_DEPTH - 1}, {"an -4", MAX_DEPTH}, {"an 1", 1}};
    for (const auto& c : cases) {
        // Cleared first so that a 3 afterwards can only come from the command just run.
        go_request = 0;
        run(c.command);
        EXPECT_EQ(depth_limit, c.depth) << c.command;
        EXPECT_EQ(go_request, 3) << c.command;
        EXPECT_EQ(moves_per_control, 1) << c.command;
        EXPECT_EQ(fixed_time, 99999) << c.command;
    }
}

TEST_F(ConsoleCommand, LevelSetsTheControlAndBothClocks) {
    // "5:00" is read as minutes and seconds, 300 seconds, and both clocks start at the full
    // control.
    EXPECT_EQ(run("level 40 5:00 2"), "set level to 40 moves in 300.00 seconds, inc 2.00\n");
    EXPECT_EQ(moves_per_control, 40);
    EXPECT_EQ(fixed_time, 300);
    EXPECT_EQ(clock_seconds[0], 300);
    EXPECT_EQ(clock_seconds[1], 300);
    EXPECT_EQ(increment, 2);
    run("level 0 1:30.5 0");
    EXPECT_EQ(moves_per_control, 0);
    // Fractions of a second are kept: "1:30.5" is 90.5.
    EXPECT_DOUBLE_EQ(fixed_time, 90.5);
}

TEST_F(ConsoleCommand, MultipvIsKeptWithinOneTo255) {
    const struct { const char* command; int lines; } cases[] = {
        {"setmultipv 3", 3}, {"multipv 0", 1}, {"xmultipvx 999", 255}, {"multipv -7", 1}, {"multipv 255", 255}};
    for (const auto& c : cases) {
        run(c.command);
        EXPECT_EQ(multipv_lines, c.lines) << c.command;
    }
}

TEST_F(ConsoleCommand, EvaluationDisplayKeepsTheDepthLimitAndClearsTheTrace) {
    depth_limit = 9;
    // All bits set, so any line the display printed from these masks would show up.
    eval_trace.hung = ~Bitboard(0);  // left over from an earlier traced evaluation
    eval_trace.pinned = ~Bitboard(0);
    std::string text = run("ev");
    EXPECT_EQ(depth_limit, 9);
    EXPECT_EQ(text.find("hung"), std::string::npos) << text;
    EXPECT_EQ(text.find("pinned"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("\neval= ", 0), 0u) << text;
    EXPECT_EQ(last_static_eval, last_qscore);
    EXPECT_NE(text.find("mtl=        4500     4500        0   ( :: )\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nwhite\n"), std::string::npos);
}

TEST_F(ConsoleCommand, OverlongCommandIsRefusedWithOneLine) {
    // "fen " plus 300 characters is over the limit: the command is not run at all.
    std::string text = run("fen " + std::string(300, 'k'));
    EXPECT_EQ(text, "command longer than 255 characters ignored\n");
}

}  // namespace
