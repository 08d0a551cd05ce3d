#include "uci/uci.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/params.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/input.h"
#include "uci/search_control.h"
#include "base/output.h"
#include "base/platform.h"

namespace {

constexpr int OPTION_NAME_SIZE = 64;    // 63 characters
constexpr int COMMAND_ECHO_SIZE = 4096;  // the "CMD: " echo of a command shows its start
constexpr int OPTION_VALUE_SIZE = 128;  // 127 characters

// The budgets of searches bound by depth, by nodes or by "stop" alone: no time limit, each
// at the value the log's "trg_time" line has always shown.
constexpr double DEPTH_SEARCH_SECONDS = 360000;
constexpr double OPEN_SEARCH_SECONDS = 10000000;
static_assert(DEPTH_SEARCH_SECONDS >= NO_TIME_LIMIT && OPEN_SEARCH_SECONDS >= NO_TIME_LIMIT);

// The clocks and the fixed time per move that "ucinewgame" sets.
constexpr double NEW_GAME_SECONDS = 60;

// The clocks of the latest "wtime" and "btime" (NEW_GAME_SECONDS after "ucinewgame"). Each
// "go" starts from them: a search with fixed limits sets the mover's clock to its fixed time.
double given_clock[2] = {START_SECONDS, START_SECONDS};

// The first whole word equal to key in text, or null.
const char* find_word(const char* text, const char* key) {
    size_t n = std::strlen(key);
    for (const char* p = text; (p = std::strstr(p, key)) != nullptr; p += n) {
        bool starts = p == text || p[-1] == ' ';
        bool ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends) return p;
    }
    return nullptr;
}

// The word after a keyword of text, or null when the keyword is not there.
const char* word_after(const char* text, const char* key) {
    const char* p = find_word(text, key);
    return p ? next_word(p + std::strlen(key)) : nullptr;
}

// ---- uci, setoption ----

void set_hash(const char*, int n) {
    stop_search_and_wait();
    // A size that cannot be made leaves the table as it was, with one message line.
    if (resize_hash_table(n) == 0) print_format("info string Hash size set to %dM bytes", n);
}

void set_threads(const char*, int n) {
    if (n != thread_count) {
        stop_search_and_wait();
        thread_pool_changes++;
        // The old pool goes only once the new one runs: a pool that cannot be made leaves
        // one as large as before (or what can be had).
        if (make_thread_pool(n, thread_count, "keeping") != n) return;
    }
    print_format("info string Threads set to %d", int(thread_count));
}

void set_overhead(const char*, int n) {
    comm_overhead = n * 0.001;
    print_format("info string Communication Overhead set to %d", n);
}

void set_ponder(const char* value, int) { ponder_enabled = std::strcmp(value, "true") == 0; }

void set_multipv(const char*, int n) {
    multipv_lines = int16_t(n);
    print_format("info string MultiPV set to %d", n);
}

void set_own_book(const char* value, int) {
    own_book = std::strcmp(value, "true") == 0;
    print_format("info string OwnBook set to %d", own_book);
}

void set_log(const char* value, int) {
    log_enabled = std::strstr(value, "true") != nullptr;
    print_format("info string Log set to %d", int(log_enabled));
}

void clear_hash(const char*, int) {
    stop_search_and_wait();
    if (hash_mode == HASH_OFF) return;
    clear_hash_table();
    print_message("Hash table cleared");
}

void set_syzygy_path(const char* value, int) {
    stop_search_and_wait();
    std::snprintf(syzygy_path, sizeof syzygy_path, "%s", value);
    char shown[sizeof syzygy_path];
    print_format("info string SyzygyPath set to %s", printable(syzygy_path, shown, sizeof shown));
    init_tablebases(syzygy_path);
}

void set_probe_depth5(const char*, int n) {
    syzygy_probe_depth5 = int16_t(n);
    print_format("info string SyzygyProbeDepth5 set to %d", n);
}

void set_probe_depth6(const char*, int n) {
    syzygy_probe_depth6 = int16_t(n);
    print_format("info string SyzygyProbeDepth6 set to %d", n);
}

enum class OptionType : uint8_t { spin, check, button, string };

