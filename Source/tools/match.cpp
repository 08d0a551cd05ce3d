#include "tools/match.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/written_file.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"

char match_file_name[MATCH_FILE_NAME_SIZE] = "";

namespace {

struct MatchMoveRecord {
    char text[8];    // from and to square and the promotion letter: e2e4, e7e8q; a1a1 for none
    int16_t score;   // best_score, centipawns from the mover's view
    int16_t depth;   // best_depth
};

ParamBlock test_set;   // "Player1": "test1.rc" over the start-up set
ParamBlock base_set;   // "Player2": the start-up set
uint8_t base_derived;  // the start-up set had no complete piece-square tables of its own
MatchMoveRecord records[MATCH_MAX_PLIES];

bool legal_here(Position& pos, Move move) {
    FixedPly fixed(*pos.thread);
    return legal_in_position(pos, move);
}

// Installs the mover's parameter set (each set with the piece-square tables it plays with)
// and prepares the game record's search.
void prepare_move(bool test_moves) {
    go_request = SEARCH_NORMAL;
    install_player(test_moves ? test_set : base_set, test_moves ? 0 : base_derived);
    init_lmr_tables();
    prepare_search();
    update_clock(1);
}

void run_search() {
    start_search_threads();
    while (count_busy_threads() != 0) {
        check_time();
        if (!search_stopped()) {
            sleep_ms(1);
            poll_commands();
        }
    }
}

// Plays game g; its outcome, or -1 when quit_flag ended it. n receives the plies recorded.
int play_game(int g, int test_colour, int& n) {
    ThreadData& game = *game_record();
    Position& pos = game.pos;
    set_position_from_fen(pos, start_fen);
    if (depth_limit > 9 && node_limit > 100000 && fixed_time > 0.1) clear_hash_table();
    else hash_mode = HASH_OFF;

    n = 0;
    for (;;) {
        prepare_move(pos.side_to_move == test_colour);
        if (game.undo_count <= 11) {
            choose_book_move(pos, 0);
            best_score = 0;
        }
        bool drawn = false;
        {
            FixedPly fixed(game);
            drawn = is_draw_by_rule(pos, 0, 3) != NO_DRAW;
        }
        if (drawn) {
            best_score = 0;
            set_pv_first_move(best_pv, MOVE_NONE);
        }
        if (best_move() == MOVE_NONE && !drawn) run_search();
        go_request = SEARCH_NONE;
        search_state = SEARCH_NONE;
        if (quit_flag != 0) return -1;
        sum_thread_counters();

        Move best = best_move();
        if (best != MOVE_NONE && !legal_here(pos, best)) {
            print_message("game %d: no legal move to play, scored as a draw", g);
            best = MOVE_NONE;
        }
        const int s = best_score;
        MatchMoveRecord& r = records[n++];
        match_move_text(best, r.text);
        r.score = int16_t(s);
        r.depth = best_depth;

        int outcome = match_outcome(s, pos.side_to_move, pos.rule50, best != MOVE_NONE, n);
        if (n == MATCH_MAX_PLIES && match_outcome(s, pos.side_to_move, pos.rule50, best != MOVE_NONE, 0) == GOES_ON)
            print_message("game %d: %d plies played, scored as a draw", g, MATCH_MAX_PLIES);
        if (outcome != GOES_ON) return outcome;
        make_game_move(pos, best);
    }
}

// False when a write failed (kept in out).
bool write_game(WrittenFile& out, int g, int test_colour, const char* result, int n) {
    const char* white = test_colour == WHITE ? "Player1" : "Player2";
    const char* black = test_colour == WHITE ? "Player2" : "Player1";
    write_text(out, "[Event \"selfplay\"]\n[Game \"%d\"]\n[White \"%s\"]\n[Black \"%s\"]\n[Result \"%s\"]\n", g,
                 white, black, result);
    for (int k = 0; k < n; k++) {
        // The sign is written, so that the scanner reads the score back.
        write_text(out, "%s%s {%+0.2f/%d}", k & 1 ? "   " : "", records[k].text, records[k].score * 0.01,
                     records[k].depth);
        if (k & 1) write_text(out, "\n");
    }
    write_text(out, "\n\n");
    // Each game reaches the file as it ends, and so does a failure to write it.
    return flush_written(out);
}

// A file the match reads that match_file_name names as well (another spelling or a link
// included), or null. Checked before the output is opened: opening it empties the file.
const char* input_named_as_output() {
    const char* const inputs[3] = {"test1.rc", "vesk.rc", book_file_name};
    for (const char* input : inputs)
        if (input[0] != 0 && same_file(match_file_name, input)) return input;
    return nullptr;
}

}  // namespace

