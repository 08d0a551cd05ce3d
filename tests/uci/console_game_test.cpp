// The console's game list in-process: a tool that sets up the game record itself (as the
// book builder does when it ends) starts the console's game again from that position.
#include <gtest/gtest.h>

#include <string>

#include "base/output.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "search/timecontrol.h"
#include "test_setup.h"
#include "uci/console.h"

namespace {

class ConsoleGame : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(have_thread_record(1));
        protocol_mode = 0;
        print_threshold = NEVER_PRINT;
        run("new");
    }
    void TearDown() override {
        protocol_mode = 2;
        print_threshold = 0;
    }
    static std::string run(const std::string& command) {
        testing::internal::CaptureStdout();
        handle_console_command(command.c_str());
        return testing::internal::GetCapturedStdout();
    }
    static std::string fen() {
        char text[128];
        position_to_fen(game_record()->pos, text);
        return text;
    }
};

TEST_F(ConsoleGame, APositionSetUpElsewhereStartsTheGameAgain) {
    run("e4");
    run("e5");
    const std::string outside = "4k3/8/8/8/8/8/8/4K2R w K -";
    ASSERT_TRUE(set_position_from_fen(game_record()->pos, outside.c_str()));
    // Nothing of the old game is taken back or replayed over the new position.
    EXPECT_EQ(run("undo"), "");
    EXPECT_EQ(run("]"), "");
    EXPECT_EQ(fen(), outside);
    EXPECT_EQ(run("Kf1").rfind("1. move Kf1\n", 0), 0u);
    run("jump 0");
    EXPECT_EQ(fen(), outside);
    run("]");
    EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/5K1R b - -");
}

}  // namespace