// One option: what "uci" shows of it and what "setoption" does with a value. A spin
// option's value is read as a whole number and brought within [min, max] before apply
// gets it (number); every option gets the value's text. A row holds only what its type
// reads: the builders below leave the rest empty.
struct Option {
    const char* name;
    OptionType type;
    void (*apply)(const char* text, int number);
    int default_value = 0;  // spin; check: 1 true, 0 false
    int min = 0, max = 0;   // spin
    // Shown as the default instead: the setting as it stands (the parameter file sets it).
    const std::atomic<int16_t>* shown_setting = nullptr;
    const char* shown_text = nullptr;  // string option's default
};

constexpr Option spin_option(const char* name, int default_value, int min, int max,
                             void (*apply)(const char*, int)) {
    return {name, OptionType::spin, apply, default_value, min, max};
}
// A spin option whose default shown is the setting as it stands.
constexpr Option setting_option(const char* name, const std::atomic<int16_t>* setting, int min, int max,
                                void (*apply)(const char*, int)) {
    return {name, OptionType::spin, apply, 0, min, max, setting};
}
constexpr Option check_option(const char* name, int default_value, void (*apply)(const char*, int)) {
    return {name, OptionType::check, apply, default_value};
}
constexpr Option button_option(const char* name, void (*apply)(const char*, int)) {
    return {name, OptionType::button, apply};
}
constexpr Option string_option(const char* name, const char* shown_text, void (*apply)(const char*, int)) {
    return {name, OptionType::string, apply, 0, 0, 0, nullptr, shown_text};
}

// In the order "uci" shows them. OwnBook and Log show "false": "uci" turns both off.
constexpr Option option_table[] = {
    spin_option("Hash", DEFAULT_HASH_MB, MIN_HASH_MB, MAX_HASH_MB, set_hash),
    spin_option("Threads", DEFAULT_THREADS, MIN_THREADS, MAX_THREADS, set_threads),
    check_option("Ponder", DEFAULT_PONDER, set_ponder),
    spin_option("MultiPV", DEFAULT_MULTIPV, MIN_MULTIPV, MAX_MULTIPV, set_multipv),
    button_option("Clear Hash", clear_hash),
    spin_option("Communication Overhead", DEFAULT_OVERHEAD_MS, MIN_OVERHEAD_MS, MAX_OVERHEAD_MS, set_overhead),
    check_option("OwnBook", 0, set_own_book),
    check_option("Log", 0, set_log),
    string_option("SyzygyPath", syzygy_path, set_syzygy_path),
    setting_option("SyzygyProbeDepth5", &syzygy_probe_depth5, PROBE_DEPTH_MIN, PROBE_DEPTH_MAX, set_probe_depth5),
    setting_option("SyzygyProbeDepth6", &syzygy_probe_depth6, PROBE_DEPTH_MIN, PROBE_DEPTH_MAX, set_probe_depth6),
};

void print_option(const Option& o) {
    switch (o.type) {
        case OptionType::spin: {
            int shown = o.shown_setting != nullptr ? int(o.shown_setting->load()) : o.default_value;
            print_format("option name %s type spin default %d min %d max %d", o.name, shown, o.min, o.max);
            break;
        }
        case OptionType::check:
            print_format("option name %s type check default %s", o.name, o.default_value != 0 ? "true" : "false");
            break;
        case OptionType::button: print_format("option name %s type button", o.name); break;
        case OptionType::string: print_format("option name %s type string default %s", o.name, o.shown_text); break;
    }
}

void print_identity() {
    print_format("id name %s", engine_name);
    print_line("id author Orvelle");
    for (const Option& option : option_table) print_option(option);
    log_enabled = 0;
    own_book = 0;
    print_line("uciok");
    protocol_mode = PROTOCOL_UCI;
}

// Copies text[0, length) without trailing blanks into field; false when it does not fit.
bool copy_field(char* field, int size, const char* text, int length) {
    while (length > 0 && text[length - 1] == ' ') length--;
    if (length >= size) return false;
    std::memcpy(field, text, size_t(length));
    field[length] = 0;
    return true;
}

