// The UCI protocol through the real binary: identity, options, and each kind of "go".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

const std::vector<std::string> identity = {
    "id name Vesk 3.50",
    "id author Orvelle",
    "option name Hash type spin default 64 min 0 max 8192",
    "option name Threads type spin default 1 min 1 max 64",
    "option name Ponder type check default true",
    "option name MultiPV type spin default 1 min 1 max 255",
    "option name Clear Hash type button",
    "option name Communication Overhead type spin default 25 min 0 max 5000",
    "option name OwnBook type check default false",
    "option name Log type check default false",
    "option name SyzygyPath type string default ",
    "option name SyzygyProbeDepth5 type spin default 1 min 1 max 100",
    "option name SyzygyProbeDepth6 type spin default 3 min 1 max 100",
    "uciok"};

TEST(BlackboxUci, UciGivesIdentityEveryOptionAndUciok) {
    EngineProcess engine;
    engine.send("uci");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT, &seen));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "CMD: uci");  // logging is on until "uciok"
    seen.erase(seen.begin());
    EXPECT_EQ(seen, identity);
    // From "uciok" on the commands are no longer echoed.
    EXPECT_EQ(lines_until_ready(engine), std::vector<std::string>{"readyok"});
}

// Resident memory of a process in MB (VmRSS), -1 when it cannot be read.
long resident_mb(pid_t pid) {
    std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6)) / 1024;
}

