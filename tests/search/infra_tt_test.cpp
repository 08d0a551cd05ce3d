// Transposition table: sizing, windows, probe and store rules, ages, fill, threads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sched.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "search/table_fill.h"
#include "search/timecontrol.h"
#include "search/tt.h"

namespace {

constexpr const char* MIDGAME_FEN = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
constexpr const char* BLACK_FEN = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -";

// Each test gets a fresh table of the given size, switched on, and restores the default.
// make_table's is prepared, every entry in use; make_new_table's pages come only as the
// test asks (prepare_hash_table, start_table_fill), and until then no entry is used.
class TableTest : public ::testing::Test {
protected:
    void TearDown() override {
        table_fill.hold = false;
        hash_size_mb = 1;
        ASSERT_EQ(alloc_hash_table(), 0);
        prepare_hash_table();
        hash_mode = 1;
    }
    void make_new_table(int megabytes) {
        hash_size_mb = int16_t(megabytes);
        ASSERT_EQ(alloc_hash_table(), 0);
        hash_mode = 1;
    }
    void make_table(int megabytes) {
        make_new_table(megabytes);
        prepare_hash_table();
    }
    Position& game(const char* fen) {
        ThreadData& t = *game_record();
        EXPECT_TRUE(set_position_from_fen(t.pos, fen));
        return t.pos;
    }
    static HashEntry* window_of(const Position& pos) { return hash_window(full_key(pos), pos.side_to_move); }
    static void set_entry(HashEntry& e, uint32_t key_high, int age, int depth) {
        e.key_high = key_high;
        e.check = 0;
        e.move = 0;
        e.score = 0;
        e.age = int16_t(age);
        e.bound = BOUND_EXACT;
        e.depth = int8_t(depth);
    }
};

TEST_F(TableTest, OneMegabyteWindowsReachIntoTheSpareEntries) {
    make_table(1);
    EXPECT_EQ(tt_entries, 65536u);
    EXPECT_EQ(tt_mask, 65535u);
    EXPECT_EQ(hash_window(65535, WHITE), tt_memory + 65535);   // entries 65535..65538
    EXPECT_EQ(hash_window(0, BLACK), tt_memory + 65536);       // entries 65536..65539
    EXPECT_EQ(hash_window(65535, BLACK), tt_memory + 1);
    for (uint32_t i = 65536; i < 65536 + 16; i++) {
        EXPECT_EQ(entry_depth(tt_memory[i]), -50) << i;
        EXPECT_EQ(tt_memory[i].bound, 0) << i;
    }
}

TEST_F(TableTest, SizeNotAPowerOfTwoSplitsTheBlockBetweenTheSides) {
    make_table(100);
    EXPECT_EQ(tt_entries, 100u * 65536);
    EXPECT_EQ(tt_mask, (uint64_t(1) << 22) - 1);
    EXPECT_EQ(hash_window(tt_mask, WHITE) + 3, tt_memory + (uint64_t(1) << 22) + 2);
    EXPECT_EQ(hash_window(tt_mask, BLACK), tt_memory + tt_entries - (uint64_t(1) << 22) + 1);
    EXPECT_EQ(hash_window(0, BLACK) + 3, tt_memory + tt_entries + 3);
}

TEST_F(TableTest, ZeroMegabytesKeepsEveryWindowInsideTheSpareEntries) {
    make_table(0);
    EXPECT_EQ(tt_entries, 0u);
    EXPECT_EQ(tt_mask, 0u);
    for (uint64_t key : {0ULL, ~0ULL, 0x123456789abcdefULL})
        for (int side : {WHITE, BLACK}) {
            HashEntry* w = hash_window(key, side);
            EXPECT_GE(w, tt_memory);
            EXPECT_LE(w + 3, tt_memory + TT_SPARE_ENTRIES - 1);
        }
    // With the mode on (console "hash"), a table of no entries is still not used: a store
    // writes nothing and a probe misses.
    Position& pos = game(MIDGAME_FEN);
    store_hash(pos, 1, 5, 42, 0, -100, 100);
    HashHit hit{};
    EXPECT_FALSE(probe_hash(pos, 1, hit));
    for (int i = 0; i < TT_SPARE_ENTRIES; i++) EXPECT_EQ(tt_memory[i].key_high, 0u) << i;
}

TEST_F(TableTest, NegativeSizeGivesAnEmptyTable) {
    make_table(-5);
    EXPECT_EQ(tt_entries, 0u);
    EXPECT_EQ(tt_mask, 0u);
}

TEST_F(TableTest, StoreThenProbeReturnsMoveScoreDepthAndBound) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    Move castle = make_move_code(4, 6);
    store_hash(pos, 4, 7, 35, castle, 0, 100);
    HashHit hit{};
    ASSERT_TRUE(probe_hash(pos, 4, hit));
    EXPECT_EQ(hit.move, castle);
    EXPECT_EQ(hit.score, 35);
    EXPECT_EQ(hit.depth, 7);
    EXPECT_EQ(hit.bound, BOUND_EXACT);
}

TEST_F(TableTest, BoundFollowsTheWindowOfTheStoringNode) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    struct Case { int score, alpha, beta, bound; };
    for (Case c : {Case{100, 0, 100, BOUND_LOWER}, Case{150, 0, 100, BOUND_LOWER}, Case{50, 0, 100, BOUND_EXACT},
                   Case{0, 0, 100, BOUND_UPPER}, Case{-30, 0, 100, BOUND_UPPER}}) {
        clear_hash_table();
        store_hash(pos, 2, 3, c.score, 0, c.alpha, c.beta);
        HashHit hit{};
        ASSERT_TRUE(probe_hash(pos, 2, hit));
        EXPECT_EQ(hit.bound, c.bound) << c.score;
    }
}

