#include "uci/engine_loop.h"

#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "book/book.h"
#include "eval/eval_tables.h"
#include "eval/params.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "uci/console.h"
#include "uci/input.h"
#include "base/output.h"
#include "base/platform.h"
#include "uci/uci.h"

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

// 1 when move is legal at the record's current ply (its list there is overwritten).
bool legal_here(Position& pos, Move move) {
    ThreadData& t = *pos.thread;
    gen_all_moves(pos);
    for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++)
        if (e->move == move) return is_legal_move(pos, pos.side_to_move, move);
    return false;
}

Move first_legal_move(Position& pos) {
    ThreadData& t = *pos.thread;
    gen_all_moves(pos);
    for (MoveEntry* e = t.ply_stack[t.ply].move_list; e->move != MOVE_END; e++)
        if (is_legal_move(pos, pos.side_to_move, e->move)) return e->move;
    return MOVE_NONE;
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
            print_line(protocol_mode == 2 ? "info string book move" : "book move");
            best_score = 0;
            stop_flag = 1;
        }
    }
    // Past 100 plies without a capture or pawn move the console's game is over: no search,
    // no move. A GUI still gets a move: its own referee judges the claim.
    bool game_over = protocol_mode != 2 && game.pos.rule50 > 100;
    if (best_move() == MOVE_NONE && !game_over) start_search_threads();
    go_request = 0;
}

}  // namespace

void report_search_result() {
    // The closing line counts the search threads' records; a new pool has fresh ones.
    if (searched_pool == thread_pool_changes) {
        sum_thread_counters();
        print_search_info(0, 0, best_depth, best_score, best_pv);
    }
    if (protocol_mode != 2) {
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

bool process_input() {
    if (input_held()) {
        // Nothing runs during a hold; a stop typed meanwhile ends the long command through
        // quit_flag, which every long loop watches.
        if (poll_held_input()) request_quit();
        return false;
    }
    char command[COMMAND_SIZE];
    if (read_command(command)) {
        // The console language has its own handler; "uci" always reaches this one.
        if (protocol_mode == 2 || std::strcmp(command, "uci") == 0) handle_uci_command(command);
        else handle_console_command(command);
        return true;
    }
    if (input_exhausted()) finish_at_end_of_input();
    return false;
}

namespace {

// Works off every command that is waiting, up to one that starts a search (so "position"
// and "go" sent together start it at once) or ends the program. A stopped search is
// reported before anything sent after the stop is answered.
void work_off_input() {
    while (process_input()) {
        if (go_request != 0 || quit_flag != 0) return;
        if (search_state != 0 && stop_flag != 0) return;
    }
}

}  // namespace

Move checked_best_move(Move best) {
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    if (best != MOVE_NONE && legal_here(game.pos, best)) return best;
    return first_legal_move(game.pos);
}

Move checked_ponder_move(Move best, Move ponder) {
    if (best == MOVE_NONE || ponder == MOVE_NONE) return MOVE_NONE;
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    if (!legal_here(game.pos, best)) return MOVE_NONE;
    // Trying the reply must leave the game record as it was, replay line included.
    UndoEntry saved_entry = game.undo_stack[game.undo_count];
    Move saved_last = game.last_move;
    make_move(game.pos, best);
    bool legal = legal_here(game.pos, ponder);
    unmake_move(game.pos);
    game.undo_stack[game.undo_count] = saved_entry;
    game.last_move = saved_last;
    return legal ? ponder : MOVE_NONE;
}

void engine_loop() {
    init_tablebases(syzygy_path);
    init_eval_tables();
    set_position_from_fen(game_record()->pos, start_fen);
    if (protocol_mode == 0) print_board(game_record()->pos);
    go_request = 0;
    quit_flag = 0;
    for (;;) {
        if (quit_flag != 0) return;
        if (go_request == 0) {
            // While a stopped search winds down, look again every millisecond and read no
            // input: its "bestmove" comes before the answer to anything sent after the stop.
            // Otherwise wait at most 5 ms (1 ms while threads search), less when input
            // arrives, so the time check still runs at least that often.
            if (search_state != 0 && stop_flag != 0 && count_busy_threads() != 0) {
                sleep_ms(1);
                check_time();
            } else {
                if (input_ended()) sleep_ms(5);
                // A running search is checked every millisecond, so that short budgets
                // (a nearly empty clock, "go depth 1") are answered without a 5 ms delay.
                else if (!command_waiting()) wait_for_input(count_busy_threads() != 0 ? 1 : 5);
                check_time();
                work_off_input();
                if (quit_flag != 0) return;  // a search abandoned by "quit" is not reported
            }
        }
        if (go_request != 0 && search_state == 0) start_search();
        if (search_state == 0) continue;
        if (count_busy_threads() != 0) {
            if (go_request != 0) sleep_ms(1);  // a new request waits for the old search
            continue;
        }
        // Ponder and infinite searches are reported on "ponderhit" or "stop" (or when a
        // new "go" replaces them), never on their own.
        if ((search_state == 2 || infinite_search) && go_request == 0) continue;
        report_search_result();
        search_state = 0;
        infinite_search = false;
    }
}
