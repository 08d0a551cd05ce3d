// The pool of search threads: start-up, searches on command, stop, end and re-creation.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/thread_data.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/platform.h"
#include "test_setup.h"
#include "uci/search_control.h"

namespace {

// Middlegame position loaded into the game record by SetUp before each test; every best_move() a
// test checks is tested for legality in this position.
constexpr const char* MIDGAME_FEN = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";

// Polls every millisecond; the bound only keeps a broken pool from hanging the run.
template <class Condition>
bool wait_for(Condition done) {
    // 120000 polls of about 1 ms each allow roughly two minutes before the wait gives up and
    // returns false.
    for (int i = 0; i < 120000; i++) {
        if (done()) return true;
        sleep_ms(1);
    }
    // One last check after the bound, so a condition that became true during the final sleep still
    // counts as met.
    return done();
}

bool is_legal_root_move(Move move) {
    // Generates every move of the game position into ply 1 of the game record; a move must be in
    // that list and also pass is_legal_move to count as legal.
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    gen_all_moves(game.pos);
    for (MoveEntry* e = game.ply_stack[1].move_list; e->move != MOVE_END; e++)
        if (e->move == move) return is_legal_move(game.pos, game.pos.side_to_move, move) != 0;
    // Any move missing from the generated list, MOVE_NONE included, is refused.
    return false;
}

// Thread creation as the tests let it happen: the pool's threads are counted while they
// run, and a thread numbered above creatable_slots is refused as a process limit would.
std::atomic<int> running_threads{0};
// The routine the pool asked to run, stored here so counted_routine can call it on the new thread.
std::atomic<void* (*)(void*)> pool_routine{nullptr};
// Highest thread number allowed to start; tests lower it so that higher numbers fail, and SetUp
// puts it back to MAX_THREADS.
int creatable_slots = MAX_THREADS;
// Taken at static initialisation, before any test swaps start_thread, so TearDown can restore it
// and limited_start can still start real threads.
const auto real_start_thread = start_thread;

// Wraps the pool's routine so running_threads rises before the routine runs and falls after it
// returns; threads_running waits on that count.
void* counted_routine(void* argument) {
    running_threads.fetch_add(1);
    void* result = pool_routine.load()(argument);
    running_threads.fetch_sub(1);
    return result;
}

// The pool hands each thread its number as the argument.
int limited_start(void* (*routine)(void*), void* argument) {
    // Example: with creatable_slots 2, threads numbered 3 and up get EAGAIN and never start.
    if (*static_cast<int*>(argument) > creatable_slots) return EAGAIN;
    pool_routine = routine;
    return real_start_thread(counted_routine, argument);
}

// Put in allocate_thread_record so that every record allocation fails with -1.
int no_memory(int) { return -1; }
// Fails only slot 2 and hands every other slot to alloc_thread_data.
int fail_for_slot_two(int slot) { return slot == 2 ? -1 : alloc_thread_data(slot); }

class SearchThreads : public ::testing::Test {
protected:
    void SetUp() override {
        init_lmr_tables();
        // The table is made once and reused by later tests, unless a test resizes it.
        if (tt_memory == nullptr) {
            ASSERT_TRUE(make_test_table(1));
        }
        ASSERT_TRUE(set_position_from_fen(game_record()->pos, MIDGAME_FEN));
        reset_engine_settings();
        print_threshold = NEVER_PRINT;
        fixed_time = NO_TIME_LIMIT;  // no clock ends these searches: a depth or a stop
        // Every pool a test makes goes through limited_start, so its running threads are counted.
        start_thread = limited_start;
        creatable_slots = MAX_THREADS;
    }
    void TearDown() override {
        reset_engine_settings();
        // TearDown restores the thread count, allocator and starter, so a failing test cannot
        // leave its substitutes to the next one.
        thread_count = DEFAULT_THREADS;
        allocate_thread_record = alloc_thread_data;
        start_thread = real_start_thread;
    }
    void create(int n) {
        // Keeps thread_count equal to the pool size n; creation must return 0.
        thread_count = uint8_t(n);
        ASSERT_EQ(create_search_threads(n), 0);
    }
    void start_search() {
        // go_request is set only across update_clock and prepare_search and cleared before the
        // threads start.
        go_request = SEARCH_NORMAL;
        update_clock(1);
        prepare_search();
        go_request = SEARCH_NONE;
        start_search_threads();
    }
    // "stop" as the protocol gives it, then the wait of the engine loop.
    void stop_search() {
        // Sets the stop, then waits until no thread reports busy, so best_move() is read only
        // after the search has ended.
        stop_flag = STOP_DONE;
        ASSERT_TRUE(wait_for([] { return count_busy_threads() == 0; }));
    }
    // A search on the pool of thread_count threads until its first result, then a stop.
    void expect_pool_searches() {
        start_search();
        EXPECT_TRUE(wait_for([] { return best_depth >= 1; }));
        stop_search();
        EXPECT_TRUE(is_legal_root_move(best_move()));
    }
    static bool threads_running(int n) {
        // True once exactly n counted threads run; false if the count never settles there within
        // the wait.
        return wait_for([n] { return running_threads.load() == n; });
    }
    void end_pool(int n) {
        // Destroys the pool, then waits until no counted thread is left.
        destroy_search_threads(n);
        EXPECT_TRUE(threads_running(0));
    }
};

TEST_F(SearchThreads, PoolsOfOneTwoEightAndSixtyFourSearchStopAndEnd) {
    for (int n : {1, 2, 8, 64}) {
        SCOPED_TRACE(n);
        create(n);
        for (int i = 1; i <= n; i++) {
            ASSERT_NE(thread_record(i), nullptr);
            EXPECT_EQ(thread_record(i)->index, i);
            // Every new record has its own slot number as index and command 0.
            EXPECT_EQ(thread_record(i)->command, 0);
        }
        EXPECT_EQ(count_busy_threads(), 0);
        start_search();
        EXPECT_TRUE(wait_for([] { return best_depth >= 2; }));
        // Read while the search still runs: fixed_time is unlimited and no depth limit is set, so
        // only stop_search ends it.
        EXPECT_NE(count_busy_threads(), 0);
        stop_search();
        EXPECT_TRUE(is_legal_root_move(best_move()));
        sum_thread_counters();
        EXPECT_GT(total_nodes[TOTAL_NODES], 0u);
        destroy_search_threads(n);
        // After destroy_search_threads the test expects stop_flag to read 99.
        EXPECT_EQ(stop_flag, 99);
        EXPECT_EQ(count_busy_threads(), 0);
    }
}

TEST_F(SearchThreads, DepthLimitedSearchEndsByItselfAndStopsTheHelpers) {
    create(3);
    // The only end of this search is reaching depth 4, since there is no clock and no stop.
    depth_limit = 4;
    start_search();
    ASSERT_TRUE(wait_for([] { return count_busy_threads() == 0; }));
    // Ended without stop_search, so the flag holds the value the depth limit leaves: 1.
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(best_depth, 4);
    EXPECT_TRUE(is_legal_root_move(best_move()));
    destroy_search_threads(3);
}

TEST_F(SearchThreads, StopBeforeTheFirstRootMoveStillLeavesALegalMove) {
    create(2);
    go_request = 1;
    update_clock(1);
    prepare_search();
    // Set after prepare_search, which resets stop_flag to 0; set before it, the flag would be
    // cleared.
    stop_flag = 1;   // already set when the threads start
    start_search_threads();
    ASSERT_TRUE(wait_for([] { return count_busy_threads() == 0; }));
    EXPECT_TRUE(is_legal_root_move(best_move()));
    destroy_search_threads(2);
}

TEST_F(SearchThreads, EverySearchOfARepeatedRunReturnsALegalMove) {
    create(4);
    for (int run = 0; run < 5; run++) {
        start_search();
        EXPECT_TRUE(wait_for([] { return best_depth >= 1; }));
        stop_search();
        EXPECT_TRUE(is_legal_root_move(best_move())) << run;
    }
    destroy_search_threads(4);
}

TEST_F(SearchThreads, ChangingTheCountRecreatesTheRecords) {
    create(4);
    // Marks each record so that a record reused by the next pool would show a non-zero root_eval.
    for (int i = 1; i <= 4; i++) thread_record(i)->root_eval = int16_t(1000 + i);
    destroy_search_threads(4);
    create(2);
    for (int i = 1; i <= 2; i++) {
        EXPECT_EQ(thread_record(i)->root_eval, 0) << "slot " << i << " kept its old record";
        // Fresh records carry seed i * 123, so slot 2 expects 246.
        EXPECT_EQ(thread_record(i)->seed, uint32_t(i * 123));
    }
    EXPECT_EQ(thread_record(3)->root_eval, 1003);   // left allocated, no longer read
    EXPECT_EQ(thread_record(4)->root_eval, 1004);
    start_search();
    EXPECT_TRUE(wait_for([] { return best_depth >= 1; }));
    stop_search();
    EXPECT_TRUE(is_legal_root_move(best_move()));
    destroy_search_threads(2);
}

TEST_F(SearchThreads, RecordAllocationFailureIsReportedToTheCreator) {
    thread_count = 3;
    allocate_thread_record = fail_for_slot_two;
    // The failed allocation of slot 2 makes creation return ENOMEM.
    EXPECT_EQ(create_search_threads(3), ENOMEM);
    allocate_thread_record = alloc_thread_data;
    // The threads that did start are ended; the failed one is not waited for.
    EXPECT_EQ(search_pool_size(), 0);
    EXPECT_TRUE(threads_running(0));
    // Destroying after the failed creation must leave no thread busy, and a pool of 3 must still
    // be creatable afterwards.
    destroy_search_threads(3);
    EXPECT_EQ(count_busy_threads(), 0);
    create(3);
    destroy_search_threads(3);
}

TEST_F(SearchThreads, CreatingAgainWithoutDestroyingLeavesAPoolThatSearches) {
    create(2);
    // A second creation of the same size, with no destroy between, must still give a pool that
    // searches.
    create(2);
    start_search();
    EXPECT_TRUE(wait_for([] { return best_depth >= 1; }));
    stop_search();
    destroy_search_threads(2);
}

// The threads there are take fresh records in place; only the slots above them get new
// threads, and the threads above the new count end.
TEST_F(SearchThreads, AChangeOfTheCountGivesEveryThreadOfTheNewPoolAFreshRecord) {
    const struct {
        int from, to;
    } changes[] = {{4, 2}, {2, 4}, {3, 3}};
    for (const auto& c : changes) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        create(c.from);
        // Keeps the former record pointers so the slots above the new count can be checked for
        // being left alone.
        ThreadData* former[MAX_THREADS + 1] = {};
        for (int i = 1; i <= c.from; i++) {
            former[i] = thread_record(i);
            former[i]->root_eval = int16_t(1000 + i);
        }
        create(c.to);
        EXPECT_EQ(search_pool_size(), c.to);
        EXPECT_TRUE(threads_running(c.to));
        for (int i = 1; i <= c.to; i++) {
            EXPECT_EQ(thread_record(i)->root_eval, 0) << "slot " << i << " kept its old record";
            EXPECT_EQ(thread_record(i)->seed, uint32_t(i * 123));
            EXPECT_EQ(thread_record(i)->command, 0);
        }
        for (int i = c.to + 1; i <= c.from; i++) {
            EXPECT_EQ(thread_record(i), former[i]);  // left allocated, no longer read
            EXPECT_EQ(former[i]->root_eval, 1000 + i);
        }
        expect_pool_searches();
        end_pool(c.to);
    }
}

