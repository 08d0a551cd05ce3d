#include "uci/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/notation.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "eval/params.h"
#include "search/engine_init.h"
#include "search/search_output.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "tools/benchmark.h"
#include "tools/epd_suite.h"
#include "tools/match.h"
#include "tools/pgn_scan.h"
#include "tools/tune.h"
#include "uci/engine_loop.h"
#include "uci/input.h"
#include "uci/search_control.h"
#include "base/output.h"
#include "base/platform.h"

int32_t pbench_mode = 0;

namespace {

constexpr int SHOWN_ARGUMENT_SIZE = 256;  // an argument echoed in a message: 255 characters
// The budgets "-d" and "-n" set: long, yet below NO_TIME_LIMIT, so a console search under
// them counts as one with a limit and runs to it when the input ends.
constexpr double DEPTH_SWITCH_SECONDS = 10000;
constexpr double NODE_SWITCH_SECONDS = 1000;
static_assert(DEPTH_SWITCH_SECONDS < NO_TIME_LIMIT && NODE_SWITCH_SECONDS < NO_TIME_LIMIT);

// A time in seconds; a value that is not wholly a decimal number ("inf", "nan", "0x10",
// "1e999") is 0, as it would let a search run for ever or far longer than meant.
double read_seconds(const char* text, const char* switch_name) {
    return whole_real_or_zero(text, switch_name, "seconds");
}

// A tool's file name; one longer than any path the system takes refuses the whole run.
bool copy_file_name(char* field, const char* value, const char* switch_name, ToolChoice& tools) {
    if (std::strlen(value) >= FILE_NAME_SIZE) {
        char shown[SHOWN_ARGUMENT_SIZE];
        if (!tools.quiet)
            print_message("file name after %s longer than %d characters: nothing is run",
                          printable(switch_name, shown, sizeof shown), FILE_NAME_SIZE - 1);
        tools.refused = true;
        return false;
    }
    std::snprintf(field, FILE_NAME_SIZE, "%s", value);
    return true;
}

struct Switch {
    const char* name;
    bool anywhere;      // found anywhere inside the argument, not only as the whole of it
    bool takes_value;   // the next argument is its value
    void (*apply)(const char* argument, const char* value, ToolChoice& tools);
    // Chooses a tool: apply touches tools (and pbench_mode) alone and says nothing when
    // tools.quiet, so the choice can be known before the switches are applied.
    bool tool = false;
};

const Switch switch_table[] = {
    {"-uci", false, false, [](const char*, const char*, ToolChoice&) { protocol_mode = PROTOCOL_UCI; }},
    {"-c", false, false, [](const char*, const char*, ToolChoice&) { protocol_mode = PROTOCOL_CONSOLE; }},
    {"-nolog", false, false, [](const char*, const char*, ToolChoice&) { log_enabled = 0; }},
    {"-noise", false, true, [](const char*, const char* v, ToolChoice&) { print_threshold = read_seconds(v, "-noise"); }},
    {"-quiet", false, false, [](const char*, const char*, ToolChoice&) {
         log_enabled = 0;
         print_threshold = NEVER_PRINT;
     }},
    {"-uci_extra", false, false, [](const char*, const char*, ToolChoice&) { uci_extra = 1; }},
    {"-d", false, true, [](const char*, const char* v, ToolChoice&) {
         moves_per_control = 1;
         fixed_time = DEPTH_SWITCH_SECONDS;
         // Depth 0 is the static evaluation (the EPD runner's and the tuner's depth).
         depth_limit = int8_t(console_integer_within(v, 0, MAX_DEPTH));
     }},
    {"-t", false, true, [](const char*, const char* v, ToolChoice&) {
         moves_per_control = 1;
         fixed_time = read_seconds(v, "-t");
     }},
    {"-n", false, true, [](const char*, const char* v, ToolChoice&) {
         moves_per_control = 1;
         fixed_time = NODE_SWITCH_SECONDS;
         node_limit = uint64_t(console_integer_within(v, 0, INT32_MAX));
     }},
    {"-hash", false, true, [](const char*, const char* v, ToolChoice&) {
         hash_size_mb = int16_t(console_integer_within(v, MIN_HASH_MB, MAX_HASH_MB));
     }},
    {"-threads", false, true, [](const char*, const char* v, ToolChoice&) {
         thread_count = uint8_t(console_integer_within(v, MIN_THREADS, MAX_THREADS));
     }},
    {"-anepd", false, true, [](const char*, const char* v, ToolChoice& t) {
         if (copy_file_name(t.epd_file_name, v, "-anepd", t)) t.epd_run = true;
     }, true},
    {"-scan_pgn", true, true, [](const char* a, const char* v, ToolChoice& t) {
         static const char* const modes[4] = {"-scan_pgn1", "-scan_pgn2", "-scan_pgn3", "-scan_pgn4"};
         if (!copy_file_name(t.tool_file_name, v, a, t)) return;
         for (int i = 0; i < 4; i++)
             if (std::strcmp(a, modes[i]) == 0) t.scan_mode = i + 1;
     }, true},
    {"-match", false, true, [](const char*, const char* v, ToolChoice& t) {
         if (copy_file_name(t.tool_file_name, v, "-match", t)) t.match = true;
     }, true},
    {"-bench", false, false, [](const char*, const char*, ToolChoice& t) { t.bench_positions = 10; }, true},
    {"-bench2", false, false, [](const char*, const char*, ToolChoice& t) { t.bench_positions = 20; }, true},
    {"-pbench", false, false, [](const char*, const char*, ToolChoice& t) {
         pbench_mode = 1;
         t.bench_positions = 10;
     }, true},
    {"-tune", false, true, [](const char*, const char* v, ToolChoice& t) {
         if (copy_file_name(t.epd_file_name, v, "-tune", t)) t.tune = true;
     }, true},
};

bool switch_matches(const Switch& s, const char* argument) {
    return s.anywhere ? std::strstr(argument, s.name) != nullptr : std::strcmp(argument, s.name) == 0;
}

// Calls use(s, argument, value) for each switch of the table that argv[1..argc-1] names, in
// order; value is null for a switch without one, and for one whose value is missing. A
// switch with a value hands the value argument to the switches after it in the table;
// examination goes on behind the value.
template <typename Use>
void walk_switches(int argc, const char* const* argv, Use use) {
    int i = 1;
    while (i < argc) {
        int current = i;
        for (const Switch& s : switch_table) {
            if (!switch_matches(s, argv[current])) continue;
            const bool has_value = s.takes_value && current + 1 < argc;
            use(s, argv[current], has_value ? argv[current + 1] : nullptr);
            if (has_value) current++;
        }
        i = current + 1;
    }
}

// "vesk.log" is made anew at every start; an old one that another engine holds, or that
// cannot be deleted, leaves the program without a log.
void open_log_file() {
    bool in_use = false;
    log_file = open_engine_log("vesk.log", in_use);
    if (in_use) {
        std::fputs("log file in use\n\n", stdout);
        std::fflush(stdout);
    }
}

// The last of "-c" and "-uci" decides, as when the switches are read.
bool console_requested(int argc, const char* const* argv) {
    bool console = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-c") == 0) console = true;
        if (std::strcmp(argv[i], "-uci") == 0) console = false;
    }
    return console;
}

