/*
 * Allocates the per-thread records and publishes them in thread_table, where slot 0 is the game
 * record.
 */
#include "board/thread_data.h"

#include <new>

std::atomic<ThreadData*> thread_table[MAX_THREADS + 1];
std::atomic<uint8_t> thread_count{DEFAULT_THREADS};

int alloc_thread_data(int slot) {
    ThreadData* t = new (std::nothrow) ThreadData{};
    if (t == nullptr) return -1;
    t->ply_stack[0].move_list = &t->move_buffer[0];
    t->ply_stack[1].move_list = &t->move_buffer[1];
    t->seed = uint32_t(slot) * 123;
    t->index = uint8_t(slot);
    t->pos.thread = t;
    t->command.store(0, std::memory_order_relaxed);
    // The exchange publishes the ready record, and only then is the record it replaces deleted.
    delete thread_table[slot].exchange(t, std::memory_order_acq_rel);
    return 0;
}