TEST_F(SearchThreads, AChangeWhoseThreadsCannotAllBeCreatedLeavesTheOldPool) {
    for (int creatable : {2, 4}) {  // none of the new threads, or those of slots 3 and 4
        SCOPED_TRACE(creatable);
        create(2);
        creatable_slots = creatable;
        // Asking for 6 with only 2 or 4 slots startable fails with EAGAIN, and the pool stays at
        // its old size of 2.
        EXPECT_EQ(create_search_threads(6), EAGAIN);
        EXPECT_EQ(search_pool_size(), 2);
        EXPECT_TRUE(threads_running(2)) << "the threads it started did not end";
        expect_pool_searches();
        creatable_slots = MAX_THREADS;
        // Once the limit is lifted, the same change succeeds with 6 running threads.
        create(6);
        EXPECT_TRUE(threads_running(6));
        end_pool(6);
    }
}

TEST_F(SearchThreads, ARenewalWithoutMemoryKeepsTheThreadOnItsFormerRecord) {
    create(3);
    ThreadData* kept = thread_record(2);
    kept->root_eval = 1002;
    // Only slot 2 fails to get a fresh record; slots 1 and 3 are given theirs.
    allocate_thread_record = fail_for_slot_two;
    EXPECT_EQ(create_search_threads(3), ENOMEM);
    allocate_thread_record = alloc_thread_data;
    EXPECT_EQ(thread_record(2), kept);
    EXPECT_EQ(kept->root_eval, 1002);
    EXPECT_EQ(kept->command, 0);
    EXPECT_EQ(search_pool_size(), 3);
    start_search();
    // Thread 2 must still search, counting nodes on the record it kept.
    EXPECT_TRUE(wait_for([kept] { return kept->nodes.load() > 0; })) << "thread 2 does not search";
    stop_search();
    EXPECT_TRUE(is_legal_root_move(best_move()));
    end_pool(3);
}

