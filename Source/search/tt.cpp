#include "search/tt.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/score.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "search/draw.h"
#include "search/table_fill.h"
#include "base/output.h"
#include "base/platform.h"

int16_t hash_size_mb = DEFAULT_HASH_MB;
uint32_t tt_entries = 0;
HashEntry* tt_memory = nullptr;
uint64_t tt_mask = 0;
HashEntry* tt_white_base = nullptr;
HashEntry* tt_black_base = nullptr;
std::atomic<int16_t> tt_age{0};
std::atomic<uint8_t> hash_mode{HASH_ON};
std::atomic<double> hash_fill{0.0};

// The check word ties the whole key and every field a probe hands back together: a probe
// reads key_high first and the fields and the check after it, so a store of another
// position landing in between (the fields are written one by one while other threads
// read) must make it a miss, also when the two keys share their low half. The fields are
// mixed by a multiply: a torn read then passes with odds of about one in four billion,
// whichever fields or key halves differ. With one thread the fields read are the ones the
// check was made from, and key_high has matched already, so what a probe accepts depends
// on the key alone.
uint32_t hash_check_word(uint64_t key, Move move, int score, int bound, int depth) {
    uint64_t fields = uint64_t(move) | uint64_t(uint16_t(score)) << 16 | uint64_t(uint8_t(bound)) << 32 |
                      uint64_t(uint8_t(depth)) << 40;
    return uint32_t(key) ^ uint32_t(key >> 32) ^ uint32_t((fields * 0x9E3779B97F4A7C15ULL) >> 32);
}

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
// Mate scores are stored relative to the node, searched ones relative to the root.
constexpr int MATE_LIMIT_HIGH = MATE_BOUND - 1;
constexpr int MATE_LIMIT_LOW = -MATE_BOUND;

uint64_t allocated_count = 0;   // entries in tt_memory, spare ones included
size_t allocated_bytes = 0;     // the entries and the written-block maps after them

// A clear costs what was written since the last one: every write into an entry marks its
// block of BLOCK_ENTRIES entries (a 4 KB page) in written_blocks, and the block's group of
// GROUP_BLOCKS blocks in written_groups; a clear looks at the marked groups only and zeroes
// their marked blocks. A written block lies in a chunk the fill has brought in, and its
// pages stay resident.
constexpr int BLOCK_SHIFT = 8;
constexpr uint64_t BLOCK_ENTRIES = uint64_t(1) << BLOCK_SHIFT;
constexpr int GROUP_SHIFT = 6;
constexpr uint64_t GROUP_BLOCKS = uint64_t(1) << GROUP_SHIFT;
std::atomic<uint8_t>* written_blocks = nullptr;
std::atomic<uint8_t>* written_groups = nullptr;
uint64_t block_count = 0;
uint64_t group_count = 0;

// The fill marks a chunk of the largest table's entries by its number.
static_assert((uint64_t(MAX_HASH_MB) * 65536 + TT_SPARE_ENTRIES) * sizeof(HashEntry) <= MAX_FILL_CHUNKS * uint64_t(FILL_CHUNK));

inline void mark_written(const HashEntry* e) {
    uint64_t b = uint64_t(e - tt_memory) >> BLOCK_SHIFT;
    // Reads first keep the lines shared between the threads; a marked block's group is
    // marked already.
    if (written_blocks[b].load(mo_relaxed) != 0) return;
    written_blocks[b].store(1, mo_relaxed);
    std::atomic<uint8_t>& group = written_groups[b >> GROUP_SHIFT];
    if (group.load(mo_relaxed) == 0) group.store(1, mo_relaxed);
}

// A table move must move a piece of the side to move onto a square it does not occupy.
bool move_fits(const Position& pos, Move move) {
    if (move == MOVE_NONE) return true;
    int from = pos.board[move_from(move)], to = pos.board[move_to(move)];
    int side = pos.side_to_move;
    return from != 0 && piece_colour(from) == side && (to == 0 || piece_colour(to) != side);
}

// The window of the key among those in use (table_fill.h): while the fill runs, those of
// the largest power-of-two table whose windows are in (windows - 1 is within tt_mask);
// null while none is. Once the table is in, hash_window's.
HashEntry* window_in_use(uint64_t key, int side) {
    const uint64_t windows = windows_in();
    if (windows == 0) [[unlikely]]
        return nullptr;
    return hash_window(key & (windows - 1), side);
}

