// Two engine processes play each other at a fast time control, driven as a tournament
// manager would: every move legal, no hang, no loss on time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

TEST(BlackboxSelfPlay, GamesOfMoreThanAHundredPliesAtAFastTimeControl) {
    constexpr int TARGET_PLIES = 110;
    constexpr double START_CLOCK = 4.0, INCREMENT = 0.05;  // seconds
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
    while (total_plies < TARGET_PLIES) {
        games++;
        ASSERT_LE(games, 5) << "games keep ending early";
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
            mover.send(referee.position_command());
            double start = now_seconds();
            SearchOutput out = search(mover, go, clocks[side] + 10.0);
            double used = now_seconds() - start;
            ASSERT_FALSE(out.bestmove.empty()) << "no answer at ply " << referee.plies();
            clocks[side] -= used;
            ASSERT_GT(clocks[side], 0.0) << "lost on time at ply " << referee.plies() << " using " << used;
            clocks[side] += INCREMENT;
            ASSERT_TRUE(referee.play(out.bestmove))
                << "illegal move " << out.bestmove << " after " << referee.position_command();
            total_plies++;
        }
    }
    std::printf("self-play: %d plies in %d game(s)\n", total_plies, games);
    for (EngineProcess* p : players) {
        p->send("quit");
        EXPECT_EQ(p->wait_exit(LONG_WAIT), 0);
    }
}

}  // namespace