TEST_F(TableTest, MateScoresAreKeptRelativeToTheNode) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    struct Case { int stored_at, score, in_table, read_at, read; };
    for (Case c : {Case{3, 9990, 9993, 5, 9988}, Case{3, -9990, -9993, 5, -9988}, Case{2, 9696, 9696, 7, 9696},
                   Case{2, -9697, -9697, 7, -9697}}) {
        clear_hash_table();
        store_hash(pos, c.stored_at, 4, c.score, 0, -10000, 10000);
        EXPECT_EQ(window_of(pos)[0].score, c.in_table) << c.score;
        HashHit hit{};
        ASSERT_TRUE(probe_hash(pos, c.read_at, hit));
        EXPECT_EQ(hit.score, c.read) << c.score;
    }
}

TEST_F(TableTest, SameKeyIsReplacedOnlyByDepthAtLeastTwoBelow) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    struct Case { int old_depth, new_depth; bool replaced; };
    for (Case c : {Case{10, 8, true}, Case{10, 7, false}, Case{10, 12, true}, Case{0, 0, true}}) {
        clear_hash_table();
        store_hash(pos, 1, c.old_depth, 11, 0, -10000, 10000);
        store_hash(pos, 1, c.new_depth, 22, 0, -10000, 10000);
        HashHit hit{};
        ASSERT_TRUE(probe_hash(pos, 1, hit));
        EXPECT_EQ(hit.score, c.replaced ? 22 : 11) << c.old_depth << " " << c.new_depth;
        EXPECT_EQ(window_of(pos)[1].bound, 0) << "a second entry was written";
    }
}

TEST_F(TableTest, OtherKeysGiveWayByAgeAndDepth) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    uint32_t own_high = uint32_t(full_key(pos) >> 32);
    struct Case { int ages[4], depths[4], new_depth, victim; };
    const Case cases[] = {
        {{5, 5, 5, 5}, {9, 3, 6, 3}, 0, 1},        // shallowest, lower of equals
        {{5, 2, 5, 5}, {1, 20, 1, 1}, 13, 1},      // oldest even when deep: 13 >= 20 - 7
        {{5, 2, 5, 5}, {1, 20, 1, 1}, 12, -1},     // 12 < 20 - 7: nothing written
        {{3, 3, 3, 3}, {4, 4, 4, 4}, 1, 0},        // all equal: the first entry
    };
    for (const Case& c : cases) {
        clear_hash_table();
        tt_age = 7;
        HashEntry* w = window_of(pos);
        for (int j = 0; j < 4; j++) set_entry(w[j], own_high + 1 + j, c.ages[j], c.depths[j]);
        store_hash(pos, 1, c.new_depth, 5, 0, -10000, 10000);
        for (int j = 0; j < 4; j++) {
            bool written = w[j].key_high == own_high;
            EXPECT_EQ(written, j == c.victim) << "entry " << j << " victim " << c.victim;
            if (written) {
                EXPECT_EQ(w[j].age, 7);
            }
        }
    }
}

TEST_F(TableTest, EmptyEntriesAreTheFirstVictims) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    uint32_t own_high = uint32_t(full_key(pos) >> 32);
    HashEntry* w = window_of(pos);
    set_entry(w[0], own_high + 1, 0, 0);
    set_entry(w[1], own_high + 2, 0, 1);
    tt_age = 0;
    // w[2], w[3] are empty (age 0, depth -50).
    store_hash(pos, 1, 0, 5, 0, -10000, 10000);
    EXPECT_EQ(w[2].key_high, own_high);
}

TEST_F(TableTest, WrongCheckWordIsAMissButTheAgeIsRefreshed) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    store_hash(pos, 1, 6, 70, 0, -10000, 10000);
    HashEntry& e = window_of(pos)[0];
    e.score = 71;   // as if torn by another thread's store
    tt_age = 9;
    HashHit hit{};
    EXPECT_FALSE(probe_hash(pos, 1, hit));
    EXPECT_EQ(e.age, 9);
}

TEST_F(TableTest, MoveMustBeAPieceOfTheSideToMoveGoingElsewhere) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    struct Case { Move move; bool hit; };
    for (Case c : {Case{make_move_code(6 + 8 * 0, 15), false},    // g1 is empty
                   Case{make_move_code(4, 3), false},             // onto the own queen
                   Case{make_move_code(60, 52), false},           // the black king
                   Case{make_move_code(26, 53), true},            // Bc4xf7
                   Case{make_move_code(11, 43), true}}) {         // d2-d6: not pseudo-legal, still accepted
        clear_hash_table();
        store_hash(pos, 1, 4, 10, c.move, -10000, 10000);
        HashHit hit{};
        EXPECT_EQ(probe_hash(pos, 1, hit), c.hit) << c.move;
    }
}

TEST_F(TableTest, DepthBelowMinusTenIsAMiss) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    for (int depth : {-11, -10}) {
        clear_hash_table();
        store_hash(pos, 1, 0, 10, 0, -10000, 10000);
        HashEntry& e = window_of(pos)[0];
        e.depth = int8_t(depth);
        e.check = hash_check_word(full_key(pos), 0, 10, BOUND_EXACT, depth);
        HashHit hit{};
        EXPECT_EQ(probe_hash(pos, 1, hit), depth == -10);
    }
}

// The check word covers every field a probe hands back but the age: a bound or depth that
// another store wrote after the check (a torn entry) makes the probe a miss.
TEST_F(TableTest, EveryFieldAProbeReturnsIsCoveredByTheCheck) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    const Move move = make_move_code(11, 27);  // d2d4
    struct Change {
        const char* field;
        void (*apply)(HashEntry&);
        bool hit;
    };
    const Change changes[] = {
        {"nothing", [](HashEntry&) {}, true},
        {"age", [](HashEntry& e) { e.age = int16_t(e.age + 3); }, true},
        {"move", [](HashEntry& e) { e.move = make_move_code(8, 16); }, false},  // a2a3
        {"score", [](HashEntry& e) { e.score = int16_t(e.score + 1); }, false},
        {"bound", [](HashEntry& e) { e.bound = BOUND_LOWER; }, false},
        {"depth", [](HashEntry& e) { e.depth = int8_t(e.depth - 1); }, false},
    };
    for (const Change& c : changes) {
        clear_hash_table();
        store_hash(pos, 1, 6, 25, move, 0, 100);  // exact, depth 6
        c.apply(window_of(pos)[0]);
        HashHit hit{};
        EXPECT_EQ(probe_hash(pos, 1, hit), c.hit) << c.field;
        if (c.hit) {
            EXPECT_EQ(hit.move, move);
            EXPECT_EQ(hit.score, 25);
            EXPECT_EQ(hit.bound, BOUND_EXACT);
            EXPECT_EQ(hit.depth, 6);
        }
    }
}