// First entry of the window whose key_high matches, with its age refreshed; null when none.
HashEntry* find_entry(uint64_t key, int side) {
    HashEntry* window = window_in_use(key, side);
    if (window == nullptr) return nullptr;
    uint32_t high = uint32_t(key >> 32);
    for (int j = 0; j < 4; j++) {
        HashEntry& e = window[j];
        if (e.key_high.load(mo_relaxed) == high) {
            // An entry with a key was stored since the last clear, so its block is marked
            // already; a zero key may match an empty entry of an unmarked block.
            if (high == 0) mark_written(&e);
            e.age.store(tt_age.load(mo_relaxed), mo_relaxed);
            return &e;
        }
    }
    return nullptr;
}

// An entry's fields as one store wrote them.
struct EntryFields {
    Move move;
    int score;
    int bound;
    int depth;  // EMPTY_DEPTH for an empty entry
};

// Reads every field once and accepts them only when the check word agrees: a store landing
// meanwhile must not hand back another position's move, score, bound or depth.
bool read_verified(const HashEntry& e, uint64_t key, EntryFields& f) {
    f.move = e.move.load(mo_relaxed);
    f.score = e.score.load(mo_relaxed);
    f.bound = e.bound.load(mo_relaxed);
    int depth = e.depth.load(mo_relaxed);
    if (e.check.load(mo_relaxed) != hash_check_word(key, f.move, f.score, f.bound, depth)) return false;
    f.depth = f.bound == 0 ? EMPTY_DEPTH : depth;
    return true;
}

// A table of no entries (Hash 0) is never used, whatever hash_mode says: the mode stays the
// user's (console "hash"), and a later size above 0 brings the table back into use.
bool table_in_use() { return hash_mode.load(mo_relaxed) != HASH_OFF && tt_entries != 0; }

void release_block() {
    // A fill thread may still touch the block: then the last of them gives it back.
    if (!give_up_block()) free_pages(tt_memory, allocated_bytes);
    tt_memory = tt_white_base = tt_black_base = nullptr;
    written_blocks = written_groups = nullptr;
    tt_entries = 0;
    tt_mask = 0;
    allocated_count = 0;
    allocated_bytes = 0;
    block_count = group_count = 0;
}

// The threads a pass over busy_groups of the table runs on: one per 256 MB of table that
// it passes over, up to 8 (a pass over gigabytes would otherwise take seconds).
int worker_count(uint64_t busy_groups) {
    constexpr uint64_t GROUPS_PER_WORKER = (uint64_t(256) << 20) / (GROUP_BLOCKS * BLOCK_ENTRIES * sizeof(HashEntry));
    return int(std::clamp<uint64_t>(busy_groups / GROUPS_PER_WORKER, 1, uint64_t(std::min(usable_cpus(), 8))));
}

// Runs work over the groups [0, group_count) in shares on worker_count(busy_groups) threads.
void share_groups(void (*work)(uint64_t, uint64_t), uint64_t busy_groups) {
    const int workers = worker_count(busy_groups);
    std::thread helpers[8];
    uint64_t share = group_count / uint64_t(workers);
    for (int w = 1; w < workers; w++) {
        uint64_t from = share * uint64_t(w), to = w + 1 == workers ? group_count : from + share;
        try {
            helpers[w] = std::thread(work, from, to);
        } catch (const std::system_error&) {
            work(from, to);  // no thread to be had: this one does the share
        }
    }
    work(0, workers == 1 ? group_count : share);
    for (int w = 1; w < workers; w++)
        if (helpers[w].joinable()) helpers[w].join();
}

// The blocks of the groups [first, last).
uint64_t first_block(uint64_t group) { return group << GROUP_SHIFT; }
uint64_t end_block(uint64_t group) { return std::min(group << GROUP_SHIFT, block_count); }

// Zeroes the entries of the blocks [b, end): the key half each block's page starts with
// atomically, as a fill thread's write that changes nothing may still land there (a
// prepare took its chunk over), the rest at once.
void zero_blocks(uint64_t b, uint64_t end) {
    for (; b < end; b++) {
        HashEntry* first = tt_memory + (b << BLOCK_SHIFT);
        const uint64_t count = std::min((b + 1) << BLOCK_SHIFT, allocated_count) - (b << BLOCK_SHIFT);
        first->key_high.store(0, mo_relaxed);
        std::memset(reinterpret_cast<char*>(first) + sizeof(uint32_t), 0, size_t(count) * sizeof(HashEntry) - sizeof(uint32_t));
    }
}

// Zeroes the marked blocks of the marked groups in [first, last) and unmarks them.
void zero_written(uint64_t first, uint64_t last) {
    for (uint64_t g = first; g < last; g++) {
        if (written_groups[g].load(mo_relaxed) == 0) continue;
        written_groups[g].store(0, mo_relaxed);
        const uint64_t stop = end_block(g + 1);
        for (uint64_t b = first_block(g); b < stop; b++) {
            if (written_blocks[b].load(mo_relaxed) == 0) continue;
            written_blocks[b].store(0, mo_relaxed);
            zero_blocks(b, b + 1);
        }
    }
}

