// Shared steps of the black-box tests: finishing a search, checking its lines and moves.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "referee.h"
#include "work_dir.h"

// AddressSanitizer's runtime refuses to start when a preloaded library comes before it.
inline std::string preload_asan_options() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
}

#ifdef VESK_FLOCK_SHIM
// The environment that puts the stand-in of tests/blackbox/shim in place of the engine's
// flock, doing what behaviour says (see flock_shim.cpp).
inline std::vector<std::string> flock_shim(const std::string& behaviour) {
    return {std::string("LD_PRELOAD=") + VESK_FLOCK_SHIM, "VESK_FLOCK_SHIM=" + behaviour, preload_asan_options()};
}
#endif

#ifdef VESK_OWNER_SHIM
// The environment that gives private folders the engine makes to another user as soon as
// they are made, as behaviour says (see owner_shim.cpp).
inline std::vector<std::string> owner_shim(const std::string& behaviour) {
    return {std::string("LD_PRELOAD=") + VESK_OWNER_SHIM, "VESK_OWNER_SHIM=" + behaviour, preload_asan_options()};
}
#endif

#ifdef VESK_FILL_HOLD_SHIM
// The environment that holds every thread of the table's fill still from its start on (see
// fill_hold_shim.cpp).
inline std::vector<std::string> fill_hold_shim() {
    return {std::string("LD_PRELOAD=") + VESK_FILL_HOLD_SHIM, "VESK_FILL_HOLD_SHIM=1", preload_asan_options()};
}
#endif

#ifdef VESK_THREAD_LIMIT_SHIM
// The environment in which the engine can create no thread while the file control exists
// (see thread_limit_shim.cpp).
inline std::vector<std::string> thread_limit_shim(const std::string& control) {
    return {std::string("LD_PRELOAD=") + VESK_THREAD_LIMIT_SHIM, "VESK_THREAD_LIMIT_SHIM=" + control,
            preload_asan_options()};
}
#endif

// Factor for the wall-clock bounds of a search: a sanitizer build on a busy machine answers
// late by scheduling alone, so there a bound only catches a search that ignores its budget.
inline double time_slack() { return engine_is_sanitized() ? 3.0 : 1.0; }

struct SearchOutput {
    std::vector<std::string> lines;   // every line up to and including "bestmove"
    std::string bestmove;             // the move word after "bestmove", empty on time-out
    std::string ponder;               // the word after "ponder", or empty
    double seconds = 0;               // from the call to the "bestmove" line
};

inline SearchOutput finish_search(EngineProcess& engine, double timeout = LONG_WAIT) {
    SearchOutput out;
    double start = now_seconds();
    std::string line;
    if (!engine.wait_for("bestmove", line, timeout, &out.lines)) return out;
    out.seconds = now_seconds() - start;
    std::vector<std::string> w = words_of(line);
    if (w.size() >= 2) out.bestmove = w[1];
    if (w.size() >= 4 && w[2] == "ponder") out.ponder = w[3];
    return out;
}

inline SearchOutput search(EngineProcess& engine, const std::string& go, double timeout = LONG_WAIT) {
    engine.send(go);
    return finish_search(engine, timeout);
}

// An analysis line as the engine prints it: depth, selective depth, time, score, nodes,
// speed, tablebase hits and the line of moves.
inline bool is_analysis_line(const std::string& line) {
    static const std::regex format(
        "info (multipv [0-9]+ )?depth [0-9]+ seldepth [0-9]+ time [0-9]+ score (cp -?[0-9]+|mate -?[0-9]+) "
        "nodes [0-9]+ nps [0-9]+ tbhits [0-9]+ pv [a-h][1-8][a-h][1-8][qnbr]?( [a-h][1-8][a-h][1-8][qnbr]?)*");
    return std::regex_match(line, format);
}

// The highest "depth" of the analysis lines.
inline int deepest(const std::vector<std::string>& lines) {
    int depth = 0;
    for (const std::string& line : lines)
        if (line.rfind("info depth ", 0) == 0) depth = std::max(depth, std::stoi(line.substr(11)));
    return depth;
}

// A figure ("nodes", "tbhits") of the last analysis line that has it, or -1.
inline long long last_figure(const std::vector<std::string>& lines, const std::string& name) {
    long long figure = -1;
    for (const std::string& line : lines) {
        std::vector<std::string> w = words_of(line);
        for (size_t i = 0; i + 1 < w.size(); i++)
            if (w[0] == "info" && w[i] == name) figure = std::stoll(w[i + 1]);
    }
    return figure;
}