// Two positions five plies from the start whose keys share their low 32 bits. A probe of
// the first reads its key_high, then another thread's store of the second rewrites the
// rest of the entry: the probe sees the first one's key_high with the second one's fields
// and check word, and must find no entry.
TEST_F(TableTest, TheCheckCoversTheKeysHighHalfToo) {
    make_table(1);
    ThreadData first_record{}, second_record{};
    first_record.pos.thread = &first_record;
    second_record.pos.thread = &second_record;
    Position& first = first_record.pos;
    Position& second = second_record.pos;
    ASSERT_TRUE(set_position_from_fen(first, "rnbqkbnr/p1pp1ppp/1p2p3/8/5P2/P6N/1PPPP1PP/RNBQKB1R b KQkq -"));
    ASSERT_TRUE(set_position_from_fen(second, "rn1qkbnr/pppbpppp/8/3p4/P7/2P3P1/1P1PPP1P/RNBQKBNR b KQkq -"));
    ASSERT_EQ(full_key(first), 0x735b1c0545f36dadULL);
    ASSERT_EQ(full_key(second), 0x63479f1545f36dadULL);
    ASSERT_EQ(window_of(first), window_of(second));

    store_hash(first, 1, 8, -40, 0, -10000, 10000);
    store_hash(second, 1, 9, 333, 0, -10000, 10000);  // takes another entry of the window
    HashEntry* written = nullptr;
    for (int j = 0; j < 4; j++)
        if (window_of(second)[j].key_high == uint32_t(full_key(second) >> 32)) written = &window_of(second)[j];
    ASSERT_NE(written, nullptr);
    HashHit hit{};
    ASSERT_TRUE(probe_hash(second, 1, hit));
    EXPECT_EQ(hit.score, 333);

    // Only the first position's entry keeps its key: the second one's fields under it.
    for (int j = 0; j < 4; j++)
        if (&window_of(first)[j] != written) window_of(first)[j].key_high = 0;
    written->key_high = uint32_t(full_key(first) >> 32);
    EXPECT_FALSE(probe_hash(first, 1, hit)) << "handed back score " << hit.score;
}

TEST_F(TableTest, NegativeDepthAndTableOffStoreNothing) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    store_hash(pos, 1, -1, 10, 0, -10000, 10000);
    HashHit hit{};
    EXPECT_FALSE(probe_hash(pos, 1, hit));
    hash_mode = 0;
    store_hash(pos, 1, 3, 10, 0, -10000, 10000);
    hash_mode = 1;
    EXPECT_FALSE(probe_hash(pos, 1, hit));
}

TEST_F(TableTest, ProbesAreCountedEvenWithTheTableOff) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    ThreadData& t = *pos.thread;
    t.tt_probes = 0;
    t.tt_hits = 0;
    store_hash(pos, 1, 3, 10, 0, -10000, 10000);
    HashHit hit{};
    EXPECT_TRUE(probe_hash(pos, 1, hit));
    hash_mode = 0;
    EXPECT_FALSE(probe_hash(pos, 1, hit));
    EXPECT_EQ(t.tt_probes, 2u);
    EXPECT_EQ(t.tt_hits, 1u);
}

TEST_F(TableTest, SidesUseSeparateWindows) {
    make_table(1);
    Position& white = game(MIDGAME_FEN);
    store_hash(white, 1, 3, 10, 0, -10000, 10000);
    HashEntry* white_window = window_of(white);
    Position& black = game(BLACK_FEN);
    EXPECT_NE(window_of(black), white_window);
    EXPECT_GE(window_of(black), tt_black_base - tt_mask);
    EXPECT_LE(window_of(black), tt_black_base);
}

TEST_F(TableTest, ClearEmptiesEntriesAndResetsAgeAndFill) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    tt_age = 12;
    hash_fill = 0.5;
    store_hash(pos, 1, 3, 10, 0, -10000, 10000);
    clear_hash_table();
    EXPECT_EQ(tt_age, 0);
    EXPECT_EQ(hash_fill, 0.0);
    HashHit hit{};
    EXPECT_FALSE(probe_hash(pos, 1, hit));
    EXPECT_EQ(entry_depth(window_of(pos)[0]), -50);
    EXPECT_EQ(window_of(pos)[0].key_high, 0u);
}

// Every byte of the entries, spare ones included: field by field (the fields cover the
// entry's 16 bytes), read as atomics, since a fill may still be running beside.
bool table_is_all_zero() {
    const size_t count = size_t(tt_entries) + TT_SPARE_ENTRIES;
    for (size_t i = 0; i < count; i++) {
        const HashEntry& e = tt_memory[i];
        if ((e.key_high.load(std::memory_order_relaxed) | e.check.load(std::memory_order_relaxed) |
             e.move.load(std::memory_order_relaxed) | uint16_t(e.score.load(std::memory_order_relaxed)) |
             uint16_t(e.age.load(std::memory_order_relaxed)) | e.bound.load(std::memory_order_relaxed) |
             uint8_t(e.depth.load(std::memory_order_relaxed))) != 0)
            return false;
    }
    return true;
}

