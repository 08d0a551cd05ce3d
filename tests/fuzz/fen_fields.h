// Position text judged from the FEN format alone, for the fuzz targets' oracles: what a
// text says is read here, never by the engine's reader or writer. The fields, separated by
// blanks (space, tab, carriage return, newline): the placement (eight ranks from the
// eighth, '/' between them, each of eight squares given by piece letters, PNBRQK for white
// and pnbrqk for black, and digits 1-8 counting empty squares), the side to move (w or b),
// the castling letters (KQkq, or -) and the en-passant square (-, or -1 as older suites
// write it). Missing trailing fields: white to move, no rights, no square. What follows the
// fourth field (counters, EPD operations) says nothing of the position.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "fuzz_check.h"

namespace fuzz {

struct FenText {
    bool read = false;       // the text has the form above
    int board[64] = {};      // piece_code, 0 for an empty square (a1 = 0, h8 = 63)
    int side = WHITE;
    int castling = 0;        // WHITE_SHORT | WHITE_LONG | BLACK_SHORT | BLACK_LONG
    int ep = NO_SQUARE;
};

// Each castling right: its letter, and the squares its king and rook start on (a right
// lives only as long as both stand there).
struct CastlingHome {
    char letter;
    int right, colour, king, rook;
};
inline constexpr CastlingHome castling_homes[4] = {{'K', WHITE_SHORT, WHITE, 4, 7},
                                                   {'Q', WHITE_LONG, WHITE, 4, 0},
                                                   {'k', BLACK_SHORT, BLACK, 60, 63},
                                                   {'q', BLACK_LONG, BLACK, 60, 56}};

namespace fen_detail {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) i++;
        size_t end = i;
        while (end < text.size() && !is_blank(text[end])) end++;
        if (end > i) fields.push_back(text.substr(i, end - i));
        i = end;
    }
    return fields;
}

inline bool read_placement(const std::string& field, int board[64]) {
    static const char letters[2][7] = {"PNBRQK", "pnbrqk"};
    int rank = 7, file = 0;
    for (char c : field) {
        if (c == '/') {
            if (file != 8 || rank == 0) return false;
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return false;
        } else {
            if (file > 7) return false;
            int code = 0;
            for (int colour = 0; colour < 2; colour++)
                if (const char* hit = std::strchr(letters[colour], c); hit != nullptr && c != 0)
                    code = piece_code(colour, PAWN + int(hit - letters[colour]));
            if (code == 0) return false;
            board[rank * 8 + file++] = code;
        }
    }
    return rank == 0 && file == 8;
}

}  // namespace fen_detail

// The text up to its first zero byte, as a C string reader sees it.
inline FenText read_fen_text(const std::string& whole) {
    using namespace fen_detail;
    FenText t;
    const std::vector<std::string> f = fields_of(std::string(whole.c_str()));
    if (f.empty() || !read_placement(f[0], t.board)) return t;
    if (f.size() > 1) {
        if (f[1] != "w" && f[1] != "b") return t;
        t.side = f[1] == "b" ? BLACK : WHITE;
    }
    if (f.size() > 2 && f[2] != "-") {
        for (char c : f[2]) {
            int right = 0;
            for (const CastlingHome& h : castling_homes) right |= c == h.letter ? h.right : 0;
            if (right == 0) return t;
            t.castling |= right;
        }
    }
    if (f.size() > 3 && f[3] != "-" && f[3] != "-1") {
        if (f[3].size() != 2 || f[3][0] < 'a' || f[3][0] > 'h' || f[3][1] < '1' || f[3][1] > '8') return t;
        t.ep = (f[3][0] - 'a') + 8 * (f[3][1] - '1');
    }
    t.read = true;
    return t;
}

// The rights of t whose king and rook stand where they started: the ones a position keeps.
inline int backed_rights(const FenText& t) {
    int kept = 0;
    for (const CastlingHome& h : castling_homes)
        if ((t.castling & h.right) != 0 && t.board[h.king] == piece_code(h.colour, KING) &&
            t.board[h.rook] == piece_code(h.colour, ROOK))
            kept |= h.right;
    return kept;
}

// The en-passant square of t a position keeps: one a pawn of the side not to move has just
// passed in a double step (that pawn on the square beyond it, it and the square the pawn
// came from empty); otherwise none.
inline int kept_ep_square(const FenText& t) {
    if (t.ep == NO_SQUARE) return NO_SQUARE;
    const int mover = t.side ^ 1, step = mover == WHITE ? 8 : -8;
    const int from = t.ep - step, to = t.ep + step;
    const bool double_step = t.ep / 8 == (mover == WHITE ? 2 : 5) && t.board[to] == piece_code(mover, PAWN) &&
                             t.board[t.ep] == 0 && t.board[from] == 0;
    return double_step ? t.ep : NO_SQUARE;
}

// A position read from text is what the text says: the same pieces on the same squares,
// the side to move, the rights the letters give that are backed, the en-passant square
// that is kept.
inline void check_read_as_text(const Position& pos, const std::string& text) {
    const FenText t = read_fen_text(text);
    FUZZ_CHECK(t.read, "a position text of no FEN form was read");
    for (int sq = 0; sq < 64; sq++)
        FUZZ_CHECK(pos.board[sq] == t.board[sq], "a position read has other pieces than its text places");
    FUZZ_CHECK(pos.side_to_move == t.side, "a position read has another side to move than its text");
    FUZZ_CHECK(pos.castling == backed_rights(t), "a position read has other castling rights than its text gives");
    FUZZ_CHECK(pos.ep_square == kept_ep_square(t), "a position read has another en-passant square than its text gives");
}

// The text written for a position says exactly that position.
inline void check_written_as_position(const Position& pos, const std::string& text) {
    const FenText t = read_fen_text(text);
    FUZZ_CHECK(t.read, "the FEN written has no FEN form");
    for (int sq = 0; sq < 64; sq++)
        FUZZ_CHECK(pos.board[sq] == t.board[sq], "the FEN written places other pieces");
    FUZZ_CHECK(pos.side_to_move == t.side && pos.castling == t.castling && pos.ep_square == t.ep,
               "the FEN written gives another side to move, other rights or another en-passant square");
}

}  // namespace fuzz
