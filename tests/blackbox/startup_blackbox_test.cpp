// Start-up and shutdown through the real binary: exit statuses, the log file, the switches
// of tools this build lacks, and an idle engine that sleeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox_helpers.h"
#include "test_setup.h"

namespace {

TEST(BlackboxStartup, QuitEndsWithStatusZero) {
    EngineProcess engine;
    engine.send("isready");
    std::string line;
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT));
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(BlackboxStartup, LogHoldsOutputAndCommandEchoesUntilUci) {
    EngineProcess engine;
    engine.send("isready");
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT));
    engine.send("quit");
    ASSERT_EQ(engine.wait_exit(LONG_WAIT), 0);
    std::string log = engine.read_file("vesk.log");
    EXPECT_EQ(log.rfind("CMD: isready\nreadyok\nCMD: uci\nid name Vesk 3.50\nid author Orvelle\n", 0), 0u) << log;
    EXPECT_NE(log.find("option name SyzygyProbeDepth6 type spin default 3 min 1 max 100\n"), std::string::npos);
    EXPECT_EQ(log.find("uciok"), std::string::npos);  // logging ends with "uci"
    EXPECT_EQ(log.find("quit"), std::string::npos);
}

TEST(BlackboxStartup, LogHoldsTheSearchStartAndReport) {
    EngineProcess engine;
    engine.send("position startpos moves e2e4");
    engine.send("go depth 3");
    ASSERT_FALSE(finish_search(engine).bestmove.empty());
    engine.send("quit");
    ASSERT_EQ(engine.wait_exit(LONG_WAIT), 0);
    std::string log = engine.read_file("vesk.log");
    EXPECT_NE(log.find("CMD: go depth 3\n"), std::string::npos);
    EXPECT_NE(log.find("info string fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("info string ply= 1, trg_time= "), std::string::npos);
    EXPECT_NE(log.find("\nbestmove "), std::string::npos);
}

TEST(BlackboxStartup, NologLeavesTheLogEmpty) {
    EngineProcess engine(std::vector<std::string>{"-nolog"});
    engine.send("position startpos");
    engine.send("go depth 2");
    ASSERT_FALSE(finish_search(engine).bestmove.empty());
    engine.send("quit");
    ASSERT_EQ(engine.wait_exit(LONG_WAIT), 0);
    EXPECT_TRUE(std::filesystem::exists(engine.file("vesk.log")));
    EXPECT_EQ(engine.read_file("vesk.log"), "");
}

TEST(BlackboxStartup, LogInUseIsReportedAndTheEngineRunsOn) {
    WorkDir dir;
    std::filesystem::create_directory(dir.file("vesk.log"));  // a log that cannot be deleted
    EngineProcess engine(dir, {});
    std::string line;
    ASSERT_TRUE(engine.read_line(line, LONG_WAIT));
    EXPECT_EQ(line, "log file in use");
    ASSERT_TRUE(engine.read_line(line, LONG_WAIT));
    EXPECT_EQ(line, "");
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT));
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// A second engine started in the folder of a running one (a GUI's self-play) finds the
// log held: it says "log file in use" and runs without a log, and the first engine's later
// lines still reach vesk.log.
TEST(BlackboxStartup, SecondEngineInTheFolderLeavesTheFirstOnesLog) {
    WorkDir dir;
    EngineProcess first(dir, {});
    std::string line;
    first.send("isready");
    ASSERT_TRUE(first.wait_for("readyok", line, LONG_WAIT));
    EngineProcess second(dir, {});
    ASSERT_TRUE(second.read_line(line, LONG_WAIT));
    EXPECT_EQ(line, "log file in use");
    second.send("isready");
    ASSERT_TRUE(second.wait_for("readyok", line, LONG_WAIT));
    second.send("quit");
    EXPECT_EQ(second.wait_exit(LONG_WAIT), 0);
    first.send("position startpos moves e2e4");
    first.send("isready");
    ASSERT_TRUE(first.wait_for("readyok", line, LONG_WAIT));
    // A line reaches the log just after standard output: looked at until it is there.
    const std::string expected = "CMD: isready\nreadyok\nCMD: position startpos moves e2e4\nCMD: isready\nreadyok\n";
    std::string log = dir.read("vesk.log");
    for (double end = now_seconds() + LONG_WAIT; log != expected && now_seconds() < end; log = dir.read("vesk.log"))
        usleep(1000);
    EXPECT_EQ(log, expected);
    first.send("quit");
    EXPECT_EQ(first.wait_exit(LONG_WAIT), 0);
    // Once the first has ended, the next engine makes the log anew.
    EngineProcess third(dir, {});
    third.send("isready");
    ASSERT_TRUE(third.wait_for("readyok", line, LONG_WAIT));
    third.send("quit");
    EXPECT_EQ(third.wait_exit(LONG_WAIT), 0);
    log = dir.read("vesk.log");
    EXPECT_EQ(log.rfind("CMD: isready\nreadyok\n", 0), 0u) << log;
    EXPECT_EQ(log.find("position"), std::string::npos) << log;
}

// A file read at start-up (the parameter file, the book by its default name or the one
// "VeskBook" names, the match's test1.rc) that is a named pipe would hang the start, and
// one that links to standard input would take the GUI's commands as its data. Each is
// refused in one line and the engine goes on as without it: "uci" is answered at once.
TEST(BlackboxStartup, StartUpFileThatIsAPipeOrTheInputIsRefused) {
    const std::string input = "it is the standard input, where the commands come from";
    const struct {
        const char* name;
        bool to_input;    // a link to /dev/stdin, else a named pipe
        const char* rc;   // vesk.rc, when it is not the file tried
        std::string line;
    } cases[] = {
        {"vesk.rc", false, "", "info string cannot read vesk.rc: it is not a regular file"},
        {"vesk.opn", false, "", "info string cannot read vesk.opn: it is not a regular file"},
        {"my.opn", false, "VeskBook my.opn\n", "info string cannot read my.opn: it is not a regular file"},
        {"vesk.rc", true, "", "info string cannot read vesk.rc: " + input},
        {"vesk.opn", true, "", "info string cannot read vesk.opn: " + input},
        {"my.opn", true, "VeskBook my.opn\n", "info string cannot read my.opn: " + input},
    };
    const double wait = 10.0;  // the refusal comes at once; a blocked start never answers
    for (const auto& c : cases) {
        if (c.to_input && engine_is_emulated()) continue;  // /dev/stdin is Linux's
        const std::string label = std::string(c.name) + (c.to_input ? " -> /dev/stdin" : " (pipe)");
        WorkDir dir;
        if (c.rc[0] != 0) dir.write("vesk.rc", c.rc);
        if (c.to_input) {
            ASSERT_EQ(symlink("/dev/stdin", dir.file(c.name).c_str()), 0) << label;
        } else {
            ASSERT_EQ(mkfifo(dir.file(c.name).c_str(), 0644), 0) << label;
        }
        EngineProcess engine(dir, {"-hash", "1"});
        engine.send("uci");
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("uciok", line, wait, &seen)) << label << "\n" << joined(seen);
        EXPECT_EQ(count_equal(seen, c.line), 1) << label << "\n" << joined(seen);
        EXPECT_EQ(count_starting(seen, "info string cannot"), 1) << label << "\n" << joined(seen);
        engine.send("isready");
        EXPECT_TRUE(engine.wait_for("readyok", line, wait)) << label;
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << label;
    }
}

