// The fill of a new table: the system hands out a new block's pages only when they are
// first touched, which costs a search on a large table most of its time. Fill threads
// bring the entries' pages in a chunk at a time from the moment the block is made, by a
// write per page that changes nothing: a page fault locks only the block's own memory
// area, never the process's memory map, so no other thread waits on a fill thread. They
// run at the normal priority, so the scheduler never starves one, and they step aside
// while a search runs on the CPUs they would take (make_room_for_search), to come back
// once it is over (start_fill_threads). Each chunk is marked once it is in, and a search
// reads and writes only entries of marked chunks (entries_in): a probe elsewhere is a miss
// and a store is dropped, so a search never waits on a page. Once every chunk is in, one
// flag ends that check.
//
// Nothing waits on a fill thread. A prepare brings in what is left on the caller's own
// threads, a chunk a fill thread has claimed included (a page written twice is no harm).
// A block a fill thread may still touch is given back by the last of them to leave, never
// before: each holds the block's run, and the table holds it too while the block is its.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct HashEntry;

constexpr int FILL_CHUNK_SHIFT = 21;  // 2 MB, a huge page: a step aside is seen often enough
constexpr size_t FILL_CHUNK = size_t(1) << FILL_CHUNK_SHIFT;
// Chunks of the largest table's entries (8192 MB and the spare entries).
constexpr size_t MAX_FILL_CHUNKS = 4097;
// Blocks whose fill may still be running: the table's own and those given up while a fill
// thread had not left yet. A fill thread leaves at its next page, so more than the table's
// own are seen only when a thread is held (a debugger, a test).
constexpr int FILL_RUNS = 4;

// The fill of one block.
struct FillRun {
    std::atomic<int> refs{0};   // the table's hold and one per fill thread; 0: the slot is free
    uint32_t serial = 0;        // the block's number (TableFill::state)
    void* block = nullptr;      // what the last to leave gives back
    size_t block_bytes = 0;
    HashEntry* entries = nullptr;
    size_t bytes = 0;           // the entries' size
    size_t chunks = 0;
    std::atomic<size_t> next{0};     // the next chunk to claim (may pass chunks)
    std::atomic<size_t> sweep{0};    // the next chunk a prepare looks at again
    std::atomic<size_t> done{0};     // chunks marked
    std::atomic<int> running{0};     // fill threads at work on it
    std::atomic<bool> stop{false};   // the block is given up or brought in: fill threads leave
    std::atomic<uint8_t> chunk_in[MAX_FILL_CHUNKS] = {};
};

struct TableFill {
    // Bit 0: every chunk of the table's block is in (also when there is no block); the bits
    // above: the block's serial, so that a fill thread of a block given up never marks
    // another.
    std::atomic<uint32_t> state{1};
    FillRun* current = nullptr;  // the table's block: set while no search runs
    uint32_t serials = 0;        // blocks taken on so far
    // Fill threads that may run: the CPUs a search leaves over while it runs.
    std::atomic<int> room{1 << 30};
    FillRun runs[FILL_RUNS];
    // Tests: fill threads stand still before each page while this is set.
    std::atomic<bool> hold{false};
};
extern TableFill table_fill;

// True when the entries first..last (one window, or a sample of entries) lie in chunks
// that are in. While all are, this is one predictable branch. Acquire loads: what put a
// chunk's pages in comes before every write a search or a clear makes there.
inline bool entries_in(const HashEntry* first, const HashEntry* last) {
    if ((table_fill.state.load(std::memory_order_acquire) & 1) != 0) [[likely]]
        return true;
    const FillRun& run = *table_fill.current;
    const char* base = reinterpret_cast<const char*>(run.entries);
    const size_t a = size_t(reinterpret_cast<const char*>(first) - base) >> FILL_CHUNK_SHIFT;
    const size_t b = size_t(reinterpret_cast<const char*>(last) - base) >> FILL_CHUNK_SHIFT;
    return run.chunk_in[a].load(std::memory_order_acquire) != 0 &&
           run.chunk_in[b].load(std::memory_order_acquire) != 0;
}

// Takes on the new block of block_bytes at block, whose first count bytes' worth of entries
// (count entries at entries) no page of which is in yet. Only while no search runs and
// after give_up_block. When every run slot is held, the block's pages are brought in here
// and now, and the caller gives the block back itself (false).
bool take_on_block(void* block, size_t block_bytes, HashEntry* entries, size_t count);
// The table lets its block go: its fill threads leave at their next page, and the last of
// them gives the block back. False when no fill run holds the block (none taken on, or it
// was brought in by take_on_block): the caller gives it back.
bool give_up_block();
// Starts fill threads for the table's block, wanted of them in all, unless every chunk is
// in; returns at once. Also brings them back after a search.
void start_fill_threads(int wanted);
// A search of search_threads threads begins: fill threads beyond the CPUs it leaves over
// leave, each once its chunk is in.
void make_room_for_search(int search_threads);
// Claims the chunks of the table's block not in yet and brings them in, then brings in
// again those a fill thread claimed and has not marked: the caller's threads, several of
// them together, never wait on a fill thread. Only while no search runs.
void bring_in_rest();
// Once bring_in_rest has run to its end on each of the caller's threads: the block is in.
void mark_block_in();
