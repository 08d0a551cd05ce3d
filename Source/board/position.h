// The position record, its set-up from FEN/EPD text, FEN output and board display.
#pragma once
#include <cstdint>
#include "board/bitboard.h"

struct ThreadData;

struct Position {
    ThreadData* thread;                  // record that embeds this position
    uint8_t board[65];                   // piece code per square; [64] always 0
    Bitboard piece_bb[2][7];             // [colour][0 = all, 1..6 = type]
    uint8_t piece_list[2][7][MAX_PIECES_OF_KIND + 1];  // squares, ended by 64
    uint64_t key;                        // pieces only
    uint64_t pawn_key;
    uint32_t material_sig[2];            // 4-bit counts: P, N, B, R, Q
    int16_t nonpawn_material[2];
    uint8_t side_to_move;
    uint8_t rule50;
    uint8_t castling;
    uint8_t ep_square;
};

inline constexpr const char* start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

inline Bitboard occupancy(const Position& pos) { return pos.piece_bb[0][0] | pos.piece_bb[1][0]; }
inline int king_square(const Position& pos, int side) { return pos.piece_list[side][KING][0]; }

void clear_position(Position& pos);
void put_piece(Position& pos, int colour, int type, int square);
void compute_keys(Position& pos);

// Sets the position from FEN/EPD text. The text is checked first; a text that does not
// describe a sound position prints "Illegal EPD record" and leaves pos unchanged.
// Returns true when the position was installed.
bool set_position_from_fen(Position& pos, const char* text);

// Writes the four FEN fields (at most 81 characters and a terminating zero).
void position_to_fen(const Position& pos, char* buffer);
void print_board(const Position& pos);

// 1 when a piece of side attacks sq.
int is_square_attacked(const Position& pos, int sq, int side);
