// The fill of a new table: the system hands out a new block's pages only when they are
// first touched, which costs a search on a large table most of its time. Helpers bring
// the entries' pages in a chunk at a time from the moment the block is made, at the
// system's idle priority, so they take only CPU time nothing else wants, and they end
// when no chunk is left to claim. Each chunk is marked once it is in, and a search reads
// and writes only entries of marked chunks (entries_in): a probe elsewhere is a miss and a
// store is dropped, so a search never waits on a page. Once every chunk is in, one flag
// ends that check.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct HashEntry;

constexpr int FILL_CHUNK_SHIFT = 21;  // 2 MB, a huge page: a stop is seen often enough
constexpr size_t FILL_CHUNK = size_t(1) << FILL_CHUNK_SHIFT;
// Chunks of the largest table's entries (8192 MB and the spare entries).
constexpr size_t MAX_FILL_CHUNKS = 4097;

struct TableFill {
    std::atomic<bool> all_in{true};       // every chunk is in (also when there is no block)
    std::atomic<uint8_t> chunk_in[MAX_FILL_CHUNKS] = {};
    HashEntry* entries = nullptr;         // the block's entries: set while no search runs
    size_t bytes = 0;                     // their size
    size_t chunks = 0;
    std::atomic<size_t> next{0};          // the next chunk to claim (may pass chunks)
    std::atomic<size_t> done{0};          // chunks marked
    std::atomic<int> helpers{0};          // helpers still running
    std::atomic<bool> stop{false};
    std::atomic<bool> gate{false};        // open once every helper of a start is made
    std::atomic<bool> writes{false};      // the system cannot populate: pages are written
    // Tests: fill by writes also where the system could populate. Read when a block is
    // taken on.
    bool writes_only = false;
};
extern TableFill table_fill;

// True when the entries first..last (one window, or a sample of entries) lie in chunks
// that are in. While all are, this is one predictable branch.
inline bool entries_in(const HashEntry* first, const HashEntry* last) {
    if (table_fill.all_in.load(std::memory_order_relaxed)) [[likely]]
        return true;
    const char* base = reinterpret_cast<const char*>(table_fill.entries);
    const size_t a = size_t(reinterpret_cast<const char*>(first) - base) >> FILL_CHUNK_SHIFT;
    const size_t b = size_t(reinterpret_cast<const char*>(last) - base) >> FILL_CHUNK_SHIFT;
    return table_fill.chunk_in[a].load(std::memory_order_relaxed) != 0 &&
           table_fill.chunk_in[b].load(std::memory_order_relaxed) != 0;
}

// Takes on count new entries at entries (null and 0 for none), none of whose pages is in
// yet: every mark is cleared. Only while no helper runs (stop_table_fill) and no search.
void take_on_block(HashEntry* entries, size_t count);
// Starts helpers (at most helpers, each at idle priority) that bring the chunks in. Returns
// at once; nothing when every chunk is in or helpers run.
void start_fill_helpers(int helpers);
// Stops the helpers: each finishes the chunk it is in. Returns once none is left.
void stop_table_fill();
// Claims the chunks not in yet and brings them in, at the caller's priority, until none is
// left or a stop comes; several threads may run it together. The helpers run it too;
// otherwise only once they have stopped, while no search runs.
void bring_in_remaining_chunks();