// Start-up ("using") has no pool to keep; a Threads change ("keeping") keeps the one there
// was when not even one thread more can be had.
TEST_F(SearchThreads, APoolThatCannotBeMadeFallsBackToFewerThreadsOrThePoolThereWas) {
    const struct {
        // Existing pool size (0 for none), the count asked for, the fallback and the word of the
        // message; then the startable slots, whether records can be allocated, and the expected
        // count and printed line.
        int pool, wanted, fallback;
        const char* verb;
        int creatable;
        bool memory;
        int count;
        const char* said;
    } cases[] = {
        {0, 8, 4, "using", 5, true, 4, "info string Threads 8 cannot be created, using 4\n"},
        {0, 8, 4, "using", 3, true, 2, "info string Threads 8 cannot be created, using 2\n"},
        {0, 4, 2, "using", 0, true, 0, ""},
        {1, 4, 1, "keeping", 1, true, 1, "info string Threads 4 cannot be created, keeping 1\n"},
        {4, 8, 4, "keeping", 4, true, 4, "info string Threads 8 cannot be created, keeping 4\n"},
        {2, 4, 2, "keeping", 2, false, 2, "info string Threads 4 cannot be created, keeping 2\n"},
        {4, 2, 4, "keeping", 4, true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pool) + " to " + std::to_string(c.wanted) + ", " +
                     std::to_string(c.creatable) + " slots" + (c.memory ? "" : ", no memory"));
        if (c.pool != 0) create(c.pool);
        creatable_slots = c.creatable;
        if (!c.memory) allocate_thread_record = no_memory;
        // Captures what make_thread_pool prints, so the info line can be compared exactly.
        testing::internal::CaptureStdout();
        int count = make_thread_pool(c.wanted, c.fallback, c.verb);
        std::string said = testing::internal::GetCapturedStdout();
        creatable_slots = MAX_THREADS;
        allocate_thread_record = alloc_thread_data;
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(thread_count, c.count);
        EXPECT_EQ(search_pool_size(), c.count);
        EXPECT_TRUE(threads_running(c.count));
        // A search runs only when a pool exists.
        if (count != 0) expect_pool_searches();
        // Destroys every slot up to MAX_THREADS, whatever pool size the case left.
        end_pool(MAX_THREADS);
    }
}

