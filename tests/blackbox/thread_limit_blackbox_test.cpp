// Threads that cannot be created, as when a process limit (RLIMIT_NPROC, a cgroup's
// pids.max) is reached: a Threads change keeps a pool that searches and says how many
// threads it has, and a change once threads can be had again works. A stand-in for
// pthread_create (thread_limit_shim.cpp) fails every creation while a file exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

#ifdef VESK_THREAD_LIMIT_SHIM

using Lines = std::vector<std::string>;

// The switch of the engine's thread creation: off until set.
class ThreadLimit {
public:
    void set(bool reached) {
        if (reached) write_text(control_, "");
        else std::filesystem::remove(control_);
    }
    // The engine with the stand-in, which looks at this switch.
    EngineProcess::Options engine(std::vector<std::string> args) const {
        EngineProcess::Options options;
        options.own_build = true;  // the stand-in goes into this build's program only
        options.args = std::move(args);
        options.environment = thread_limit_shim(control_);
        return options;
    }

private:
    WorkDir dir_;
    std::string control_ = dir_.file("limit");
};

// What the engine says to command, up to its "readyok".
Lines answer(EngineProcess& engine, const std::string& command) {
    engine.send(command);
    return lines_until_ready(engine);
}

void start_uci(EngineProcess& engine) {
    std::string line;
    engine.send("uci");
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
}

// A search of the start position to depth 9: its analysis lines reach that depth and its
// moves are legal (an engine without search threads answers at once with the first legal
// move and no analysis).
void expect_search(EngineProcess& engine, const std::string& when) {
    SCOPED_TRACE(when);
    Referee referee;
    ASSERT_TRUE(referee.set(""));
    engine.send("position startpos");
    const SearchOutput out = search(engine, "go depth 9");
    expect_sound_search(referee, out);
    EXPECT_EQ(deepest(out.lines), 9) << joined(out.lines);
}

TEST(BlackboxThreadLimit, ThreadsThatCannotBeCreatedKeepOneThatSearches) {
    ThreadLimit limit;
    EngineProcess engine(limit.engine({"-hash", "16"}));
    start_uci(engine);
    limit.set(true);
    EXPECT_EQ(answer(engine, "setoption name Threads value 4"),
              (Lines{"info string Threads 4 cannot be created, keeping 1", "readyok"}));
    expect_search(engine, "no thread to be had");
    // The table's fill threads cannot start either: the table is made without them.
    EXPECT_EQ(answer(engine, "setoption name Hash value 32"),
              (Lines{"info string Hash size set to 32M bytes", "readyok"}));
    expect_search(engine, "no thread to be had, a new table");
    limit.set(false);
    expect_search(engine, "threads to be had again");
    EXPECT_EQ(answer(engine, "setoption name Threads value 4"), (Lines{"info string Threads set to 4", "readyok"}));
    expect_search(engine, "four threads");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// From a pool of four: more threads keep the four, fewer need no new thread.
TEST(BlackboxThreadLimit, ChangesFromFourThreadsWithNoThreadToBeHad) {
    struct Case {
        const char* command;
        const char* said;
    };
    const Case cases[] = {
        {"setoption name Threads value 8", "info string Threads 8 cannot be created, keeping 4"},
        {"setoption name Threads value 2", "info string Threads set to 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ThreadLimit limit;
        EngineProcess engine(limit.engine({"-hash", "16", "-threads", "4"}));
        start_uci(engine);
        limit.set(true);
        EXPECT_EQ(answer(engine, c.command), (Lines{c.said, "readyok"}));
        expect_search(engine, "no thread to be had");
        limit.set(false);
        EXPECT_EQ(answer(engine, "setoption name Threads value 8"), (Lines{"info string Threads set to 8", "readyok"}));
        expect_search(engine, "eight threads");
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
}

// At start-up there is no pool to keep: an engine that cannot have one search thread ends.
TEST(BlackboxThreadLimit, StartUpWithNoThreadToBeHadEndsWithStatusOne) {
    ThreadLimit limit;
    limit.set(true);
    EXPECT_EQ(run_to_end(limit.engine({"-hash", "16", "-threads", "4"})).status, 1);
}

#endif

}  // namespace