// The match's test1.rc as a named pipe or a link to standard input: refused in one line,
// then the match ends as without the file.
TEST(BlackboxStartup, MatchParameterFileThatIsAPipeOrTheInputIsRefused) {
    for (bool to_input : {false, true}) {
        if (to_input && engine_is_emulated()) continue;  // /dev/stdin is Linux's
        WorkDir dir;
        if (to_input) {
            ASSERT_EQ(symlink("/dev/stdin", dir.file("test1.rc").c_str()), 0);
        } else {
            ASSERT_EQ(mkfifo(dir.file("test1.rc").c_str(), 0644), 0);
        }
        EngineProcess engine(dir, {"-hash", "1", "-match", "games.pgn"});
        EngineRun run = read_to_end(engine, 10.0);
        const std::string reason =
            to_input ? "it is the standard input, where the commands come from" : "it is not a regular file";
        EXPECT_EQ(run.status, 1) << to_input;
        EXPECT_EQ(run.lines, (std::vector<std::string>{"cannot read test1.rc: " + reason,
                                                       "Can't open file test1.rc"}));
        EXPECT_FALSE(dir.exists("games.pgn"));
    }
}

// Started with standard input closed, and the log a folder so that no log takes its
// number: the EPD file must not become the input that the run polls for commands, which
// would take part of its records. The run reads every record, as with an empty input.
TEST(BlackboxStartup, ClosedStandardInputIsNoFileOfTheRun) {
    WorkDir dir;
    std::filesystem::create_directory(dir.file("vesk.log"));
    std::filesystem::copy_file(testdata_path("epd/selfplay.epd"), dir.file("selfplay.epd"));
    const std::vector<std::string> args = {"-nolog", "-hash", "1", "-d", "0", "-anepd", "selfplay.epd"};
    EngineRun open_input = run_to_end({args, 0, dir.path, false, "", {}});
    EngineRun closed_input = run_to_end({args, 0, dir.path, false, "", {0}});
    EXPECT_EQ(open_input.status, 0);
    EXPECT_EQ(closed_input.status, 0);
    std::string total;
    for (const std::string& l : open_input.lines)
        if (l.find(" correct best moves") != std::string::npos) total = l;
    EXPECT_EQ(total, "0 / 1061 correct best moves") << joined(open_input.lines);
    EXPECT_EQ(closed_input.count_equal(total), 1) << joined(closed_input.lines);
}

