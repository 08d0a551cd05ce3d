// Runs the search directly on thread record 1, the way search thread 1 does, from a
// position set on the game record.
#pragma once
#include <gtest/gtest.h>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/thread_data.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/output.h"
#include "test_setup.h"

class CoreSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_settings();
        init_engine_for_tests();
        if (tt_memory == nullptr || hash_size_mb != 1) {
            ASSERT_TRUE(make_test_table(1));
        }
        clear_hash_table();
        thread_count = DEFAULT_THREADS;
        ASSERT_TRUE(have_thread_record(1));
        print_threshold = NEVER_PRINT;
        fixed_time = NO_TIME_LIMIT;  // no clock ends these searches: depth, nodes or a stop
        go_request = SEARCH_NORMAL;
        depth_limit = 6;             // search(depth) sets its own
        init_tablebases("");
    }
    void TearDown() override {
        reset_engine_settings();
        param_block.draw_score = 0;
    }

    // Sets the game position; false when the text is refused.
    bool set_fen(const char* fen) { return set_position_from_fen(game_record()->pos, fen); }

    // Plays moves given in coordinate text on the game record.
    void play(std::initializer_list<const char*> moves) {
        for (const char* text : moves) {
            Move m;
            ASSERT_EQ(parse_move(text, m), 1) << text;
            make_game_move(game_record()->pos, m);
        }
    }

    // One search of the game position to the given depth on record 1.
    void search(int depth) {
        depth_limit = int8_t(depth);
        prepare_search();
        iterative_deepening(1);
    }

    ThreadData& record() { return *thread_record(1); }
    uint64_t nodes() { return relaxed(record().nodes); }

    static std::string text(Move m) {
        char buffer[MOVE_TEXT_SIZE];
        return move_to_text(m, buffer);
    }
    static std::string best_move_text() { return text(best_move()); }
};
