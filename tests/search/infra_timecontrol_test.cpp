// Time budget, search preparation and the time check.
#include <gtest/gtest.h>

#include <cmath>

#include "board/makemove.h"
#include "board/thread_data.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/output.h"
#include "base/platform.h"
#include "test_setup.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// A normal search asked for at sudden death with 60 s on each clock, from the start
// position; the settings a test changes are put back.
class TimeControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_settings();
        print_threshold = NEVER_PRINT;
        thread_count = DEFAULT_THREADS;
        ASSERT_TRUE(have_thread_record(1));
        ASSERT_TRUE(set_position_from_fen(game_record()->pos, START));
        go_request = SEARCH_NORMAL;
        moves_per_control = 0;
        clock_seconds[0] = clock_seconds[1] = 60.0;
    }
    void TearDown() override {
        reset_engine_settings();
        param_block.draw_score = 0;
    }
};

struct BudgetCase {
    const char* name;
    int protocol;          // 2 UCI, 0 console
    int kind;              // moves_per_control
    int ply;               // undo_count of the game record
    double clock, inc, fixed;
    int moves_to_go_in;
    int ponder;
    double target;
    int moves_to_go_out;   // -1: not computed
};

// The figures of the budget rules: m moves to go, c / (m + 1), x1.3 with Ponder and m > 2,
// plus inc * c / (2 inc + c), capped at 0.65 c - 4 overhead, at least 0.002 s.
const BudgetCase budget_cases[] = {
    {"sudden death at ply 0", 2, 0, 0, 60, 0, 0, 0, 1, 60.0 / 39 * 1.3, 38},
    {"sudden death ponder off", 2, 0, 0, 60, 0, 0, 0, 0, 60.0 / 39, 38},
    {"sudden death at ply 29", 2, 0, 29, 60, 0, 0, 0, 0, 60.0 / 25, 24},
    {"sudden death at ply 30", 2, 0, 30, 60, 0, 0, 0, 0, 60.0 / 25, 24},
    {"sudden death at ply 120", 2, 0, 120, 60, 0, 0, 0, 0, 60.0 / 25, 24},
    {"increment 2 s on 10 s", 2, 0, 0, 10, 2, 0, 0, 0, 10.0 / 39 + 2.0 * 10 / 14, 38},
    {"tiny clock: no increment, floor", 2, 0, 0, 0.09, 2, 0, 0, 0, 0.002, 38},
    {"increment capped", 2, 0, 0, 0.5, 10, 0, 0, 0, 0.65 * 0.5 - 0.1, 38},
    {"empty clock", 2, 0, 0, 0, 0, 0, 0, 1, 0.002, 38},
    {"negative clock", 2, 0, 0, -3, 0, 0, 0, 1, 0.002, 38},
    {"movestogo 10", 2, 40, 0, 30, 0, 0, 10, 1, 30.0 / 11 * 1.3, 10},
    {"movestogo 2: no ponder factor", 2, 40, 0, 30, 0, 0, 2, 1, 30.0 / 3, 2},
    {"movestogo 1: half the clock", 2, 40, 0, 30, 0, 0, 1, 1, 15.0, 1},
    {"movestogo 0 counts as 1", 2, 40, 0, 30, 0, 0, 0, 1, 15.0, 1},
    {"movestogo -5 counts as 1", 2, 40, 0, 30, 0, 0, -5, 1, 15.0, 1},
    {"console level 40 at ply 78", 0, 40, 78, 10, 0, 0, 0, 1, 5.0, 1},
    {"console level 40 at ply 80", 0, 40, 80, 10, 0, 0, 0, 1, 10.0 / 41 * 1.3, 40},
    {"fixed time", 2, 1, 40, 60, 3, 3.5, 0, 1, 3.5, -1},
    {"ponder search on fixed time", 2, 1, 0, 60, 0, 1.25, 0, 1, 1.25, -1},
};

TEST_F(TimeControlTest, PrepareSearchGivesTheBudgetOfEachTimeControl) {
    for (const BudgetCase& c : budget_cases) {
        SCOPED_TRACE(c.name);
        protocol_mode = c.protocol;
        moves_per_control = uint8_t(c.kind);
        game_record()->undo_count = int16_t(c.ply);
        clock_seconds[WHITE] = c.clock;
        increment = c.inc;
        fixed_time = c.fixed;
        moves_to_go = int16_t(c.moves_to_go_in);
        ponder_enabled = int16_t(c.ponder);
        prepare_search();
        EXPECT_NEAR(target_time, c.target, 1e-9);
        EXPECT_TRUE(std::isfinite(target_time));
        if (c.moves_to_go_out >= 0) {
            EXPECT_EQ(moves_to_go, c.moves_to_go_out);
        }
    }
    game_record()->undo_count = 0;
}

