#include "uci/engine_loop.h"

#include <cstring>

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/eval_tables.h"
#include "eval/params.h"
#include "search/root.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/console.h"
#include "uci/console_position.h"
#include "uci/input.h"
#include "uci/search_control.h"
#include "uci/uci.h"

namespace {

// What a line waiting during a long console command means to it, read in the order the
// lines will run: a "." stops it and is used up, a "quit" stops it and ends the program in
// its turn. The lines of a waiting board editor are the editor's, its closing "." too; after
// a waiting "uci" the lines are UCI commands, where only "quit" stops.
constexpr int IN_EDITOR = 1, AFTER_UCI = 2;

HeldLine judge_console_line(const char* line, int& state) {
    if ((state & IN_EDITOR) != 0) {
        if (ends_board_editor(line)) state &= ~IN_EDITOR;
        return HeldLine::waits;
    }
    // Each line is read as its handler will read it: a line the console ignores as too long
    // stops nothing.
    if ((state & AFTER_UCI) != 0)
        return std::strcmp(next_word(line), "quit") == 0 ? HeldLine::quit : HeldLine::waits;
    if (std::strcmp(line, "uci") == 0) {
        state |= AFTER_UCI;
        return HeldLine::waits;
    }
    if (is_console_command(line, "quit")) return HeldLine::quit;
    if (is_console_command(line, ".")) return HeldLine::stop;
    if (is_console_command(line, "edit")) state |= IN_EDITOR;
    return HeldLine::waits;
}

// During a tool run only "quit" acts.
HeldLine judge_tool_line(const char* line, int&) {
    return std::strcmp(next_word(line), "quit") == 0 ? HeldLine::quit : HeldLine::waits;
}

// The hooks of the turn that runs, for the commands it dispatches; none outside a turn.
const LoopHooks* step_hooks = nullptr;

}  // namespace

void finish_at_end_of_input() {
    if (go_request != SEARCH_NONE || search_state != SEARCH_NONE) {
        // No "stop", "ponderhit" or "." can come any more: a held search ends now, and so
        // does self-play, with the search that runs. A console search that would never end
        // by itself ends too, but only once it has a completed iteration to report; one
        // with a limit of its own runs to it.
        self_play = 0;
        if (search_state == SEARCH_PONDER || infinite_search) stop_search();
        else if (protocol_mode != PROTOCOL_UCI && search_state != SEARCH_NONE && !search_has_limit() &&
                 last_completed_depth.load() >= 1)
            stop_search();
        return;
    }
    request_quit();
}

bool process_input() {
    if (input_held()) {
        // Nothing runs during a hold; a stop typed meanwhile ends the long command through
        // quit_flag, which every long loop watches.
        if (poll_held_input(judge_console_line)) request_quit();
        return false;
    }
    char command[COMMAND_SIZE];
    if (read_command(command)) {
        const LoopHooks* hooks = step_hooks;
        if (hooks != nullptr && hooks->command_read != nullptr) hooks->command_read(command);
        // The console language has its own handler; "uci" always reaches this one.
        if (protocol_mode == PROTOCOL_UCI || std::strcmp(command, "uci") == 0) handle_uci_command(command);
        else handle_console_command(command);
        if (hooks != nullptr && hooks->command_done != nullptr) hooks->command_done(command);
        return true;
    }
    if (input_exhausted()) finish_at_end_of_input();
    return false;
}

namespace {

// Input during a tool run waits, so nothing typed changes the run half-way; "quit" ends
// the run. The end of input does not, so a run started without input (a background job)
// goes to its end.
bool process_tool_input() {
    if (poll_held_input(judge_tool_line)) request_quit();
    return false;
}

bool leave_input_to_the_tool() { return false; }

// Works off every command that is waiting, up to one that starts a search (so "position"
// and "go" sent together start it at once) or ends the program. A stopped search is
// reported before anything sent after the stop is answered.
void work_off_input() {
    while (process_input()) {
        if (go_request != SEARCH_NONE || quit_flag != 0) return;
        if (search_state != SEARCH_NONE && stop_flag != STOP_NONE) return;
    }
}

}  // namespace

void install_tool_input(bool reads_standard_input) {
    hold_input();  // for the whole run: the program ends with it
    install_command_poll(reads_standard_input ? leave_input_to_the_tool : process_tool_input);
}

bool engine_loop_step(const LoopHooks& hooks) {
    if (quit_flag != 0) return false;
    struct Turn {
        explicit Turn(const LoopHooks& hooks) { step_hooks = &hooks; }
        ~Turn() { step_hooks = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
    } turn(hooks);
    // Between searches the table's fill goes at full speed again.
    if (search_state == SEARCH_NONE && go_request == SEARCH_NONE) start_table_fill();
    if (go_request == SEARCH_NONE) {
        // While a stopped search winds down, look again every millisecond and read no
        // input: its "bestmove" comes before the answer to anything sent after the stop.
        // Otherwise wait at most 5 ms (1 ms while threads search), less when input
        // arrives, so the time check still runs at least that often.
        if (search_state != SEARCH_NONE && stop_flag != STOP_NONE && count_busy_threads() != 0) {
            hooks.sleep(1);
            check_time();
        } else {
            if (input_ended()) hooks.sleep(5);
            // A running search is checked every millisecond, so that short budgets
            // (a nearly empty clock, "go depth 1") are answered without a 5 ms delay.
            else if (!command_waiting()) hooks.wait_for_input(count_busy_threads() != 0 ? 1 : 5);
            check_time();
            work_off_input();
            if (quit_flag != 0) return false;  // a search abandoned by "quit" is not reported
        }
    }
    if (go_request != SEARCH_NONE && search_state == SEARCH_NONE) {
        if (hooks.search_starting != nullptr) hooks.search_starting();
        start_search();
    }
    if (search_state == SEARCH_NONE) return true;
    if (count_busy_threads() != 0) {
        if (go_request != SEARCH_NONE) hooks.sleep(1);  // a new request waits for the old search
        return true;
    }
    // Ponder and infinite searches are reported on "ponderhit" or "stop" (or when a
    // new "go" replaces them), never on their own.
    if ((search_state == SEARCH_PONDER || infinite_search) && go_request == SEARCH_NONE) return true;
    // The input has ended and nothing waits: self-play ends with this search, also when it
    // ended before the loop looked at the input again.
    if (input_exhausted() && !command_waiting()) self_play = 0;
    report_search_result();
    search_state = SEARCH_NONE;
    infinite_search = false;
    return true;
}

void begin_engine_loop() {
    // The long console commands (mkbook, perft, tune) read the input through it.
    install_command_poll(process_input);
    init_tablebases(syzygy_path);
    init_eval_tables();
    set_position_from_fen(game_record()->pos, start_fen);
    if (protocol_mode == PROTOCOL_CONSOLE) print_board(game_record()->pos);
    go_request = SEARCH_NONE;
    quit_flag = 0;
}

void engine_loop() {
    begin_engine_loop();
    static constexpr LoopHooks program{sleep_ms, wait_for_input, nullptr, nullptr, nullptr};
    while (engine_loop_step(program)) {
    }
}
