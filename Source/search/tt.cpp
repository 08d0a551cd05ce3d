#include "search/tt.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "search/draw.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "base/platform.h"

int16_t hash_size_mb = 64;
uint32_t tt_entries = 0;
HashEntry* tt_memory = nullptr;
uint64_t tt_mask = 0;
HashEntry* tt_white_base = nullptr;
HashEntry* tt_black_base = nullptr;
std::atomic<int16_t> tt_age{0};
std::atomic<uint8_t> hash_mode{1};
std::atomic<double> hash_fill{0.0};

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr std::align_val_t TT_ALIGN{64};
constexpr int MATE_LIMIT_HIGH = 9696;
constexpr int MATE_LIMIT_LOW = -9697;

uint64_t allocated_count = 0;   // entries in tt_memory, spare ones included

uint32_t check_word(uint64_t key, Move move, int score) {
    return uint32_t(key) ^ (uint32_t(move) << 16) ^ uint32_t(int32_t(score) + 15000);
}

// A table move must move a piece of the side to move onto a square it does not occupy.
bool move_fits(const Position& pos, Move move) {
    if (move == MOVE_NONE) return true;
    int from = pos.board[move_from(move)], to = pos.board[move_to(move)];
    int side = pos.side_to_move;
    return from != 0 && piece_colour(from) == side && (to == 0 || piece_colour(to) != side);
}

void clear_entry(HashEntry& e) {
    e.key_high.store(0, mo_relaxed);
    e.check.store(0, mo_relaxed);
    e.move.store(0, mo_relaxed);
    e.score.store(0, mo_relaxed);
    e.age.store(0, mo_relaxed);
    e.bound.store(0, mo_relaxed);
    e.depth.store(-50, mo_relaxed);
}

// First entry of the window whose key_high matches, with its age refreshed; null when none.
HashEntry* find_entry(uint64_t key, int side) {
    HashEntry* window = hash_window(key, side);
    uint32_t high = uint32_t(key >> 32);
    for (int j = 0; j < 4; j++) {
        HashEntry& e = window[j];
        if (e.key_high.load(mo_relaxed) == high) {
            e.age.store(tt_age.load(mo_relaxed), mo_relaxed);
            return &e;
        }
    }
    return nullptr;
}

bool entry_verified(const HashEntry& e, uint64_t key) {
    return e.check.load(mo_relaxed) == check_word(key, e.move.load(mo_relaxed), e.score.load(mo_relaxed));
}

bool table_in_use() { return hash_mode.load(mo_relaxed) != 0 && tt_white_base != nullptr; }

void release_block() {
    if (tt_memory != nullptr) ::operator delete[](tt_memory, TT_ALIGN);
    tt_memory = tt_white_base = tt_black_base = nullptr;
    tt_entries = 0;
    tt_mask = 0;
    allocated_count = 0;
}

}  // namespace

int alloc_hash_table() {
    static bool keys_made = false;
    if (!keys_made) {
        init_zobrist_keys();
        keys_made = true;
    }
    // The block is freed below: no search may still be reading it.
    if (count_busy_threads() != 0) {
        stop_if_running(2);
        while (count_busy_threads() != 0) sleep_ms(1);
    }
    release_block();

    uint64_t entries = hash_size_mb > 0 ? uint64_t(hash_size_mb) * 65536 : 0;
    uint64_t count = entries + TT_SPARE_ENTRIES;
    if (entries > UINT32_MAX || count > SIZE_MAX / sizeof(HashEntry)) return -1;
    void* block = ::operator new[](size_t(count) * sizeof(HashEntry), TT_ALIGN, std::nothrow);
    if (block == nullptr) return -1;
    tt_memory = static_cast<HashEntry*>(block);
    for (uint64_t i = 0; i < count; i++) new (&tt_memory[i]) HashEntry();
    allocated_count = count;
    tt_entries = uint32_t(entries);
    // With no entries the mask is 0, so every window stays within the spare entries.
    tt_mask = entries == 0 ? 0 : (uint64_t(1) << (63 - __builtin_clzll(entries))) - 1;
    tt_white_base = tt_memory;
    tt_black_base = tt_memory + entries;
    clear_hash_table();
    return 0;
}

