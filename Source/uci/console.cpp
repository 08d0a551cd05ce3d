#include "uci/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/command_poll.h"
#include "base/output.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/see.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "eval/eval_tables.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/node.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "tools/tune.h"
#include "uci/console_files.h"
#include "uci/console_game.h"
#include "uci/console_position.h"
#include "uci/eval_display.h"
#include "uci/input.h"
#include "uci/search_control.h"

int16_t debug_display = 0;

namespace {

constexpr int MAX_PERFT_DEPTH = 20;

using Words = char[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE];

// ---- settings ----

// "level M T I": T in seconds, or minutes and seconds as "5:00".
void set_level(const Words w) {
    long moves = console_integer(w[1]);
    double seconds = console_real(w[2]);
    if (const char* colon = std::strchr(w[2], ':')) seconds = seconds * 60 + console_real(colon + 1);
    double inc = console_real(w[3]);
    moves_per_control = uint8_t(moves);
    fixed_time = seconds;
    clock_seconds[WHITE] = clock_seconds[BLACK] = seconds;
    increment = inc;
    print_format("set level to %d moves in %0.2f seconds, inc %0.2f", int(moves), seconds, inc);
}

void set_depth(const char* word) {
    int8_t n = int8_t(console_integer(word));  // its low byte, as the field holds it
    depth_limit = n > MAX_DEPTH ? int8_t(MAX_DEPTH) : n;
}

// "go"/"an": an analysis to depth D (MAX_DEPTH when D is not 1..MAX_DEPTH - 1).
void request_analysis(const char* word) {
    end_running_search();
    long d = console_integer(word);
    moves_per_control = 1;
    fixed_time = NO_TIME_LIMIT;
    depth_limit = int8_t(d >= 1 && d < MAX_DEPTH ? d : MAX_DEPTH);
    if (hash_mode <= HASH_ON) clear_hash_table();
    go_request = SEARCH_ANALYSIS;
}

void request_move() {
    end_running_search();
    go_request = SEARCH_NORMAL;
}

void start_self_play() {
    end_running_search();
    ponder_enabled = 0;
    self_play = 1;
    go_request = SEARCH_NORMAL;
}

// "set NAME VALUE": one of the five selectivity depths, all off, or every parameter back to
// what the parameter file gave.
void set_parameter(const Words w) {
    end_running_search();
    struct Depth {
        const char* name;
        int16_t ParamBlock::*field;
    };
    static const Depth depths[] = {{"NMP_depth", &ParamBlock::NMP_depth}, {"SEP_depth", &ParamBlock::SEP_depth},
                                   {"FP_depth", &ParamBlock::FP_depth},   {"LMP_depth", &ParamBlock::LMP_depth},
                                   {"LMR_depth", &ParamBlock::LMR_depth}};
    for (const Depth& d : depths)
        if (std::strcmp(w[1], d.name) == 0) {
            param_block.*d.field = int16_t(console_integer(w[2]));
            print_format("%s set to %d", d.name, int(param_block.*d.field));
            return;
        }
    if (std::strcmp(w[1], "ss_off") == 0) {
        param_block.NMP_depth = 99;
        param_block.SEP_depth = 0;
        param_block.LMP_depth = 0;
        param_block.LMR_depth = 99;
        print_line("selectivity set to OFF");
        return;
    }
    install_param_block(pristine_params);
    init_lmr_tables();
    print_line("selectivity set to default");
}

// ---- game record ----

// The position after a change: the evaluation display when debug_display is set, else the
// board.
void show_position() {
    if (debug_display != 0) print_eval();
    else print_board(game_record()->pos);
}

void new_game() {
    end_running_search();
    set_position_from_fen(game_record()->pos, start_fen);
    console_game_start();
    print_board(game_record()->pos);
    clock_seconds[WHITE] = clock_seconds[BLACK] = fixed_time;
}

// "fen TEXT": the text after the word; a text that is no sound position changes nothing.
void set_fen(const char* line) {
    end_running_search();
    const char* text = line;
    while (*text == ' ') text++;
    while (*text != 0 && *text != ' ') text++;
    if (!set_position_from_fen(game_record()->pos, text)) return;
    console_game_start();
    print_board(game_record()->pos);
}

void undo_move() {
    end_running_search();
    if (console_game_take_back()) show_position();
}

// "]": plays the move taken back last, when it is legal here.
void redo_move() {
    end_running_search();
    Move m = console_game_next();
    if (m == MOVE_NONE || !legal_in_game(m)) return;
    char text[MOVE_TEXT_SIZE];
    print_format("%d%s move %s", console_game_ply() / 2 + 1,
                 game_record()->pos.side_to_move == WHITE ? "." : "...", move_to_text(m, text));
    console_game_redo();
    show_position();
}

void play_typed_move(const char* text) {
    Move move;
    int matches = 0;
    char shown[SPLIT_WORD_SIZE];
    if (!parse_move(text, move, &matches)) {
        // Two moves that fit are already named by the parser's "ambiguous move".
        if (matches != 2) print_message("unknown command or no legal move: %s", printable(text, shown, sizeof shown));
        return;
    }
    end_running_search();
    print_format("%d. move %s", console_game_ply() / 2 + 1, printable(text, shown, sizeof shown));
    console_game_play(move);
    show_position();
}

// A long command holds the input while it runs (see hold_input); the first poll counts a
// stop typed before the command began.
void hold_commands() {
    hold_input();
    poll_commands();
}

// A stop seen during the hold was for the long command: quit_flag is back to 0, and a
// "quit" still waits in the queue and ends the program in its turn, after the lines typed
// before it.
void release_commands() {
    if (release_input()) quit_flag = 0;
}

// "tune NAME": its error passes set up their records on the game record; the game comes
// back as it was. A bare "tune" does nothing at all.
void run_tune(const char* name) {
    if (name[0] == 0) return;
    end_running_search();
    save_game_record();
    hold_commands();
    tune_one_parameter(name);
    release_commands();
    restore_game_record();
}

// "mkbook": the builder uses the game record as its board. A finished build starts a new
// game from the start position, where the builder leaves the record; one that fails or is
// stopped leaves the game as it was.
void run_mkbook() {
    end_running_search();
    save_game_record();
    hold_commands();
    const bool built = build_book();
    release_commands();
    if (built) console_game_start();
    else restore_game_record();
}

// ---- displays ----

// Subtrees of this depth are counted whole between two looks at the input: a fraction of
// a second from the start position, a few seconds from the busiest middle games.
constexpr int PERFT_POLL_DEPTH = 5;

// perft_count, but the input is read before every subtree of PERFT_POLL_DEPTH or less;
// false when a "." or "quit" ended the count.
bool perft_walk(ThreadData& t, int side, int ply, int depth) {
    if (depth <= PERFT_POLL_DEPTH) {
        poll_commands();
        if (quit_flag != 0) return false;
        perft_count(t, side, ply, depth);
        return true;
    }
    Position& pos = t.pos;
    PlyEntry& entry = t.ply_stack[ply];
    gen_all_moves(pos);
    for (MoveEntry* m = entry.move_list; m->move != MOVE_END; m++) {
        if (!is_legal_move(pos, side, m->move)) continue;
        entry.current = m;
        make_move(pos, m->move);
        const bool going = perft_walk(t, side ^ 1, ply + 1, depth - 1);
        unmake_move(pos);
        if (!going) return false;
    }
    return true;
}

// "perft N": the input is held and read while it counts; "." or "quit" ends it with the
// count so far and a line saying so.
void run_perft(const char* word) {
    end_running_search();
    long n = console_integer(word);
    if (n > MAX_PERFT_DEPTH) n = MAX_PERFT_DEPTH;
    if (n < 0) n = 0;  // no moves deep: the position itself, one node
    ThreadData& game = *game_record();
    save_game_record();  // the moves made overwrite the replay line behind the game's last move
    prepare_search();
    update_clock(1);
    hold_commands();
    bool finished;
    {
        FixedPly fixed(game);
        finished = perft_walk(game, game.pos.side_to_move, 1, int(n));
    }
    update_clock(0);
    release_commands();
    restore_game_record();
    double nodes = double(game.nodes.load(std::memory_order_relaxed));
    double seconds = elapsed_time.load(std::memory_order_relaxed);
    if (!finished) print_line("perft stopped, the count is incomplete");
    print_format("visited %0.0f nodes in %0.3f seconds, nps= %0.0f", nodes, seconds, nodes / (seconds + 0.001));
}

void show_swaps() {
    end_running_search();
    Position& pos = game_record()->pos;
    for (int sq = 0; sq < 64; sq++) {
        int code = pos.board[sq];
        if (code == 0) continue;
        int value = static_exchange(pos, piece_colour(code) ^ 1, NO_SQUARE, sq, occupancy(pos), 0);
        if (value != 0) std::printf("sq= %s, swap= %d\n", square_name[sq], value);
    }
    std::fflush(stdout);
}

void show_lmr_tables() {
    for (int table = 0; table < 2; table++) {
        for (int d = 1; d <= 30; d++) {
            std::printf("%2d  ", d);
            for (int m = 0; m < 32; m++) std::printf("%d ", param_block.lmr_table[table][d][m]);
            std::printf("\n");
        }
        if (table == 0) std::printf("\n\n");
    }
    std::fflush(stdout);
}

void show_book_moves() {
    end_running_search();
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    choose_book_move(game.pos, 1);
    print_line("");
}

}  // namespace