int match_outcome(int score, int side, int rule50, bool has_move, int plies) {
    if (score < -1100) return side == WHITE ? BLACK_WON : WHITE_WON;
    if (score > 1100) return side == WHITE ? WHITE_WON : BLACK_WON;
    if (rule50 > 99 || !has_move) return DRAWN;
    // The game's record is full: the game ends as a draw.
    return plies >= MATCH_MAX_PLIES ? DRAWN : GOES_ON;
}

void install_player(const ParamBlock& set, uint8_t derive) {
    derive_pst = derive;
    install_param_block(set);
}

void match_move_text(Move move, char* text) {
    if (move == MOVE_NONE) {
        std::snprintf(text, 8, "a1a1");
        return;
    }
    // Book builders and other readers need the promotion piece.
    static const char* const letters[7] = {"", "", "n", "b", "r", "q", ""};
    std::snprintf(text, 8, "%s%s%s", square_name[move_from(move)], square_name[move_to(move)],
                  letters[promotion_type(move)]);
}

void format_score_line(char* buffer, int size, int g, int wins, int losses, int draws) {
    double score = (wins + 0.5 * draws) / g;
    double margin = 1.5 * std::sqrt(double(g + 10)) / (g + 1);
    char mark = g > 200 && (score > 0.5 + margin || score < 0.5 - margin) ? '*' : ' ';
    std::snprintf(buffer, size_t(size), "%4d games,  %3d %3d %3d  %0.3f (+/- %0.3f) %c", g, wins, losses, draws, score,
                  margin, mark);
}

int run_match() {
    prepare_hash_table();  // no clock waits on a page of the table
    base_set = pristine_params;
    test_set = pristine_params;
    base_derived = derive_pst;  // the start-up's reading of "vesk.rc"
    if (load_parameter_file("test1.rc", test_set) == 0) {
        print_line("Can't open file test1.rc");
        return 1;
    }
    char name[MATCH_FILE_NAME_SIZE], input[BOOK_FILE_NAME_SIZE];
    printable(match_file_name, name, sizeof name);
    if (const char* read = input_named_as_output()) {
        print_message("cannot write the games to %s: it is %s, which the match reads", name,
                      printable(read, input, sizeof input));
        return 1;
    }
    WrittenFile out;
    // The name is the user's: a named pipe there is fine, its reader takes the games.
    if (!open_written(out, match_file_name, "w")) {
        report_write_failure(out);
        return 1;
    }

    moves_per_control = 1;
    fixed_time = 1.0;
    clock_seconds[WHITE] = clock_seconds[BLACK] = 1.0;
    print_threshold = NEVER_PRINT;
    book_variety = 75;
    node_limit = uint64_t(std::rand() % 11 + 95) * 750;

    print_format("piece-square tables: Player1 from test1.rc, Player2 %s",
                 base_derived ? "derived (vesk.rc has no complete tables)" : "from vesk.rc");
    // Searches of one thread to a node limit are repeatable: the book alone varies the games.
    if (book_entry_count == 0) {
        if (book_file_name[0] != 0)
            print_format("no opening book in use (%s): games from the same colours repeat",
                         printable(book_file_name, input, sizeof input));
        else
            print_line("no opening book in use: games from the same colours repeat");
    }
    print_line("Starting match...");

    int wins = 0, losses = 0, draws = 0;
    for (int g = 1; g <= MATCH_GAMES; g++) {
        int test_colour = std::rand() & 1;
        int n = 0;
        int outcome = play_game(g, test_colour, n);
        if (outcome < 0) break;

        const char* result;
        if (outcome == WHITE_WON) {
            (test_colour == WHITE ? wins : losses)++;
            result = "1-0";
        } else if (outcome == BLACK_WON) {
            (test_colour == BLACK ? wins : losses)++;
            result = "0-1";
        } else {
            draws++;
            result = "1/2-1/2";
        }
        char line[128];
        format_score_line(line, sizeof line, g, wins, losses, draws);
        print_line(line);
        if (!write_game(out, g, test_colour, result, n)) break;
    }
    if (close_written(out)) return 0;
    report_write_failure(out);
    return 1;
}