// The table's callers stop and wait before it changes: searches read the block.
TEST_F(SearchThreads, StopAndWaitLeavesTheTableFreeToResize) {
    create(2);
    start_search();
    EXPECT_TRUE(wait_for([] { return best_depth >= 2; }));
    // Stops and waits, so no thread reads the table while it is remade.
    stop_search_and_wait();
    ASSERT_TRUE(make_test_table(2));
    EXPECT_EQ(count_busy_threads(), 0);
    EXPECT_EQ(stop_flag, 2);
    // The 2 MB table is expected to hold 2 * 65536 entries.
    EXPECT_EQ(tt_entries, 2u * 65536);
    destroy_search_threads(2);
    // Puts back the 1 MB table the other tests use.
    ASSERT_TRUE(make_test_table(1));
}

TEST_F(SearchThreads, ThreadNumbersOutsideTheRangeAreRefused) {
    EXPECT_EQ(create_search_threads(0), EINVAL);
    // 0 and 65 are refused with EINVAL; 64 is accepted, as the first test shows.
    EXPECT_EQ(create_search_threads(65), EINVAL);
}

TEST(ThreadCounters, SumTheSearchRecordsButNotTheGameRecord) {
    ASSERT_TRUE(have_thread_record(1));
    ASSERT_TRUE(have_thread_record(2));
    thread_count = 2;
    ThreadData* records[3] = {game_record(), thread_record(1), thread_record(2)};
    for (int i = 0; i < 3; i++) {
        ThreadData& t = *records[i];
        // The game record gets 1000000, so a sum that included it would be far off; records 1 and
        // 2 give 1 + 2 = 3 times each multiplier.
        uint64_t base = i == 0 ? 1000000 : uint64_t(i);
        t.nodes = base;
        t.eval_count = base * 2;
        t.eval_cache_hits = base * 3;
        t.tt_probes = base * 4;
        t.tt_hits = base * 5;
        t.pawn_probes = base * 6;
        t.pawn_hits = base * 7;
        t.tb_hits = base * 8;
    }
    sum_thread_counters();
    // total_nodes[k] follows the order the counters are set in, nodes first and tb_hits last, so
    // entry k must be 3 * (k + 1).
    for (int k = 0; k < 8; k++) EXPECT_EQ(total_nodes[k], uint64_t(3 * (k + 1))) << k;
    // Zeroes every counter so later tests start from clean totals.
    for (ThreadData* t : records) {
        t->nodes = t->eval_count = t->eval_cache_hits = t->tt_probes = 0;
        t->tt_hits = t->pawn_probes = t->pawn_hits = t->tb_hits = 0;
    }
    thread_count = 1;
}

TEST(SpinLockThreads, KeepsOneHolderAtATime) {
    SpinLock lock;
    long counter = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; i++)
        workers.emplace_back([&] {
            for (int n = 0; n < 20000; n++) {
                SpinGuard guard(lock);
                counter++;
            }
        });
    for (auto& w : workers) w.join();
    // 4 workers times 20000 increments give 80000; any increment made outside the lock could be
    // lost and show a smaller total.
    EXPECT_EQ(counter, 80000);
}

}  // namespace
