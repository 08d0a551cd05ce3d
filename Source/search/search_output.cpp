/*
 * Turns a root result into one analysis line, in UCI form or as console columns, and prints it
 * under output_lock. print_search_info first filters by time and threshold, then sums the thread
 * counters and calls format_search_info. That function maps the score through any root tablebase
 * verdict, formats the moves with format_moves and, for UCI, the score with format_uci_score.
 * effective_branching_factor derives a per-depth growth rate from thread 1's node counts at
 * completed depths.
 */
#include "search/search_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "board/notation.h"
#include "board/score.h"
#include "board/thread_data.h"
#include "search/shared_result.h"
#include "search/timecontrol.h"
#include "base/output.h"

int32_t uci_extra = 0;

namespace {

constexpr auto mo_relaxed = std::memory_order_relaxed;
constexpr int LINE_SIZE = 512;
// At most 66 moves of a line are shown in any mode.
constexpr int MAX_SHOWN_MOVES = 66;
// What a search score short of a mate shows when the root is a tablebase win (or loss).
constexpr int TB_SHOWN_SCORE = 9800;

// A tablebase verdict at the root overrides the search's own figures.
int shown_score(int score) {
    // root_tb_result is WDL + 2: 4 a win, 0 a loss, 2 a draw. A win shows TB_SHOWN_SCORE unless
    // the search already found a mate, and a loss shows its negative. A draw always shows 0. The
    // values 3 and 1, and no verdict, leave the score alone.
    switch (root_tb_result.load(mo_relaxed)) {
    case 4: return score < MATE_FOUND ? TB_SHOWN_SCORE : score;
    case 0: return score >= -MATE_FOUND ? -TB_SHOWN_SCORE : score;
    case 2: return 0;
    default: return score;
    }
}

// Moves of the line from entry 1 on, blank-separated; console mode keeps at most limit
// moves and breaks the text into continuation lines of eight.
void format_moves(char* out, int size, const Move* line, bool console, int limit) {
    int used = 0;
    out[0] = '\0';
    for (int i = 1; i <= MAX_SHOWN_MOVES && i <= limit && line[i] != MOVE_NONE; i++) {
        char text[16];
        move_to_text(line[i], text);
        // In console mode the 9th, 17th, ... move starts a new line, indented under the first
        // line's columns.
        const char* gap = i == 1 ? "" : (console && (i - 1) % 8 == 0) ? "\n                              " : " ";
        int written = std::snprintf(out + used, size_t(size - used), "%s%s", gap, text);
        // Output stops at the first move that no longer fits in size bytes.
        if (written < 0 || written >= size - used) break;
        used += written;
    }
}

}  // namespace

void format_uci_score(char* buffer, int size, int score) {
    // The mate distance comes from the score's distance to MATE_SCORE: MATE_SCORE - 5 gives "mate
    // 2". Scores from -MATE_FOUND - 1 up to MATE_FOUND print as centipawns.
    if (score > MATE_FOUND) std::snprintf(buffer, size_t(size), "mate %d", (MATE_SCORE - score) / 2);
    else if (score < -MATE_FOUND - 1) std::snprintf(buffer, size_t(size), "mate -%d", (MATE_SCORE + score) / 2);
    else std::snprintf(buffer, size_t(size), "cp %d", score);
}

bool format_search_info(char* buffer, int size, int thread, int multipv_index, int depth, int score,
                        const Move* line) {
    double threshold = print_threshold.load(mo_relaxed);
    double elapsed = elapsed_time.load(mo_relaxed);
    bool running = stop_flag.load(mo_relaxed) == STOP_NONE;
    // While the search runs, nothing prints before print_threshold. Once it has stopped, only
    // NEVER_PRINT, depth 0 or an empty line suppress the line.
    if ((running && elapsed < threshold) || threshold == NEVER_PRINT || depth == 0 || line[1] == MOVE_NONE)
        return false;

    score = shown_score(score);
    bool uci = protocol_mode.load(mo_relaxed) == PROTOCOL_UCI;
    char moves[LINE_SIZE];
    // UCI shows up to 66 moves; the console shows 8 during the search and 32 once it has stopped.
    format_moves(moves, LINE_SIZE, line, !uci, uci ? MAX_SHOWN_MOVES : running ? 8 : 32);
    double nodes = double(total_nodes[TOTAL_NODES].load(mo_relaxed));
    double nps = elapsed > 0.001 ? nodes / elapsed : 0.0;
    // '.' marks a line tied to a MultiPV index, a blank one that is not.
    char mark = multipv_index >= 0 ? '.' : ' ';

    if (uci) {
        char multipv[32] = "", extra[32] = "", score_text[32];
        if (multipv_lines.load(mo_relaxed) > 1) std::snprintf(multipv, sizeof multipv, "multipv %d ", multipv_index + 1);
        if (uci_extra != 0) std::snprintf(extra, sizeof extra, "[%02d%c] ", thread, mark);
        format_uci_score(score_text, sizeof score_text, score);
        ThreadData* main_thread = thread_record(1);
        // seldepth is thread 1's, less one because the root is ply 1.
        int seldepth = main_thread != nullptr ? main_thread->seldepth.load(mo_relaxed) : 0;
        std::snprintf(buffer, size_t(size),
                      "info %s%sdepth %d seldepth %d time %.0f score %s nodes %.0f nps %.0f tbhits %.0f pv %s",
                      multipv, extra, depth, seldepth - 1, elapsed * 1000, score_text, nodes, nps,
                      double(total_nodes[TOTAL_TB_HITS].load(mo_relaxed)), moves);
    } else {
        std::snprintf(buffer, size_t(size), "%02d] %02d%c %5.1f %7.0fK %5d  %s", thread, depth, mark, elapsed,
                      nodes * 0.001, score, moves);
    }
    return true;
}

void print_search_info(int thread, int multipv_index, int depth, int score, const Move* line) {
    double threshold = print_threshold.load(mo_relaxed);
    // The same filter as in format_search_info is checked before locking, so a line that would not
    // print costs no lock and no counter sum.
    if ((stop_flag.load(mo_relaxed) == STOP_NONE && elapsed_time.load(mo_relaxed) < threshold) ||
        threshold == NEVER_PRINT || depth == 0 || line[1] == MOVE_NONE)
        return;
    SpinGuard guard(output_lock);
    sum_thread_counters();
    char text[LINE_SIZE];
    if (format_search_info(text, LINE_SIZE, thread, multipv_index, depth, score, line)) print_line(text);
}

double effective_branching_factor() {
    int d = last_completed_depth.load(mo_relaxed);
    ThreadData* main_thread = thread_record(1);
    // 2.0 is the answer until more than five depths have completed, or when thread 1 has no record
    // or a count is 0.
    if (d <= 5 || d >= MAX_PLY || main_thread == nullptr) return 2.0;
    uint64_t x = main_thread->nodes_at_depth[d], y = main_thread->nodes_at_depth[d - 4];
    if (x == 0 || y == 0) return 2.0;
    // This is the fourth root of the node ratio over four depths: 16 million nodes against 1
    // million gives 16^0.25 = 2.0.
    return std::pow(double(x) / double(y), 0.25);
}
