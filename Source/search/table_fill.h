// The fill of a new table: the system hands out a new block's pages only when they are
// first touched, which costs a search on a large table most of its time. Fill threads
// bring the entries' pages in a chunk at a time from the moment the block is made, by a
// write per page that changes nothing: a page fault locks only the block's own memory
// area, never the process's memory map, so no other thread waits on a fill thread. They
// run at the normal priority, so the scheduler never starves one. While a search runs,
// those beyond the CPUs it leaves over go on at a bounded share of their CPU
// (make_room_for_search), so that the table still comes in within a bounded time.
//
// The chunks come in from both ends of the block towards its middle, where the windows of
// white and black to move start, and while the fill runs the table is used as the largest
// table of a power-of-two size whose windows of both sides are in (windows_in): a search
// sent at once has a small table from the first chunks on, and a larger one as they come,
// and never touches a page that is not in. Once every chunk is in, that size is the
// table's own.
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

constexpr int FILL_CHUNK_SHIFT = 21;  // 2 MB, a huge page: the stop and the share are looked at often
constexpr size_t FILL_CHUNK = size_t(1) << FILL_CHUNK_SHIFT;
// Chunks of the largest table's entries (8192 MB and the spare entries).
constexpr size_t MAX_FILL_CHUNKS = 4097;
// Blocks whose fill may still be running: the table's own and those given up while a fill
// thread had not left yet. A fill thread leaves at its next page, so more than the table's
// own are seen only when a thread is held (a debugger, a test).
constexpr int FILL_RUNS = 4;

// TableFill::state, 32 bits, so that a search reads it in one plain load on every build:
// the low bits the windows in use, n + 1 for 2^n windows (0: no window is in yet),
// FILL_ALL_IN that every chunk is in, the bits above it the block's serial.
constexpr uint32_t FILL_WINDOWS_FIELD = 63;
constexpr uint32_t FILL_ALL_IN = 64;
constexpr int FILL_SERIAL_SHIFT = 7;

// The fill of one block.
struct FillRun {
    std::atomic<int> refs{0};   // the table's hold and one per fill thread; 0: the slot is free
    uint32_t serial = 0;        // the block's number (TableFill::state)
    void* block = nullptr;      // what the last to leave gives back
    size_t block_bytes = 0;
    HashEntry* entries = nullptr;
    size_t bytes = 0;           // the entries' size
    size_t chunks = 0;
    uint64_t black_base = 0;    // the entry black's windows count down from
    int window_bits = 0;        // the table's 2^window_bits windows of each side
    std::atomic<size_t> next{0};     // the next claim to make (may pass the chunks)
    std::atomic<size_t> sweep{0};    // the next chunk a prepare looks at again
    std::atomic<size_t> done{0};     // chunks marked
    std::atomic<size_t> low{0};      // chunks [0, low) are in
    std::atomic<size_t> high{0};     // chunks [high, chunks) are in
    std::atomic<int> running{0};     // fill threads at work on it
    std::atomic<int> slots{0};       // fill threads started on it: each one's number
    std::atomic<bool> stop{false};   // the block is given up or brought in: fill threads leave
    std::atomic<uint8_t> chunk_in[MAX_FILL_CHUNKS] = {};
};

struct TableFill {
    // The table's block: its serial, whether it is all in, the windows in use (above).
    std::atomic<uint32_t> state{FILL_ALL_IN};
    FillRun* current = nullptr;  // the table's block: set while no search runs
    uint32_t serials = 0;        // blocks taken on so far
    // Fill threads that fill at full speed: the CPUs a search leaves over while it runs.
    std::atomic<int> room{1 << 30};
    FillRun runs[FILL_RUNS];
    // Tests: fill threads stand still before each page while this is set.
    std::atomic<bool> hold{false};
};
extern TableFill table_fill;

// The windows of each side in use, a power of two: a window's index is its key &
// (windows_in() - 1); 0 while no window is in. Acquire: what put the windows' pages in
// comes before every write a search makes there.
inline uint64_t windows_in() {
    const uint32_t bits = table_fill.state.load(std::memory_order_acquire) & FILL_WINDOWS_FIELD;
    return bits == 0 ? 0 : uint64_t(1) << (bits - 1);
}

// True once every chunk of the table's block is in (also when there is no block).
inline bool fill_all_in() { return (table_fill.state.load(std::memory_order_acquire) & FILL_ALL_IN) != 0; }

// True when the entries first..last (a sample of entries) lie in chunks that are in.
inline bool entries_in(const HashEntry* first, const HashEntry* last) {
    if (fill_all_in()) return true;
    const FillRun& run = *table_fill.current;
    const char* base = reinterpret_cast<const char*>(run.entries);
    const size_t a = size_t(reinterpret_cast<const char*>(first) - base) >> FILL_CHUNK_SHIFT;
    const size_t b = size_t(reinterpret_cast<const char*>(last) - base) >> FILL_CHUNK_SHIFT;
    return run.chunk_in[a].load(std::memory_order_acquire) != 0 &&
           run.chunk_in[b].load(std::memory_order_acquire) != 0;
}

// Takes on the new block of block_bytes at block, whose first count entries (at entries)
// have no page in yet; white's windows count up from entries, black's down from entry
// black_base, each at an index of at most mask (a power of two less one). Only while no search runs and after
// give_up_block. When every run slot is held, the block's pages are brought in here and
// now, and the caller gives the block back itself (false).
bool take_on_block(void* block, size_t block_bytes, HashEntry* entries, size_t count, uint64_t black_base,
                   uint64_t mask);
// The table lets its block go: its fill threads leave at their next page, and the last of
// them gives the block back. False when no fill run holds the block (none taken on, or it
// was brought in by take_on_block): the caller gives it back.
bool give_up_block();
// Starts fill threads for the table's block, wanted of them in all, unless every chunk is
// claimed; returns at once. Between searches: every fill thread goes at full speed again.
void start_fill_threads(int wanted);
// A search of search_threads threads begins: fill threads beyond the CPUs it leaves over
// go on at a share of their CPU until it ends.
void make_room_for_search(int search_threads);
// Claims the chunks of the table's block not in yet and brings them in, then brings in
// again those a fill thread claimed and has not marked: the caller's threads, several of
// them together, never wait on a fill thread. Only while no search runs.
void bring_in_rest();
// Brings in chunk c of the table's block on the caller's thread and marks it in, the
// windows in use widened by it: a step of bring_in_rest. Only while no search runs.
void bring_in_chunk(size_t c);
// Once bring_in_rest has run to its end on each of the caller's threads: the block is in.
void mark_block_in();
// The share of the table's block in now, 0 to 1 (1 without a block).
double fill_share_in();