TEST_F(TimeControlTest, SuddenDeathFigureIsTwoSeconds) {
    prepare_search();
    EXPECT_NEAR(target_time, 2.0, 1e-9);   // 60 / 39 x 1.3
}

TEST_F(TimeControlTest, FixedTimeSetsTheMoversClock) {
    moves_per_control = 1;
    fixed_time = 0.75;
    ASSERT_TRUE(set_position_from_fen(game_record()->pos, "4k3/8/8/8/8/8/8/4K3 b - -"));
    prepare_search();
    EXPECT_EQ(clock_seconds[BLACK], 0.75);
    EXPECT_EQ(clock_seconds[WHITE], 60.0);
}

TEST_F(TimeControlTest, PrepareSearchResetsTheSharedResultAndState) {
    best_score = 55;
    best_depth = 9;
    set_pv_first_move(best_pv, make_move_code(12, 28));
    current_depth = 9;
    last_completed_depth = 8;
    best_move_change_depth = 4;
    easy_move = 2;
    stop_flag = 99;
    go_request = 2;
    prepare_search();
    EXPECT_EQ(stop_flag, 0);
    EXPECT_EQ(best_score, -10000);
    EXPECT_EQ(best_depth, 0);
    EXPECT_EQ(best_move(), MOVE_NONE);
    EXPECT_EQ(current_depth, 0);
    EXPECT_EQ(last_completed_depth, 0);
    EXPECT_EQ(best_move_change_depth, 0);
    EXPECT_EQ(easy_move, 0);
    EXPECT_EQ(search_state, 2);
}

TEST_F(TimeControlTest, ContemptIsTheDrawScoreOfTheRootSide) {
    param_block.draw_score = 20;
    ASSERT_TRUE(set_position_from_fen(game_record()->pos, "4k3/8/8/8/8/8/8/4K3 b - -"));
    prepare_search();
    EXPECT_EQ(root_side, BLACK);
    EXPECT_EQ(contempt[BLACK], 20);
    EXPECT_EQ(contempt[WHITE], -20);
}

TEST_F(TimeControlTest, TableAgeFollowsTheGamePly) {
    game_record()->undo_count = 17;
    prepare_search();
    EXPECT_EQ(tt_age, 18);
    game_record()->undo_count = 0;
}

// A long game keeps only its newest plies; the age and the search records still get the
// game's true ply count.
TEST_F(TimeControlTest, PliesALongGameDroppedStillCount) {
    ThreadData& game = *game_record();
    game.undo_count = 300;
    game.dropped_plies = 900;
    prepare_search();
    EXPECT_EQ(tt_age, 1201);
    EXPECT_EQ(thread_record(1)->undo_count, 300);
    EXPECT_EQ(game_ply(*thread_record(1)), 1200);
    game.undo_count = 0;
    game.dropped_plies = 0;
    prepare_search();
    EXPECT_EQ(game_ply(*thread_record(1)), 0);
}

// A table of no entries is left unused by the table itself; the search leaves the mode as
// the user set it, so a later size above 0 is used again.
TEST_F(TimeControlTest, ZeroHashLeavesTheTableModeAlone) {
    int16_t saved = hash_size_mb;
    for (uint8_t mode : {uint8_t(HASH_ON), uint8_t(HASH_KEPT), uint8_t(HASH_OFF)}) {
        hash_mode = mode;
        hash_size_mb = 0;
        prepare_search();
        EXPECT_EQ(hash_mode, mode);
    }
    hash_size_mb = saved;
    hash_mode = 1;
}