// Zero bytes are empty entries: a fresh block needs no pass, and a clear zeroes what was
// written since the last one. Both leave every byte of the block zero; a table of no
// entries has only its spare ones.
TEST_F(TableTest, FreshAndClearedTablesAreAllZeroBytes) {
    for (int size : {1, 0}) {
        make_table(size);
        EXPECT_TRUE(table_is_all_zero());
        Position& pos = game(MIDGAME_FEN);
        tt_age = 5;
        store_hash(pos, 1, 3, 10, 0, -10000, 10000);
        EXPECT_EQ(table_is_all_zero(), size == 0);  // a table of no entries is not written
        clear_hash_table();
        EXPECT_TRUE(table_is_all_zero()) << size << " MB";
        HashHit hit{};
        EXPECT_FALSE(probe_hash(pos, 1, hit));
    }
    // The option's resize makes the new size, empty.
    Position& pos = game(MIDGAME_FEN);
    store_hash(pos, 1, 3, 10, 0, -10000, 10000);
    EXPECT_EQ(resize_hash_table(2), 0);
    EXPECT_EQ(hash_size_mb, 2);
    EXPECT_EQ(tt_entries, 2u * 65536);
    EXPECT_TRUE(table_is_all_zero());
    HashHit hit{};
    EXPECT_FALSE(probe_hash(pos, 1, hit));
}

// Age refreshes of entries whose key half is zero (they match empty entries), then stores
// spread over the whole table, of both sides: a clear empties each.
TEST_F(TableTest, ClearEmptiesEveryEntryWrittenSinceTheLastClear) {
    make_table(3);
    Position& pos = game(MIDGAME_FEN);
    uint64_t key = 0x9E3779B97F4A7C15ull;
    for (int round = 0; round < 3; round++) {
        tt_age = int16_t(round + 1);
        for (uint64_t low : {uint64_t(0x1234), uint64_t(0xFFFF0)}) {
            pos.key = low ^ zobrist[pos.ep_square] ^ zobrist[pos.castling];
            pos.side_to_move = WHITE;
            HashHit hit{};
            EXPECT_FALSE(probe_hash(pos, 1, hit));  // an empty entry: a miss, but its age is set
        }
        EXPECT_FALSE(table_is_all_zero());
        clear_hash_table();
        ASSERT_TRUE(table_is_all_zero()) << "refreshes, round " << round;
        for (int i = 0; i < 30000; i++) {
            key = key * 6364136223846793005ull + 1442695040888963407ull;
            pos.key = key;
            pos.side_to_move = i & 1;
            store_hash(pos, 1, i % 9, i % 100, 0, -10000, 10000);
        }
        clear_hash_table();
        ASSERT_TRUE(table_is_all_zero()) << "stores, round " << round;
    }
}

bool table_all_in() { return fill_all_in(); }

uint64_t next_key(uint64_t key) { return key * 6364136223846793005ull + 1442695040888963407ull; }
constexpr uint64_t FIRST_KEY = 0x9E3779B97F4A7C15ull;

// The chunk an entry lies in.
size_t chunk_of(const HashEntry* e) { return size_t(e - tt_memory) * sizeof(HashEntry) / FILL_CHUNK; }

// While the table fills, it is used as the largest table of a power-of-two size whose
// windows of both sides lie in the chunks already in: white's windows count up from the
// block's bottom, black's down from its top, so only the chunks in at both ends count, up
// to the first gap. No entry is read or written elsewhere, and while no such table is in,
// none at all. Once every chunk is in, the windows are the table's own.
TEST_F(TableTest, WhileTheTableFillsItIsUsedAsTheLargestTableWhoseWindowsAreIn) {
    struct Case {
        std::vector<size_t> chunks;  // brought in
        uint64_t windows;            // windows of each side in use
    };
    // 16 MB: 2^20 entries in chunks 0 to 7 (2^17 entries each), the spare entries in chunk 8.
    const Case cases[] = {
        {{}, 0},
        {{0}, 0},                                   // no black window
        {{8}, 0},                                   // no white window
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {{0, 8}, 1},                                // black's window 0 takes the first spares
        {{0, 7, 8}, 1u << 16},                      // white's windows end 4 entries short of 2^17
        {{0, 1, 7, 8}, 1u << 17},
        {{0, 2, 7, 8}, 1u << 16},                   // chunk 1 missing: the bottom ends at chunk 0
        {{0, 1, 2, 3, 5, 6, 7, 8}, 1u << 18},       // black's windows to 3 x 2^17
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 1u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunks.size() << " chunks, windows " << c.windows);
        make_new_table(16);
        std::vector<bool> in(9, false);
        for (size_t chunk : c.chunks) {
            bring_in_chunk(chunk);
            in[chunk] = true;
        }
        ASSERT_EQ(windows_in(), c.windows);
        EXPECT_EQ(table_all_in(), c.chunks.size() == 9);
        uint64_t key = FIRST_KEY;
        for (int i = 0; i < 4000; i++, key = next_key(key)) {
            Position& pos = game(i % 2 == 0 ? MIDGAME_FEN : BLACK_FEN);
            pos.key = key;
            store_hash(pos, 1, 4, i, 0, -10000, 10000);
            HashHit hit{};
            ASSERT_EQ(probe_hash(pos, 1, hit), c.windows != 0) << i;
            if (c.windows != 0) {
                EXPECT_EQ(hit.score, i);
            }
            if (c.chunks.size() == 9) {
                const HashEntry* w = window_of(pos);
                const uint32_t high = uint32_t(full_key(pos) >> 32);
                EXPECT_TRUE(w[0].key_high == high || w[1].key_high == high || w[2].key_high == high ||
                            w[3].key_high == high) << i;
            }
        }
        for (size_t e = 0; e < size_t(tt_entries) + TT_SPARE_ENTRIES; e++) {
            if (tt_memory[e].key_high.load() != 0) {
                ASSERT_TRUE(in[chunk_of(tt_memory + e)]) << "entry " << e;
            }
        }
    }
}

