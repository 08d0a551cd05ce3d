/*
 * Evaluates the game position and prints a breakdown of it as one block of text. print_eval runs a
 * single depth-0 iteration to fill eval_trace, keeping the depth limit it found. It copies search
 * thread 1's root evaluation and score into the last_ globals. It then builds the whole display in
 * one bounded static Text through the small add helpers, and prints it with a single print_line.
 */
#include "uci/eval_display.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/output.h"
#include "board/bitboard.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/evaluate.h"
#include "search/root.h"
#include "search/timecontrol.h"

int16_t last_static_eval = 0;
int16_t last_qscore = 0;

namespace {

constexpr int DISPLAY_SIZE = 2500;  // the whole block, 2499 characters

// Appends to a bounded text: what does not fit is cut, never written past the end.
struct Text {
    char buffer[DISPLAY_SIZE];
    int length = 0;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

void Text::add(const char* format, ...) {
    // Once the text is full, every later add does nothing, so the final 0 byte always stays in
    // place.
    if (length >= DISPLAY_SIZE - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + length, size_t(DISPLAY_SIZE - length), format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote, so length is capped at the cut.
    // For example, at length 2490 a 20-character add writes 8 characters and returns 20, and
    // length becomes 2499.
    if (n > 0) length = std::min(length + n, DISPLAY_SIZE - 1);
}

void add_squares(Text& text, const char* heading, Bitboard squares) {
    // An empty set prints nothing, not even its heading.
    if (squares == 0) return;
    text.add("%s", heading);
    for (int sq = 0; sq < 64; sq++)
        if (squares & bit(sq)) text.add("  %s", square_name[sq]);
    text.add("\n");
}

// The letters of the pieces one side has more of than the other, queens first.
void add_material_difference(Text& text, const Position& pos) {
    static const char letters[] = "QRBNP";
    static const int shift[] = {16, 12, 8, 4, 0};  // 4-bit counts in material_sig
    char more[2][48];
    for (int side = 0; side < 2; side++) {
        int n = 0;
        for (int i = 0; i < 5; i++) {
            // Each piece kind has a 4-bit count in material_sig; shift 16 reads the queens and
            // shift 0 the pawns.
            int own = int(pos.material_sig[side] >> shift[i]) & 15;
            int other = int(pos.material_sig[side ^ 1] >> shift[i]) & 15;
            // Only a surplus adds letters: two rooks against one give a single R. The cap at 47
            // leaves room for the 0 byte.
            for (int k = own - other; k > 0 && n < 47; k--) more[side][n++] = letters[i];
        }
        more[side][n] = 0;
    }
    text.add("(%s :: %s)\n", more[WHITE], more[BLACK]);
}

void add_terms(Text& text, const char* label, const int16_t value[2]) {
    text.add("%-11s%5d    %5d    %5d\n", label, value[WHITE], value[BLACK], value[WHITE] - value[BLACK]);
}

}  // namespace

void print_eval() {
    eval_trace = EvalTrace{};
    eval_trace.draw_adj = 1.0;

    int8_t saved_depth = depth_limit.load(std::memory_order_relaxed);
    // The run uses depth limit 0, and the saved value is stored back afterwards so the user's
    // setting survives the display.
    depth_limit.store(0, std::memory_order_relaxed);
    prepare_search();
    iterative_deepening(1);
    depth_limit.store(saved_depth, std::memory_order_relaxed);

    const ThreadData& first = *thread_record(1);
    last_static_eval = first.root_eval;
    last_qscore = first.root_score.load(std::memory_order_relaxed);

    const EvalTrace& tr = eval_trace;
    const Position& pos = game_record()->pos;
    static Text text;  // 2.5 KB: kept off the stack
    // The buffer is static, so it must be emptied at every call.
    text.length = 0;
    text.buffer[0] = 0;
    text.add("\neval= %d, qscore= %d, stage= %d, draw_adj= %0.2f\n\n", last_static_eval, last_qscore, tr.phase,
             tr.draw_adj);
    add_squares(text, "hung pieces on: ", tr.hung);
    add_squares(text, "pinned pieces on :", tr.pinned);
    text.add("           white    black     diff\n");
    text.add("mtl=       %5d    %5d    %5d   ", tr.material[WHITE], tr.material[BLACK],
             tr.material[WHITE] - tr.material[BLACK]);
    add_material_difference(text, pos);
    add_terms(text, "pos=", tr.positional);
    add_terms(text, "pawns=", tr.pawns);
    add_terms(text, "knights=", tr.knights);
    add_terms(text, "bishops=", tr.bishops);
    add_terms(text, "rooks=", tr.rooks);
    add_terms(text, "queens=", tr.queens);
    add_terms(text, "kings=", tr.kings);
    add_terms(text, "passers=", tr.passers);
    static const char* const shown[2] = {" PNBRQK", " onbrqk"};
    for (int rank = 7; rank >= 0; rank--) {
        for (int file = 0; file < 8; file++) {
            int code = pos.board[8 * rank + file];
            // The piece's colour picks the string and its type the letter; empty squares alternate
            // between '+' and '-' by the parity of file plus rank.
            char c = code ? shown[piece_colour(code)][piece_type(code)] : (file + rank) % 2 == 0 ? '+' : '-';
            text.add(" %c", c);
        }
        text.add("    ");
        for (int file = 0; file < 8; file++) {
            int sq = 8 * rank + file;
            // Each occupied square shows its traced score and each empty one a dash, both five
            // characters wide so the columns line up.
            if (pos.board[sq]) text.add(" %4d", tr.square_score[sq]);
            else text.add("    -");
        }
        text.add("\n");
    }
    text.add("%s\n", pos.side_to_move == WHITE ? "white" : "black");
    print_line(text.buffer);
}
