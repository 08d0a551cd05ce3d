// Basic chess types shared by every layer: squares, pieces, moves, list entries.
#pragma once
#include <cstdint>

using Bitboard = uint64_t;
using Move = uint16_t;

enum Colour : int { WHITE = 0, BLACK = 1 };
enum PieceType : int { NO_TYPE = 0, PAWN = 1, KNIGHT = 2, BISHOP = 3, ROOK = 4, QUEEN = 5, KING = 6 };

constexpr int NO_SQUARE = 64;

// Castling right bits.
constexpr int WHITE_SHORT = 1, WHITE_LONG = 2, BLACK_SHORT = 4, BLACK_LONG = 8;

// Move code: to-square bits 0-5, from-square bits 8-13, promotion flags.
constexpr Move MOVE_NONE = 0;
constexpr Move MOVE_END = 0xFFFF;
constexpr Move PROMO_QUEEN = 0x40;
constexpr Move PROMO_KNIGHT = 0x80;
constexpr Move PROMO_BISHOP = 0x4000;
constexpr Move PROMO_ROOK = 0x8000;
constexpr Move PROMO_MASK = PROMO_QUEEN | PROMO_KNIGHT | PROMO_BISHOP | PROMO_ROOK;

constexpr int move_to(Move m) { return m & 63; }
constexpr int move_from(Move m) { return (m >> 8) & 63; }
constexpr Move make_move_code(int from, int to) { return Move(from * 256 + to); }
constexpr int piece_type(int code) { return code & 7; }
constexpr int piece_colour(int code) { return code >> 3; }
constexpr int piece_code(int colour, int type) { return type + 8 * colour; }

// Type a promotion move turns its pawn into (0 for a non-promotion).
constexpr int promotion_type(Move m) {
    return (m & PROMO_QUEEN) ? QUEEN : (m & PROMO_KNIGHT) ? KNIGHT
         : (m & PROMO_BISHOP) ? BISHOP : (m & PROMO_ROOK) ? ROOK : 0;
}

// One move-list entry; the generators fill move, piece and captured.
struct MoveEntry {
    Move move;
    int16_t score;
    uint8_t piece;
    uint8_t captured;
};

// One entry of a thread's undo history.
struct UndoEntry {
    Move move;
    uint8_t captured_type;
    uint8_t ep_square;
    uint8_t rule50;
    uint8_t castling;
    uint64_t key;
    uint64_t pawn_key;
};

// A principal variation indexed by ply: [1] root move, [2] reply, 0 ends it.
constexpr int PV_LENGTH = 70;
using PvLine = Move[PV_LENGTH];
// The deepest search: the largest depth_limit a command or switch sets, and the depth a
// search without a depth of its own runs to.
constexpr int MAX_DEPTH = 66;
// A line completed from the table ends at most at index MAX_DEPTH + 1.
static_assert(MAX_DEPTH + 1 < PV_LENGTH);

// Size limits of the thread record.
constexpr int MAX_PLY = 70;               // search stack entries
constexpr int UNDO_SIZE = 800;            // undo history entries
constexpr int MAX_GAME_PLIES = UNDO_SIZE - MAX_PLY - 10;  // game moves held; the rest is the search's room
// What a full game history keeps when it drops its oldest part: repetitions and the
// fifty-move rule look back at most rule50 plies, and rule50 never exceeds 255.
constexpr int GAME_HISTORY_KEPT = 256;
constexpr int MAX_PIECES_OF_KIND = 10;    // per colour and type
// Pseudo-legal moves of one position stay far below this bound (16 pieces, each at most
// 27 targets, promotions 4 per target); each ply's list gets this much room.
constexpr int MAX_LIST_MOVES = 512;
constexpr int MOVE_BUFFER_SIZE = (MAX_PLY + 2) * MAX_LIST_MOVES;