// The written maps after the entries: they do not start a page, so each page they reach is
// touched at its first byte that belongs to them, the last one included.
void touch_map_pages() {
    constexpr uintptr_t PAGE = 4096;
    const uintptr_t first = reinterpret_cast<uintptr_t>(written_blocks);
    const uintptr_t end = reinterpret_cast<uintptr_t>(written_blocks + block_count + group_count);
    for (uintptr_t page = first & ~(PAGE - 1); page < end; page += PAGE) {
        std::atomic<uint8_t>& byte = written_blocks[std::max(page, first) - first];
        byte.store(byte.load(mo_relaxed), mo_relaxed);  // a write of what it holds
    }
}

uint64_t count_written_groups() {
    uint64_t n = 0;
    for (uint64_t g = 0; g < group_count; g++) n += written_groups[g].load(mo_relaxed);
    return n;
}

// Allocates an empty block for size_mb and installs it in place of the current one; false,
// leaving the current block as it was, when the memory cannot be had.
bool install_block(int size_mb) {
    uint64_t entries = size_mb > 0 ? uint64_t(size_mb) * 65536 : 0;
    uint64_t count = entries + TT_SPARE_ENTRIES;
    uint64_t blocks = (count + BLOCK_ENTRIES - 1) >> BLOCK_SHIFT;
    uint64_t groups = (blocks + GROUP_BLOCKS - 1) >> GROUP_SHIFT;
    if (entries > UINT32_MAX || count > (SIZE_MAX - blocks - groups) / sizeof(HashEntry)) return false;
    size_t bytes = size_t(count) * sizeof(HashEntry) + size_t(blocks + groups);
    void* block = allocate_zeroed_pages(bytes);
    if (block == nullptr) return false;
    release_block();
    // Zero bytes are empty entries and unmarked blocks; the system's zeroed pages need no pass.
    tt_memory = static_cast<HashEntry*>(block);
    written_blocks = reinterpret_cast<std::atomic<uint8_t>*>(tt_memory + count);
    written_groups = written_blocks + blocks;
    allocated_count = count;
    allocated_bytes = bytes;
    block_count = blocks;
    group_count = groups;
    tt_entries = uint32_t(entries);
    // With no entries the mask is 0, so every window stays within the spare entries.
    tt_mask = entries == 0 ? 0 : (uint64_t(1) << (63 - __builtin_clzll(entries))) - 1;
    tt_white_base = tt_memory;
    tt_black_base = tt_memory + entries;
    hash_size_mb = int16_t(size_mb);
    hash_fill.store(0.0, mo_relaxed);
    tt_age.store(0, mo_relaxed);
    // A store marks the maps: they come in now (a 2048th of the block), the entries with
    // the fill.
    touch_map_pages();
    take_on_block(block, bytes, tt_memory, size_t(count), entries, tt_mask);
    return true;
}

// The next size to try after size_mb failed: halves, but passes through the default.
int smaller_size(int size_mb) {
    int half = size_mb / 2;
    return size_mb > DEFAULT_HASH_MB && half < DEFAULT_HASH_MB ? DEFAULT_HASH_MB : half;
}

}  // namespace

int alloc_hash_table() {
    int wanted = hash_size_mb;
    // The old block goes first: the new one may need its room.
    release_block();
    int size = wanted;
    while (!install_block(size)) {
        if (size == 0) return -1;
        size = smaller_size(size);
    }
    if (size == wanted) return 0;
    print_message("Hash size %d MB cannot be allocated, using %d MB", wanted, size);
    return 1;
}

int resize_hash_table(int size_mb) {
    int previous = tt_memory != nullptr ? hash_size_mb : DEFAULT_HASH_MB;
    int result = 0;
    // Both blocks may not fit at once: try again without the old one, and else make the
    // old size again (or whatever still can be made below it).
    if (!install_block(size_mb)) {
        release_block();
        if (!install_block(size_mb)) {
            int size = previous;
            while (!install_block(size) && size > 0) size = smaller_size(size);
            print_message("Hash size %d MB cannot be allocated, keeping %d MB", size_mb, int(hash_size_mb));
            result = -1;
        }
    }
    start_table_fill();
    return result;
}

bool make_exact_hash_table(int size_mb) {
    if (install_block(size_mb)) return true;
    release_block();  // both blocks may not fit at once
    return install_block(size_mb);
}

void free_hash_table() { release_block(); }

// One thread per 256 MB of table either way, as many as a clear of it all would take.
void prepare_hash_table() {
    if (tt_memory == nullptr || fill_all_in()) return;
    share_groups([](uint64_t, uint64_t) { bring_in_rest(); }, group_count);
    mark_block_in();
}

