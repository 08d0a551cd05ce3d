// Time handling through the binary: commands sent together are worked off together but
// answered in order, and a game at a clock of one second plus 10 ms is never lost on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

std::vector<std::string> without_info(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.rfind("info", 0) != 0) kept.push_back(line);
    return kept;
}

// A burst arrives in one read: the search of "position" + "go" starts on that position, and
// a stopped search is reported before anything sent after "stop" is answered.
TEST(BlackboxTiming, CommandsSentTogetherAreAnsweredInOrder) {
    EngineProcess engine(std::vector<std::string>{"-nolog"});
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    Referee referee;
    ASSERT_TRUE(referee.set("", {"e2e4", "e7e5", "g1f3"}));
    engine.send_raw(referee.position_command() + "\ngo infinite\nisready\nstop\nisready\nisready\n");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("bestmove", line, LONG_WAIT, &seen));
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT, &seen));
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT, &seen));
    std::vector<std::string> replies = without_info(seen);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], "readyok");
    EXPECT_EQ(replies[1].rfind("bestmove ", 0), 0u);
    EXPECT_EQ(replies[2], "readyok");
    EXPECT_EQ(replies[3], "readyok");
    EXPECT_TRUE(referee.is_legal(words_of(replies[1])[1])) << replies[1];
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// At 1 s + 10 ms a move must often cost less than the increment (from about ply 90 on): the engine may neither
// wait for its input nor hold a search beyond a budget of a few milliseconds. Timing needs
// the release build.
TEST(BlackboxTiming, DeepGameAtOneSecondPlusTenMillisecondsIsNeverLostOnTime) {
    // Several threads too: starting the helpers must not delay the answer.
    for (int threads : {1, 2}) {
        ClockMatch match;
        ASSERT_TRUE(play_clock_match(140, 1.0, 0.01, 6, true, match, threads)) << threads << " thread(s)";
        std::printf("1 s + 10 ms, %d thread(s): %d plies in %d game(s), least time left %.1f ms\n", threads,
                    match.plies, match.games, match.least_left * 1000);
    }
}

}  // namespace
