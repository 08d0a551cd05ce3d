// The transposition table: one block shared by all search threads without locks.
// White-to-move windows count up from the start of the block, black-to-move windows down
// from entry tt_entries; a window is four consecutive entries.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/position.h"
#include "board/types.h"

// Fields are relaxed atomics: threads write and read entries concurrently, and a torn
// entry is caught by the check word, made from the whole key and the move, score, bound
// and depth (only the age is not covered): key_high and check must agree with the key and
// the fields read. An empty entry is all zero bytes (bound 0) and reads as depth -50, so
// the zeroed pages the system hands out are an empty table before anything has written
// them.
struct HashEntry {
    std::atomic<uint32_t> key_high;
    std::atomic<uint32_t> check;       // both key halves ^ a mix of move, score, bound, depth
    std::atomic<uint16_t> move;
    std::atomic<int16_t> score;        // mate scores relative to the node
    std::atomic<int16_t> age;
    std::atomic<uint8_t> bound;        // 1 upper, 2 lower, 3 exact, 0 empty
    std::atomic<int8_t> depth;         // 0 when empty: read it through entry_depth
};
static_assert(sizeof(HashEntry) == 16);

constexpr int BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3;
constexpr int EMPTY_DEPTH = -50;

// The remaining depth an entry holds: EMPTY_DEPTH for an empty one.
inline int entry_depth(const HashEntry& e) {
    return e.bound.load(std::memory_order_relaxed) == 0 ? EMPTY_DEPTH : e.depth.load(std::memory_order_relaxed);
}
constexpr int TT_SPARE_ENTRIES = 32;

// The "Hash" option in MB: its default, its largest and its smallest size (no table).
constexpr int DEFAULT_HASH_MB = 64;
constexpr int MAX_HASH_MB = 8192;
constexpr int MIN_HASH_MB = 0;
extern int16_t hash_size_mb;                  // "Hash" option in MB, 0..MAX_HASH_MB
extern uint32_t tt_entries;                   // hash_size_mb * 65536
extern HashEntry* tt_memory;                  // tt_entries + 32 entries
extern uint64_t tt_mask;                      // largest power of two <= tt_entries, minus 1; 0 when empty
extern HashEntry* tt_white_base;
extern HashEntry* tt_black_base;
extern std::atomic<int16_t> tt_age;           // game ply + 1 of the current search
// The table's use: off, on (a console analysis clears it first), kept (2 and up: never cleared
// by an analysis).
enum HashMode : uint8_t { HASH_OFF = 0, HASH_ON = 1, HASH_KEPT = 2 };
extern std::atomic<uint8_t> hash_mode;        // a HashMode, or above HASH_KEPT
extern std::atomic<double> hash_fill;         // set by hash_usage (thread 1 and the main thread)

// (Re)allocates an empty table for hash_size_mb. None of its entries is used before its
// fill brings them in: start_table_fill (start-up calls it once its threads are made) or
// prepare_hash_table. Call only while no search runs (stop_search_and_wait first):
// searches read the block. 0 when the size was made. Otherwise the largest size that can
// be made below it, down to the default 64 MB (then smaller, down to none), is used
// instead: hash_size_mb holds it, one message line says so, and the result is 1. -1, with
// no message, when not even the spare entries of an empty table can be had: the old block
// is given up and none is left, so no search may run (start-up ends with status 1).
int alloc_hash_table();
// The "Hash" option: an empty table of size_mb, or, when that cannot be made, the table
// as it was (its size again if it had to go), with one message line; either starts its
// fill. 0 when made. Only while no search runs, as alloc_hash_table.
int resize_hash_table(int size_mb);
// An empty table of exactly size_mb, without a message (the benchmark says so in its own
// lines): true when made; false, with no table left, when it cannot be made even after the
// old one has gone. Only while no search runs, as alloc_hash_table.
bool make_exact_hash_table(int size_mb);
// Gives the block up: at once, or, while a fill thread may still touch it, by the last of
// them to leave. Waits for none.
void free_hash_table();
// Has every page of the table resident now, so that no search meets a page fault and
// every entry is in use: the fill threads leave, and the caller's threads (several for a
// large table) bring in the rest, chunks a fill thread has claimed included, without
// waiting on any. "isready" and the tools ask for it before they search; it does nothing
// once done. Only while no search runs.
void prepare_hash_table();
// Starts the fill of the table's pages (table_fill.h), or lets it go at full speed again
// after a search: a "go" or a console move a few seconds after the table was made meets
// none of their faults, and one at once never waits for them, as it uses only the windows
// already in. Returns at once; does nothing once every page is in.
void start_table_fill();
// Empties the table: zeroes the blocks written since the last clear (every other entry is
// zero already), so it costs what the searches wrote, not the table's size.
void clear_hash_table();
void hash_usage();

// What a successful probe found; score already relative to the probing node.
struct HashHit {
    Move move;
    int score;
    int depth;
    int bound;
};

// The node search's probe: counts tt_probes (also with the table off) and, on a hit,
// tt_hits in pos.thread; refreshes the age of the first entry with the key. While the
// table fills, the windows are those of the part in (table_fill.h); before any is in, a
// probe is a miss. The caller takes hit.move as its hash move.
bool probe_hash(const Position& pos, int ply, HashHit& hit);
// The move loop's store: remaining depth, best score and move, the entry alpha and beta.
// Does nothing when depth < 0, the table is off or no window is in yet.
void store_hash(const Position& pos, int ply, int depth, int score, Move move, int alpha, int beta);
// The check word of an entry of key holding these fields (depth as stored, not as read).
uint32_t hash_check_word(uint64_t key, Move move, int score, int bound, int depth);
// Brings the position's window towards the cache before the evaluation.
void prefetch_hash(const Position& pos);

// Completes pv from index d on from the table (console "pv"); pv[d] must be 0.
void extend_pv_from_hash(Position& pos, int d, Move* pv);

// First entry of the position's window (four entries from here on).
inline HashEntry* hash_window(uint64_t key, int side) {
    uint64_t i = key & tt_mask;
    return side == WHITE ? tt_white_base + i : tt_black_base - i;
}
