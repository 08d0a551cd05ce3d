// The state a tool run needs in the test process: default parameters, a small table, one
// search-thread record, fixed-time limits, and a temporary working folder (the tools read
// and write their files there). Put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include "base/command_poll.h"
#include "board/thread_data.h"
#include "board/movegen.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "test_setup.h"
#include "work_dir.h"

class ToolRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_for_tests();
        if (tt_memory == nullptr) {
            ASSERT_TRUE(make_test_table(1));
        }
        thread_count = DEFAULT_THREADS;
        ASSERT_TRUE(have_thread_record(1));
        reset_engine_settings();
        fixed_time = NO_TIME_LIMIT;  // no clock ends a tool's search: its depth or nodes do
    }
    void TearDown() override {
        init_engine_for_tests();
        reset_engine_settings();
    }

    // The static score of a position for its side to move, as the depth-0 error pass sees it.
    static int static_score(const char* fen) {
        ThreadData& t = *thread_record(1);
        EXPECT_TRUE(set_position_from_fen(t.pos, fen));
        t.ply = 1;
        t.ply_stack[1] = PlyEntry{};
        t.ply_stack[1].move_list = t.move_buffer;
        int side = t.pos.side_to_move;
        return evaluate(&t, side, 1, in_check(t.pos, side));
    }

    CurrentWorkDir dir;
};
