// The table's fill threads may get no CPU time at all (other programs keep the CPUs busy,
// a debugger stops them): no command waits on them. Here a stand-in holds every fill
// thread still from its start, with the hold on the table's block it took.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

#ifdef VESK_FILL_HOLD_SHIM

// The engine's threads that have named themselves name.
int threads_named(pid_t pid, const std::string& name) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    int count = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(tasks + "/" + e->d_name + "/comm");
        std::string line;
        count += std::getline(comm, line) && line == name;
    }
    closedir(dir);
    return count;
}

// The engine with its fill threads held, once one of them stands still.
EngineProcess::Options held_fill(std::vector<std::string> args) {
    EngineProcess::Options options;
    options.own_build = true;  // the stand-in goes into this build's program only
    options.args = std::move(args);
    options.environment = fill_hold_shim();
    return options;
}

void expect_fill_held(const EngineProcess& engine) {
    int held = 0;
    for (double end = now_seconds() + LONG_WAIT; held == 0 && now_seconds() < end;) {
        held = threads_named(engine.pid(), "vesk-fill");
        if (held == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(held, 0) << "no fill thread was seen";
}

// Sends the lines and reads up to the first line that starts with until; its lines.
std::vector<std::string> answer(EngineProcess& engine, const std::vector<std::string>& lines, const std::string& until) {
    for (const std::string& l : lines) engine.send(l);
    std::vector<std::string> seen;
    std::string line;
    EXPECT_TRUE(engine.wait_for(until, line, LONG_WAIT, &seen)) << (lines.empty() ? "start" : lines.front()) << ": no "
                                                                << until;
    return seen;
}

TEST(BlackboxTableFill, UciCommandsAnswerAndQuitEndsWithTheFillHeld) {
    EngineProcess engine(held_fill({"-hash", "64"}));
    answer(engine, {"uci"}, "uciok");
    expect_fill_held(engine);
    answer(engine, {"isready"}, "readyok");
    const std::vector<std::string> resized = answer(engine, {"setoption name Hash value 16", "isready"}, "readyok");
    EXPECT_EQ(count_equal(resized, "info string Hash size set to 16M bytes"), 1);
    answer(engine, {"ucinewgame", "isready"}, "readyok");
    const std::vector<std::string> cleared =
        answer(engine, {"setoption name Clear Hash", "position startpos", "go depth 3"}, "bestmove");
    EXPECT_EQ(count_equal(cleared, "info string Hash table cleared"), 1);
    // A new table and a search at once, and the threads of its fill held too.
    answer(engine, {"setoption name Hash value 32", "position startpos moves e2e4", "go depth 3"}, "bestmove");
    answer(engine, {"setoption name Hash value 0", "setoption name Hash value 8", "isready"}, "readyok");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(BlackboxTableFill, ConsoleCommandsAnswerAndQuitEndsWithTheFillHeld) {
    EngineProcess engine(held_fill({"-c", "-hash", "64"}));
    answer(engine, {}, "white");
    expect_fill_held(engine);
    // The move starts the engine's search, which the count ends first.
    const std::vector<std::string> counted = answer(engine, {"e2e4", "perft 3"}, "visited");
    EXPECT_EQ(counted.back().rfind("visited 13160 nodes", 0), 0u) << counted.back();
    answer(engine, {"hash 1", "new", "perft 1"}, "visited");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

#endif

}  // namespace
