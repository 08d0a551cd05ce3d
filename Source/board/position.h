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

// Empties a record's undo history (nothing played, nothing to replay, no last move): its
// position is where the game starts. Does nothing for a position of no record.
void reset_history(ThreadData* t);

// Puts a piece on an empty square; the keys are the caller's (toggle_piece_key or compute_keys).
inline void put_piece(Position& pos, int colour, int type, int square) {
    pos.board[square] = uint8_t(piece_code(colour, type));
    uint8_t* list = pos.piece_list[colour][type];
    while (*list != NO_SQUARE) list++;
    list[0] = uint8_t(square);
    list[1] = NO_SQUARE;
    pos.nonpawn_material[colour] += nonpawn_unit[type];
    pos.material_sig[colour] += material_sig_unit[type];
    pos.piece_bb[colour][0] |= bit(square);
    pos.piece_bb[colour][type] |= bit(square);
}
void compute_keys(Position& pos);

// Sets the position from FEN/EPD text. The text is checked first; a text that does not
// describe a sound position prints "Illegal EPD record" and leaves pos unchanged.
// Returns true when the position was installed. With report false nothing is printed (a
// tool that reads the same file many times says what is wrong with it once).
bool set_position_from_fen(Position& pos, const char* text, bool report = true);

// Writes the four FEN fields (at most 81 characters and a terminating zero).
void position_to_fen(const Position& pos, char* buffer);
void print_board(const Position& pos);

// 1 when a piece of side attacks sq (whatever stands on sq). Cheap table tests first, then
// each slider candidate with one between_mask lookup.
inline int is_square_attacked(const Position& pos, int sq, int side) {
    const Bitboard* own = pos.piece_bb[side];
    if (pawn_attacks[side ^ 1][sq] & own[PAWN]) return 1;
    if (knight_attacks[sq] & own[KNIGHT]) return 1;
    if (king_attacks[sq] & own[KING]) return 1;
    Bitboard occ = occupancy(pos);
    Bitboard sliders = (own[BISHOP] | own[QUEEN]) & bishop_attacks_empty[sq];
    while (sliders)
        if (!(between_mask[pop_lsb(sliders)][sq] & occ)) return 1;
    sliders = (own[ROOK] | own[QUEEN]) & rook_attacks_empty[sq];
    while (sliders)
        if (!(between_mask[pop_lsb(sliders)][sq] & occ)) return 1;
    return 0;
}

// 1 when the side's king is attacked.
inline int in_check(const Position& pos, int side) { return is_square_attacked(pos, king_square(pos, side), side ^ 1); }
