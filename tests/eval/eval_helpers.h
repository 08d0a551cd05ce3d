// Shared helpers of the evaluation tests: set-up on a test record, colour flip, evaluation.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "board/position.h"
#include "board/thread_data.h"
#include "eval/eval_tables.h"
#include "eval/evaluate.h"
#include "eval/params.h"

// The square of a name such as "e4".
constexpr int sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// Slot 1 stands for search thread 1: with iteration depth 0 at ply 1 it records the trace.
inline ThreadData& eval_record() {
    if (!thread_record(1)) alloc_thread_data(1);
    return *thread_record(1);
}

inline Position& setup(ThreadData& t, const char* fen) {
    EXPECT_TRUE(set_position_from_fen(t.pos, fen)) << fen;
    return t.pos;
}

// Evaluates t's position for its side to move at ply, with the ply entry's words cleared
// first (as the node search does).
inline int evaluate_at(ThreadData& t, int ply, int iteration_depth) {
    t.iteration_depth = uint8_t(iteration_depth);
    PlyEntry& entry = t.ply_stack[ply];
    entry.threat[0] = entry.threat[1] = 0;
    entry.eval_draw = 0;
    const int side = t.pos.side_to_move;
    return evaluate(&t, side, ply, in_check(t.pos, side));
}

// Fresh (uncached) evaluation of fen on the trace record, trace cleared first.
inline int evaluate_fen(const char* fen) {
    ThreadData& t = eval_record();
    setup(t, fen);
    eval_trace = EvalTrace{};
    eval_trace.draw_adj = 1.0;
    return evaluate_at(t, 1, 0);
}

inline PlyEntry& root_entry() { return eval_record().ply_stack[1]; }

// The colour-flipped twin: ranks mirrored, colours and side to move swapped, castling
// rights and en-passant square mapped.
inline std::string flip_fen(const std::string& fen) {
    std::string fields[4];
    size_t start = 0;
    for (int i = 0; i < 4; i++) {
        size_t end = fen.find(' ', start);
        fields[i] = fen.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? fen.size() : end + 1;
    }
    std::string ranks[8], board;
    int r = 0;
    for (char c : fields[0]) {
        if (c == '/') r++;
        else ranks[r] += char(isupper(c) ? tolower(c) : toupper(c));
    }
    for (int i = 7; i >= 0; i--) board += ranks[i] + (i ? "/" : "");
    std::string side = fields[1] == "w" ? "b" : "w";
    std::string castling;
    for (char c : std::string("KQkq"))
        if (fields[2].find(char(isupper(c) ? tolower(c) : toupper(c))) != std::string::npos) castling += c;
    if (castling.empty()) castling = "-";
    std::string ep = fields[3];
    if (ep.size() == 2) ep[1] = char('1' + ('8' - ep[1]));
    return board + " " + side + " " + castling + " " + ep;
}
