// Move words judged from the legal move list alone, for the fuzz targets' oracles: what a
// word names is worked out here from the rules of the forms the engine reads and writes
// (README "Console", board/notation.h), never by its move reader or writer. The forms:
// coordinates (e2e4, with a promotion e7e8q or e7e8=Q), castling (O-O, 0-0, o-o and the
// long forms), and SAN: a pawn's push (e4, e8=Q) or capture (exd5), a piece's move (Nf3,
// Nxf3) with the from-file (Nbd2), the from-rank (N1d2), or the whole from-square where
// one piece of the kind that reaches the square shares the file and another the rank
// (Qa1b2). Marks (+ # ! ?) end the word.
#pragma once
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "position_text.h"

namespace fuzz {

inline std::string square_text(int sq) { return {char('a' + sq % 8), char('1' + sq / 8)}; }

// The coordinate text of a move: e7e8q as UCI writes it, e7e8=Q as the console does.
inline std::string coordinate_of(Move m, bool uci) {
    std::string text = square_text(move_from(m)) + square_text(move_to(m));
    const char* const letters = uci ? " pnbrqk" : " PNBRQK";
    if (const int promoted = promotion_type(m)) {
        if (!uci) text += '=';
        text += letters[promoted];
    }
    return text;
}

// The legal move whose coordinate text (in the given form) is text; MOVE_NONE for none.
inline Move legal_move_named(Position& pos, const std::string& text, bool uci) {
    for (Move m : legal_moves(pos))
        if (coordinate_of(m, uci) == text) return m;
    return MOVE_NONE;
}

struct WordReading {
    bool judged = false;       // the word has one of the forms above
    std::vector<Move> moves;   // the legal moves it names (one when it names a move)
};

namespace words_detail {

inline bool is_file(char c) { return c >= 'a' && c <= 'h'; }
inline bool is_rank(char c) { return c >= '1' && c <= '8'; }

// A promotion letter's piece type (either case), 0 for none.
inline int promotion_letter(char c) {
    switch (c) {
        case 'N': case 'n': return KNIGHT;
        case 'B': case 'b': return BISHOP;
        case 'R': case 'r': return ROOK;
        case 'Q': case 'q': return QUEEN;
        default: return 0;
    }
}

inline int piece_letter(char c) {
    switch (c) {
        case 'N': return KNIGHT;
        case 'B': return BISHOP;
        case 'R': return ROOK;
        case 'Q': return QUEEN;
        case 'K': return KING;
        default: return 0;
    }
}

// Cuts a trailing promotion ("=Q", or the letter alone after a square or a file: "e8Q",
// "edq") off text; false when what is left over is no promotion at all (a "=" without its
// letter).
inline bool take_promotion(std::string& text, int& promoted) {
    promoted = 0;
    if (text.size() >= 2 && text[text.size() - 2] == '=') {
        promoted = promotion_letter(text.back());
        text.resize(text.size() - 2);
        return promoted != 0;
    }
    const char before = text.size() >= 2 ? text[text.size() - 2] : 0;
    if ((is_rank(before) || is_file(before)) && promotion_letter(text.back()) != 0) {
        promoted = promotion_letter(text.back());
        text.pop_back();
    }
    return true;
}

// Squares of pieces of the mover's kind that reach to (a knight's jump, a slider's open
// line), the board as it stands: whom a move to it must be told apart from.
inline std::vector<int> reaching(const Position& pos, int colour, int type, int to) {
    std::vector<int> found;
    const int code = piece_code(colour, type);
    const int tf = to % 8, tr = to / 8;
    auto at = [&](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    if (type == KNIGHT || type == KING) {
        static const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
        static const int king[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        for (const auto& d : type == KNIGHT ? knight : king)
            if (at(tf + d[0], tr + d[1]) && pos.board[(tr + d[1]) * 8 + tf + d[0]] == code)
                found.push_back((tr + d[1]) * 8 + tf + d[0]);
        return found;
    }
    static const int lines[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 8; i++) {
        const bool straight = i < 4;
        if ((type == ROOK && !straight) || (type == BISHOP && straight)) continue;
        for (int f = tf + lines[i][0], r = tr + lines[i][1]; at(f, r); f += lines[i][0], r += lines[i][1]) {
            const int piece = pos.board[r * 8 + f];
            if (piece == 0) continue;
            if (piece == code) found.push_back(r * 8 + f);
            break;
        }
    }
    return found;
}

}  // namespace words_detail

// What word names in pos. Words of no form above are not judged; so is the pawn capture
// by files (ed, ed=Q) unless with_file_form.
inline WordReading read_move_word(Position& pos, std::string word, bool with_file_form = false) {
    using namespace words_detail;
    WordReading reading;
    const size_t mark = word.find_first_of("+#!?");
    if (mark != std::string::npos) word.resize(mark);
    const std::vector<Move> legal = legal_moves(pos);
    const int side = pos.side_to_move;
    auto type_of = [&](Move m) { return piece_type(pos.board[move_from(m)]); };
    auto castles = [&](Move m) {
        const int d = move_to(m) - move_from(m);
        return type_of(m) == KING && (d == 2 || d == -2);
    };
    auto captures = [&](Move m) {
        return pos.board[move_to(m)] != 0 || (type_of(m) == PAWN && move_to(m) % 8 != move_from(m) % 8);
    };

    // Castling: O, 0 or o in any mix.
    if (word.size() == 3 || word.size() == 5) {
        bool castling = true;
        for (size_t i = 0; i < word.size(); i++)
            castling &= i % 2 == 1 ? word[i] == '-' : (word[i] == 'O' || word[i] == '0' || word[i] == 'o');
        if (castling) {
            reading.judged = true;
            for (Move m : legal)
                if (castles(m) && (move_to(m) > move_from(m)) == (word.size() == 3)) reading.moves.push_back(m);
            return reading;
        }
    }

    int promoted = 0;
    std::string body = word;
    if (!take_promotion(body, promoted)) return reading;

    // Coordinates.
    if (body.size() == 4 && is_file(body[0]) && is_rank(body[1]) && is_file(body[2]) && is_rank(body[3])) {
        reading.judged = true;
        const int from = (body[1] - '1') * 8 + body[0] - 'a', to = (body[3] - '1') * 8 + body[2] - 'a';
        for (Move m : legal)
            if (move_from(m) == from && move_to(m) == to && promotion_type(m) == promoted) reading.moves.push_back(m);
        return reading;
    }

    // Pawn moves: e4, exd5, and the capture by files ed.
    if (!body.empty() && is_file(body[0])) {
        int from_file = -1, to = -1, to_file = -1;
        if (body.size() == 2 && is_rank(body[1])) {
            to = (body[1] - '1') * 8 + body[0] - 'a';
        } else if (body.size() == 4 && body[1] == 'x' && is_file(body[2]) && is_rank(body[3])) {
            from_file = body[0] - 'a';
            to = (body[3] - '1') * 8 + body[2] - 'a';
        } else if (with_file_form && body.size() == 2 && is_file(body[1]) && body[0] != body[1]) {
            from_file = body[0] - 'a';
            to_file = body[1] - 'a';
        } else {
            return reading;
        }
        reading.judged = true;
        for (Move m : legal) {
            if (type_of(m) != PAWN || promotion_type(m) != promoted) continue;
            const bool capture = captures(m);
            if (to >= 0 && (move_to(m) != to || capture != (from_file >= 0))) continue;
            if (from_file >= 0 && move_from(m) % 8 != from_file) continue;
            if (to_file >= 0 && (move_to(m) % 8 != to_file || !capture)) continue;
            reading.moves.push_back(m);
        }
        return reading;
    }

    // Piece moves: letter, from-file and from-rank when given, "x" on a capture, square.
    if (promoted != 0 || body.size() < 3 || piece_letter(body[0]) == 0) return reading;
    const int type = piece_letter(body[0]);
    if (!is_file(body[body.size() - 2]) || !is_rank(body.back())) return reading;
    const int to = (body.back() - '1') * 8 + body[body.size() - 2] - 'a';
    std::string middle = body.substr(1, body.size() - 3);
    const bool capture = !middle.empty() && middle.back() == 'x';
    if (capture) middle.pop_back();
    int from_file = -1, from_rank = -1;
    if (middle.size() == 2 && is_file(middle[0]) && is_rank(middle[1])) {
        from_file = middle[0] - 'a';
        from_rank = middle[1] - '1';
        // The whole square is the form only where neither file nor rank tells the piece
        // apart from the others of its kind that reach the square.
        bool shared_file = false, shared_rank = false;
        for (int sq : reaching(pos, side, type, to)) {
            if (sq == from_rank * 8 + from_file) continue;
            shared_file |= sq % 8 == from_file;
            shared_rank |= sq / 8 == from_rank;
        }
        if (!shared_file || !shared_rank) return reading;
    } else if (middle.size() == 1 && is_file(middle[0])) {
        from_file = middle[0] - 'a';
    } else if (middle.size() == 1 && is_rank(middle[0])) {
        from_rank = middle[0] - '1';
    } else if (!middle.empty()) {
        return reading;
    }
    reading.judged = true;
    for (Move m : legal) {
        if (type_of(m) != type || castles(m) || move_to(m) != to || captures(m) != capture) continue;
        if (from_file >= 0 && move_from(m) % 8 != from_file) continue;
        if (from_rank >= 0 && move_from(m) / 8 != from_rank) continue;
        reading.moves.push_back(m);
    }
    return reading;
}

}  // namespace fuzz
