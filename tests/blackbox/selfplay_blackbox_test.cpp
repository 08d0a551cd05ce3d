// Two engine processes play each other at a fast time control, driven as a tournament
// manager would: every move legal, no hang, no loss on time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

TEST(BlackboxSelfPlay, GamesOfMoreThanAHundredPliesAtAFastTimeControl) {
    ClockMatch match;
    ASSERT_TRUE(play_clock_match(110, 4.0, 0.05, 5, false, match));
    std::printf("self-play: %d plies in %d game(s)\n", match.plies, match.games);
}

}  // namespace
