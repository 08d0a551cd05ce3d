// The table's cost: a new table and a clear are paid for at "isready" (prepare_hash_table),
// so that a search of the same tree takes the same time at any table size; a search sent
// at once on a new table has its table brought in while it runs, so that it reaches its
// depth as soon as "isready" and the same search would, in about as many nodes; and a
// clear costs what was written since the last one, which the EPD runner's clear per
// record shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "search/shared_result.h"
#include "search/table_fill.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/platform.h"

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
constexpr int SEARCH_DEPTH = 12;
constexpr int EPD_DEPTH = 4;
constexpr int RUNS = 5;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "setoption name Hash" (or "ucinewgame" when size_mb is 0) followed by "isready"; -1 when
// the table cannot be made (none is left then).
double timed_ready(int size_mb) {
    auto start = std::chrono::steady_clock::now();
    if (size_mb > 0) {
        if (!make_exact_hash_table(size_mb)) return -1;
    } else {
        clear_hash_table();
    }
    prepare_hash_table();
    return seconds_since(start);
}

// Nodes per second of the search that ran last, which took seconds.
double speed_of_last_search(double seconds) {
    sum_thread_counters();
    return double(total_nodes[TOTAL_NODES].load()) / seconds;
}

// The searches sent at once on a new table, and after "isready": a middle game searched
// to a fixed depth on one thread and on every CPU the program may use (at most 4), where
// the fill has no CPU of its own. A search's time and nodes to its depth tell whether it
// had its table; its speed alone does not, as a search without one runs faster.
constexpr const char* MIDDLE_GAME_FEN = "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQ - 0 8";
constexpr int AT_ONCE_RUNS = 3;

struct AtOnceCase {
    int threads, size_mb, depth;
};

// One search's figures: its time (the "isready" before it included), its nodes, and the
// share of the table in when it ended.
struct SearchFigures {
    double seconds;
    double nodes;
    double in;
};

// "setoption name Hash" and "go depth" sent at once, as a GUI that does not wait may, or
// with "isready" between them (ready); false when the table cannot be made.
bool search_new_table(const AtOnceCase& c, bool ready, SearchFigures& f) {
    auto start = std::chrono::steady_clock::now();
    if (!make_exact_hash_table(c.size_mb)) return false;
    start_table_fill();  // as the option does
    if (ready) prepare_hash_table();
    make_room_for_search(c.threads);  // as "go" does
    set_position_from_fen(game_record()->pos, MIDDLE_GAME_FEN);
    search_on_pool(c.depth);
    f.seconds = seconds_since(start);
    f.in = fill_share_in();
    sum_thread_counters();
    f.nodes = double(total_nodes[TOTAL_NODES].load());
    start_table_fill();  // the search is over
    return true;
}

// The medians of AT_ONCE_RUNS searches sent at once (runs[0]) and as many after "isready"
// (runs[1]), taken in turn; false when a table cannot be made.
bool compare_at_once(const AtOnceCase& c, SearchFigures& at_once, SearchFigures& ready) {
    SearchFigures runs[2][AT_ONCE_RUNS];
    for (int run = 0; run < AT_ONCE_RUNS; run++)
        for (int r = 0; r < 2; r++)
            if (!search_new_table(c, r == 1, runs[r][run])) return false;
    SearchFigures* medians[2] = {&at_once, &ready};
    for (int r = 0; r < 2; r++)
        for (double SearchFigures::*figure : {&SearchFigures::seconds, &SearchFigures::nodes, &SearchFigures::in}) {
            double values[AT_ONCE_RUNS];
            for (int run = 0; run < AT_ONCE_RUNS; run++) values[run] = runs[r][run].*figure;
            std::sort(values, values + AT_ONCE_RUNS);
            medians[r]->*figure = values[AT_ONCE_RUNS / 2];
        }
    return true;
}

// The median time of RUNS searches from the start position, each after a clear.
double median_search_after_clear() {
    double times[RUNS];
    for (double& t : times) {
        timed_ready(0);
        set_position_from_fen(game_record()->pos, START_FEN);
        t = search_on_pool(SEARCH_DEPTH);
    }
    std::sort(times, times + RUNS);
    return times[RUNS / 2];
}