TEST_F(TimeControlTest, SearchRecordsGetTheGamePositionHistoryAndFreshCounters) {
    ThreadData& game = *game_record();
    Position& pos = game.pos;
    make_move(pos, make_move_code(12, 28));   // e2e4
    make_move(pos, make_move_code(52, 36));   // e7e5
    ThreadData& t = *thread_record(1);
    t.nodes = 999;
    t.tt_hits = 5;
    t.iteration_depth = 7;
    t.root_score = 33;
    t.ply = 9;
    set_pv_first_move(t.root_pv, make_move_code(1, 18));
    t.undo_stack[3].move = make_move_code(6, 21);
    game.nodes = 77;   // the game record's counters are reset too (perft counts there)
    game.tt_probes = 3;
    node_limit = 5000;
    prepare_search();
    EXPECT_EQ(game.nodes, 0u);
    EXPECT_EQ(game.tt_probes, 0u);
    EXPECT_EQ(game.max_nodes, 5000u);
    EXPECT_EQ(t.nodes, 0u);
    EXPECT_EQ(t.tt_hits, 0u);
    EXPECT_EQ(t.iteration_depth, 0);
    EXPECT_EQ(t.root_score, 0);
    EXPECT_EQ(t.ply, 1);
    EXPECT_EQ(pv_first_move(t.root_pv), MOVE_NONE);
    EXPECT_EQ(t.max_nodes, 5000u);
    EXPECT_EQ(t.pos.key, pos.key);
    EXPECT_EQ(t.pos.thread, &t);
    EXPECT_EQ(t.pos.side_to_move, WHITE);
    EXPECT_EQ(t.undo_count, 2);
    EXPECT_EQ(t.last_move, make_move_code(52, 36));
    EXPECT_EQ(t.undo_stack[1].move, make_move_code(52, 36));
    EXPECT_EQ(t.undo_stack[3].move, MOVE_NONE);
    EXPECT_EQ(game.ply, 1);
    node_limit = 0;
    prepare_search();
    EXPECT_EQ(t.max_nodes, NO_NODE_LIMIT);
    ASSERT_TRUE(set_position_from_fen(pos, START));
}

TEST_F(TimeControlTest, SearchStartIsLoggedOnlyBelowTheNeverThreshold) {
    protocol_mode = 0;
    print_threshold = NEVER_PRINT;
    testing::internal::CaptureStdout();
    prepare_search();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    print_threshold = 0.0;
    testing::internal::CaptureStdout();
    prepare_search();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
              "Ply= 0, Clock= 60.00s  Target time= 2.00s\n");
    protocol_mode = 2;   // UCI: the two lines go to the log only
    testing::internal::CaptureStdout();
    prepare_search();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TimeControlTest, ClockStartsAtZeroAndRuns) {
    update_clock(1);
    EXPECT_EQ(elapsed_time, 0.0);
    update_clock(0);
    EXPECT_GE(elapsed_time, 0.0);
    EXPECT_LT(elapsed_time, 10.0);
}

// The time check on given figures: thread 1 at depth d with a previous score, the shared
// best result, the clock and the budget.
class TimeCheckTest : public TimeControlTest {
protected:
    void SetUp() override {
        TimeControlTest::SetUp();
        prepare_search();
        search_state = 1;
        target_time = 1.0;
        clock_seconds[WHITE] = 60;
        root_side = WHITE;
        set_thread1(6, 30, 30, 0);
        best_score = 30;
        best_depth = 5;
        set_pv_first_move(best_pv, MOVE_A);
        best_move_change_depth = 1;
        easy_move = 0;
    }
    void set_thread1(int depth, int previous, int score, int status, Move move = MOVE_A) {
        ThreadData& t = *thread_record(1);
        t.iteration_depth = uint8_t(depth);
        t.score_at_depth[depth - 1] = int16_t(previous);
        t.root_score = int16_t(score);
        t.root_status = uint8_t(status);
        set_pv_first_move(t.root_pv, move);
    }
    bool stops_at(double elapsed) {
        stop_flag = 0;
        elapsed_time = elapsed;
        apply_time_limits();
        return stop_flag != 0;
    }
    // Elapsed time at which a search stretched by p percent stops: e = 0.975 + p% of (60 - e),
    // with target 1 s, clock 60 s and overhead 0.025 s.
    static double stretched_limit(int p) { return (0.975 + 0.6 * p) / (1 + 0.01 * p); }
    static constexpr Move MOVE_A = make_move_code(12, 28);
    static constexpr Move MOVE_B = make_move_code(11, 27);
};

TEST_F(TimeCheckTest, StopsWhenTheTargetLessOverheadIsSpent) {
    EXPECT_FALSE(stops_at(0.97));
    EXPECT_TRUE(stops_at(0.976));
    EXPECT_EQ(stop_flag, 1);
}

TEST_F(TimeCheckTest, ConsoleAnalysisStopsWithTwo) {
    search_state = 3;
    EXPECT_TRUE(stops_at(2.0));
    EXPECT_EQ(stop_flag, 2);
}

