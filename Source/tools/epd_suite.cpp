#include "tools/epd_suite.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/command_poll.h"
#include "base/line_reader.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/eval_tables.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/search_output.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"

char epd_file_name[EPD_FILE_NAME_SIZE] = "";
Move expected_move = 0;

namespace {

constexpr int SCORE_BOUND = 700;   // scores beyond this say little about the result
constexpr int CE_CLAMP = 950;
constexpr int OPERAND_SIZE = 256;  // " ce " and result operands keep 255 characters
constexpr int QUIET_POLL_INTERVAL = 32;  // quiet passes look at the input every 32 records
// A line this short, its end not counted, holds no record: it is neither searched nor
// counted for the selection of quiet passes.
constexpr int EPD_SHORT_LINE = 8;

// Set by report_skipped_lines_once: the next quiet pass checks and reports every line.
bool check_every_line = false;

// The root's static evaluation in the last shallow search: at depth 0 it equals the score,
// deeper it tells a quiet root from one whose score came from a search.
int last_static_eval = 0;

// The text of an operand from start up to the next ";" (or the line end when stop_at_end),
// at most OPERAND_SIZE - 1 characters. False when there is no ";" and !stop_at_end.
bool copy_operand(const char* start, char (&out)[OPERAND_SIZE], bool stop_at_end) {
    const char* end = std::strchr(start, ';');
    if (end == nullptr) {
        if (!stop_at_end) return false;
        end = start + std::strlen(start);
    }
    size_t n = size_t(end - start);
    if (n > OPERAND_SIZE - 1) n = OPERAND_SIZE - 1;
    std::memcpy(out, start, n);
    out[n] = 0;
    return true;
}

// The "bm" moves of the record on the game position (SAN with "+", "#", "!" or "?" marks,
// or coordinates), every move of the operand up to its ";" or the line end; 0 moves when
// there is no "bm" operand. A word that is no move of the position is passed over.
int read_best_moves(const char* line, Move (&moves)[EPD_MAX_BEST_MOVES]) {
    const char* p = std::strstr(line, " bm ");
    if (p == nullptr) return 0;
    p += 4;
    int count = 0;
    while (*p != 0 && *p != ';') {
        while (*p == ' ' || *p == '\t') p++;
        char word[MOVE_TEXT_SIZE];
        int n = 0;
        bool fits = true;
        for (; *p != 0 && *p != ';' && *p != ' ' && *p != '\t'; p++) {
            if (n < MOVE_TEXT_SIZE - 1)
                word[n++] = *p;
            else
                fits = false;
        }
        word[n] = 0;
        Move m;
        if (n > 0 && fits && count < EPD_MAX_BEST_MOVES && parse_move(word, m) == 1) moves[count++] = m;
    }
    return count;
}

// A line the passes take as a record (and count for the selection of quiet passes):
// neither a comment nor too short; too long a line is skipped before.
bool is_record_line(const char* line, const Line& got) {
    return line[0] != ' ' && line[0] != '#' && line[0] != ';' && got.length > EPD_SHORT_LINE;
}

}  // namespace

int epd_ce(const char* line) {
    const char* hit = std::strstr(line, " ce ");
    char operand[OPERAND_SIZE];
    if (hit == nullptr || !copy_operand(hit + 4, operand, false)) return 0;
    long ce = std::strtol(operand, nullptr, 10);
    return int(ce < -CE_CLAMP ? -CE_CLAMP : ce > CE_CLAMP ? CE_CLAMP : ce);
}

double epd_result(const char* line) {
    char text[OPERAND_SIZE];
    if (const char* c9 = std::strstr(line, "c9 ")) {
        copy_operand(c9 + 3, text, true);
        if (std::strstr(text, "1-0")) return 1.0;
        if (std::strstr(text, "0-1")) return 0.0;
        if (std::strstr(text, "1/2-1/2")) return 0.5;
        return -1;
    }
    const char* side = std::strstr(line, " w ");
    if (side == nullptr) side = std::strstr(line, " b ");
    if (side == nullptr) return -1;
    // The rest of the line, bounded like any operand.
    size_t n = std::strlen(side + 3);
    if (n > OPERAND_SIZE - 1) n = OPERAND_SIZE - 1;
    std::memcpy(text, side + 3, n);
    text[n] = 0;
    if (std::strstr(text, "1-0")) return 1.0;
    if (std::strstr(text, "0-1")) return 0.0;
    if (std::strstr(text, "1/2")) return 0.5;
    return -1;
}