TEST(BlackboxStartup, ParameterFileIsReadFromTheWorkingDirectory) {
    WorkDir dir;
    dir.write("vesk.rc", "SyzygyProbeDepth5 7\n");
    EngineProcess engine(dir, {});
    engine.send("uci");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT, &seen));
    EXPECT_EQ(seen.front(), "info string loaded parameters from vesk.rc");
    bool shown = false;
    for (const std::string& s : seen)
        shown |= s == "option name SyzygyProbeDepth5 type spin default 7 min 1 max 100";
    EXPECT_TRUE(shown);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// A tool is run from a terminal: its messages are plain lines from the first one on (the
// parameter file's, the switches', its own refusal), while the engine loop under UCI keeps
// "info string" on the same messages.
TEST(BlackboxStartup, ToolRunsPrintPlainMessageLines) {
    const std::vector<std::string> said = {"loaded parameters from vesk.rc", "file vesk.rc contains invalid PST",
                                           "value inf after -t is no number of seconds, 0 used"};
    const struct {
        std::vector<std::string> tool;  // empty: the engine loop
        const char* last;               // the tool's own last line, or null
    } runs[] = {
        {{"-anepd", "none.epd"}, "cannot read none.epd: No such file or directory"},
        {{"-tune", "none.epd"}, "cannot read none.epd: No such file or directory"},
        {{"-scan_pgn1", "none.pgn"}, "cannot read none.pgn: No such file or directory"},
        {{"-scan_pgn4", "none.pgn"}, "cannot read none.pgn: No such file or directory"},
        {{"-match", "no-such-folder/games.pgn"}, "cannot write no-such-folder/games.pgn: No such file or directory"},
        {{"-bench", "-d", "1"}, nullptr},
        {{"-uci", "-tune", "none.epd"}, "cannot read none.epd: No such file or directory"},
        {{}, nullptr},
    };
    for (const auto& r : runs) {
        const bool tool = !r.tool.empty();
        WorkDir dir;
        dir.write("vesk.rc", "pawn_value 95 115\n");
        dir.write("test1.rc", complete_tables());
        std::vector<std::string> args = {"-hash", "1", "-t", "inf"};
        args.insert(args.end(), r.tool.begin(), r.tool.end());
        args.push_back("-threads");  // its value is missing
        EngineProcess engine(dir, args);
        if (!tool) engine.send("quit");
        EngineRun run = read_to_end(engine);
        const std::string label = tool ? r.tool.front() : "engine loop";
        EXPECT_EQ(run.status, r.last != nullptr ? 1 : 0) << label;
        std::vector<std::string> expected = said;
        expected.push_back("switch -threads needs a value, ignored");
        for (std::string& line : expected)
            if (!tool) line = "info string " + line;
        ASSERT_GE(run.lines.size(), expected.size()) << label << "\n" << joined(run.lines);
        EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + long(expected.size())), expected)
            << label;
        if (tool) {
            EXPECT_EQ(run.count_starting("info string"), 0) << label << "\n" << joined(run.lines);
        }
        if (r.last != nullptr) {
            EXPECT_EQ(run.lines.back(), r.last) << label;
        }
    }
}