void shut_down() {
    destroy_search_threads(thread_count);
    close_tablebases();
    close_trace();
    free_book_tables();
    free_hash_table();
    restore_timer_resolution();
    if (log_file != nullptr) {
        std::fclose(log_file);
        log_file = nullptr;
    }
}

enum class Tool { none, epd_run, scan, match, bench, tune };

// The tool a run is, its switch and its file.
struct ChosenTool {
    Tool tool;
    const char* switch_name;  // null: the engine loop
    const char* file;         // the file after the switch; null for the benchmarks
    bool reads_file;          // the tool reads it (the match writes its games there)
};

// Which tool the switches chose (the first that holds, in the order of ToolChoice) and on
// which file: the one place that decides it.
ChosenTool chosen_tool(const ToolChoice& tools) {
    static char scan_switch[16];
    if (tools.epd_run) return {Tool::epd_run, "-anepd", tools.epd_file_name, true};
    if (tools.scan_mode != 0) {
        std::snprintf(scan_switch, sizeof scan_switch, "-scan_pgn%d", tools.scan_mode);
        return {Tool::scan, scan_switch, tools.tool_file_name, true};
    }
    if (tools.match) return {Tool::match, "-match", tools.tool_file_name, false};
    if (tools.bench_positions != 0) {
        const char* name = pbench_mode ? "-pbench" : tools.bench_positions == 20 ? "-bench2" : "-bench";
        return {Tool::bench, name, nullptr, false};
    }
    if (tools.tune) return {Tool::tune, "-tune", tools.epd_file_name, true};
    return {Tool::none, nullptr, nullptr, false};
}

