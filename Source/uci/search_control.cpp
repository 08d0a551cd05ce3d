#include "uci/search_control.h"

#include <algorithm>

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "book/book.h"
#include "eval/params.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/table_fill.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/console_game.h"

uint8_t own_book = 0;
std::atomic<uint8_t> self_play{0};
bool infinite_requested = false;
bool infinite_search = false;
double go_read_time = 0.0;
int thread_pool_changes = 0;

namespace {

// The game position a search started from: the report checks its moves there, unless a
// command has set up another position meanwhile.
uint64_t searched_key = 0;
int searched_undo_count = -1;
int searched_pool = 0;

bool searched_position_is_current() {
    const ThreadData& game = *game_record();
    return full_key(game.pos) == searched_key && game.undo_count == searched_undo_count;
}

}  // namespace

void request_quit() {
    stop_if_running(STOP_ABANDONED);
    quit_flag = 1;
}

int make_thread_pool(int wanted, int fallback, const char* verb) {
    int n = wanted;
    while (create_search_threads(n) != 0) {
        if (n == 1) {
            n = search_pool_size();  // a failed change leaves the pool there was
            break;
        }
        n = n == wanted && fallback < wanted ? std::max(fallback, 1) : std::max(n / 2, 1);
    }
    thread_count = uint8_t(n);
    if (n == 0) return 0;
    if (n != wanted) print_message("Threads %d cannot be created, %s %d", wanted, verb, n);
    return n;
}

void start_search() {
    const ThreadData& game = *game_record();
    searched_key = full_key(game.pos);
    searched_undo_count = game.undo_count;
    searched_pool = thread_pool_changes;
    infinite_search = infinite_requested;
    // The GUI's clock runs from the "go" line: a wait for the previous search counts too.
    start_clock_at(go_read_time);
    prepare_search();
    if (own_book != 0 && game.undo_count <= book_depth) {
        choose_book_move(game_record()->pos, 0);
        if (best_move() != MOVE_NONE) {
            print_line(protocol_mode == PROTOCOL_UCI ? "info string book move" : "book move");
            best_score = 0;
            stop_if_running(STOP_DONE);
        }
    }
    // Past 100 plies without a capture or pawn move the console's game is over: no search,
    // no move. A GUI still gets a move: its own referee judges the claim.
    bool game_over = protocol_mode != PROTOCOL_UCI && game.pos.rule50 > 100;
    if (best_move() == MOVE_NONE && !game_over) {
        make_room_for_search(thread_count.load(std::memory_order_relaxed));
        start_search_threads();
    }
    go_request = SEARCH_NONE;
}

bool search_has_limit() {
    return depth_limit < MAX_DEPTH || node_limit != 0 || target_time < NO_TIME_LIMIT;
}

void stop_search(StopReason reason) {
    if (search_state == SEARCH_NONE) return;  // nothing to report
    stop_if_running(reason);
    search_state = SEARCH_NORMAL;
    infinite_search = false;
}

void report_console_result(Move best, bool position_current) {
    hash_usage();
    double seconds = elapsed_time.load(std::memory_order_relaxed);
    double nodes = double(total_nodes[TOTAL_NODES].load(std::memory_order_relaxed));
    auto percent = [](int hits, int probes) {
        return 100.0 * double(total_nodes[hits].load(std::memory_order_relaxed)) /
               (double(total_nodes[probes].load(std::memory_order_relaxed)) + 1);
    };
    char text[MOVE_TEXT_SIZE];
    print_format("move= %s, time= %0.3f, score= %d, nodes= %0.0f, nps= %0.0fK ebf= %0.2f", move_to_text(best, text),
                 seconds, int(best_score.load(std::memory_order_relaxed)), nodes, nodes / (seconds + 0.001) / 1000,
                 effective_branching_factor());
    print_format("Hash fill= %.1f%%, Hash hits: main= %0.1f%%, pawn= %0.1f%%, eval= %0.1f%%, TB=%0.0fK",
                 100 * hash_fill.load(std::memory_order_relaxed), percent(TOTAL_TT_HITS, TOTAL_TT_PROBES),
                 percent(TOTAL_PAWN_HITS, TOTAL_PAWN_PROBES), percent(TOTAL_EVAL_HITS, TOTAL_EVALS),
                 double(total_nodes[TOTAL_TB_HITS].load(std::memory_order_relaxed)) / 1000);
    print_line("");

    if (self_play == 0) return;
    ThreadData& game = *game_record();
    int side = game.pos.side_to_move;
    clock_seconds[side] = clock_seconds[side] - seconds + increment;
    // The game ends when the search found no move, or when the position it searched is gone.
    if (best == MOVE_NONE || !position_current) {
        self_play = 0;
        return;
    }
    console_game_play(best);
    print_board(game.pos);
    go_request = SEARCH_NORMAL;
}

void report_search_result() {
    // The closing line counts the search threads' records; a new pool has fresh ones.
    if (searched_pool == thread_pool_changes) {
        sum_thread_counters();
        print_search_info(0, 0, best_depth, best_score, best_pv);
    }
    if (protocol_mode != PROTOCOL_UCI) {
        // The console names the search's own move (none: "null"), checked when it can be.
        bool current = searched_position_is_current();
        Move move = best_move();
        if (move != MOVE_NONE && current) move = checked_best_move(move);
        report_console_result(move, current);
        return;
    }
    Move best = best_move();
    Move ponder = best_pv[2];
    if (searched_position_is_current()) {
        best = checked_best_move(best);
        ponder = checked_ponder_move(best, ponder);
    }
    char best_text[MOVE_TEXT_SIZE], ponder_text[MOVE_TEXT_SIZE];
    move_to_text(best, best_text);
    if (best != MOVE_NONE && ponder != MOVE_NONE)
        print_format("bestmove %s ponder %s", best_text, move_to_text(ponder, ponder_text));
    else
        print_format("bestmove %s", best_text);
}

void end_running_search() {
    stop_search_and_wait();
    if (search_state != SEARCH_NONE) {
        // Reported as it stands; a self-played game does not go on from a position that a
        // command is about to change.
        self_play = 0;
        report_search_result();
        search_state = SEARCH_NONE;
        infinite_search = false;
    }
}

Move checked_best_move(Move best) {
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    if (best != MOVE_NONE && legal_in_position(game.pos, best)) return best;
    return first_legal_move(game.pos);
}

Move checked_ponder_move(Move best, Move ponder) {
    if (best == MOVE_NONE || ponder == MOVE_NONE) return MOVE_NONE;
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    if (!legal_in_position(game.pos, best)) return MOVE_NONE;
    // Trying the reply must leave the game record as it was, replay line included.
    UndoEntry saved_entry = game.undo_stack[game.undo_count];
    Move saved_last = game.last_move;
    make_move(game.pos, best);
    bool legal = legal_in_position(game.pos, ponder);
    unmake_move(game.pos);
    game.undo_stack[game.undo_count] = saved_entry;
    game.last_move = saved_last;
    return legal ? ponder : MOVE_NONE;
}
