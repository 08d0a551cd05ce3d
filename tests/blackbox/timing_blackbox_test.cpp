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
    constexpr int TARGET_PLIES = 140;
    constexpr double START_CLOCK = 1.0, INCREMENT = 0.01;  // seconds
    EngineProcess white(std::vector<std::string>{"-nolog"}), black(std::vector<std::string>{"-nolog"});
    EngineProcess* players[2] = {&white, &black};
    for (EngineProcess* p : players) {
        p->send("uci");
        std::string line;
        ASSERT_TRUE(p->wait_for("uciok", line, LONG_WAIT));
        p->send("setoption name Hash value 16");
        ASSERT_TRUE(p->wait_for("info string Hash", line, LONG_WAIT));
    }
    Referee referee;
    int total_plies = 0, games = 0;
    double least_left = START_CLOCK;
    while (total_plies < TARGET_PLIES) {
        games++;
        ASSERT_LE(games, 6) << "games keep ending early";
        ASSERT_TRUE(referee.set(""));
        double clocks[2] = {START_CLOCK, START_CLOCK};
        for (EngineProcess* p : players) {
            p->send("ucinewgame");
            lines_until_ready(*p);
        }
        while (total_plies < TARGET_PLIES && referee.legal_move_count() > 0) {
            int side = referee.side_to_move();
            EngineProcess& mover = *players[side];
            char go[128];
            std::snprintf(go, sizeof go, "go wtime %.0f btime %.0f winc %.0f binc %.0f", clocks[0] * 1000,
                          clocks[1] * 1000, INCREMENT * 1000, INCREMENT * 1000);
            // Sent as a GUI does: both lines at once, the clock running from then on.
            double start = now_seconds();
            mover.send_raw(referee.position_command() + "\n" + go + "\n");
            SearchOutput out = finish_search(mover, clocks[side] + 10.0);
            double used = now_seconds() - start;
            ASSERT_FALSE(out.bestmove.empty()) << "no answer at ply " << referee.plies();
            clocks[side] -= used;
            least_left = std::min(least_left, clocks[side]);
            ASSERT_GT(clocks[side], 0.0) << "lost on time at ply " << referee.plies() << " using " << used;
            clocks[side] += INCREMENT;
            ASSERT_TRUE(referee.play(out.bestmove))
                << "illegal move " << out.bestmove << " after " << referee.position_command();
            total_plies++;
        }
    }
    std::printf("1 s + 10 ms: %d plies in %d game(s), least time left %.1f ms\n", total_plies, games,
                least_left * 1000);
    for (EngineProcess* p : players) {
        p->send("quit");
        EXPECT_EQ(p->wait_exit(LONG_WAIT), 0);
    }
}

}  // namespace
