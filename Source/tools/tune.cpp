#include "tools/tune.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"
#include "base/written_file.h"
#include "eval/params.h"
#include "eval/tunable.h"
#include "search/timecontrol.h"
#include "tools/epd_suite.h"

namespace {

// The console's error pass: a quiet pass over records 16, 32, ...
constexpr uint32_t CONSOLE_PASS = 0x10000000u;

constexpr int PASSES = 100;
constexpr double K0 = 2000;
constexpr double NEW_GRADIENT = 0.65, OLD_GRADIENT = 0.35;
constexpr double STEP_FLOOR = 0.3;

constexpr int MAX_EVALUATIONS = 30;
constexpr int NO_LOWER = -10000, NO_UPPER = 10000;

// The 18 parameters the driver tunes: piece values, bishop pair and mobility scales.
constexpr const char* tuned_names[] = {
    "knight_value_op",    "knight_value_en",    "bishop_value_op",    "bishop_value_en",
    "rook_value_op",      "rook_value_en",      "queen_value_op",     "queen_value_en",
    "bishop_pair_op",     "bishop_pair_en",     "knight_mobility_op", "knight_mobility_en",
    "bishop_mobility_op", "bishop_mobility_en", "rook_mobility_op",   "rook_mobility_en",
    "queen_mobility_op",  "queen_mobility_en",
};

WrittenFile tune_log{nullptr, "tune.log", 0};

// Standard output and "tune.log", each followed by a line end; not the engine log.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s\n", text);
    std::fflush(stdout);
    write_text(tune_log, "%s\n", text);
}

int16_t to_word(double x) { return int16_t(std::clamp(std::lround(x), -32768L, 32767L)); }

// One gradient step of a marked parameter; false when a quit cut the error passes short.
bool step_parameter(TunableParam& p, uint32_t seed, int pass) {
    const double x = p.value;
    const int p0 = *p.value_ptr;
    const double dp = std::max(1.0, 0.03 * std::fabs(x) + 0.5);
    const int d = int(std::lround(dp));
    *p.value_ptr = to_word(p0 - d);
    const double e1 = run_epd_suite(seed);
    *p.value_ptr = to_word(p0 + d);
    const double e2 = run_epd_suite(seed);
    *p.value_ptr = int16_t(p0);
    if (quit_flag != 0) return false;

    const double g = (e2 - e1) / (2.0 * d);
    const double m = pass == 0 ? g : NEW_GRADIENT * g + OLD_GRADIENT * p.prev_gradient;
    p.prev_gradient = g;
    const double raw = m * -K0 * std::max(STEP_FLOOR, std::fabs(x));
    const double applied = std::clamp(raw, -dp, dp);
    p.value = x + applied;
    std::printf("p1=%4d, p2=%4d, g=%10.2e, dp=%6.1f, x=%6.1f, p= %6.1f\n", p0 - d, p0 + d, g, raw, applied,
                p.value);
    std::fflush(stdout);
    return true;
}

// The passes have a record to work on: an empty file, or one of comments or stray text,
// would give them nothing, and the tuning would run on without meaning. So would a file
// whose positions are all among the records that the passes of mode pass over.
bool holds_position_to_tune(const char* name, uint32_t mode) {
    if (!epd_file_holds_position(name, 0)) {
        report_refusal("read", name, "it holds no position");
        return false;
    }
    if (mode == 0 || epd_file_holds_position(name, mode)) return true;
    report_refusal("read", name, "it holds no position among the records the tuning reads (every 16th)");
    return false;
}

// The EPD file can be read as often as the passes need and holds a position, and opening
// the log does not empty it; otherwise one line says why and nothing runs.
bool tuning_file_usable(const char* name) {
    char shown[PATH_NAME_SIZE];
    // A pipe or a device gives its lines once, to the first pass (and a probe would take them).
    if (file_kind(name) == FileKind::other) {
        report_refusal("tune with", name, "it is not a regular file, and the tuning reads it many times");
        return false;
    }
    if (!epd_file_readable(name)) return false;
    if (same_file(name, tune_log.name)) {
        print_message("cannot tune with %s: it is the log file %s, which the tuning overwrites",
                      printable(name, shown, sizeof shown), tune_log.name);
        return false;
    }
    return holds_position_to_tune(name, 0);  // each pass reads another sixteenth
}

}  // namespace