bool is_console_command(const char* line, const char* word) {
    return std::strlen(line) <= size_t(CONSOLE_LINE_LENGTH) && std::strcmp(next_word(line), word) == 0;
}

void handle_console_command(const char* line) {
    if (std::strlen(line) > size_t(CONSOLE_LINE_LENGTH)) {
        print_message("command longer than %d characters ignored", CONSOLE_LINE_LENGTH);
        return;
    }
    Words w;
    split_words(line, w);
    const char* c = w[0];
    auto is = [c](const char* word) { return std::strcmp(c, word) == 0; };

    if (c[0] == 0) return;
    if (is("new")) new_game();
    else if (is("fen")) set_fen(line);
    else if (is("quit")) request_quit();
    else if (is("mv")) request_move();
    else if (is("go") || is("an")) request_analysis(w[1]);
    else if (is(".")) {
        stop_if_running(STOP_ABANDONED);
        self_play = 0;  // "." ends a self-played game too
    }
    else if (is("bd")) {
        if (debug_display != 0) end_running_search();
        show_position();
    }
    else if (is("level")) set_level(w);
    else if (is("depth")) set_depth(w[1]);
    else if (is("ponder")) ponder_enabled = int16_t(console_integer(w[1]));
    else if (is("self")) start_self_play();
    else if (is("get")) console_get(w[1]);
    else if (is("noise")) print_threshold = console_real(w[1]);
    else if (is("hash")) hash_mode = uint8_t(console_integer(w[1]));
    else if (is("tag")) trace_key = game_record()->pos.key;
    else if (is("ev")) {
        end_running_search();
        print_eval();
    }
    else if (is("sp")) print_parameter_tables();
    else if (is("pv")) console_pv();
    else if (is("trace")) set_trace_limit(int(console_integer(w[1])));
    else if (is("lmr")) show_lmr_tables();
    else if (is("debug")) debug_display = int16_t(console_integer(w[1]));
    else if (std::strstr(c, "multipv") != nullptr) {
        multipv_lines = int16_t(console_integer_within(w[1], MIN_MULTIPV, MAX_MULTIPV));
    }
    else if (is("undo") || is("[")) undo_move();
    else if (is("]")) redo_move();
    else if (is("load")) console_load(w[1], w[2]);
    else if (is("save")) console_save();
    else if (is("jump")) console_jump(console_integer(w[1]));
    else if (is("edit")) console_edit();
    else if (is("book")) show_book_moves();
    else if (is("mkbook")) run_mkbook();
    else if (is("set")) set_parameter(w);
    else if (is("tune")) run_tune(w[1]);
    else if (is("perft")) run_perft(w[1]);
    else if (is("swap")) show_swaps();
    else if (is("move")) play_typed_move(w[1]);
    else play_typed_move(c);
}
