// Shared helpers of the board tests: set-up on the game record, perft, a consistency check.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "position_text.h"

// Sets the game record (slot 0) from fen; fails the test when the text is refused.
inline Position& game_position(const char* fen) {
    // The game record is the ThreadData these helpers set up and return.
    ThreadData* t = game_record();
    // EXPECT rather than ASSERT, so a refused FEN fails the test but still returns the position.
    EXPECT_TRUE(set_position_from_fen(t->pos, fen)) << fen;
    return t->pos;
}

inline uint64_t perft(ThreadData& t, int depth) {
    // The count is reset first because perft_count adds its leaves to t.nodes.
    t.nodes = 0;
    perft_count(t, t.pos.side_to_move, t.ply, depth);
    return t.nodes;
}

inline uint64_t perft_of(const char* fen, int depth) {
    game_position(fen);
    return perft(*game_record(), depth);
}

inline Move move_of(const char* from, const char* to, Move flags = 0) {
    // The square from each name is file plus eight times rank; flags such as a promotion piece are
    // ORed onto the code.
    return Move(make_move_code((from[0] - 'a') + 8 * (from[1] - '1'), (to[0] - 'a') + 8 * (to[1] - '1')) | flags);
}

// Every derived field equals what a fresh build from the board gives.
inline ::testing::AssertionResult position_consistent(const Position& pos) {
    // Built only from the board array through put_piece and compute_keys, so any field that make
    // or unmake updates step by step is compared with a full recomputation.
    Position fresh{};
    clear_position(fresh);
    for (int sq = 0; sq < 64; sq++)
        if (int code = pos.board[sq]) put_piece(fresh, piece_colour(code), piece_type(code), sq);
    compute_keys(fresh);
    // Index 64 beyond the 64 squares must stay zero.
    if (pos.board[64] != 0) return ::testing::AssertionFailure() << "board[64] set";
    for (int c = 0; c < 2; c++) {
        if (pos.material_sig[c] != fresh.material_sig[c]) return ::testing::AssertionFailure() << "material_sig " << c;
        if (pos.nonpawn_material[c] != fresh.nonpawn_material[c])
            return ::testing::AssertionFailure() << "nonpawn_material " << c;
        for (int type = 0; type < 7; type++) {
            if (pos.piece_bb[c][type] != fresh.piece_bb[c][type])
                return ::testing::AssertionFailure() << "piece_bb " << c << " " << type;
            // Type 0 has no pieces, so its list must be empty at once.
            if (type == 0) {
                if (pos.piece_list[c][0][0] != NO_SQUARE) return ::testing::AssertionFailure() << "list 0";
                continue;
            }
            // Same squares, in any order.
            Bitboard listed = 0;
            int n = 0;
            // Each list ends at NO_SQUARE.
            for (const uint8_t* sq = pos.piece_list[c][type]; *sq != NO_SQUARE; sq++, n++) listed |= bit(*sq);
            // Comparing the count with popcount catches a square listed twice, which sets one bit
            // but counts two.
            if (listed != fresh.piece_bb[c][type] || n != popcount(listed))
                return ::testing::AssertionFailure() << "piece_list " << c << " " << type;
        }
    }
    if (pos.key != fresh.key) return ::testing::AssertionFailure() << "key";
    if (pos.pawn_key != fresh.pawn_key) return ::testing::AssertionFailure() << "pawn_key";
    return ::testing::AssertionSuccess();
}
