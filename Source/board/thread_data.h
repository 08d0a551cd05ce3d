// The thread record: a position with its undo history, search stack, move lists,
// ordering tables, evaluation caches and counters. Slot 0 of thread_table is the game
// record; slots 1..thread_count belong to the search threads.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/position.h"

// Counters and words that one thread writes while another reads are relaxed atomics;
// bump() is a plain add on the owning thread (only one writer per record).
template <class T>
inline void bump(std::atomic<T>& counter, T amount = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}
template <class T>
inline T relaxed(const std::atomic<T>& value) { return value.load(std::memory_order_relaxed); }

struct EvalCacheEntry {
    uint64_t key;
    int16_t threat[2];
    int16_t score;
};

struct PawnHashEntry {
    uint64_t pawn_key;
    Bitboard attack_span[2];
    Bitboard passed;
    Bitboard candidates;
    int16_t score[2][2];      // [opening, ending][side]
    uint16_t pawn_files[2];
};

struct PlyEntry;

struct EvalInfo {
    Position* pos;
    PlyEntry* ply_entry;
    PawnHashEntry* pawn_entry;
    Bitboard occupied;
    Bitboard outpost_squares[2];
    Bitboard pinned;
    Bitboard hung;
    Bitboard mobility_area[2];
    Bitboard blocked_pawns;
    Bitboard pawn_blockers;
    Bitboard king_zone[2];
    Bitboard attacks[2][7];
    Bitboard double_attacks[2];
    Bitboard check_squares[3][2];
    int8_t ply;
    int8_t phase;
    uint8_t rank7_target[2];
    int8_t pawn_count[2];
    int8_t phase_material[2];
    uint8_t pawn_hash_hit;
    uint8_t trace;
    int16_t material[2][2];   // [opening, ending][side]
    int16_t score[2][2];      // [opening, ending][side]
    int16_t knight_pawn_bonus;
    int16_t king_attack_units[2];
    uint8_t king_square[2];
};

struct PlyEntry {
    int16_t pv_node;
    int16_t eval_draw;
    int16_t depth;
    int16_t static_eval;
    int16_t alpha;
    int16_t beta;
    int16_t in_iid;
    int16_t move_class;
    int16_t threat[2];
    int16_t moves_searched;
    int32_t tb_wdl;
    Move hash_move;
    Move null_killer;
    Move killer[2];
    Move check_killer;
    uint16_t stage;
    MoveEntry* move_list;
    MoveEntry* current;
};

constexpr int EVAL_CACHE_SIZE = 16384;
constexpr int PAWN_HASH_SIZE = 8192;

struct ThreadData {
    UndoEntry undo_stack[UNDO_SIZE];
    PlyEntry ply_stack[MAX_PLY];
    MoveEntry move_buffer[MOVE_BUFFER_SIZE];
    int16_t history[16][64];
    uint16_t countermove[16][64];
    EvalCacheEntry eval_cache[EVAL_CACHE_SIZE];
    PawnHashEntry pawn_hash[PAWN_HASH_SIZE];
    EvalInfo eval_info;
    uint8_t index;
    std::atomic<uint8_t> command;          // 0 idle, 1 search, 2 renew, 99 end (release/acquire)
    uint32_t seed;
    std::atomic<uint8_t> iteration_depth;
    std::atomic<uint8_t> root_status;
    std::atomic<uint8_t> result_depth;
    std::atomic<uint8_t> seldepth;
    std::atomic<int16_t> root_score;
    int16_t root_eval;
    uint64_t max_nodes;
    std::atomic<uint64_t> nodes;
    std::atomic<uint64_t> tb_hits;
    std::atomic<uint64_t> eval_count;
    std::atomic<uint64_t> eval_cache_hits;
    std::atomic<uint64_t> tt_probes;
    std::atomic<uint64_t> tt_hits;
    std::atomic<uint64_t> pawn_probes;
    std::atomic<uint64_t> pawn_hits;
    uint8_t ext_fraction;
    int16_t undo_count;
    int32_t dropped_plies;                 // game plies before undo_stack[0], no longer held
    int16_t ply;
    Move last_move;
    Position pos;
    PvLine root_pv;
    uint64_t nodes_at_depth[MAX_PLY];
    std::atomic<int16_t> score_at_depth[MAX_PLY];
};

constexpr int MAX_THREADS = 64;
constexpr int DEFAULT_THREADS = 1;
constexpr int MIN_THREADS = 1;
extern std::atomic<ThreadData*> thread_table[MAX_THREADS + 1];
extern std::atomic<uint8_t> thread_count;

inline ThreadData* thread_record(int slot) { return thread_table[slot].load(std::memory_order_acquire); }
inline ThreadData* game_record() { return thread_record(0); }

// (Re)allocates the zero-filled record of a slot; 0, or -1 when memory runs out (the slot
// keeps the record it had).
int alloc_thread_data(int slot);

// The game's true ply count: the history held plus the oldest part a long game dropped.
inline int game_ply(const ThreadData& t) { return t.undo_count + t.dropped_plies; }

// Copies a position into another record, keeping that record's back pointer.
inline void copy_position(Position& to, const Position& from) {
    ThreadData* owner = to.thread;
    to = from;
    to.thread = owner;
}

// Runs gen_all_moves-style work on the game record at a fixed ply: moves made on the game
// record move its ply, so generation outside a search pins it to 1 and restores it after.
struct FixedPly {
    ThreadData& t;
    int16_t saved;
    explicit FixedPly(ThreadData& td) : t(td), saved(td.ply) { t.ply = 1; }
    ~FixedPly() { t.ply = saved; }
};