void set_option(const char* rest) {
    const char* name_key = find_word(rest, "name");
    const char* value_key = find_word(rest, "value");
    if (name_key == nullptr || (value_key != nullptr && value_key < name_key)) return;
    const char* name = name_key + 4;
    while (*name == ' ') name++;
    int name_length = int(value_key ? value_key - name : int(std::strlen(name)));
    if (name_length < 0) name_length = 0;

    char option_name[OPTION_NAME_SIZE];
    char option_value[OPTION_VALUE_SIZE] = "";
    if (!copy_field(option_name, sizeof option_name, name, name_length)) {
        print_message("option name too long, ignored");
        return;
    }
    if (value_key != nullptr) {
        const char* value = next_word(value_key + 5);
        if (!copy_field(option_value, sizeof option_value, value, int(std::strlen(value)))) {
            char shown[OPTION_NAME_SIZE];
            print_message("value of option %s too long, ignored", printable(option_name, shown, sizeof shown));
            return;
        }
    }
    for (const Option& option : option_table)
        if (std::strcmp(option_name, option.name) == 0) {
            bool spin = option.type == OptionType::spin;
            long number = spin ? console_integer_within(option_value, option.min, option.max) : 0;
            option.apply(option_value, int(number));
            return;
        }
}

// The table's memory is paid for here, where the GUI waits anyway, not in the search:
// a new table's pages are brought in now.
void answer_isready() {
    if (search_state == SEARCH_NONE) prepare_hash_table();
    print_line("readyok");
}

// ---- position ----

void new_game() {
    stop_search_and_wait();
    moves_per_control = 0;
    increment = 0;
    fixed_time = NEW_GAME_SECONDS;
    clock_seconds[WHITE] = clock_seconds[BLACK] = NEW_GAME_SECONDS;
    given_clock[WHITE] = given_clock[BLACK] = NEW_GAME_SECONDS;
    ThreadData& game = *game_record();
    game.undo_count = 0;
    game.dropped_plies = 0;
    game.undo_stack[0].move = MOVE_NONE;
    if (hash_mode != HASH_OFF) clear_hash_table();
}

void set_position(const char* rest) {
    ThreadData& game = *game_record();
    const char* first = next_word(rest);
    const char* moves = find_word(rest, "moves");
    if (std::strcmp(first, "startpos") == 0) {
        set_position_from_fen(game.pos, start_fen);
    } else if (std::strcmp(first, "fen") == 0) {
        const char* fen = std::strstr(rest, "fen") + 3;
        int length = int(moves ? moves - fen : int(std::strlen(fen)));
        char text[COMMAND_SIZE];
        std::snprintf(text, sizeof text, "%.*s", length < 0 ? 0 : length, fen);
        // A text that is no sound position leaves the game as it was (one message line).
        if (!set_position_from_fen(game.pos, text)) return;
    } else {
        return;
    }
    if (moves != nullptr) {
        const char* p = moves + 5;
        for (;;) {
            while (*p == ' ') p++;
            if (*p == 0) break;
            const char* word = next_word(p);
            Move move = legal_move_from_text(word);
            if (move == MOVE_NONE) {
                char shown[WORD_SIZE];
                print_message("no legal move: %s (it and the moves after it are ignored)",
                              printable(word, shown, sizeof shown));
                break;
            }
            make_game_move(game.pos, move);
            while (*p != 0 && *p != ' ') p++;
        }
    }
    // Ends the line of moves that can be replayed.
    game.undo_stack[game.undo_count].move = MOVE_NONE;
}

// ---- go ----

// Every number of "go" is read by whole_real_or_zero: a word that is not wholly a number
// is 0, with one message line, whatever it counts. The seconds of a time word ("wtime",
// "movetime", ...); a negative time is none.
double read_milliseconds(const char* word, const char* key) {
    return std::max(0.0, whole_real_or_zero(word, key, "milliseconds") * 0.001);
}

// A count ("depth", "nodes", "movestogo") within [low, high], its fraction dropped.
long read_count(const char* word, const char* key, const char* unit, long low, long high) {
    return long(std::clamp(whole_real_or_zero(word, key, unit), double(low), double(high)));
}