// Runs the chosen tool; its exit status.
int run_tool(const ChosenTool& chosen, const ToolChoice& tools) {
    install_tool_input(chosen.reads_file && is_standard_input(chosen.file));
    switch (chosen.tool) {
        case Tool::epd_run:
            std::snprintf(epd_file_name, sizeof epd_file_name, "%s", chosen.file);
            return run_epd_file();
        case Tool::scan:
            return scan_pgn_file(chosen.file, tools.scan_mode);
        case Tool::match:
            std::snprintf(match_file_name, sizeof match_file_name, "%s", chosen.file);
            return run_match();
        case Tool::bench:
            run_benchmark(tools.bench_positions, pbench_mode != 0);
            return 0;
        case Tool::tune:
            std::snprintf(epd_file_name, sizeof epd_file_name, "%s", chosen.file);
            return run_tuning();
        case Tool::none:
            break;
    }
    return 0;
}

// True when the switches run a tool (or refuse the run for a file name too long), known
// before any switch is applied: its messages are plain lines from the first one on.
bool tool_requested(int argc, const char* const* argv) {
    ToolChoice tools;
    tools.quiet = true;
    walk_switches(argc, argv, [&](const Switch& s, const char* argument, const char* value) {
        if (s.tool && (value != nullptr || !s.takes_value)) s.apply(argument, value, tools);
    });
    return tools.refused || chosen_tool(tools).tool != Tool::none;
}

}  // namespace

void read_switches(int argc, const char* const* argv, ToolChoice& tools) {
    walk_switches(argc, argv, [&](const Switch& s, const char* argument, const char* value) {
        if (s.takes_value && value == nullptr) {
            char shown[SHOWN_ARGUMENT_SIZE];
            print_message("switch %s needs a value, ignored", printable(argument, shown, sizeof shown));
            return;
        }
        s.apply(argument, value, tools);
    });
}

const char* selected_tool(const ToolChoice& tools) { return chosen_tool(tools).switch_name; }

int run_program(int argc, const char* const* argv) {
    // Before any file is opened: one would take the place of a closed standard input (and
    // be read as commands) or output (and take the engine's lines).
    guard_standard_descriptors();
    make_streams_unbuffered();
    ignore_file_size_signal();
    std::srand(wall_clock_seed());
    open_log_file();

    for (auto& slot : thread_table) slot.store(nullptr, std::memory_order_relaxed);
    // The parameter file's messages are protocol lines unless the console or a tool is
    // asked for.
    protocol_mode = console_requested(argc, argv) ? PROTOCOL_CONSOLE : PROTOCOL_UCI;
    plain_messages = tool_requested(argc, argv);
    if (init_engine("vesk.rc") != 0) return 1;

    ToolChoice tools;
    read_switches(argc, argv, tools);
    if (tools.refused) {
        // Nothing else is made yet: only the log is open.
        if (log_file != nullptr) std::fclose(log_file);
        log_file = nullptr;
        return 1;
    }

    if (alloc_hash_table() < 0) return 1;  // a smaller table than asked is said and used
    load_book_index();
    if (make_thread_pool(thread_count, thread_count / 2, "using") == 0) return 1;
    const ChosenTool chosen = chosen_tool(tools);
    // A match of short searches needs 1 ms sleeps; everything else polls every 5 ms.
    bool short_match = chosen.tool == Tool::match && !(depth_limit > 5 && fixed_time > 0.1 && node_limit > 99999);
    raise_timer_resolution(short_match ? 1 : 5);

    int status = 0;
    if (chosen.tool != Tool::none) {
        status = run_tool(chosen, tools);
    } else {
        start_table_fill();  // now that the threads are made: a "go" later finds the pages
        engine_loop();
    }
    shut_down();
    return status;
}
