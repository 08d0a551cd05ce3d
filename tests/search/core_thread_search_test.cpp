// Searches on a pool of search threads: helper threads, stops, shared result, tablebase root.
#include "core_search_fixture.h"
#include "test_setup.h"
#include "base/platform.h"

namespace {

class ThreadSearch : public CoreSearchTest {
protected:
    void start_pool(int n) {
        thread_count = uint8_t(n);
        ASSERT_EQ(create_search_threads(n), 0);
        pool = n;
    }
    void TearDown() override {
        if (pool) destroy_search_threads(pool);
        thread_count = 1;
        init_tablebases("");
        CoreSearchTest::TearDown();
    }
    // Starts a search of the game position on the pool and returns at once.
    void start(int depth) {
        depth_limit = int8_t(depth);
        update_clock(1);
        prepare_search();
        start_search_threads();
    }
    // Waits until every search thread is idle, keeping the clock as the engine loop does.
    void wait_idle() {
        do {
            sleep_ms(1);
            update_clock(0);
        } while (count_busy_threads() != 0);
    }
    bool legal_at_root(Move m) {
        Position& pos = game_record()->pos;
        return m != MOVE_NONE && is_legal_move(pos, pos.side_to_move, m);
    }
    int pool = 0;
};

constexpr const char* MIDDLEGAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";

TEST_F(ThreadSearch, FourThreadsReachTheDepthAndEndTogether) {
    start_pool(4);
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    // Deep enough that every helper is given the processor before thread 1 is done, also on
    // a machine busy with other tests (at depth 9 thread 1 could finish within 20 ms alone).
    start(12);
    wait_idle();
    EXPECT_EQ(best_depth.load(), 12);
    EXPECT_EQ(last_completed_depth.load(), 12);
    EXPECT_EQ(stop_flag.load(), 1);  // thread 1 ended the helpers
    EXPECT_TRUE(legal_at_root(best_move()));
    for (int i = 2; i <= 4; i++) EXPECT_GT(relaxed(thread_record(i)->nodes), 0u) << i;
}

TEST_F(ThreadSearch, ThreadsAgreeOnAMateInTwo) {
    start_pool(3);
    ASSERT_TRUE(set_fen("k7/8/1K6/8/8/7P/7Q/8 w - -"));
    start(20);
    wait_idle();
    EXPECT_EQ(best_score.load(), 9996);
    EXPECT_NE(best_move_text(), "h2c7");
}

TEST_F(ThreadSearch, StopWhileSearchingKeepsALegalMove) {
    start_pool(4);
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    for (int wait_ms : {0, 2, 30}) {
        SCOPED_TRACE(wait_ms);
        clear_hash_table();
        start(60);
        if (wait_ms) sleep_ms(wait_ms);
        stop_if_running(1);
        wait_idle();
        EXPECT_TRUE(legal_at_root(best_move()));
    }
}

TEST_F(ThreadSearch, MultiPvOnThreadsPublishesTheFirstLine) {
    start_pool(2);
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    multipv_lines = 2;
    start(7);
    wait_idle();
    EXPECT_EQ(best_depth.load(), 7);
    EXPECT_TRUE(legal_at_root(best_move()));
    const MoveEntry* list = thread_record(1)->ply_stack[1].move_list;
    EXPECT_NE(list[0].move, list[1].move);
}

// The time check reads the threads' root results while they search, and the analysis lines
// are printed meanwhile.
TEST_F(ThreadSearch, TimeCheckEndsAThreadedSearchWithItsLines) {
    start_pool(4);
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    fixed_time = 0.05;
    print_threshold = 0.0;
    testing::internal::CaptureStdout();
    start(60);
    do {
        sleep_ms(5);
        check_time();
    } while (count_busy_threads() != 0);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_GE(best_depth.load(), 2);
    EXPECT_TRUE(legal_at_root(best_move()));
    EXPECT_NE(output.find(" pv " + best_move_text()), std::string::npos) << output;
}

// With the root in the tablebases thread 1 alone searches; the helper threads stay idle.
TEST_F(ThreadSearch, HelperThreadsSkipATablebaseRoot) {
    ASSERT_TRUE(init_tablebases(testdata_path("syzygy").c_str()));
    ASSERT_GE(tb_largest, 4);
    start_pool(3);
    ASSERT_TRUE(set_fen("8/8/8/4k3/8/8/8/KQ6 w - -"));
    start(8);
    wait_idle();
    EXPECT_EQ(root_tb_result.load(), 4);
    EXPECT_TRUE(legal_at_root(best_move()));
    EXPECT_GT(relaxed(thread_record(1)->nodes), 0u);
    for (int i = 2; i <= 3; i++) EXPECT_EQ(relaxed(thread_record(i)->nodes), 0u) << i;
}

}  // namespace