TEST_F(TimeCheckTest, DoesNothingShallowWhilePonderingOrAlreadyStopped) {
    target_time = 0.0;
    best_depth = 1;
    EXPECT_FALSE(stops_at(5.0));
    best_depth = 5;
    search_state = 2;
    EXPECT_FALSE(stops_at(5.0));
    search_state = 1;
    stop_flag = 3;
    elapsed_time = 5.0;
    apply_time_limits();
    EXPECT_EQ(stop_flag, 3);
}

// The first 20 ms are left to the search only while the budget is at least that long; a
// smaller target (a fast clock, a short fixed time) is the earliest stop instead.
struct EarlyCase {
    const char* name;
    int kind;          // moves_per_control
    double clock;      // the mover's clock, seconds
    double target;
    double held;       // elapsed time that must not stop the search
    double stopped;    // elapsed time that stops it
};

const EarlyCase early_cases[] = {
    {"budget over 20 ms: 20 ms hold", 0, 60, 0.03, 0.0199, 0.02},
    {"budget of exactly 20 ms", 0, 60, 0.02, 0.0199, 0.02},
    {"budget of 10 ms on a full clock", 0, 60, 0.01, 0.0099, 0.01},
    {"floor target on a nearly empty clock", 0, 0.1, 0.002, 0.0019, 0.002},
    {"empty clock", 0, 0, 0.002, 0.0019, 0.002},
    {"fixed 1 ms", 1, 0.001, 0.001, 0.0009, 0.001},
    {"fixed 0 ms", 1, 0, 0.0, -1, 0.0},
    {"fixed 15 ms", 1, 0.015, 0.015, 0.0149, 0.015},
};

TEST_F(TimeCheckTest, TheFirstTwentyMillisecondsNeverOutlastASmallerBudget) {
    for (const EarlyCase& c : early_cases) {
        SCOPED_TRACE(c.name);
        moves_per_control = uint8_t(c.kind);
        clock_seconds[WHITE] = c.clock;
        target_time = c.target;
        if (c.held >= 0) {
            EXPECT_FALSE(stops_at(c.held));
        }
        EXPECT_TRUE(stops_at(c.stopped));
        best_depth = 1;   // before depth 2 nothing stops, whatever the budget
        EXPECT_FALSE(stops_at(c.stopped + 1.0));
        best_depth = 5;
    }
}

TEST_F(TimeCheckTest, ScoreDropsStretchTheBudget) {
    // previous score 30: g = 30 / 16 + 15 = 16
    struct Case { int best; int percent; };
    for (Case c : {Case{30 - 65, 20}, Case{30 - 33, 8}, Case{30 - 17, 4}, Case{30 - 16, 0}}) {
        best_score = int16_t(c.best);
        EXPECT_FALSE(stops_at(stretched_limit(c.percent) - 0.01)) << c.best;
        EXPECT_TRUE(stops_at(stretched_limit(c.percent) + 0.01)) << c.best;
    }
}

TEST_F(TimeCheckTest, BigScoresUseTheLargestDropUnit) {
    set_thread1(6, 900, 900, 0);
    best_score = 900 - 4 * 65;        // not below s - 4g: 8 percent
    EXPECT_TRUE(stops_at(stretched_limit(8) + 0.01));
    best_score = 900 - 4 * 65 - 1;    // below s - 4g: 20 percent
    EXPECT_FALSE(stops_at(stretched_limit(8) + 0.01));
    EXPECT_TRUE(stops_at(stretched_limit(20) + 0.01));
}

TEST_F(TimeCheckTest, FailingLowOnTheBestMoveGivesTwentyPercent) {
    set_thread1(6, 30, 10, 1);
    EXPECT_FALSE(stops_at(stretched_limit(20) - 0.01));
    EXPECT_TRUE(stops_at(stretched_limit(20) + 0.01));
    set_thread1(6, 30, 10, 0);   // lower but not failing low: no stretch
    EXPECT_TRUE(stops_at(0.976));
}

TEST_F(TimeCheckTest, AnotherMoveBeatingTheBestStretchesALittle) {
    thread_count = 2;
    ASSERT_TRUE(have_thread_record(2));
    ThreadData& helper = *thread_record(2);
    helper.iteration_depth = 6;
    helper.root_status = 2;
    helper.root_score = 41;   // fails high with another move, 11 above: 2 percent
    set_pv_first_move(helper.root_pv, MOVE_B);
    EXPECT_FALSE(stops_at(stretched_limit(2) - 0.01));
    EXPECT_TRUE(stops_at(stretched_limit(2) + 0.01));
    helper.root_status = 0;
    helper.root_score = 60;   // 30 above: 12 percent
    EXPECT_FALSE(stops_at(stretched_limit(12) - 0.01));
    EXPECT_TRUE(stops_at(stretched_limit(12) + 0.01));
    helper.iteration_depth = 5;   // a thread behind thread 1 does not count
    EXPECT_TRUE(stops_at(0.976));
    thread_count = 1;
}