// A new table fills by itself, with no "isready": by the time a GUI sends "go" or a person
// types a move a few seconds later, its pages are there. Made by the option, at start-up,
// and at the console's start-up. The fill takes only CPU time nothing else wants: on a
// busy machine it may take a while.
TEST(BlackboxUci, ANewTableFillsWithoutIsready) {
    if (engine_is_emulated()) GTEST_SKIP() << "the emulator's memory is not the engine's";
    const struct {
        std::vector<std::string> args;
        const char* command;
    } cases[] = {
        {{"-nolog"}, "setoption name Hash value 512"},
        {{"-nolog", "-hash", "512"}, "uci"},
        {{"-nolog", "-c", "-hash", "512"}, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EngineProcess engine(c.args);
        engine.send(c.command);
        EXPECT_TRUE(wait_for_table_in(engine, 512));
    }
}

// The table is paid for when the GUI waits for "readyok", not during the search: its
// pages are in memory then, and a new game's clear keeps them.
TEST(BlackboxUci, IsreadyBringsTheTableIntoMemoryAndANewGameKeepsIt) {
    if (engine_is_emulated()) GTEST_SKIP() << "the emulator's memory is not the engine's";
    EngineProcess engine({"-nolog"});
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send("setoption name Hash value 256");
    ASSERT_EQ(lines_until_ready(engine), (std::vector<std::string>{"info string Hash size set to 256M bytes", "readyok"}));
    EXPECT_GE(resident_mb(engine.pid()), 256);
    engine.send("position startpos");
    engine.send("go depth 6");
    ASSERT_TRUE(engine.wait_for("bestmove", line, LONG_WAIT));
    engine.send("ucinewgame");
    lines_until_ready(engine);
    EXPECT_GE(resident_mb(engine.pid()), 256);
    engine.send("setoption name Clear Hash");
    lines_until_ready(engine);
    EXPECT_GE(resident_mb(engine.pid()), 256);
}

// Reads the engine's lines until one starts with answer (at most LONG_WAIT), looking at its
// resident memory between reads: whether the answer came while some of a table of
// table_mb was still to come. A line is read before the memory is looked at, so a test
// that waits for a core meanwhile finds the answer first.
testing::AssertionResult answers_before_the_table_is_in(EngineProcess& engine, const char* answer, long table_mb,
                                                        std::vector<std::string>& seen) {
    std::string line;
    for (double start = now_seconds(); now_seconds() - start < LONG_WAIT;) {
        if (engine.wait_for(answer, line, 0.002, &seen)) return testing::AssertionSuccess();
        const long resident = resident_mb(engine.pid());
        if (resident >= table_mb)
            return testing::AssertionFailure() << resident << " MB resident before \"" << answer << "\"";
    }
    return testing::AssertionFailure() << "no \"" << answer << "\"";
}

// A "go" that comes at once after a table is made (by the option, or at start) searches at
// once and reads its input meanwhile: the engine answers while the table's pages still
// come, beside the search and before it. A "go" that brought them all in first would
// answer with all 4 GB resident. The next "isready" still brings in the whole table.
TEST(BlackboxUci, GoNeverWaitsForANewTablesPages) {
    if (engine_is_emulated()) GTEST_SKIP() << "the emulator's memory is not the engine's";
    const struct {
        std::vector<std::string> args;
        const char* go;
        const char* answer;  // the line the engine must give while the pages still come
    } cases[] = {
        {{"-nolog"}, "go wtime 100 btime 100", "bestmove"},
        {{"-nolog"}, "go movetime 10", "bestmove"},
        {{"-nolog"}, "go infinite", "readyok"},                // "isready" answered during the search
        {{"-nolog", "-hash", "4096"}, "go depth 1", "bestmove"},  // the table made at start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        EngineProcess engine(c.args);
        std::string line;
        std::vector<std::string> seen;
        // In one write, as a GUI that sends its commands without waiting would.
        std::string commands = "uci\n";
        if (c.args.size() == 1) commands += "setoption name Hash value 4096\n";
        commands += "position startpos\n" + std::string(c.go);
        if (std::string(c.answer) == "readyok") commands += "\nisready";
        engine.send(commands);
        EXPECT_TRUE(answers_before_the_table_is_in(engine, c.answer, 4096, seen));
        if (c.args.size() == 1) {
            EXPECT_NE(std::find(seen.begin(), seen.end(), "info string Hash size set to 4096M bytes"), seen.end());
        }
        if (std::string(c.answer) == "readyok") {
            engine.send("stop");
            ASSERT_TRUE(engine.wait_for("bestmove", line, LONG_WAIT));
        }
    }
    EngineProcess engine({"-nolog"});
    std::string line;
    engine.send("setoption name Hash value 1024");
    engine.send("position startpos");
    ASSERT_EQ(search(engine, "go depth 1").bestmove.empty(), false);
    lines_until_ready(engine);
    EXPECT_GE(resident_mb(engine.pid()), 1024);
}

// A table size taken back leaves the engine as a new one would be: a search at Hash 0 (or
// after "-hash 0") does not keep later searches from the table once the option gives it a
// size again. The node count of a fixed depth shows whether the table is used; each
// search follows an "isready", so that the whole table is in use.
TEST(BlackboxUci, ATableSizeTakenBackIsUsedAgain) {
    // Nodes of "go depth 9" at Hash 64 after the switches given, and after a first search
    // at Hash 0 when asked.
    auto nodes_at_depth_9 = [](std::vector<std::string> args, bool first_search_at_zero) {
        EngineProcess engine(args);
        engine.send("position startpos");
        if (first_search_at_zero) {
            engine.send("setoption name Hash value 0");
            EXPECT_FALSE(search(engine, "go depth 5").bestmove.empty());
        }
        engine.send("setoption name Hash value 64");
        lines_until_ready(engine);
        engine.send("position startpos");
        return last_nodes(search(engine, "go depth 9").lines);
    };
    const long long fresh = nodes_at_depth_9({"-nolog"}, false);
    ASSERT_GT(fresh, 0);
    EXPECT_EQ(nodes_at_depth_9({"-nolog"}, true), fresh);
    EXPECT_EQ(nodes_at_depth_9({"-nolog", "-hash", "0"}, false), fresh);
    EXPECT_EQ(nodes_at_depth_9({"-nolog", "-hash", "0"}, true), fresh);
    // Without the table the same search takes more nodes: the counts above are the table's.
    EngineProcess engine({"-nolog"});
    engine.send("setoption name Hash value 0");
    engine.send("position startpos");
    EXPECT_GT(last_nodes(search(engine, "go depth 9").lines), fresh);
}

TEST(BlackboxUci, SetoptionAnswersWithClampedValuesAndIgnoresUnknownNames) {
    EngineProcess engine;
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    const struct { const char* command; const char* answer; } cases[] = {
        {"setoption name Hash value 4", "info string Hash size set to 4M bytes"},
        {"setoption name Hash value -5", "info string Hash size set to 0M bytes"},
        {"setoption name Hash value 16", "info string Hash size set to 16M bytes"},
        {"setoption name Threads value 0", "info string Threads set to 1"},
        {"setoption name Threads value 3", "info string Threads set to 3"},
        {"setoption name Threads value 3", "info string Threads set to 3"},
        {"setoption name Threads value 1", "info string Threads set to 1"},
        {"setoption name MultiPV value 300", "info string MultiPV set to 255"},
        {"setoption name MultiPV value 1", "info string MultiPV set to 1"},
        {"setoption name Communication Overhead value 9000", "info string Communication Overhead set to 5000"},
        {"setoption name Communication Overhead value 30", "info string Communication Overhead set to 30"},
        {"setoption name OwnBook value true", "info string OwnBook set to 1"},
        {"setoption name OwnBook value false", "info string OwnBook set to 0"},
        {"setoption name SyzygyProbeDepth5 value 0", "info string SyzygyProbeDepth5 set to 1"},
        {"setoption name SyzygyProbeDepth6 value 500", "info string SyzygyProbeDepth6 set to 100"},
        {"setoption name Clear Hash", "info string Hash table cleared"},
        {"setoption name SyzygyPath value /no/such/dir /other", "info string SyzygyPath set to /no/such/dir"},
        {"setoption name Ponder value false", nullptr},
        {"setoption name NoSuchOption value 3", nullptr},
        {"setoption name threads value 3", nullptr},
        {"nosuchcommand at all", nullptr},
    };
    for (const auto& c : cases) {
        engine.send(c.command);
        std::vector<std::string> seen = lines_until_ready(engine);
        std::vector<std::string> answers;
        for (const std::string& s : seen)
            if (s != "readyok" && s.rfind("info string found", 0) != 0) answers.push_back(s);
        if (c.answer == nullptr) {
            EXPECT_TRUE(answers.empty()) << c.command;
        } else {
            EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.command;
        }
    }
}

class BlackboxGo : public UciEngineTest {
protected:
    void SetUp() override {
        UciEngineTest::SetUp();
        engine.send("ucinewgame");
    }
    // A search ends with exactly one bestmove.
    void expect_no_second_bestmove() {
        EXPECT_EQ(count_starting(lines_until_ready(engine), "bestmove"), 0);
    }
    // Searches the start position with go, checks the search, and gives its lines that
    // hold text (the number messages' common part).
    std::vector<std::string> messages_of_search(const std::string& go, const std::string& text, SearchOutput& out) {
        set_position("", {});
        out = search(engine, go, 10 * time_slack());
        EXPECT_FALSE(out.bestmove.empty()) << go << ": no bestmove, the search runs on";
        expect_sound_search(referee, out);
        std::vector<std::string> messages;
        for (const std::string& line : out.lines)
            if (line.find(text) != std::string::npos) messages.push_back(line);
        return messages;
    }
};

TEST_F(BlackboxGo, DepthSearchReachesItsDepth) {
    set_position("", {"e2e4", "e7e5", "g1f3"});
    SearchOutput out = search(engine, "go depth 5");
    expect_sound_search(referee, out);
    EXPECT_EQ(deepest(out.lines), 5);
    EXPECT_FALSE(out.ponder.empty());
    expect_no_second_bestmove();
}

TEST_F(BlackboxGo, NodeSearchStopsNearItsNodeCount) {
    set_position("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", {});
    SearchOutput out = search(engine, "go nodes 20000");
    expect_sound_search(referee, out);
    long long nodes = last_nodes(out.lines);
    EXPECT_GE(nodes, 20000);
    EXPECT_LT(nodes, 200000);
    expect_no_second_bestmove();
}

TEST_F(BlackboxGo, MovetimeSearchUsesItsTime) {
    set_position("", {"d2d4", "g8f6", "c2c4"});
    SearchOutput out = search(engine, "go movetime 400");
    expect_sound_search(referee, out);
    EXPECT_GE(out.seconds, 0.2);
    EXPECT_LT(out.seconds, 5.0);
    expect_no_second_bestmove();
}

// "go"'s times are real numbers as the switches read them. A word that is none ("inf",
// "nan", hex, an exponent beyond the largest double) is 0 with one line each, so the
// search answers at once instead of running without end. An exponent is part of a number.
TEST_F(BlackboxGo, TimeWordsThatAreNoNumberAreZero) {
    const std::string zero = " is no number of milliseconds, 0 used";
    const struct {
        std::string go;
        std::vector<std::string> messages;
    } cases[] = {
        {"go movetime inf", {"info string value inf after movetime" + zero}},
        {"go movetime nan", {"info string value nan after movetime" + zero}},
        {"go movetime 1e999", {"info string value 1e999 after movetime" + zero}},
        {"go wtime inf btime inf", {"info string value inf after wtime" + zero, "info string value inf after btime" + zero}},
        {"go wtime 0x7fffffff btime 0x7fffffff",
         {"info string value 0x7fffffff after wtime" + zero, "info string value 0x7fffffff after btime" + zero}},
        // Both increments are read; the mover's is used.
        {"go wtime 1000 btime 1000 winc inf binc inf",
         {"info string value inf after winc" + zero, "info string value inf after binc" + zero}},
    };
    for (const auto& c : cases) {
        SearchOutput out;
        EXPECT_EQ(messages_of_search(c.go, zero, out), c.messages) << c.go;
    }
    set_position("", {});
    SearchOutput out = search(engine, "go movetime 1e3");  // a second
    expect_sound_search(referee, out);
    EXPECT_GE(out.seconds, 0.8);
    EXPECT_EQ(count_starting(out.lines, "info string"), 0) << joined(out.lines);
    expect_no_second_bestmove();
}

// The counts of "go" are read as its times: a word that is not wholly a number is 0 (and
// then brought within the count's range) with one line of the same form; a number with a
// fraction or an exponent counts as written, its fraction dropped.
TEST_F(BlackboxGo, CountsThatAreNoNumberAreZeroWithTheTimesMessage) {
    const std::string zero = " is no number of ";
    const struct {
        const char* go;
        const char* message;  // "" for none
        int depth;            // the deepest iteration reported; 0: not checked
    } cases[] = {
        {"go depth inf", "info string value inf after depth is no number of plies, 0 used", 1},
        {"go depth 3x", "info string value 3x after depth is no number of plies, 0 used", 1},
        {"go depth 0x10", "info string value 0x10 after depth is no number of plies, 0 used", 1},
        {"go depth 1e1", "", 10},
        {"go depth 2.5", "", 2},
        {"go depth 4", "", 4},
        {"go nodes inf", "info string value inf after nodes is no number of nodes, 0 used", 0},
        {"go nodes 1e999", "info string value 1e999 after nodes is no number of nodes, 0 used", 0},
        {"go movestogo inf wtime 1000 btime 1000", "info string value inf after movestogo is no number of moves, 0 used", 0},
        {"go movestogo nan wtime 1000 btime 1000", "info string value nan after movestogo is no number of moves, 0 used", 0},
        {"go movestogo 20 wtime 1000 btime 1000", "", 0},
    };
    for (const auto& c : cases) {
        SearchOutput out;
        EXPECT_EQ(messages_of_search(c.go, zero, out),
                  c.message[0] != 0 ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.go;
        if (c.depth != 0) {
            EXPECT_EQ(deepest(out.lines), c.depth) << c.go;
        }
    }
    expect_no_second_bestmove();
}

TEST_F(BlackboxGo, ClockSearchesStayWithinTheClock) {
    const char* goes[] = {"go wtime 3000 btime 3000 winc 100 binc 100",
                          "go wtime 3000 btime 3000",
                          "go wtime 5000 btime 5000 movestogo 2",
                          "go btime 2000 wtime 40000 binc 0"};
    for (const char* go : goes) {
        set_position("", {"e2e4", "c7c5", "g1f3", "d7d6"});
        SearchOutput out = search(engine, go);
        expect_sound_search(referee, out);
        EXPECT_LT(out.seconds, 3.0 * time_slack()) << go;
    }
    // Black to move with 2 s on its clock: the budget is black's, not white's 40 s.
    set_position("", {"e2e4"});
    SearchOutput out = search(engine, "go wtime 40000 btime 2000");
    expect_sound_search(referee, out);
    EXPECT_LT(out.seconds, 1.5 * time_slack());
}

TEST_F(BlackboxGo, InfiniteSearchEndsOnStop) {
    set_position("", {});
    engine.send("go infinite");
    std::vector<std::string> early = engine.lines_within(0.4);
    EXPECT_EQ(count_starting(early, "bestmove"), 0);
    engine.send("stop");
    SearchOutput out = finish_search(engine);
    out.lines.insert(out.lines.begin(), early.begin(), early.end());
    expect_sound_search(referee, out);
    expect_no_second_bestmove();
}

TEST_F(BlackboxGo, PonderhitTurnsPonderingIntoATimedSearch) {
    set_position("", {"e2e4", "e7e5"});
    engine.send("go ponder wtime 2000 btime 2000");
    std::vector<std::string> early = engine.lines_within(0.5);
    EXPECT_EQ(count_starting(early, "bestmove"), 0);
    engine.send("ponderhit");
    SearchOutput out = finish_search(engine, LONG_WAIT);
    expect_sound_search(referee, out);
    EXPECT_LT(out.seconds, 2.0 * time_slack());  // the ponder time already counts
    expect_no_second_bestmove();
}

TEST_F(BlackboxGo, StopEndsAPonderSearchAtOnce) {
    set_position("", {"e2e4", "e7e5"});
    engine.send("go ponder wtime 100000 btime 100000");
    std::vector<std::string> early = engine.lines_within(0.3);
    EXPECT_EQ(count_starting(early, "bestmove"), 0);
    engine.send("stop");
    SearchOutput out = finish_search(engine);
    expect_sound_search(referee, out);
    EXPECT_LT(out.seconds, 1.0 * time_slack());
    expect_no_second_bestmove();
}

TEST_F(BlackboxGo, MultiPvPrintsNumberedLines) {
    engine.send("setoption name MultiPV value 3");
    set_position("", {});
    SearchOutput out = search(engine, "go depth 4");
    expect_sound_search(referee, out);
    int numbered = 0;
    for (const std::string& line : out.lines) numbered += line.find(" multipv 3 ") != std::string::npos;
    EXPECT_GT(numbered, 0);
}

TEST_F(BlackboxGo, MateScoresAreGivenInMoves) {
    set_position("6k1/5ppp/8/8/8/8/8/R5K1 w - -", {});
    SearchOutput out = search(engine, "go depth 3");
    expect_sound_search(referee, out);
    EXPECT_EQ(out.bestmove, "a1a8");
    bool mate_in_one = false;
    for (const std::string& line : out.lines) mate_in_one |= line.find(" score mate 1 ") != std::string::npos;
    EXPECT_TRUE(mate_in_one);
}

}  // namespace