// The pages of the table's block, the written maps after the entries included, that the
// system has not provided yet, read from /proc/self/pagemap for the block alone (a
// neighbouring block may share its mapping). A page that was only read maps the shared
// zero page and faults again at its first write, so what counts is a page present and
// mapped by this process alone (bits 63 and 56).
size_t pages_not_resident() {
    constexpr uintptr_t PAGE = 4096;
    const uint64_t count = uint64_t(tt_entries) + TT_SPARE_ENTRIES;
    const uint64_t blocks = (count + 255) / 256, groups = (blocks + 63) / 64;
    const uintptr_t start = reinterpret_cast<uintptr_t>(tt_memory);
    const uintptr_t end = start + count * sizeof(HashEntry) + blocks + groups;
    const int fd = open("/proc/self/pagemap", O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd < 0) return SIZE_MAX;
    size_t missing = 0;
    for (uintptr_t page = start & ~(PAGE - 1); page < end; page += PAGE) {
        uint64_t entry = 0;
        if (pread(fd, &entry, sizeof entry, off_t(page / PAGE * sizeof entry)) != sizeof entry) {
            ADD_FAILURE() << "pagemap unreadable";
            missing = SIZE_MAX;
            break;
        }
        missing += (entry >> 63 & 1) == 0 || (entry >> 56 & 1) == 0;
    }
    close(fd);
    return missing;
}

// Every page, the maps' last one included: at 14 MB it starts more than 3584 bytes into
// them, so a walk in steps of a page from their first byte would not reach it.
TEST_F(TableTest, PreparingBringsInEveryPageUpToTheMapsLastOne) {
    for (int size : {14, 1, 3}) {
        make_new_table(size);
        EXPECT_GT(pages_not_resident(), 0u) << size << " MB";
        prepare_hash_table();
        EXPECT_EQ(pages_not_resident(), 0u) << size << " MB";
    }
}

// Waits until every chunk is in, at most 120 s (a sanitizer build on a busy machine). The
// pages of the block then left out.
size_t pages_left_after_fill() {
    for (int waited = 0; waited < 120000 && !table_all_in(); waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(table_all_in());
    return pages_not_resident();
}


// Stores count keys from FIRST_KEY on, score i for the i-th, while the fill may run; the
// numbers of those a probe finds at once.
std::vector<int> store_keys(Position& pos, int count) {
    std::vector<int> found;
    HashHit hit{};
    uint64_t key = FIRST_KEY;
    for (int i = 0; i < count; i++, key = next_key(key)) {
        pos.key = key;
        store_hash(pos, 1, 3, i, 0, -10000, 10000);
        if (probe_hash(pos, 1, hit)) found.push_back(i);
    }
    return found;
}

// Each of the count keys a probe finds gives its own score (the table may have grown
// since it was stored, which leaves the key where a probe may no longer look); how many.
int expect_found_right(Position& pos, int count) {
    HashHit hit{};
    uint64_t key = FIRST_KEY;
    int found = 0;
    for (int i = 0; i < count; i++, key = next_key(key)) {
        pos.key = key;
        if (!probe_hash(pos, 1, hit)) continue;
        found++;
        EXPECT_EQ(hit.score, i);
    }
    return found;
}

// Whether each of the keys found still gives its score, and no other key is found.
void expect_only_found(Position& pos, int count, const std::vector<int>& found) {
    HashHit hit{};
    uint64_t key = FIRST_KEY;
    size_t next_found = 0;
    for (int i = 0; i < count; i++, key = next_key(key)) {
        pos.key = key;
        const bool expected = next_found < found.size() && found[next_found] == i;
        next_found += expected;
        ASSERT_EQ(probe_hash(pos, 1, hit), expected) << i;
        if (expected) {
            EXPECT_EQ(hit.score, i);
        }
    }
}

// The fill brings the pages in by writes that change nothing: an entry stored while it runs
// is never lost to a fill's write nor handed back for another key, and the block ends up
// resident, its last partial chunk and the maps' last page included. Once it is in, every
// store lands.
TEST_F(TableTest, EntriesStoredWhileTheTableFillsComeBackRight) {
    for (int size : {16, 3}) {
        SCOPED_TRACE(testing::Message() << size << " MB");
        make_new_table(size);
        start_table_fill();
        Position& pos = game(MIDGAME_FEN);
        store_keys(pos, 3000);
        EXPECT_EQ(pages_left_after_fill(), 0u);
        expect_found_right(pos, 3000);
        const std::vector<int> all = store_keys(pos, 3000);
        EXPECT_EQ(all.size(), 3000u);
        EXPECT_EQ(expect_found_right(pos, 3000), 3000);
    }
}

// A table the option makes fills by itself, with nothing asked of it, and stays empty.
TEST_F(TableTest, ANewTableFillsFromTheMomentItIsMade) {
    for (int size : {14, 1}) {
        SCOPED_TRACE(testing::Message() << size << " MB");
        ASSERT_EQ(resize_hash_table(size), 0);
        EXPECT_EQ(pages_left_after_fill(), 0u);
        EXPECT_TRUE(table_is_all_zero());
    }
}

// The numbers of this process's threads.
std::set<long> thread_ids() {
    std::set<long> ids;
    DIR* tasks = opendir("/proc/self/task");
    EXPECT_NE(tasks, nullptr);
    if (tasks == nullptr) return ids;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
    }
    closedir(tasks);
    return ids;
}

std::set<long> threads_not_in(const std::set<long>& before) {
    std::set<long> added;
    for (long id : thread_ids())
        if (before.count(id) == 0) added.insert(id);
    return added;
}

// The name a thread has given itself; empty once it has ended.
std::string thread_name(long id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", id);
    std::FILE* comm = std::fopen(path, "r");
    if (comm == nullptr) return "";
    char name[32] = "";
    const bool read = std::fgets(name, sizeof name, comm) != nullptr;
    std::fclose(comm);
    if (!read) return "";
    name[std::strcspn(name, "\n")] = 0;
    return name;
}

// Waits until every thread started after before has ended, at most 120 s; those left.
std::set<long> threads_left_after(const std::set<long>& before) {
    std::set<long> left = threads_not_in(before);
    for (int waited = 0; waited < 120000 && !left.empty(); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        left = threads_not_in(before);
    }
    return left;
}