TEST_F(TimeCheckTest, TheBestMoveScoringHigherDoesNotStretch) {
    thread_count = 2;
    ASSERT_TRUE(have_thread_record(2));
    ThreadData& helper = *thread_record(2);
    helper.iteration_depth = 6;
    helper.root_status = 2;
    helper.root_score = 90;   // fails high 60 above, but with the best move itself
    set_pv_first_move(helper.root_pv, MOVE_A);
    EXPECT_TRUE(stops_at(0.976));
    helper.root_status = 0;
    helper.root_score = 0;
    thread_count = 1;
}

TEST_F(TimeCheckTest, TheRootSidesClockGivesTheShareAndTheClockRule) {
    root_side = BLACK;
    clock_seconds[WHITE] = 60;
    clock_seconds[BLACK] = 0.2;
    target_time = 5.0;
    EXPECT_TRUE(stops_at(0.08));    // 0.12 left on black's clock
    clock_seconds[BLACK] = 60;
    clock_seconds[WHITE] = 0.2;
    target_time = 1.0;
    set_thread1(6, 30, 10, 1);      // 20 percent of black's remaining 60 s
    EXPECT_FALSE(stops_at(stretched_limit(20) - 0.01));
    EXPECT_TRUE(stops_at(stretched_limit(20) + 0.01));
}

TEST_F(TimeCheckTest, StableBestMoveAtDepthSevenStopsAtEightyFivePercent) {
    set_thread1(9, 30, 30, 0);
    best_move_change_depth = 5;   // < 9 - 3: stable
    EXPECT_TRUE(stops_at(0.83));
    best_move_change_depth = 6;   // not stable
    EXPECT_FALSE(stops_at(0.83));
    best_move_change_depth = 8;   // changed at the last depth: 1 percent
    EXPECT_FALSE(stops_at(stretched_limit(1) - 0.01));
    EXPECT_TRUE(stops_at(stretched_limit(1) + 0.01));
}

TEST_F(TimeCheckTest, EasyMoveHints) {
    easy_move = 1;
    EXPECT_TRUE(stops_at(0.03));
    easy_move = 2;
    EXPECT_FALSE(stops_at(0.49));
    EXPECT_TRUE(stops_at(0.5));
}

TEST_F(TimeCheckTest, NearlyEmptyClockStops) {
    clock_seconds[WHITE] = 0.2;
    target_time = 5.0;   // as if the budget were generous
    EXPECT_FALSE(stops_at(0.07));   // 0.13 left: not below 5 x 0.025
    EXPECT_TRUE(stops_at(0.08));    // 0.12 left
}

TEST_F(TimeCheckTest, FixedTimeHasNoOverheadAndNoClockRule) {
    moves_per_control = 1;
    clock_seconds[WHITE] = 1.0;
    EXPECT_FALSE(stops_at(0.99));
    EXPECT_TRUE(stops_at(1.0));
}

TEST_F(TimeControlTest, ClockStartedEarlierCountsFromThere) {
    start_clock_at(monotonic_seconds() - 0.5);
    EXPECT_GE(elapsed_time, 0.5);
    update_clock(0);
    EXPECT_GE(elapsed_time, 0.5);
    EXPECT_LT(elapsed_time, 100.0);
    // No start recorded (0) or one in the future: the stopwatch starts now.
    for (double start : {0.0, monotonic_seconds() + 100.0}) {
        start_clock_at(start);
        EXPECT_GE(elapsed_time, 0.0);
        EXPECT_LT(elapsed_time, 0.5);
    }
}

TEST_F(TimeCheckTest, CheckTimeRefreshesTheClock) {
    update_clock(1);
    target_time = 100;
    check_time();
    EXPECT_EQ(stop_flag, 0);
    EXPECT_GE(elapsed_time, 0.0);
}

TEST(StopFlag, OnlyTheFirstStopReasonIsKept) {
    stop_flag = 0;
    EXPECT_TRUE(stop_if_running(3));
    EXPECT_FALSE(stop_if_running(1));
    EXPECT_EQ(stop_flag, 3);
    EXPECT_TRUE(search_stopped());
    stop_flag = 0;
    EXPECT_FALSE(search_stopped());
}

}  // namespace