TEST(BlackboxStartup, UnknownArgumentsAreIgnored) {
    EngineProcess engine(std::vector<std::string>{"-cx", "--help", "-scan_pgnx", "file", "-threads", "2"});
    engine.send("isready");
    std::string line;
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT));
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// Address-space limits do not work under the sanitizers, which reserve huge shadow areas.
TEST(BlackboxStartup, TableThatCannotBeMadeFallsBackToTheLargestThatCan) {
    if (engine_is_sanitized()) GTEST_SKIP() << "address limits and sanitizers do not mix";
    EngineProcess::Options options;
    options.args = {"-hash", "8192"};
    options.address_limit_mb = 1024;
    EngineProcess engine(options);
    std::vector<std::string> said = lines_until_ready(engine);
    ASSERT_EQ(said.size(), 3u);   // the message, the echo of isready (log on until uci), readyok
    EXPECT_EQ(said[0], "info string Hash size 8192 MB cannot be allocated, using 512 MB");
    engine.send("position startpos");
    EXPECT_FALSE(search(engine, "go depth 4").bestmove.empty());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(BlackboxStartup, ThreadsThatCannotBeMadeFallBackToFewer) {
    if (engine_is_sanitized()) GTEST_SKIP() << "address limits and sanitizers do not mix";
    EngineProcess::Options options;
    options.args = {"-hash", "1", "-threads", "64"};
    options.address_limit_mb = 160;
    EngineProcess engine(options);
    std::vector<std::string> said = lines_until_ready(engine);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_TRUE(std::regex_match(said[0], std::regex("info string Threads 64 cannot be created, using [0-9]+")))
        << said[0];
    engine.send("position startpos");
    EXPECT_FALSE(search(engine, "go depth 4").bestmove.empty());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// A GUI must not see the engine die on an option: the table and the threads stay as they
// were, one line says so, and the engine searches on.
TEST(BlackboxStartup, HashOrThreadsThatCannotBeAppliedKeepWhatWasThere) {
    if (engine_is_sanitized()) GTEST_SKIP() << "address limits and sanitizers do not mix";
    struct Case { const char* command; const char* said; };
    const Case cases[] = {
        {"setoption name Hash value 8192", "info string Hash size 8192 MB cannot be allocated, keeping 1 MB"},
        {"setoption name Threads value 64", "info string Threads 64 cannot be created, keeping 1"},
    };
    for (const Case& c : cases) {
        EngineProcess::Options options;
        options.args = {"-hash", "1"};
        options.address_limit_mb = 160;
        EngineProcess engine(options);
        std::string line;
        engine.send("uci");
        ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
        engine.send(c.command);
        std::vector<std::string> said = lines_until_ready(engine);
        EXPECT_EQ(said, (std::vector<std::string>{c.said, "readyok"})) << c.command;
        engine.send("position startpos");
        EXPECT_FALSE(search(engine, "go depth 4").bestmove.empty()) << c.command;
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << c.command;
    }
}

// CPU seconds the process has used (user and system), from /proc.
double cpu_seconds(pid_t pid) {
    std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; i++) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

TEST(BlackboxStartup, IdleEngineSleeps) {
    EngineProcess engine;
    engine.send("isready");
    std::string line;
    ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT));
    double before = cpu_seconds(engine.pid());
    double start = now_seconds();
    usleep(2000000);
    double share = (cpu_seconds(engine.pid()) - before) / (now_seconds() - start);
    std::printf("idle engine: %.1f%% of one core\n", share * 100);
    EXPECT_LT(share, 0.10);
}

}  // namespace