// Fill threads name themselves, so that top -H, ps -L and a debugger show what they are,
// and run at the normal priority, as the thread that starts them: the scheduler never
// starves one. Each ends when no chunk is left: once the table is in, none is left.
TEST_F(TableTest, FillThreadsAreNamedRunAtTheNormalPriorityAndEndWithTheFill) {
    std::thread([] {}).join();  // a thread checker starts its own thread at the first one
    const std::set<long> before = thread_ids();
    const int own_nice = getpriority(PRIO_PROCESS, 0);
    table_fill.hold = true;  // they stand still until every one has been looked at
    make_new_table(64);
    start_table_fill();
    std::set<long> seen;
    for (int waited = 0; waited < 120000 && seen.empty(); waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (long id : threads_not_in(before))
            if (thread_name(id) == "vesk-fill") seen.insert(id);
    }
    ASSERT_FALSE(seen.empty()) << "no fill thread was seen";
    for (long id : seen) {
        EXPECT_EQ(sched_getscheduler(pid_t(id)), SCHED_OTHER) << id;
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(id)), own_nice) << id;
    }
    table_fill.hold = false;
    EXPECT_EQ(pages_left_after_fill(), 0u);
    EXPECT_TRUE(threads_left_after(before).empty());
}

// What stops the fill of a table while it runs leaves the table as it must be: a clear
// empties it and the fill goes on to the end, a prepare brings in the rest at once and
// keeps the entries, a resize or a release gives the block up under running fill threads
// without a fault. With the fill threads held still (each in a chunk it has claimed), none
// of these waits for them.
TEST_F(TableTest, WhatStopsTheFillLeavesTheTableRight) {
    enum Action { CLEAR, PREPARE, RESIZE, RELEASE };
    for (bool held : {false, true})
        for (Action action : {CLEAR, PREPARE, RESIZE, RELEASE}) {
            SCOPED_TRACE(testing::Message() << int(action) << (held ? " held" : ""));
            table_fill.hold = held;
            make_new_table(64);
            start_table_fill();
            Position& pos = game(MIDGAME_FEN);
            const std::vector<int> found = store_keys(pos, 2000);
            switch (action) {
            case CLEAR:
                clear_hash_table();
                expect_only_found(pos, 2000, {});
                table_fill.hold = false;
                EXPECT_EQ(pages_left_after_fill(), 0u);
                break;
            case PREPARE:
                prepare_hash_table();
                EXPECT_TRUE(table_all_in());
                EXPECT_EQ(pages_not_resident(), 0u);
                // Kept where the table had its full size when they were stored.
                if (held) expect_only_found(pos, 2000, found);
                else expect_found_right(pos, 2000);
                break;
            case RESIZE:
                EXPECT_EQ(resize_hash_table(2), 0);
                table_fill.hold = false;
                EXPECT_EQ(pages_left_after_fill(), 0u);
                EXPECT_TRUE(table_is_all_zero());
                break;
            case RELEASE:
                free_hash_table();
                EXPECT_EQ(tt_memory, nullptr);
                break;
            }
            table_fill.hold = false;
        }
}

