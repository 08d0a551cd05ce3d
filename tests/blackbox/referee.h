// The test's own copy of a game, on the test process's game record, to check the moves and
// lines the engine sends: each move must be legal where it is played.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"

class Referee {
public:
    // Sets up fen (the start position when empty) and plays moves; false when a move fails.
    bool set(const std::string& fen, const std::vector<std::string>& moves = {}) {
        fen_ = fen;
        moves_.clear();
        if (!set_position_from_fen(game().pos, fen.empty() ? start_fen : fen.c_str())) return false;
        for (const std::string& m : moves)
            if (!play(m)) return false;
        return true;
    }

    // The legal move of the current position with this UCI text, or 0.
    Move find(const std::string& text) {
        ThreadData& t = game();
        FixedPly fixed(t);
        gen_all_moves(t.pos);
        for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++) {
            char buffer[MOVE_TEXT_SIZE];
            if (text == move_to_text(e->move, buffer) && is_legal_move(t.pos, t.pos.side_to_move, e->move))
                return e->move;
        }
        return MOVE_NONE;
    }

    bool is_legal(const std::string& text) { return find(text) != MOVE_NONE; }

    bool play(const std::string& text) {
        Move m = find(text);
        if (m == MOVE_NONE) return false;
        make_game_move(game().pos, m);
        moves_.push_back(text);
        return true;
    }

    // True when every move of the line is legal in turn from the current position.
    bool legal_line(const std::vector<std::string>& line) {
        size_t made = 0;
        bool legal = true;
        for (const std::string& text : line) {
            Move m = find(text);
            if (m == MOVE_NONE) {
                legal = false;
                break;
            }
            make_move(game().pos, m);
            made++;
        }
        while (made-- > 0) unmake_move(game().pos);
        return legal;
    }

    int legal_move_count() {
        ThreadData& t = game();
        FixedPly fixed(t);
        gen_all_moves(t.pos);
        int n = 0;
        for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++)
            n += is_legal_move(t.pos, t.pos.side_to_move, e->move);
        return n;
    }

    int side_to_move() { return game().pos.side_to_move; }
    size_t plies() const { return moves_.size(); }

    // The "position" command for the game so far.
    std::string position_command() const {
        std::string command = fen_.empty() ? "position startpos" : "position fen " + fen_;
        if (!moves_.empty()) {
            command += " moves";
            for (const std::string& m : moves_) command += " " + m;
        }
        return command;
    }

private:
    static ThreadData& game() { return *game_record(); }
    std::string fen_;
    std::vector<std::string> moves_;
};

// Words of a line.
inline std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The moves after "pv" of an analysis line.
inline std::vector<std::string> pv_of(const std::string& line) {
    std::vector<std::string> words = words_of(line), pv;
    bool after = false;
    for (const std::string& w : words) {
        if (after) pv.push_back(w);
        if (w == "pv") after = true;
    }
    return pv;
}