int run_tuning() {
    if (!tuning_file_usable(epd_file_name)) return 1;
    if (params_registered <= 0) register_parameters();
    for (const char* name : tuned_names) mark_tunable(name);

    if (!open_fixed_output(tune_log, "tune.log", "w")) {
        report_write_failure(tune_log);
        return 1;
    }
    depth_limit = 0;
    print_threshold = NEVER_PRINT;
    report_skipped_lines_once();

    for (int pass = 0; pass < PASSES && quit_flag == 0; pass++) {
        report("pass= %d, k0= %0.3e\n", pass, K0);
        for (int i = 0; i < param_count; i++) {
            TunableParam& p = param_table[i];
            if (p.tune == 0) continue;
            *p.value_ptr = to_word(p.value);
            report("** %s = %d", p.name, *p.value_ptr);
        }
        // One sixteenth of the file, the same for every error of this pass.
        const uint32_t seed = uint32_t(std::rand()) | 0x80000000u;
        const double e = run_epd_suite(seed);
        // An error over part of the records, cut short by a quit, is not logged.
        if (quit_flag != 0) break;
        report("\nerr= %0.5f\n\n", e);
        // The log is the driver's result: a pass it cannot hold ends the run.
        if (!flush_written(tune_log)) break;
        bool stopped = false;
        for (int i = 0; i < param_count && !stopped; i++)
            if (param_table[i].tune != 0) stopped = !step_parameter(param_table[i], seed, pass);
        if (stopped) break;
        std::printf("\n");
        std::fflush(stdout);
    }
    const bool logged = close_written(tune_log);
    install_param_block(param_block);
    if (logged) return 0;
    report_write_failure(tune_log);
    return 1;
}

void tune_one_parameter(const char* name) {
    if (name == nullptr || name[0] == 0) return;  // a bare "tune" changes nothing
    // A refusal changes nothing: the settings below are made only after the checks. A
    // pipe or a device would block the first pass (and give its lines once); the command
    // input would take the commands' bytes.
    const char* const file_name = "tune.epd";
    ReadRefusal why;
    FILE* file = open_read(file_name, ReadKind::regular, why);
    if (file == nullptr) {
        report_read_refusal(file_name, why);
        return;
    }
    std::fclose(file);
    if (!holds_position_to_tune(file_name, CONSOLE_PASS)) return;
    std::snprintf(epd_file_name, sizeof epd_file_name, "%s", file_name);
    depth_limit = 0;
    print_threshold = NEVER_PRINT;
    if (params_registered <= 0) register_parameters();
    TunableParam* p = find_parameter(name);
    if (p == nullptr) {
        print_line("done!\n");
        return;
    }
    std::printf("\ntuning %s\n", p->name);
    report_skipped_lines_once();

    const int16_t start = *p->value_ptr;
    int best = start, lo = NO_LOWER, hi = NO_UPPER;
    double best_err = 1.0;
    bool evaluated = false;
    for (int n = 0;;) {
        const double err = run_epd_suite(CONSOLE_PASS);
        // A pass cut short by a stop is over part of the records: no result.
        if (quit_flag != 0) break;
        evaluated = true;
        const int x = *p->value_ptr;
        std::printf("%s= %d, err= %0.6f\n", p->name, x, err);
        if (n == 0) {
            if (err < best_err) best = x, best_err = err;
        } else if (x > best) {
            if (err < best_err) lo = best, best = x, best_err = err;
            else hi = x;
        } else {
            if (err < best_err) hi = best, best = x, best_err = err;
            else lo = x;
        }
        std::printf("best= %d, err= %0.6f, min= %d, max= %d\n\n", best, best_err, lo, hi);
        std::fflush(stdout);

        const int step = int(std::lround(0.12 * std::abs(best))) + 1;
        long next;
        if (lo == NO_LOWER) next = best - step;
        else if (hi == NO_UPPER) next = best + step;
        else next = std::lround(0.5 * best + 0.5 * (n % 2 == 1 ? lo : hi));
        const int16_t word = to_word(double(next));
        *p->value_ptr = word;
        if (word == lo || word == hi) break;
        if (++n == MAX_EVALUATIONS) break;
    }
    if (quit_flag != 0) std::printf("tune stopped, the pass cut short is not counted\n");
    if (evaluated) std::printf("best= %d, err= %0.6f, min= %d, max= %d\n\n", best, best_err, lo, hi);
    std::fflush(stdout);
    *p->value_ptr = start;
    install_param_block(param_block);
    print_line("done!\n");
}