namespace {

// One search of the game position with the limits as they stand. True when a quit
// arrived meanwhile.
bool search_record() {
    update_clock(1);
    go_request = SEARCH_NORMAL;
    prepare_search();
    go_request = SEARCH_NONE;
    bool quit = false;
    if (depth_limit <= 5) {
        // Shallow searches run here, on search thread 1's idle record.
        ThreadData& t = *thread_record(1);
        iterative_deepening(1);
        last_static_eval = t.root_eval;
        best_score = relaxed(t.root_score);
        update_clock(0);
    } else {
        start_search_threads();
        while (count_busy_threads() != 0) {
            check_time();
            poll_commands();
            if (quit_flag != 0) quit = true;
            if (!search_stopped() && current_depth > 1) sleep_ms(1);
        }
        update_clock(0);
    }
    return quit || quit_flag != 0;
}

struct Totals {
    int pos = 0, correct = 0, xcnt = 0;
    double error = 0, nodes = 0, time = 0, depth = 0, bf = 0;
};

// Adds the record's part of the error: results that its score contradicts are left out.
void add_error(Totals& totals, int ce, double r) {
    int score = best_score;
    if (r < 0 || r > 1 || ce < -SCORE_BOUND || ce > SCORE_BOUND || score < -SCORE_BOUND ||
        score > SCORE_BOUND || last_static_eval != score)
        return;
    if (root_side == BLACK) r = 1 - r;
    double pce = win_probability(ce);
    if (std::fabs(pce - r) > 0.5) return;
    totals.xcnt++;
    totals.error += std::fabs(win_probability(score) - (0.1 * pce + 0.9 * r));
}

void print_report(const Totals& t, double error) {
    double pos = t.pos > 0 ? t.pos : 1;
    print_format("%d / %d correct best moves", t.correct, t.pos);
    print_format("total nodes= %0.0f", t.nodes);
    print_format("total time= %0.2f seconds", t.time);
    print_format("avg depth= %0.1f", t.pos > 0 ? t.depth / pos : 0.0);
    print_format("avg nodes= %0.1f", t.pos > 0 ? double(uint64_t(t.nodes) / uint64_t(t.pos)) : 0.0);
    print_format("node_rate= %0.0f", t.nodes / (t.time + 0.01));
    print_format("avg bf= %0.2f", t.pos > 0 ? t.bf / pos : 0.0);
    print_format("avg error= %0.5f", error);
    print_format("xcnt= %d", t.xcnt);
    print_line("");
}

}  // namespace

double win_probability(int score) { return 1.0 / (1.0 + std::pow(10.0, score * -1.25 / 400.0)); }

bool epd_file_readable(const char* name) {
    // Opened and closed here, a named pipe would lose its writer and what it wrote.
    if (file_kind(name) == FileKind::other) return true;
    ReadRefusal why;
    FILE* file = open_read(name, ReadKind::any, why);
    if (file != nullptr) {
        std::fclose(file);
        return true;
    }
    report_read_refusal(name, why);
    return false;
}

bool epd_file_holds_position(const char* name, uint32_t mode) {
    ReadRefusal why;
    FILE* file = open_read(name, ReadKind::any, why);
    if (file == nullptr) return false;
    static char line[EPD_LINE_LENGTH + 1];
    static LineReader reader;
    start_line_reader(reader, file);
    Line got;
    bool found = false;
    // Records are counted as run_epd_suite counts them.
    uint32_t k = mode & 0xffff;
    while (!found && read_line(reader, line, EPD_LINE_LENGTH, got) == LineRead::line) {
        if (got.too_long || !is_record_line(line, got)) continue;
        k++;
        if (mode != 0 && k % 16 != 0) continue;
        Position check{};
        found = set_position_from_fen(check, line, false);
    }
    std::fclose(file);
    return found;
}

void report_skipped_lines_once() { check_every_line = true; }

