#include "board_helpers.h"

TEST(ThreadRecord, AllocationFillsTheSlot) {
    ASSERT_EQ(alloc_thread_data(7), 0);
    ThreadData* t = thread_record(7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index, 7);
    EXPECT_EQ(t->seed, 7u * 123u);
    EXPECT_EQ(t->command.load(), 0);
    EXPECT_EQ(t->pos.thread, t);
    EXPECT_EQ(t->ply_stack[0].move_list, &t->move_buffer[0]);
    EXPECT_EQ(t->ply_stack[1].move_list, &t->move_buffer[1]);
    EXPECT_EQ(t->nodes.load(), 0u);
    EXPECT_EQ(t->undo_count, 0);

    // A second allocation starts from zero again.
    t->nodes = 99;
    t->history[3][4] = 17;
    ASSERT_EQ(alloc_thread_data(7), 0);
    t = thread_record(7);
    EXPECT_EQ(t->nodes.load(), 0u);
    EXPECT_EQ(t->history[3][4], 0);
    EXPECT_EQ(t->index, 7);
}

TEST(ThreadRecord, MoveBufferHoldsTheDeepestPath) {
    // The position with the most legal moves known fits the room of one ply's list.
    Position& pos = game_position("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -");
    ThreadData& t = *game_record();
    gen_all_moves(pos);
    long length = t.ply_stack[2].move_list - t.ply_stack[1].move_list;
    EXPECT_GE(length, 218 + 1);  // the record number of legal moves, and the end mark
    EXPECT_LT(length, MAX_LIST_MOVES);
}