inline long long last_nodes(const std::vector<std::string>& lines) { return last_figure(lines, "nodes"); }

// One legal best move (and a legal reply as ponder move), and every analysis line in the
// format with a line of legal moves. The referee holds the searched position.
inline void expect_sound_search(Referee& referee, const SearchOutput& out) {
    ASSERT_FALSE(out.bestmove.empty()) << "no bestmove";
    EXPECT_TRUE(referee.is_legal(out.bestmove)) << "bestmove " << out.bestmove;
    if (!out.ponder.empty()) {
        EXPECT_TRUE(referee.legal_line({out.bestmove, out.ponder})) << "ponder " << out.ponder;
    }
    for (const std::string& line : out.lines) {
        if (line.rfind("info", 0) != 0 || line.find(" pv ") == std::string::npos) continue;
        EXPECT_TRUE(is_analysis_line(line)) << line;
        EXPECT_TRUE(referee.legal_line(pv_of(line))) << line;
    }
}

// Lines up to "readyok" after an "isready": what the engine still had to say.
inline std::vector<std::string> lines_until_ready(EngineProcess& engine, double timeout = LONG_WAIT) {
    std::vector<std::string> seen;
    std::string line;
    engine.send("isready");
    EXPECT_TRUE(engine.wait_for("readyok", line, timeout, &seen)) << "no readyok";
    return seen;
}