void free_hash_table() { release_block(); }

void clear_hash_table() {
    if (tt_memory != nullptr) {
        uint64_t end = uint64_t(tt_entries) + 16;
        for (uint64_t i = 0; i < end && i < allocated_count; i++) clear_entry(tt_memory[i]);
    }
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
    int count = 0;
    for (int i = 0; i < 1000; i++) count += first[i].age.load(mo_relaxed) == age;
    hash_fill.store(count * 0.001, mo_relaxed);
}

void prefetch_hash(const Position& pos) {
    if (tt_white_base != nullptr) __builtin_prefetch(hash_window(full_key(pos), pos.side_to_move));
}

bool probe_hash(const Position& pos, int ply, HashHit& hit) {
    ThreadData& t = *pos.thread;
    bump(t.tt_probes);
    if (!table_in_use()) return false;
    uint64_t key = full_key(pos);
    const HashEntry* e = find_entry(key, pos.side_to_move);
    if (e == nullptr || !entry_verified(*e, key)) return false;
    Move move = e->move.load(mo_relaxed);
    if (!move_fits(pos, move)) return false;
    int depth = e->depth.load(mo_relaxed);
    if (depth < -10) return false;
    bump(t.tt_hits);
    int score = e->score.load(mo_relaxed);
    if (score < MATE_LIMIT_LOW) score += ply;
    else if (score > MATE_LIMIT_HIGH) score -= ply;
    hit.move = move;
    hit.score = score;
    hit.depth = depth;
    hit.bound = e->bound.load(mo_relaxed);
    return true;
}

void store_hash(const Position& pos, int ply, int depth, int score, Move move, int alpha, int beta) {
    if (depth < 0 || !table_in_use()) return;
    int bound = score >= beta ? BOUND_LOWER : score > alpha ? BOUND_EXACT : BOUND_UPPER;
    if (score < MATE_LIMIT_LOW) score -= ply;
    else if (score > MATE_LIMIT_HIGH) score += ply;
    uint64_t key = full_key(pos);
    uint32_t high = uint32_t(key >> 32);
    HashEntry* window = hash_window(key, pos.side_to_move);

    HashEntry* target = nullptr;
    for (int j = 0; j < 4; j++)
        if (window[j].key_high.load(mo_relaxed) == high) {
            target = &window[j];
            break;
        }
    if (target != nullptr) {
        if (depth < target->depth.load(mo_relaxed) - 2) return;
    } else {
        int lowest = 0;
        for (int j = 0; j < 4; j++) {
            int value = window[j].age.load(mo_relaxed) * 16 + window[j].depth.load(mo_relaxed);
            if (j == 0 || value < lowest) {
                lowest = value;
                target = &window[j];
            }
        }
        if (depth < target->depth.load(mo_relaxed) - 7) return;
    }
    target->key_high.store(high, mo_relaxed);
    target->check.store(check_word(key, move, score), mo_relaxed);
    target->score.store(int16_t(score), mo_relaxed);
    target->age.store(tt_age.load(mo_relaxed), mo_relaxed);
    target->move.store(move, mo_relaxed);
    target->bound.store(uint8_t(bound), mo_relaxed);
    target->depth.store(int8_t(depth), mo_relaxed);
}

void extend_pv_from_hash(Position& pos, int d, Move* pv) {
    if (d > 66) return;
    pv[d + 1] = MOVE_NONE;
    if (!table_in_use()) return;
    uint64_t key = full_key(pos);
    const HashEntry* e = find_entry(key, pos.side_to_move);
    if (e == nullptr || !entry_verified(*e, key)) return;
    Move move = e->move.load(mo_relaxed);
    if (move == MOVE_NONE || !move_fits(pos, move) || e->depth.load(mo_relaxed) <= 0) return;
    if (is_draw_by_rule(pos, 1, 0) != NO_DRAW) return;
    if (!is_legal_move(pos, pos.side_to_move, move)) return;
    pv[d] = move;
    make_move(pos, move);
    extend_pv_from_hash(pos, d + 1, pv);
    unmake_move(pos);
}
