// Shared set-up and checks of the engine's fuzz targets: the engine started once, a
// second thread record to read positions on, and the checks that a position is sound. The
// private folder and the captured output are in fuzz_files.h; fen_of and legal_moves in
// tests/support/position_text.h; what a move word names in move_words.h.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "fen_fields.h"
#include "fuzz_check.h"
#include "fuzz_files.h"
#include "move_words.h"
#include "position_text.h"
#include "search/engine_init.h"

namespace fuzz {

// The engine's start-up as the program does it, the log off.
inline void start_engine() {
    log_enabled = 0;
    for (auto& slot : thread_table) slot.store(nullptr, std::memory_order_relaxed);
    FUZZ_CHECK(init_engine(nullptr) == 0, "the engine cannot start");
}

// A thread record of the target's own, beside the engine's: positions read there leave
// the game record alone.
inline ThreadData& scratch_record() {
    static ThreadData* record = [] {
        ThreadData* t = new ThreadData{};
        t->ply_stack[0].move_list = &t->move_buffer[0];
        t->ply_stack[1].move_list = &t->move_buffer[1];
        t->pos.thread = t;
        return t;
    }();
    return record[0];
}

// Squares of a piece list as a bitboard; checks the list is ended and holds no square twice.
inline Bitboard listed_squares(const uint8_t* list) {
    Bitboard listed = 0;
    int n = 0;
    for (; *list != NO_SQUARE; list++, n++) {
        FUZZ_CHECK(n < MAX_PIECES_OF_KIND && *list < 64, "a piece list runs past its end");
        FUZZ_CHECK(!(listed & bit(*list)), "a square listed twice");
        listed |= bit(*list);
    }
    return listed;
}

// Two positions are the same: board, bitboards, lists (as sets), material, keys, side,
// rights, en-passant square, and (when with_rule50) the fifty-move count.
inline bool same_position(const Position& a, const Position& b, bool with_rule50) {
    if (std::memcmp(a.board, b.board, sizeof a.board) != 0) return false;
    for (int c = 0; c < 2; c++) {
        for (int type = 0; type < 7; type++) {
            if (a.piece_bb[c][type] != b.piece_bb[c][type]) return false;
            if (listed_squares(a.piece_list[c][type]) != listed_squares(b.piece_list[c][type])) return false;
        }
        if (a.material_sig[c] != b.material_sig[c] || a.nonpawn_material[c] != b.nonpawn_material[c]) return false;
    }
    if (a.key != b.key || a.pawn_key != b.pawn_key || full_key(a) != full_key(b)) return false;
    if (a.side_to_move != b.side_to_move || a.castling != b.castling || a.ep_square != b.ep_square) return false;
    return !with_rule50 || a.rule50 == b.rule50;
}

// Every field derived from the board (keys, lists, bitboards, material) equals what a
// build from scratch gives, and the side not to move is not in check.
inline void check_derived_fields(const Position& pos) {
    Position fresh{};
    clear_position(fresh);
    for (int sq = 0; sq < 64; sq++) {
        int code = pos.board[sq];
        if (code == 0) continue;
        FUZZ_CHECK(piece_type(code) >= PAWN && piece_type(code) <= KING, "a board square holds no piece code");
        put_piece(fresh, piece_colour(code), piece_type(code), sq);
    }
    compute_keys(fresh);
    fresh.side_to_move = pos.side_to_move;
    fresh.castling = pos.castling;
    fresh.ep_square = pos.ep_square;
    FUZZ_CHECK(pos.board[64] == 0, "the board's spare square is set");
    FUZZ_CHECK(same_position(pos, fresh, false), "the position differs from one built from its board (keys, lists, material)");
    FUZZ_CHECK(popcount(pos.piece_bb[0][KING]) == 1 && popcount(pos.piece_bb[1][KING]) == 1, "not one king a side");
    FUZZ_CHECK(!in_check(pos, pos.side_to_move ^ 1), "the side not to move is in check");
    for (const CastlingHome& h : castling_homes)
        if ((pos.castling & h.right) != 0)
            FUZZ_CHECK(pos.board[h.king] == piece_code(h.colour, KING) && pos.board[h.rook] == piece_code(h.colour, ROOK),
                       "a castling right is held without its king and rook at home");
    FUZZ_CHECK((pos.castling & ~15) == 0, "castling rights beyond the four");
}

// check_derived_fields, and the FEN written says that position (fen_fields.h), reads back
// to it and writes the same text.
inline void check_sound(const Position& pos) {
    check_derived_fields(pos);

    const std::string fen = fen_of(pos);
    check_written_as_position(pos, fen);
    Position& again = scratch_record().pos;
    FUZZ_CHECK(set_position_from_fen(again, fen.c_str(), false), "the FEN written is refused when read back");
    FUZZ_CHECK(same_position(again, pos, false), "the FEN written reads back to another position");
    FUZZ_CHECK(fen_of(again) == fen, "the FEN read back writes another text");
}

// True when text names a legal move of the position of fen, in its coordinate form (UCI's
// e7e8q, or the console's e7e8=Q); "null" (and UCI's "0000") only when there is no legal
// move. played_fen receives the position after the move.
inline bool names_legal_move(const std::string& fen, const std::string& text, bool uci,
                             std::string* played_fen = nullptr) {
    Position& pos = scratch_record().pos;
    FUZZ_CHECK(set_position_from_fen(pos, fen.c_str(), false), "a searched position cannot be read back");
    if (text == "null" || text == "0000") return legal_moves(pos).empty();
    const Move m = legal_move_named(pos, text, uci);
    if (m == MOVE_NONE) return false;
    if (played_fen != nullptr) {
        make_move(pos, m);
        *played_fen = fen_of(pos);
        unmake_move(pos);
    }
    return true;
}

}  // namespace fuzz
