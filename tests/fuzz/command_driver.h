// The engine loop of the command targets (uci_lines, console_lines): the input is the
// engine's standard input, read by its own input reader and dispatched as the program does
// it, with every search bounded (depth, nodes, count) so that one input runs in
// milliseconds, and each search run to its end before the next command (a held ponder or
// infinite search waits, as in the program, for what ends it). What must hold:
// - after every command and report, the game position is sound (fuzz::check_sound);
// - each "bestmove" (UCI) or "move=" (console) names a legal move of the position searched
//   ("null" only where there is none, or where the console's game is over by the
//   fifty-move count), and a ponder move is a legal reply to it;
// - at the end of an input that stayed in UCI and held no "quit", every search was
//   reported by exactly one "bestmove";
// - "position" installs exactly the position its text and legal move prefix give, and a
//   refused text, an unknown form or a move word that is no legal move before any moves
//   leaves the game as it was; the console's "fen" with a refused text and a typed word
//   that is no command nor legal move change nothing either.
// The input is rewritten first only where a command would take the run outside its bounds:
// the numbers of Hash and Threads are cut to one digit of at most 2, perft to depth 2, and file and
// folder names lose their '/' so nothing outside the private folder is read or written.
// VESK_FUZZ_SHOW=1 shows what the engine printed on standard error.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "book/book.h"
#include "eval/eval_tables.h"
#include "engine_reset.h"
#include "eval/params.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "search/draw.h"
#include "search/node.h"
#include "search/search_output.h"
#include "search/shared_result.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/console.h"
#include "uci/console_game.h"
#include "uci/engine_loop.h"
#include "uci/input.h"
#include "uci/search_control.h"
#include "uci/uci.h"