double run_epd_suite(uint32_t mode) {
    if (thread_record(1) == nullptr) return 1.0;  // no search record to work on
    ReadRefusal why;
    FILE* file = open_read(epd_file_name, ReadKind::any, why);
    if (file == nullptr) return 1.0;
    const bool verbose = mode == 0;
    const bool printing = print_threshold != NEVER_PRINT;
    // A quiet pass tells of the lines it skips only when asked (once per tuning run).
    const bool report_skipped = verbose || check_every_line;
    check_every_line = false;
    static char shown[EPD_LINE_LENGTH + 1];
    if (verbose) print_format("Analyzing %s...", printable(epd_file_name, shown, sizeof shown));
    if (depth_limit <= 1) hash_mode = HASH_OFF;
    else prepare_hash_table();  // every entry in use: the same searches on every run
    init_eval_tables();
    init_lmr_tables();

    uint32_t k = mode & 0xffff;
    Totals totals;
    static char line[EPD_LINE_LENGTH + 1];
    static LineReader reader;
    start_line_reader(reader, file);
    Line got;
    while (read_line(reader, line, EPD_LINE_LENGTH, got) == LineRead::line) {
        if (quit_flag != 0) break;
        if (got.too_long) {
            if (report_skipped) print_message("EPD line longer than %d characters skipped", EPD_LINE_LENGTH);
            continue;
        }
        if (!is_record_line(line, got)) continue;
        k++;
        if (!verbose && k % 16 != 0) {
            // Set up only for its message: the pass that reports looks at every line.
            if (report_skipped) {
                Position check{};
                set_position_from_fen(check, line);
            }
            continue;
        }

        ThreadData& game = *game_record();
        // A line that is no position (a stray text, a PGN) is skipped with the set-up's message.
        if (!set_position_from_fen(game.pos, line, report_skipped)) continue;
        totals.pos++;

        Move best_moves[EPD_MAX_BEST_MOVES];
        int best_move_count = 1;
        best_moves[0] = 0xffff;
        if (depth_limit > 0) {
            best_move_count = read_best_moves(line, best_moves);
            if (best_move_count == 0) best_moves[0] = 0, best_move_count = 1;
        }
        expected_move = best_moves[0];
        if (depth_limit > 1) clear_hash_table();
        if (printing) {
            print_format("pos= %d", totals.pos);
            print_line(printable(line, shown, sizeof shown));
            print_board(game.pos);
        }
        const int ce = epd_ce(line);
        const double r = epd_result(line);

        bool quit = search_record();

        sum_thread_counters();
        const double nodes = double(total_nodes[TOTAL_NODES].load());
        const double seconds = elapsed_time;
        totals.nodes += nodes;
        totals.time += seconds;
        totals.depth += best_depth;
        totals.bf += effective_branching_factor();
        // Depth 0 scores the root statically and searches no move.
        const Move found = depth_limit > 0 ? best_move() : Move(0);
        for (int i = 0; i < best_move_count; i++)
            if (found == best_moves[i]) {
                totals.correct++;
                break;
            }
        if (printing) {
            print_search_info(0, 0, best_depth, best_score, best_pv);
            char text[MOVE_TEXT_SIZE];
            print_format("move= %s, time= %0.3f, score= %d, nodes= %0.0f, %0.0fK nps\n", move_to_text(found, text),
                         seconds, int(best_score), nodes, nodes / (seconds + 0.001) / 1000);
        }
        search_state = SEARCH_NONE;
        add_error(totals, ce, r);

        // Shallow searches read no input of their own: look between records.
        if (!quit && (verbose || totals.pos % QUIET_POLL_INTERVAL == 0)) poll_commands();
        if (quit || quit_flag != 0) break;
    }
    std::fclose(file);
    // A short quiet pass may not have reached a poll: its caller stops on a quit too.
    if (!verbose && quit_flag == 0) poll_commands();

    double error = totals.xcnt > 0 ? totals.error / totals.xcnt : 0.0;
    if (verbose) print_report(totals, error);
    return error;
}

int run_epd_file() {
    if (!epd_file_readable(epd_file_name)) return 1;
    run_epd_suite(0);
    return 0;
}