// Asked between searches at every turn of the engine loop: once the table is in, one load.
void start_table_fill() {
    if (tt_memory != nullptr && !fill_all_in())
        start_fill_threads(worker_count(group_count));
}

// Stores land only in chunks that are in, and a fill thread's write there changes nothing:
// the zeroing goes on beside the fill.
void clear_hash_table() {
    if (tt_memory != nullptr) share_groups(zero_written, count_written_groups());
    hash_fill.store(0.0, mo_relaxed);
    tt_age.store(0, mo_relaxed);
}

void hash_usage() {
    if (tt_entries < 3000 || tt_memory == nullptr) {
        hash_fill.store(0.0, mo_relaxed);
        return;
    }
    int16_t age = tt_age.load(mo_relaxed);
    const HashEntry* first = tt_memory + tt_entries / 2 - 500;
    if (!entries_in(first, first + 999)) {  // nothing is stored there yet
        hash_fill.store(0.0, mo_relaxed);
        return;
    }
    int count = 0;
    for (int i = 0; i < 1000; i++) count += first[i].age.load(mo_relaxed) == age;
    hash_fill.store(count * 0.001, mo_relaxed);
}

void prefetch_hash(const Position& pos) {
    if (const HashEntry* window = window_in_use(full_key(pos), pos.side_to_move)) __builtin_prefetch(window);
}

bool probe_hash(const Position& pos, int ply, HashHit& hit) {
    ThreadData& t = *pos.thread;
    bump(t.tt_probes);
    if (!table_in_use()) return false;
    uint64_t key = full_key(pos);
    const HashEntry* e = find_entry(key, pos.side_to_move);
    EntryFields f;
    if (e == nullptr || !read_verified(*e, key, f)) return false;
    if (!move_fits(pos, f.move)) return false;
    if (f.depth < -10) return false;
    bump(t.tt_hits);
    int score = f.score;
    if (score < MATE_LIMIT_LOW) score += ply;
    else if (score > MATE_LIMIT_HIGH) score -= ply;
    hit.move = f.move;
    hit.score = score;
    hit.depth = f.depth;
    hit.bound = f.bound;
    return true;
}

void store_hash(const Position& pos, int ply, int depth, int score, Move move, int alpha, int beta) {
    if (depth < 0 || !table_in_use()) return;
    int bound = score >= beta ? BOUND_LOWER : score > alpha ? BOUND_EXACT : BOUND_UPPER;
    if (score < MATE_LIMIT_LOW) score -= ply;
    else if (score > MATE_LIMIT_HIGH) score += ply;
    uint64_t key = full_key(pos);
    uint32_t high = uint32_t(key >> 32);
    HashEntry* window = window_in_use(key, pos.side_to_move);
    if (window == nullptr) return;

    HashEntry* target = nullptr;
    for (int j = 0; j < 4; j++)
        if (window[j].key_high.load(mo_relaxed) == high) {
            target = &window[j];
            break;
        }
    if (target != nullptr) {
        if (depth < entry_depth(*target) - 2) return;
    } else {
        int lowest = 0;
        for (int j = 0; j < 4; j++) {
            int value = window[j].age.load(mo_relaxed) * 16 + entry_depth(window[j]);
            if (j == 0 || value < lowest) {
                lowest = value;
                target = &window[j];
            }
        }
        if (depth < entry_depth(*target) - 7) return;
    }
    mark_written(target);
    target->key_high.store(high, mo_relaxed);
    target->check.store(hash_check_word(key, move, score, bound, int8_t(depth)), mo_relaxed);
    target->score.store(int16_t(score), mo_relaxed);
    target->age.store(tt_age.load(mo_relaxed), mo_relaxed);
    target->move.store(move, mo_relaxed);
    target->bound.store(uint8_t(bound), mo_relaxed);
    target->depth.store(int8_t(depth), mo_relaxed);
}

void extend_pv_from_hash(Position& pos, int d, Move* pv) {
    if (d > MAX_DEPTH) return;
    pv[d + 1] = MOVE_NONE;
    if (!table_in_use()) return;
    uint64_t key = full_key(pos);
    const HashEntry* e = find_entry(key, pos.side_to_move);
    EntryFields f;
    if (e == nullptr || !read_verified(*e, key, f)) return;
    const Move move = f.move;
    if (move == MOVE_NONE || !move_fits(pos, move) || f.depth <= 0) return;
    if (is_draw_by_rule(pos, 1, 0) != NO_DRAW) return;
    if (!is_legal_move(pos, pos.side_to_move, move)) return;
    pv[d] = move;
    make_move(pos, move);
    extend_pv_from_hash(pos, d + 1, pv);
    unmake_move(pos);
}