void scan_go_words(const char* rest) {
    const char* w;
    int side = game_record()->pos.side_to_move;
    if ((w = word_after(rest, "wtime"))) given_clock[WHITE] = read_milliseconds(w, "wtime");
    if ((w = word_after(rest, "btime"))) given_clock[BLACK] = read_milliseconds(w, "btime");
    clock_seconds[WHITE] = given_clock[WHITE];
    clock_seconds[BLACK] = given_clock[BLACK];
    // Both increments are read (and a bad one said); the mover's is used.
    const char* const increment_keys[2] = {"winc", "binc"};
    for (int c : {WHITE, BLACK})
        if ((w = word_after(rest, increment_keys[c]))) {
            const double seconds = read_milliseconds(w, increment_keys[c]);
            if (c == side) increment = seconds;
        }
    if ((w = word_after(rest, "movestogo"))) {
        moves_per_control = 40;
        moves_to_go = int16_t(read_count(w, "movestogo", "moves", 1, 1000));
        depth_limit = MAX_DEPTH;
        node_limit = 0;
    }
    if ((w = word_after(rest, "depth"))) {
        moves_per_control = 1;
        fixed_time = DEPTH_SEARCH_SECONDS;
        depth_limit = int8_t(read_count(w, "depth", "plies", 1, MAX_DEPTH));
    }
    if ((w = word_after(rest, "nodes"))) {
        moves_per_control = 1;
        node_limit = uint64_t(read_count(w, "nodes", "nodes", 1, INT32_MAX));
        fixed_time = OPEN_SEARCH_SECONDS;
    }
    if ((w = word_after(rest, "movetime"))) {
        moves_per_control = 1;
        increment = 0;
        fixed_time = read_milliseconds(w, "movetime");
    }
    if (find_word(rest, "infinite")) {
        moves_per_control = 1;
        increment = 0;
        fixed_time = OPEN_SEARCH_SECONDS;
        depth_limit = MAX_DEPTH;
        node_limit = 0;
        infinite_requested = true;
    }
}

void go(const char* rest) {
    go_read_time = monotonic_seconds();
    // A search still running or held (ponder, infinite) ends and is reported before the new
    // one starts; without this a held search would never end.
    stop_search(STOP_ABANDONED);
    // Every go stands on its own words: nothing of an earlier go limits this one.
    moves_per_control = 0;
    depth_limit = MAX_DEPTH;
    node_limit = 0;
    increment = 0;
    infinite_requested = false;
    scan_go_words(rest);
    go_request = find_word(rest, "ponder") ? SEARCH_PONDER : SEARCH_NORMAL;
}

}  // namespace

Move legal_move_from_text(const char* word) {
    ThreadData& game = *game_record();
    Position& pos = game.pos;
    FixedPly fixed(game);
    gen_all_moves(pos);
    for (MoveEntry* e = game.ply_stack[game.ply].move_list; e->move != MOVE_END; e++) {
        char text[8];
        int n = std::snprintf(text, sizeof text, "%s%s", square_name[move_from(e->move)], square_name[move_to(e->move)]);
        int promoted = promotion_type(e->move);
        if (promoted) text[n++] = " pnbrqk"[promoted], text[n] = 0;
        if (std::strcmp(text, word) == 0 && is_legal_move(pos, pos.side_to_move, e->move)) return e->move;
    }
    return MOVE_NONE;
}

void handle_uci_command(const char* line) {
    if (line[0] == 0) return;
    if (log_enabled != 0) {
        static char shown[COMMAND_ECHO_SIZE];
        print_format("CMD: %s", printable(line, shown, sizeof shown));
    }

    char command[WORD_SIZE];
    std::snprintf(command, sizeof command, "%s", next_word(line));
    // The rest starts after the word and its blank; a lone word has an empty rest.
    const char* rest = line;
    while (*rest == ' ') rest++;
    while (*rest != 0 && *rest != ' ') rest++;
    if (*rest == ' ') rest++;

    if (std::strcmp(command, "uci") == 0) print_identity();
    else if (std::strcmp(command, "isready") == 0) answer_isready();
    else if (std::strcmp(command, "setoption") == 0) set_option(rest);
    else if (std::strcmp(command, "ucinewgame") == 0) new_game();
    else if (std::strcmp(command, "position") == 0) set_position(rest);
    else if (std::strcmp(command, "go") == 0) go(rest);
    else if (std::strcmp(command, "ponderhit") == 0) { if (search_state == SEARCH_PONDER) search_state = SEARCH_NORMAL; }
    else if (std::strcmp(command, "stop") == 0) stop_search();
    else if (std::strcmp(command, "quit") == 0) request_quit();
}