// Every record of the suite cleared for and searched as the EPD runner does; -1 when the
// table cannot be made (none is left then).
double timed_epd_run(int size_mb) {
    if (!make_exact_hash_table(size_mb)) return -1;
    prepare_hash_table();
    const char* next = reinterpret_cast<const char*>(bench_epd_text);
    char line[1024];  // the EPD runner's bound: longer lines are not records
    auto start = std::chrono::steady_clock::now();
    while (*next != 0) {
        const size_t length = std::strcspn(next, "\r\n");
        const bool fits = length < sizeof line;
        if (fits) {
            std::memcpy(line, next, length);
            line[length] = 0;
        }
        next += length;
        next += std::strspn(next, "\r\n");
        if (!fits || !set_position_from_fen(game_record()->pos, line, false)) continue;
        clear_hash_table();
        search_on_pool(EPD_DEPTH);
    }
    return seconds_since(start);
}

// " (R.RRx NAME)" after a figure, when the size it is measured against was made (base > 0).
void print_ratio(double value, double base, const char* name) {
    if (base > 0) std::printf(" (%.2fx%s)", value / base, name);
}

}  // namespace

// A size that cannot be made is said in one line, and every other size still measured:
// under a low memory limit the small tables give their figures.
int bench_hash() {
    set_bench_search();
    thread_count = 1;
    if (create_search_threads(1) != 0) {
        std::printf("table: cannot start a search thread\n");
        return 1;
    }
    int status = 0;
    std::printf("table, search depth %d from the start position, one thread (the median of %d):\n",
                SEARCH_DEPTH, RUNS);
    double base = 0;  // the search at 64 MB, the others' measure; 0 when not made
    if (timed_ready(64) < 0) {
        std::printf("  Hash %4d cannot be allocated\n", 64);
        status = 1;
    } else {
        base = median_search_after_clear();
        std::printf("  Hash %4d: ucinewgame + isready and go %.3f s\n", 64, base);
    }
    for (int size : {1024, 4096}) {
        double made = timed_ready(size);
        if (made < 0) {
            std::printf("  Hash %4d cannot be allocated\n", size);
            status = 1;
            continue;
        }
        set_position_from_fen(game_record()->pos, START_FEN);
        double first = search_on_pool(SEARCH_DEPTH);
        const double ready_speed = speed_of_last_search(first);
        double cleared = timed_ready(0);
        double again = median_search_after_clear();
        std::printf("  Hash %4d: setoption + isready %.3f s, then go %.3f s (%.0f knps)", size, made, first,
                    ready_speed / 1000);
        print_ratio(first, base, " Hash 64");
        std::printf("; ucinewgame + isready %.3f s, then go %.3f s", cleared, again);
        print_ratio(again, base, "");
        std::printf("\n");
    }
    const int most = std::min(usable_cpus(), 4);
    std::printf("table, setoption and go depth sent at once, against setoption + isready and the same go\n"
                "(a middle game, the median of %d; time from setoption, nodes, share of the table in when\n"
                "the search ended):\n",
                AT_ONCE_RUNS);
    for (const AtOnceCase& c : {AtOnceCase{1, 1024, 16}, AtOnceCase{most, 4096, 17}}) {
        if (create_search_threads(c.threads) != 0) {
            std::printf("  %d threads cannot be started\n", c.threads);
            status = 1;
            continue;
        }
        thread_count = uint8_t(c.threads);
        SearchFigures at_once, ready;
        if (!compare_at_once(c, at_once, ready)) {
            std::printf("  Hash %4d cannot be allocated\n", c.size_mb);
            status = 1;
            continue;
        }
        std::printf("  Hash %4d, %d thread%s, depth %d: at once %.3f s, %.0f nodes, %.0f%% in; after isready %.3f s, "
                    "%.0f nodes: %.2fx the time, %.2fx the nodes\n",
                    c.size_mb, c.threads, c.threads > 1 ? "s" : "", c.depth, at_once.seconds, at_once.nodes,
                    100 * at_once.in, ready.seconds, ready.nodes, at_once.seconds / ready.seconds,
                    at_once.nodes / ready.nodes);
    }
    if (create_search_threads(1) != 0) {
        std::printf("table: cannot start a search thread\n");
        return 1;
    }
    thread_count = 1;
    std::printf("table, EPD records cleared and searched to depth %d:\n", EPD_DEPTH);
    double small = 0;  // the records at 1 MB, the others' measure; 0 when not made
    for (int size : {1, 64, 1024}) {
        double t = timed_epd_run(size);
        if (t < 0) {
            std::printf("  Hash %4d cannot be allocated\n", size);
            status = 1;
            continue;
        }
        if (size == 1) small = t;
        std::printf("  Hash %4d: %.3f s", size, t);
        print_ratio(t, small, " Hash 1");
        std::printf("\n");
    }
    destroy_search_threads(1);
    free_hash_table();  // a section after this one makes its own
    std::fflush(stdout);
    return status;
}