// Waits (at most timeout) until the engine's table of table_mb is wholly in memory: the one
// mapping of that size (the entries and the small maps after them) resident to its last
// page. A search uses only the parts of a new table already in, so a test that reads back
// what a search stored, where it cannot send "isready" (at the console), waits for this.
inline bool wait_for_table_in(EngineProcess& engine, long table_mb, double timeout = 2 * LONG_WAIT) {
    const long least_kb = table_mb * 1024, most_kb = least_kb + table_mb + 64;
    for (double start = now_seconds(); now_seconds() - start < timeout;) {
        std::FILE* smaps = std::fopen(("/proc/" + std::to_string(engine.pid()) + "/smaps").c_str(), "r");
        if (smaps == nullptr) return false;
        char line[512];
        long size_kb = 0;
        bool in = false;
        while (!in && std::fgets(line, sizeof line, smaps) != nullptr) {
            long value = 0;
            if (std::sscanf(line, "Size: %ld kB", &value) == 1) size_kb = value;
            else if (std::sscanf(line, "Rss: %ld kB", &value) == 1)
                in = size_kb >= least_kb && size_kb <= most_kb && value >= size_kb;
        }
        std::fclose(smaps);
        if (in) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The lines, each ended by a newline: for a failure message.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A parameter file with all twelve piece-square tables, as the match reads from "test1.rc".
inline std::string complete_tables() {
    static const char* const keys[12] = {"PST_pawn_op",   "PST_pawn_en",   "PST_knight_op", "PST_knight_en",
                                         "PST_bishop_op", "PST_bishop_en", "PST_rook_op",   "PST_rook_en",
                                         "PST_queen_op",  "PST_queen_en",  "PST_king_op",   "PST_king_en"};
    std::string text;
    for (const char* key : keys) {
        text += std::string(key) + "\n";
        for (int rank = 7; rank >= 0; rank--) {
            for (int file = 0; file < 8; file++) {
                int centre = (file > 1 && file < 6 ? 4 : 0) + (rank > 1 && rank < 6 ? 4 : 0);
                text += std::to_string(centre) + (file < 7 ? " " : "\n");
            }
        }
    }
    return text;
}

// "-tune" on a file in dir, stopped by "quit" once its third pass begins.
struct TuneRun {
    bool third_pass = false;         // the line starting "pass= 3," came
    std::vector<std::string> lines;  // every line up to and including that one
    std::vector<std::string> after;  // the lines from there until the engine ended
    int status = -1;                 // exit status
};

inline TuneRun tune_to_third_pass(const WorkDir& dir, const std::string& epd_name) {
    TuneRun run;
    EngineProcess engine(dir, {"-tune", epd_name});
    std::string line;
    // Three passes take a few seconds in a sanitizer build, more on a busy machine.
    run.third_pass = engine.wait_for("pass= 3,", line, 4 * LONG_WAIT, &run.lines);
    if (!run.third_pass) return run;
    engine.send("quit");
    // Bounded as a whole: a driver that ignored "quit" would print for ever.
    EngineRun rest = read_to_end(engine, 4 * LONG_WAIT);
    run.after = std::move(rest.lines);
    run.status = rest.status;
    return run;
}

// A fresh engine that has answered "uci", with a referee that mirrors the positions sent.
class UciEngineTest : public testing::Test {
protected:
    EngineProcess engine;
    Referee referee;

    void SetUp() override {
        engine.send("uci");
        std::string line;
        ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    }
    void set_position(const std::string& fen, const std::vector<std::string>& moves = {}) {
        ASSERT_TRUE(referee.set(fen, moves));
        engine.send(referee.position_command());
    }
};

// Plays two engine processes against each other at a clock with increment (seconds), as a
// tournament manager does, until target_plies have been played over at most max_games games.
// With position_with_go the "position" and "go" lines go out in one write, the clock running
// from then on. Every move must be legal and come before the mover's clock runs out.
// A sanitizer build runs several times slower and, on a loaded machine, may wait a second or
// more for a core: its clocks and increments are scaled up, so only a move that really
// ignores its budget loses on time.
struct ClockMatch {
    int plies = 0;
    int games = 0;
    double least_left = 1e9;  // seconds left on a clock after a move, least over the match
};

inline testing::AssertionResult play_clock_match(int target_plies, double start_clock, double increment,
                                                 int max_games, bool position_with_go, ClockMatch& match,
                                                 int threads = 1) {
    EngineProcess white(std::vector<std::string>{"-nolog"}), black(std::vector<std::string>{"-nolog"});
    EngineProcess* players[2] = {&white, &black};
    std::string line;
    for (EngineProcess* p : players) {
        p->send("uci");
        if (!p->wait_for("uciok", line, LONG_WAIT)) return testing::AssertionFailure() << "no uciok";
        p->send("setoption name Hash value 16");
        if (!p->wait_for("info string Hash", line, LONG_WAIT)) return testing::AssertionFailure() << "no Hash answer";
        p->send("setoption name Threads value " + std::to_string(threads));
        lines_until_ready(*p);
    }
    const double clock_scale = engine_is_sanitized() ? 4.0 : 1.0;
    start_clock *= clock_scale;
    increment *= clock_scale;
    Referee referee;
    while (match.plies < target_plies) {
        if (++match.games > max_games) return testing::AssertionFailure() << "games keep ending early";
        if (!referee.set("")) return testing::AssertionFailure() << "referee cannot set up the start";
        double clocks[2] = {start_clock, start_clock};
        for (EngineProcess* p : players) {
            p->send("ucinewgame");
            lines_until_ready(*p);
        }
        while (match.plies < target_plies && referee.legal_move_count() > 0) {
            int side = referee.side_to_move();
            EngineProcess& mover = *players[side];
            char go[128];
            std::snprintf(go, sizeof go, "go wtime %.0f btime %.0f winc %.0f binc %.0f", clocks[0] * 1000,
                          clocks[1] * 1000, increment * 1000, increment * 1000);
            double start;
            SearchOutput out;
            if (position_with_go) {
                start = now_seconds();
                mover.send_raw(referee.position_command() + "\n" + go + "\n");
                out = finish_search(mover, clocks[side] + 10.0);
            } else {
                mover.send(referee.position_command());
                start = now_seconds();
                out = search(mover, go, clocks[side] + 10.0);
            }
            double used = now_seconds() - start;
            if (out.bestmove.empty()) return testing::AssertionFailure() << "no answer at ply " << referee.plies();
            clocks[side] -= used;
            match.least_left = std::min(match.least_left, clocks[side]);
            if (clocks[side] <= 0)
                return testing::AssertionFailure() << "lost on time at ply " << referee.plies() << " using " << used;
            clocks[side] += increment;
            if (!referee.play(out.bestmove))
                return testing::AssertionFailure() << "illegal move " << out.bestmove << " after " << referee.position_command();
            match.plies++;
        }
    }
    for (EngineProcess* p : players) {
        p->send("quit");
        if (p->wait_exit(LONG_WAIT) != 0) return testing::AssertionFailure() << "engine did not exit with 0";
    }
    return testing::AssertionSuccess();
}