namespace fuzz {

constexpr int SEARCH_DEPTH_CAP = 3;
constexpr uint64_t SEARCH_NODE_CAP = 1000;
// Searches of one input beyond this many go one ply deep; self-play stops there.
constexpr int SEARCH_COUNT_CAP = 8;
constexpr int PERFT_DEPTH_CAP = 2;

// ---- the input, made fit to run in milliseconds ----

inline std::string first_word(const std::string& line) {
    std::vector<std::string> words = words_of(line);
    return words.empty() ? "" : words[0];
}

inline void cut_numbers(std::string& line, char highest) {
    std::string out;
    bool in_number = false;
    for (char c : line) {
        bool digit = c >= '0' && c <= '9';
        if (digit && in_number) continue;
        in_number = digit;
        out += digit && c > highest ? highest : c;
    }
    line.swap(out);
}

inline std::string bounded_input(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size), out;
    size_t start = 0;
    while (start <= text.size()) {
        // Lines end as the input reader ends them: a carriage return, a newline or a zero byte.
        size_t end = text.find_first_of(std::string("\r\n\0", 3), start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const std::string word = first_word(line);
        if (word == "setoption" &&
            (line.find("Hash") != std::string::npos || line.find("Threads") != std::string::npos))
            cut_numbers(line, '2');
        if (word == "perft") cut_numbers(line, char('0' + PERFT_DEPTH_CAP));
        if (word == "load" || line.find("SyzygyPath") != std::string::npos)
            for (char& c : line)
                if (c == '/') c = '_';
        out += line;
        if (end < text.size()) out += text[end];
        start = end + 1;
    }
    return out;
}

// ---- the settings every input starts from ----

inline OutputCapture& capture() {
    static OutputCapture output;
    return output;
}

inline void start_command_engine() {
    enter_work_folder();
    start_engine();
    capture().start("output.txt");
    hash_size_mb = 1;
    FUZZ_CHECK(alloc_hash_table() == 0, "no table of 1 MB");
    FUZZ_CHECK(make_thread_pool(1, 1, "using") == 1, "no search thread");
    init_tablebases("");
    init_eval_tables();
    load_book_index();
    install_command_poll(process_input);
    // Search threads end before the program's globals go.
    std::atexit([] { destroy_search_threads(thread_count); });
}

// The unit tests' reset, and what else a command can change: the console's state, the
// tablebases, the table size, the threads, the parameters and the game.
inline void reset_engine(int protocol) {
    clear_work_folder({"output.txt", "tmp"});
    set_trace_limit(0);
    reset_engine_settings();
    protocol_mode = protocol;
    plain_messages = false;
    self_play = 0;
    debug_display = 0;
    trace_key = 0;
    syzygy_probe_depth5 = DEFAULT_PROBE_DEPTH5;
    syzygy_probe_depth6 = DEFAULT_PROBE_DEPTH6;
    if (syzygy_path[0] != 0) {
        syzygy_path[0] = 0;
        init_tablebases(syzygy_path);
    }
    if (hash_size_mb != 1) FUZZ_CHECK(resize_hash_table(1) == 0, "no table of 1 MB");
    if (thread_count != 1) {
        destroy_search_threads(thread_count);
        FUZZ_CHECK(make_thread_pool(1, 1, "using") == 1, "no search thread");
    }
    install_param_block(pristine_params);
    init_lmr_tables();
    clear_hash_table();
    set_position_from_fen(game_record()->pos, start_fen);
    console_game_start();
}

// ---- the checks ----

struct GameSnapshot {
    Position pos;
    int16_t undo_count;
};

inline GameSnapshot snapshot() { return {game_record()->pos, game_record()->undo_count}; }

inline bool game_unchanged(const GameSnapshot& before) {
    return same_position(before.pos, game_record()->pos, true) && before.undo_count == game_record()->undo_count;
}

struct RunState {
    std::string searched_fen;   // the position of the latest search
    int searched_rule50 = 0;
    int searches = 0;
    int reports = 0;            // "bestmove" lines
    bool left_uci = false;
    bool quit_typed = false;
};

// The search reports in what the engine printed.
inline void check_reports(RunState& run, const std::string& printed) {
    if (std::getenv("VESK_FUZZ_SHOW") != nullptr) std::fputs(printed.c_str(), stderr);
    for (const std::string& line : lines_of(printed)) {
        std::vector<std::string> w = words_of(line);
        if (line.rfind("bestmove ", 0) == 0) {
            run.reports++;
            FUZZ_CHECK(w.size() == 2 || (w.size() == 4 && w[2] == "ponder"), "a bestmove line of another form");
            std::string after;
            FUZZ_CHECK(names_legal_move(run.searched_fen, w[1], &after), "bestmove names no legal move of the searched position");
            if (w.size() == 4) FUZZ_CHECK(!after.empty() && names_legal_move(after, w[3]), "the ponder move is no legal reply");
        } else if (line.rfind("move= ", 0) == 0 && w.size() >= 2) {
            std::string move = w[1];
            if (!move.empty() && move.back() == ',') move.pop_back();
            bool game_over = run.searched_rule50 > 100 && move == "null";
            FUZZ_CHECK(game_over || names_legal_move(run.searched_fen, move), "the console's move= names no legal move");
        }
    }
}

// The position a "position" line must install (computed on the target's own record), or
// false when it must leave the game as it was. The line's form: "position", then
// "startpos" or "fen" and the text up to the whole word "moves", then UCI move words.
inline bool expected_position(const std::string& line, std::string& fen, int& rule50) {
    size_t p = line.find_first_not_of(' ');
    p = line.find(' ', p);
    if (p == std::string::npos) return false;
    const std::string rest = line.substr(p + 1);
    size_t moves_at = std::string::npos;
    for (size_t m = rest.find("moves"); m != std::string::npos; m = rest.find("moves", m + 1))
        if ((m == 0 || rest[m - 1] == ' ') && (m + 5 == rest.size() || rest[m + 5] == ' ')) {
            moves_at = m;
            break;
        }
    const std::string form = first_word(rest);
    std::string text;
    if (form == "startpos") {
        text = start_fen;
    } else if (form == "fen") {
        size_t from = rest.find("fen") + 3;
        size_t to = moves_at == std::string::npos ? rest.size() : moves_at;
        text = to > from ? rest.substr(from, to - from) : "";
    } else {
        return false;
    }
    Position& pos = scratch_record().pos;
    if (!set_position_from_fen(pos, text.c_str(), false)) return false;
    if (moves_at != std::string::npos) {
        for (const std::string& w : words_of(rest.substr(moves_at + 5))) {
            const std::string word = next_word(w.c_str());
            Move found = MOVE_NONE;
            for (Move m : legal_moves(pos))
                if (move_text(m) == word) found = m;
            if (found == MOVE_NONE) break;
            make_game_move(pos, found);
        }
    }
    fen = fen_of(pos);
    rule50 = pos.rule50;
    return true;
}

// ---- the loop ----

inline void cap_search(RunState& run) {
    const bool over = ++run.searches > SEARCH_COUNT_CAP;
    if (depth_limit > (over ? 1 : SEARCH_DEPTH_CAP)) depth_limit = int8_t(over ? 1 : SEARCH_DEPTH_CAP);
    if (node_limit == 0 || node_limit > SEARCH_NODE_CAP) node_limit = SEARCH_NODE_CAP;
    if (over) self_play = 0;
}

inline void run_one_command(RunState& run, const char* command) {
    const std::string line = command;
    const GameSnapshot before = snapshot();
    const bool uci = protocol_mode == PROTOCOL_UCI || line == "uci";
    const std::string word = uci ? next_word(command) : first_word(line);
    if (word == "quit") run.quit_typed = true;

    std::string expected_fen;
    int expected_rule50 = 0;
    const bool installs = uci && word == "position" && expected_position(line, expected_fen, expected_rule50);
    // The console's "fen": the text after the word.
    bool refused_fen = false;
    if (!uci && word == "fen") {
        size_t p = line.find_first_not_of(' ');
        p = line.find(' ', p);
        refused_fen = !set_position_from_fen(scratch_record().pos, p == std::string::npos ? "" : line.c_str() + p, false);
    }
    if (uci) handle_uci_command(command);
    else handle_console_command(command);
    if (protocol_mode != PROTOCOL_UCI) run.left_uci = true;

    const std::string printed = capture().what_was_printed();
    check_reports(run, printed);
    check_sound(game_record()->pos);
    if (uci && word == "position") {
        if (installs) {
            FUZZ_CHECK(fen_of(game_record()->pos) == expected_fen && game_record()->pos.rule50 == expected_rule50,
                       "position installed another position than its text and legal moves give");
        } else {
            FUZZ_CHECK(game_unchanged(before), "a refused position command changed the game");
        }
    }
    if (!uci && word == "fen" && refused_fen) FUZZ_CHECK(game_unchanged(before), "a refused console fen changed the game");
    if (!uci && printed.find("unknown command or no legal move") != std::string::npos)
        FUZZ_CHECK(game_unchanged(before), "a word that is no command nor legal move changed the game");
}

inline void run_commands(const uint8_t* data, size_t size, int protocol) {
    reset_engine(protocol);
    capture().clear();
    RunState run;
    run.left_uci = protocol != PROTOCOL_UCI;

    const std::string input = bounded_input(data, size);
    {
        FILE* f = std::fopen("input.txt", "wb");
        FUZZ_CHECK(f != nullptr && std::fwrite(input.data(), 1, input.size(), f) == input.size() && std::fclose(f) == 0,
                   "cannot write the input file");
    }
    int fd = open("input.txt", O_RDONLY);
    FUZZ_CHECK(fd >= 0, "cannot open the input file");
    set_input_descriptor(fd);
    reset_input();

    static char command[COMMAND_SIZE];
    int idle = 0;
    while (quit_flag == 0) {
        if (go_request == SEARCH_NONE) {
            if (read_command(command)) {
                idle = 0;
                run_one_command(run, command);
            } else if (input_exhausted()) {
                finish_at_end_of_input();
            } else if (++idle > 1000) {
                FUZZ_CHECK(false, "the input reader neither reads nor ends");
            }
        }
        if (go_request != SEARCH_NONE && search_state == SEARCH_NONE) {
            cap_search(run);
            run.searched_fen = fen_of(game_record()->pos);
            run.searched_rule50 = game_record()->pos.rule50;
            start_search();
            check_reports(run, capture().what_was_printed());
        }
        if (search_state == SEARCH_NONE) continue;
        while (count_busy_threads() != 0) {
            usleep(20);
            check_time();
        }
        if ((search_state == SEARCH_PONDER || infinite_search) && go_request == SEARCH_NONE) continue;
        report_search_result();
        search_state = SEARCH_NONE;
        infinite_search = false;
        check_reports(run, capture().what_was_printed());
        check_sound(game_record()->pos);
    }
    // "quit" abandons a search unreported, as the program does.
    stop_search_and_wait();
    go_request = SEARCH_NONE;
    search_state = SEARCH_NONE;
    infinite_search = false;
    check_reports(run, capture().what_was_printed());
    if (!run.left_uci && !run.quit_typed)
        FUZZ_CHECK(run.reports == run.searches, "a search was not reported by exactly one bestmove");
    set_input_descriptor(0);
    close(fd);
}

}  // namespace fuzz