// Waits until a fill thread of the table's block has claimed a chunk and stands still
// (table_fill.hold) or has gone on, at most 120 s.
bool fill_thread_claimed() {
    const FillRun& run = *table_fill.current;
    for (int waited = 0; waited < 120000; waited++) {
        if (run.next.load() > 0 && run.refs.load() > 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A chunk that a held fill thread has claimed is brought in by the prepare: every page in,
// every entry in use, and the held thread's later writes change nothing, beside stores and
// a clear.
TEST_F(TableTest, APrepareTakesOverTheChunksHeldFillThreadsClaimed) {
    table_fill.hold = true;
    make_new_table(16);
    start_table_fill();
    ASSERT_TRUE(fill_thread_claimed());
    prepare_hash_table();
    EXPECT_TRUE(table_all_in());
    EXPECT_EQ(pages_not_resident(), 0u);
    Position& pos = game(MIDGAME_FEN);
    EXPECT_EQ(store_keys(pos, 3000).size(), 3000u);
    table_fill.hold = false;  // the thread goes on beside the clear, sees the stop and leaves
    clear_hash_table();
    EXPECT_TRUE(table_is_all_zero());
}

// Whether the process's mappings cover [start, start + bytes) (a neighbour of the same
// kind may have been merged into the block's mapping).
bool mapped(const void* start, size_t bytes) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    uintptr_t covered = reinterpret_cast<uintptr_t>(start);
    const uintptr_t end = covered + bytes;
    char line[512];
    while (covered < end && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx", &from, &to) == 2 && from <= covered && covered < to) covered = to;
    }
    std::fclose(maps);
    return covered >= end;
}

// A block a fill thread may still write into is given back by the last of them to leave,
// never under it: the table gives it up at once and takes on a new one.
TEST_F(TableTest, ABlockIsGivenBackOnlyOnceItsFillThreadsHaveLeft) {
    std::thread([] {}).join();
    const std::set<long> before = thread_ids();
    table_fill.hold = true;
    make_new_table(16);
    const void* old_block = tt_memory;
    const size_t old_bytes = size_t(tt_entries) * sizeof(HashEntry);
    start_table_fill();
    ASSERT_TRUE(fill_thread_claimed());
    ASSERT_EQ(resize_hash_table(2), 0);
    ASSERT_NE(static_cast<const void*>(tt_memory), old_block);
    EXPECT_TRUE(mapped(old_block, old_bytes));
    prepare_hash_table();
    EXPECT_TRUE(mapped(old_block, old_bytes));
    table_fill.hold = false;
    EXPECT_TRUE(threads_left_after(before).empty());
    EXPECT_FALSE(mapped(old_block, old_bytes));
}

// More blocks given up under held fill threads than the fill can follow: the table's
// block is then brought in where it is made, and every block is still given back once its
// threads leave.
TEST_F(TableTest, BlocksGivenUpUnderHeldFillThreadsAreAllGivenBack) {
    std::thread([] {}).join();
    const std::set<long> before = thread_ids();
    table_fill.hold = true;
    std::vector<std::pair<const void*, size_t>> blocks;
    for (int i = 0; i < FILL_RUNS + 1; i++) {
        make_new_table(4 + 2 * i);
        blocks.emplace_back(tt_memory, size_t(tt_entries) * sizeof(HashEntry));
        start_table_fill();
        if (table_all_in()) {  // no slot was free: in at once
            EXPECT_EQ(i, FILL_RUNS);
            EXPECT_EQ(pages_not_resident(), 0u);
        } else {
            ASSERT_TRUE(fill_thread_claimed()) << i;
        }
    }
    EXPECT_TRUE(table_all_in());
    make_new_table(1);
    table_fill.hold = false;
    EXPECT_TRUE(threads_left_after(before).empty());
    for (const auto& [start, bytes] : blocks) EXPECT_FALSE(mapped(start, bytes));
}

// A search that takes every usable CPU leaves the fill threads no CPU of their own: they go
// on at a share of the search's, and bring the whole table in while it runs, with nothing
// asked of them after it began. Then they end.
TEST_F(TableTest, FillThreadsBringTheTableInWhileASearchTakesEveryCpu) {
    std::thread([] {}).join();
    const std::set<long> before = thread_ids();
    table_fill.hold = true;  // each in its first chunk when the search begins
    make_new_table(64);
    start_table_fill();
    ASSERT_TRUE(fill_thread_claimed());
    make_room_for_search(usable_cpus());
    table_fill.hold = false;
    EXPECT_EQ(pages_left_after_fill(), 0u);
    EXPECT_EQ(windows_in(), tt_mask + 1);
    EXPECT_TRUE(threads_left_after(before).empty());
    start_table_fill();  // the search is over
}

TEST_F(TableTest, UsageSamplesTheThousandEntriesAroundTheMiddle) {
    make_table(1);
    tt_age = 3;
    uint32_t first = tt_entries / 2 - 500;
    for (uint32_t i = first - 10; i < first + 1010; i += 2) tt_memory[i].age = 3;
    hash_usage();
    EXPECT_DOUBLE_EQ(hash_fill, 0.5);
}

// The usage sample is read only once its chunk is in; until then nothing is stored there.
TEST_F(TableTest, UsageOfATableNotBroughtInIsZero) {
    make_new_table(16);
    hash_fill = 0.7;
    hash_usage();
    EXPECT_EQ(hash_fill, 0.0);
}

TEST_F(TableTest, UsageOfATinyTableIsZero) {
    make_table(0);
    tt_age = 0;   // every entry carries the current age
    hash_fill = 0.7;
    hash_usage();
    EXPECT_EQ(hash_fill, 0.0);
}

TEST_F(TableTest, AgeOfTheSearchIsWrittenIntoStoredEntries) {
    make_table(1);
    Position& pos = game(MIDGAME_FEN);
    tt_age = 31;
    store_hash(pos, 1, 3, 10, 0, -10000, 10000);
    EXPECT_EQ(window_of(pos)[0].age, 31);
}

// Lines of four moves from the start position, all white to move, whose positions differ
// but share one window of a 1 MB table: found by walking every line (deduplicated keys).
struct WindowSharers {
    std::vector<std::array<Move, 4>> lines;
};

void walk_lines(Position& pos, int depth, std::array<Move, 4>& line, std::map<uint64_t, std::map<uint64_t, std::array<Move, 4>>>& by_index) {
    ThreadData& t = *pos.thread;
    if (depth == 4) {
        uint64_t key = full_key(pos);
        by_index[key & tt_mask].emplace(key, line);
        return;
    }
    gen_all_moves(pos);
    for (MoveEntry* m = t.ply_stack[t.ply].move_list; m->move != MOVE_END; m++) {
        if (!is_legal_move(pos, pos.side_to_move, m->move)) continue;
        line[size_t(depth)] = m->move;
        make_move(pos, m->move);
        walk_lines(pos, depth + 1, line, by_index);
        unmake_move(pos);
    }
}

WindowSharers positions_sharing_a_window(ThreadData& t, size_t count) {
    std::map<uint64_t, std::map<uint64_t, std::array<Move, 4>>> by_index;
    EXPECT_TRUE(set_position_from_fen(t.pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
    std::array<Move, 4> line{};
    walk_lines(t.pos, 0, line, by_index);
    WindowSharers found;
    for (const auto& [index, keys] : by_index)
        if (keys.size() >= count) {
            for (const auto& [key, moves] : keys)
                if (found.lines.size() < count) found.lines.push_back(moves);
            break;
        }
    return found;
}

// What thread i stores in round n, and so the only tuples a probe of its position may
// hand back: score, depth and bound all follow from k = n % 7.
struct StoredTuple {
    int score, depth, bound, alpha, beta;
};
StoredTuple tuple_of(int i, int k) {
    int score = 100 * i + k;
    int bound = k % 3 == 0 ? BOUND_LOWER : k % 3 == 1 ? BOUND_UPPER : BOUND_EXACT;
    int alpha = bound == BOUND_UPPER ? score : score - 1;
    int beta = bound == BOUND_LOWER ? score : score + 1;
    return {score, (3 * i + 5 * k) % 19, bound, alpha, beta};
}

// Several threads store and probe positions that share one window at once; every hit must
// be one entry that some thread stored for exactly that position: its score, bound and
// depth together, never one store's score with another store's bound or depth.
TEST_F(TableTest, ThreadsShareTheTableWithoutLocks) {
    make_table(1);
    constexpr int THREADS = 8, ROUNDS = 200000;
    WindowSharers sharers = positions_sharing_a_window(*game_record(), THREADS);
    ASSERT_EQ(sharers.lines.size(), size_t(THREADS));
    std::vector<ThreadData*> records;
    for (int i = 0; i < THREADS; i++) {
        records.push_back(new ThreadData{});
        ThreadData& t = *records.back();
        t.pos.thread = &t;
        ASSERT_TRUE(set_position_from_fen(t.pos, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"));
        for (Move m : sharers.lines[size_t(i)]) make_move(t.pos, m);
    }
    std::atomic<int> wrong{0}, hits{0}, ready{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < THREADS; i++)
        workers.emplace_back([&, i] {
            Position& pos = records[size_t(i)]->pos;
            // All start together, so their stores overlap even on a busy machine.
            ready++;
            while (ready.load() < THREADS) std::this_thread::yield();
            for (int n = 0; n < ROUNDS; n++) {
                StoredTuple s = tuple_of(i, n % 7);
                store_hash(pos, 1, s.depth, s.score, 0, s.alpha, s.beta);
                HashHit hit{};
                if (!probe_hash(pos, 1, hit)) continue;
                hits++;
                int k = hit.score - 100 * i;
                if (k < 0 || k > 6) {
                    wrong++;
                    continue;
                }
                StoredTuple expected = tuple_of(i, k);
                if (hit.depth != expected.depth || hit.bound != expected.bound) wrong++;
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_GT(hits, THREADS * ROUNDS / 8);
    EXPECT_EQ(wrong, 0) << "of " << hits << " hits";
    for (ThreadData* t : records) delete t;
}

}  // namespace

namespace {

// The console's principal variation from the table: follows stored moves until an entry is
// missing, shallow or illegal, or the line repeats.
class PvFromTableTest : public TableTest {
protected:
    // Stores move as the table move of the current position (depth 5) and plays it.
    void store_and_play(Position& pos, Move move, int depth = 5) {
        store_hash(pos, 1, depth, 0, move, -10000, 10000);
        make_move(pos, move);
    }
    void rewind(Position& pos, int plies) {
        for (int i = 0; i < plies; i++) unmake_move(pos);
    }
};

TEST_F(PvFromTableTest, FollowsStoredMovesUntilAnEntryIsMissing) {
    make_table(1);
    Position& pos = game("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    const Move line[] = {make_move_code(12, 28), make_move_code(52, 36), make_move_code(6, 21)};
    for (Move m : line) store_and_play(pos, m);
    rewind(pos, 3);
    int p = game_record()->ply;
    PvLine pv{};
    extend_pv_from_hash(pos, p, pv);
    EXPECT_EQ(pv[p], line[0]);
    EXPECT_EQ(pv[p + 1], line[1]);
    EXPECT_EQ(pv[p + 2], line[2]);
    EXPECT_EQ(pv[p + 3], MOVE_NONE);
    EXPECT_EQ(game_record()->ply, p);
    EXPECT_EQ(game_record()->undo_count, 0);
}

TEST_F(PvFromTableTest, StopsAtShallowEntriesAndWithTheTableOff) {
    make_table(1);
    Position& pos = game("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    store_and_play(pos, make_move_code(12, 28));
    store_and_play(pos, make_move_code(52, 36), 0);   // depth 0 is not used
    rewind(pos, 2);
    int p = game_record()->ply;
    PvLine pv{};
    pv[p + 1] = 77;
    extend_pv_from_hash(pos, p, pv);
    EXPECT_EQ(pv[p], make_move_code(12, 28));
    EXPECT_EQ(pv[p + 1], MOVE_NONE);
    hash_mode = 0;
    PvLine off{};
    off[p + 1] = 77;
    extend_pv_from_hash(pos, p, off);
    EXPECT_EQ(off[p], MOVE_NONE);
    EXPECT_EQ(off[p + 1], MOVE_NONE);
}

TEST_F(PvFromTableTest, StopsAtTheFirstRepetition) {
    make_table(1);
    Position& pos = game("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    const Move round[] = {make_move_code(6, 21), make_move_code(62, 45), make_move_code(21, 6), make_move_code(45, 62)};
    for (Move m : round) store_and_play(pos, m);
    rewind(pos, 4);
    int p = game_record()->ply;
    PvLine pv{};
    extend_pv_from_hash(pos, p, pv);
    // The four moves come back to the start position, a repetition: the line ends there
    // although the table holds Nf3 for it.
    for (int i = 0; i < 4; i++) EXPECT_EQ(pv[p + i], round[i]) << i;
    EXPECT_EQ(pv[p + 4], MOVE_NONE);
}

TEST_F(PvFromTableTest, IllegalTableMoveEndsTheLine) {
    make_table(1);
    Position& pos = game("4k3/8/8/8/8/8/4r3/4K3 w - -");
    store_hash(pos, 1, 5, 0, make_move_code(4, 11), -10000, 10000);   // Kd2: the rook on e2 holds d2
    int p = game_record()->ply;
    PvLine pv{};
    extend_pv_from_hash(pos, p, pv);
    EXPECT_EQ(pv[p], MOVE_NONE);
}

TEST_F(PvFromTableTest, LineEndsAtIndexSixtySix) {
    make_table(1);
    Position& pos = game("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    store_and_play(pos, make_move_code(12, 28));
    rewind(pos, 1);
    PvLine pv{};
    pv[MAX_DEPTH + 1] = pv[MAX_DEPTH + 2] = 77;
    extend_pv_from_hash(pos, MAX_DEPTH + 1, pv);   // past the last index: nothing is written
    EXPECT_EQ(pv[MAX_DEPTH + 1], 77);
    EXPECT_EQ(pv[MAX_DEPTH + 2], 77);
    extend_pv_from_hash(pos, MAX_DEPTH, pv);   // the last index still takes a move
    EXPECT_EQ(pv[MAX_DEPTH], make_move_code(12, 28));
    EXPECT_EQ(pv[MAX_DEPTH + 1], MOVE_NONE);
    EXPECT_EQ(pv[MAX_DEPTH + 2], 77);
    EXPECT_EQ(game_record()->undo_count, 0);
}

TEST_F(PvFromTableTest, ZeroSizedTableSwitchedOnReadsOnlyItsSpareEntries) {
    make_table(0);
    hash_mode = 2;
    Position& pos = game("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    int p = game_record()->ply;
    PvLine pv{};
    extend_pv_from_hash(pos, p, pv);
    EXPECT_EQ(pv[p], MOVE_NONE);
}

}  // namespace
