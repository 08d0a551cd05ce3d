// Node search (early tests, table probe, pruning, null move, internal deepening) and the
// move loop with its extensions, reductions, history and killer updates.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/thread_data.h"

constexpr int MAX_SEARCH_PLY = 65;      // deepest ply that searches (a node writes ply + 2)

// Set by the console: a node whose pieces-only key equals it prints the path to it.
extern std::atomic<uint64_t> trace_key;

// Searches a node below the root; fail-hard within [alpha, beta] outside the early exits.
int search_node(Position& pos, int side, int ply, int depth, int alpha, int beta, int pv,
                Move* pv_line);

// The move loop of a node; returns the best score (not clamped), 0 when stopped.
int search_moves(Position& pos, int side, int ply, int depth, int alpha, int beta,
                 int in_check, int pv, Move* pv_line);

// History reward of a quiet move: h += (8192 - h) / 64.
void history_bonus(ThreadData& t, const MoveEntry& entry);

// 1 when a slider of type 3 (bishop), 4 (rook) or 5 (queen) moving from -> to newly
// reaches a square of targets (through own sliders of its kind) that its side attacks.
int slider_threat_test(Position& pos, int type, int from, int to, Bitboard targets);

// Move-class bits of a move at a node (capture, check, discovered check, pawn pushes).
enum MoveClass : int {
    CLASS_CAPTURE = 1, CLASS_CHECK = 2, CLASS_DISCOVERED = 4, CLASS_SEVENTH = 8,
    CLASS_QUEEN_PROMOTION = 0x10, CLASS_PAWN_PUSH = 0x20
};
int classify_move(Position& pos, int side, const MoveEntry& entry);
