// The console's input as a person or a script gives it: searches at the end of the input,
// the numbers of "level" and "noise", and what is typed while a long command (mkbook,
// tune, perft) runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console_helpers.h"
#include "test_setup.h"

namespace {

const std::regex report_line(
    "move= ([a-h][1-8][a-h][1-8](=[QRBN])?|null), time= [0-9.]+, score= (-?[0-9]+), nodes= ([0-9]+), nps= [0-9]+K "
    "ebf= [0-9.]+");

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// Index of the first line starting with prefix at or after from, or -1.
int find_from(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    for (int i = from; i < int(lines.size()); i++)
        if (starts(lines[size_t(i)], prefix)) return i;
    return -1;
}

// The depth of the closing analysis line ("00] 06. ..."), or -1.
int closing_depth(const std::vector<std::string>& lines) {
    int depth = -1;
    for (const std::string& line : lines)
        if (starts(line, "00] ") && line.size() > 6) depth = std::stoi(line.substr(4, 2));
    return depth;
}

// The console started with "-c", given a script and then the end of its input, as in
// "printf '...' | vesk -c": every line it prints until it ends, and its exit status.
struct Script {
    EngineProcess engine;
    std::vector<std::string> lines;
    int status = -1;

    Script() : Script(std::vector<std::string>{"-c"}) {}
    explicit Script(std::vector<std::string> args) : engine(std::move(args)) {}

    void write_file(const std::string& name, const std::string& bytes) { engine.write_file(name, bytes); }
    // whole_run, when above 0, bounds the run: an engine that would search for ever.
    // The script is written beside the reading: a long one answered line by line would
    // otherwise fill the output pipe while the test still writes, and neither end go on.
    void run(const std::string& text, double whole_run = 0) {
        std::thread writer([&] {
            engine.send_raw(text);
            engine.close_input();
        });
        EngineRun run = read_to_end(engine, whole_run);
        if (run.status < 0) kill(engine.pid(), SIGKILL);  // a writer still blocked then fails
        writer.join();
        lines = std::move(run.lines);
        status = run.status;
    }
};

// Ten short decisive games: after "mkbook" the pruned book holds their six positions.
std::string ten_games() {
    std::string games;
    for (int i = 0; i < 10; i++) games += "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";
    return games;
}

// The first line of the last board shown (its FEN), or "".
std::string last_board(const std::vector<std::string>& lines) {
    for (size_t i = lines.size(); i-- > 9;)
        if (lines[i] == "white" || lines[i] == "black") return lines[i - 9];
    return "";
}

const std::string start_fen_shown = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const std::string after_e4_shown = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

// A searched result, never the provisional first move: a real score, more than one node,
// a legal move of the start position.
void expect_searched_report(const std::vector<std::string>& lines, const std::string& what) {
    int at = find_from(lines, "move= ");
    ASSERT_GE(at, 0) << what << ": no report";
    std::smatch m;
    const std::string& report = lines[size_t(at)];
    ASSERT_TRUE(std::regex_match(report, m, report_line)) << what << ": " << report;
    EXPECT_NE(std::stoi(m[3]), -10000) << what << ": " << report;
    EXPECT_GT(std::stoll(m[4]), 1) << what << ": " << report;
    Referee referee;
    ASSERT_TRUE(referee.set(""));
    EXPECT_TRUE(referee.is_legal(m[1])) << what << ": " << report;
    EXPECT_EQ(count_starting(lines, "move= "), 1) << what;
}

// A person at the console, with a wait for a line of a given beginning.
class ConsoleInput : public ConsoleTest {
protected:
    std::string wait(const std::string& prefix, std::vector<std::string>* seen = nullptr) {
        std::string line;
        if (!engine.wait_for(prefix, line, LONG_WAIT, seen)) return "";
        return line;
    }
};

// ---- the end of input ----

TEST(ConsoleEndOfInput, SearchesWithALimitRunToIt) {
    struct Case {
        std::string script;
        int depth;  // the closing line's depth
    };
    const std::vector<Case> cases = {
        {"go 6\n", 6}, {"an 6\n", 6}, {"depth 5\nmv\n", 5},
    };
    for (const Case& c : cases) {
        Script s;
        s.run(c.script);
        EXPECT_EQ(s.status, 0) << c.script;
        expect_searched_report(s.lines, c.script);
        EXPECT_EQ(closing_depth(s.lines), c.depth) << c.script;
    }
}

// "mv" under a clock, and an analysis without a depth: the first runs to its budget, the
// second is stopped once it has searched a first depth, and both name a searched move.
TEST(ConsoleEndOfInput, AnAnalysisWithoutALimitReportsWhatItFound) {
    for (const std::string script : {"an\n", "go\n", "go 0\n", "level 0 1 0\nmv\n"}) {
        Script s;
        s.run(script);
        EXPECT_EQ(s.status, 0) << script;
        expect_searched_report(s.lines, script);
        EXPECT_GE(closing_depth(s.lines), 1) << script;
    }
}

// A search that keeps the unlimited time and depth of an earlier "go" or "an" ends after
// its first iteration once the input has ended; one with a limit of its own (a depth, a
// node limit) runs to it. Self-play ends with the search that runs, and so does the program.
TEST(ConsoleEndOfInput, NoSearchRunsWithoutEnd) {
    struct Case {
        std::vector<std::string> args;
        std::string script;
        int reports;  // "move= " lines
        int depth;    // the last closing line's depth; 0: any completed one
        long long nodes;  // at least this many in the last report
    };
    const std::vector<Case> cases = {
        {{"-c"}, "go\nmv\n", 2, 0, 2},
        {{"-c"}, "an\nmv\n", 2, 0, 2},
        {{"-c"}, "go\nself\n", 2, 0, 2},
        {{"-c"}, "an\nself\n", 2, 0, 2},
        {{"-c"}, "level 1 99999 0\nmv\n", 1, 0, 2},
        {{"-c"}, "go 4\nmv\n", 2, 4, 2},
        {{"-c"}, "an 4\nself\n", 2, 4, 2},
        {{"-c"}, "depth 3\nself\n", 1, 3, 2},
        {{"-c", "-n", "20000"}, "go\nmv\n", 2, 0, 20000},
    };
    // Every case ends within a second or so; the bound only catches one that never ends.
    const double bound = engine_is_sanitized() ? 4 * LONG_WAIT : LONG_WAIT;
    for (const Case& c : cases) {
        // The script is a file on standard input, so that its end is there with its lines:
        // through a pipe, a busy machine may close it only after a short search has ended,
        // and self-play would rightly go on to its next move.
        WorkDir dir;
        write_text(dir.file("script.txt"), c.script);
        EngineProcess engine(EngineProcess::Options{c.args, 0, dir.path, false, "script.txt"});
        EngineRun s = read_to_end(engine, bound);
        const std::string what = c.args.back() + ": " + c.script;
        ASSERT_EQ(s.status, 0) << what << "did not end";
        EXPECT_EQ(count_starting(s.lines, "move= "), c.reports) << what;
        if (c.depth > 0) EXPECT_EQ(closing_depth(s.lines), c.depth) << what;
        else EXPECT_GE(closing_depth(s.lines), 1) << what;
        std::smatch m;
        int last = -1;
        for (int at = 0; (at = find_from(s.lines, "move= ", at)) >= 0; at++) last = at;
        ASSERT_GE(last, 0) << what;
        ASSERT_TRUE(std::regex_match(s.lines[size_t(last)], m, report_line)) << s.lines[size_t(last)];
        EXPECT_GE(std::stoll(m[4]), c.nodes) << what << s.lines[size_t(last)];
    }
}

// ---- numbers ----

// T, I and the noise threshold are decimal numbers: a sign, digits, a fraction and an
// exponent. Words that strtod would take as infinity, not-a-number or hex stop at the
// first character that is none of those, and an exponent beyond the largest double is no
// number; the clock the next search shows is always finite.
TEST_F(ConsoleInput, LevelReadsDecimalNumbers) {
    struct Case {
        std::string time, inc, shown, clock;
    };
    const std::vector<Case> cases = {
        {"inf", "0", "in 0.00 seconds, inc 0.00", "0.00"},
        {"nan", "nan", "in 0.00 seconds, inc 0.00", "0.00"},
        {"infinity", "-inf", "in 0.00 seconds, inc 0.00", "0.00"},
        {"0x10", "1e3", "in 0.00 seconds, inc 1000.00", "0.00"},
        {"2.5e2", "+1.25", "in 250.00 seconds, inc 1.25", "250.00"},
        {"1e999", "2e", "in 0.00 seconds, inc 2.00", "0.00"},
        {"0:30", ".5", "in 30.00 seconds, inc 0.50", "30.00"},
        {"1.5.7", "2abc", "in 1.50 seconds, inc 2.00", "1.50"},
    };
    for (const Case& c : cases) {
        std::string command = "level 40 " + c.time + " " + c.inc;
        EXPECT_EQ(answer(command, "set level"), "set level to 40 moves " + c.shown) << command;
        // The next search starts from that clock, and answers.
        std::string ply = answer("mv", "Ply= ");
        EXPECT_NE(ply.find("Clock= " + c.clock + "s "), std::string::npos) << command << ": " << ply;
        engine.send(".");
        EXPECT_TRUE(starts(wait("move= "), "move= ")) << command;
    }
    quit();
}

TEST(ConsoleNumbers, NoiseReadsPlainDecimals) {
    // Not a number of seconds: 0, so the analysis lines show from the start.
    for (const std::string word : {"inf", "-inf", "nan", "0x7fff"}) {
        Script s;
        s.run("noise " + word + "\nan 3\n");
        EXPECT_GE(find_from(s.lines, "01] 03"), 0) << word;
    }
    Script s;
    s.run("noise 9999.0\nan 3\n");  // the threshold that means never
    EXPECT_EQ(find_from(s.lines, "01] "), -1);
    EXPECT_GE(find_from(s.lines, "move= "), 0);
}

// ---- tune ----

// A bare "tune" changes nothing: later searches keep their depth and show their lines.
TEST(ConsoleTune, WithoutANameChangesNothing) {
    Script s;
    s.run("depth 3\ntune\nmv\n");
    EXPECT_EQ(s.status, 0);
    EXPECT_GE(find_from(s.lines, "Ply= "), 0);
    EXPECT_GE(find_from(s.lines, "01] 03"), 0);
    EXPECT_EQ(closing_depth(s.lines), 3);
    expect_searched_report(s.lines, "mv after tune");
}

// A refused "tune" (tune.epd a folder, a named pipe or the command input itself) changes
// nothing: the next search keeps its depth and shows its lines, as after a bare "tune".
TEST(ConsoleTune, ARefusalChangesNothing) {
    enum Kind { folder, pipe, command_input };
    for (const Kind kind : {folder, pipe, command_input}) {
        WorkDir dir;
        dir.write("script.txt", "depth 3\ntune knight_value_op\nmv\n");
        if (kind == folder) std::filesystem::create_directory(dir.file("tune.epd"));
        if (kind == pipe) {
            ASSERT_EQ(mkfifo(dir.file("tune.epd").c_str(), 0644), 0);
        }
        if (kind == command_input) {
            if (engine_is_emulated()) continue;  // a link to the script is the input only on Linux
            ASSERT_EQ(symlink("script.txt", dir.file("tune.epd").c_str()), 0);
        }
        EngineRun run = run_to_end({{"-c"}, 0, dir.path, false, "script.txt"}, LONG_WAIT);
        const std::string what = kind == folder ? "folder" : kind == pipe ? "pipe" : "command input";
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(find_from(run.lines, "tuning "), -1) << what;
        EXPECT_GE(find_from(run.lines, "01] 03"), 0) << what << "\n" << joined(run.lines);
        EXPECT_EQ(closing_depth(run.lines), 3) << what;
        expect_searched_report(run.lines, what);
    }
}

// A "." that stops "tune" before its first pass is done leaves no result: the pass over
// part of the records is not reported, no "err=" line at all, and the command says it
// was stopped. The game is as it was.
TEST(ConsoleTune, APassCutShortIsNotReported) {
    Script s;
    std::filesystem::copy_file(testdata_path("epd/selfplay.epd"), s.engine.file("tune.epd"));
    s.run("tune knight_value_op\n.\nbd\n");
    EXPECT_EQ(s.status, 0);
    const int tuning = find_from(s.lines, "tuning knight_value_op");
    const int stopped = find_from(s.lines, "tune stopped, the pass cut short is not counted");
    ASSERT_GE(tuning, 0) << joined(s.lines);
    EXPECT_GT(stopped, tuning) << joined(s.lines);
    EXPECT_GT(find_from(s.lines, "done!"), stopped);
    for (const std::string& line : s.lines) EXPECT_EQ(line.find("err="), std::string::npos) << line;
    EXPECT_EQ(last_board(s.lines), start_fen_shown);
}

// "tune NAME" sets up the records of tune.epd on the game record; the game comes back
// with its history and its replay line, and a "bd" typed meanwhile shows the game.
TEST_F(ConsoleInput, TunePutsTheGameBack) {
    std::filesystem::copy_file(testdata_path("epd/selfplay.epd"), engine.file("tune.epd"));
    for (const std::string move : {"e4", "e5", "Nf3"}) board_after(move);
    const std::string after_e5 = board_after("undo");
    std::vector<std::string> seen;
    engine.send_raw("tune knight_value_op\nbd\n");
    std::string fen;
    ASSERT_TRUE(read_board(fen, &seen));
    EXPECT_EQ(fen, after_e5);
    EXPECT_GE(find_from(seen, "tuning knight_value_op"), 0);
    EXPECT_GE(find_from(seen, "done!"), 0) << "bd ran before tune ended";
    EXPECT_EQ(answer("]", "2. move"), "2. move g1f3");
    read_board(fen);
    EXPECT_EQ(fen, "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -");
    board_after("undo");
    board_after("undo");
    EXPECT_EQ(board_after("undo"), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    quit();
}

// ---- perft ----

// "." or "quit" ends a perft with one line and the count so far; the game is untouched.
class ConsolePerftStop : public ConsoleInput, public testing::WithParamInterface<std::string> {};

TEST_P(ConsolePerftStop, EndsItWithTheCountSoFar) {
    const std::string stop = GetParam();
    board_after("e4");
    board_after("undo");
    engine.send("perft 7");  // about 3.2 billion paths: half a minute without sanitizers
    engine.send(stop);
    EXPECT_EQ(wait("perft stopped"), "perft stopped, the count is incomplete");
    std::string line = wait("visited ");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("visited ([0-9]+) nodes in [0-9.]+ seconds, nps= [0-9]+")))
        << line;
    EXPECT_LT(std::stoll(m[1]), 3195901860LL);
    if (stop == "quit") {
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
        return;
    }
    // The replay line behind the game is still the move taken back, not a move perft tried.
    EXPECT_EQ(answer("]", "1. move"), "1. move e2e4");
    std::string fen;
    read_board(fen);
    EXPECT_EQ(fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    quit();
}

INSTANTIATE_TEST_SUITE_P(DotAndQuit, ConsolePerftStop, testing::Values(".", "quit"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return std::string(info.param == "." ? "Dot" : "Quit");
                         });

// Lines typed during a perft run after it, in order; an unstopped count is the full one.
TEST(ConsolePerft, LinesTypedMeanwhileRunAfterIt) {
    Script s;
    s.run("perft 5\nfen 8/8/8/4k3/8/8/8/4K2R w K -\nperft 2\n");
    EXPECT_EQ(s.status, 0);
    int full = find_from(s.lines, "visited 4865609 nodes in ");
    int board = find_from(s.lines, "8/8/8/4k3/8/8/8/4K2R w K -");
    int second = find_from(s.lines, "visited ", full + 1);
    ASSERT_GE(full, 0);
    EXPECT_GT(board, full);
    ASSERT_GT(second, board);
    EXPECT_TRUE(starts(s.lines[size_t(second)], "visited 106 nodes in ")) << s.lines[size_t(second)];
    EXPECT_EQ(find_from(s.lines, "perft stopped"), -1);
}

// A "." or "quit" typed during a perft stops it only when the console would take the line
// for that command in its turn: blanks after the word count, but a line over the console's
// 255 characters is no command, so it neither stops the count nor ends the program.
TEST(ConsolePerft, AStopIsALineTheConsoleTakesForOne) {
    // The word, then blanks up to length characters.
    auto padded = [](const std::string& word, size_t length) { return std::string(word).append(length - word.size(), ' '); };
    const struct {
        std::string line;
        bool stops;
    } cases[] = {
        {padded("quit", 255), true},
        {padded(".", 255), true},
        {padded("quit", 256), false},
        {padded(".", 256), false},
        {padded("quit", 300).append("x"), false},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.line.size()) + " characters from " + c.line.substr(0, 4);
        Script s;
        s.run("perft 5\n" + c.line + "\nfen 8/8/8/4k3/8/8/8/4K2R w K -\n");
        EXPECT_EQ(s.status, 0) << what;
        EXPECT_EQ(find_from(s.lines, "perft stopped") >= 0, c.stops) << what;
        EXPECT_EQ(find_from(s.lines, "visited 4865609 nodes") >= 0, !c.stops) << what;
        const int ignored = find_from(s.lines, "command longer than 255 characters ignored");
        EXPECT_EQ(ignored >= 0, !c.stops) << what;
        if (!c.stops) {
            EXPECT_GT(ignored, find_from(s.lines, "visited ")) << what;
        }
        // The line after it runs unless a "quit" ended the program.
        const bool quits = c.stops && c.line[0] == 'q';
        EXPECT_EQ(find_from(s.lines, "8/8/8/4k3/8/8/8/4K2R w K -") >= 0, !quits) << what;
    }
}

// ---- mkbook ----

TEST(ConsoleMkbook, LinesTypedDuringTheBuildRunAfterIt) {
    struct Case {
        std::string script;
        std::vector<std::string> in_order;  // line beginnings, in this order
        int builds;                          // "done" lines
    };
    const std::vector<Case> cases = {
        // The second build waits for the first instead of meeting it half-way.
        {"mkbook\nmkbook\n", {"done", "done"}, 2},
        // The protocol switch and the search come after the build: the clock of "go" runs
        // from when it is answered, not from when it was typed.
        {"mkbook\nuci\nposition startpos\ngo depth 3\n", {"done", "uciok", "bestmove"}, 1},
        {"mkbook\ntune none_such\nbd\n",
         {"done", "cannot read tune.epd: No such file or directory", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"},
         1},
    };
    for (const Case& c : cases) {
        Script s;
        s.write_file("book.pgn", ten_games());
        s.run(c.script);
        EXPECT_EQ(s.status, 0) << c.script;
        int at = -1;
        for (const std::string& prefix : c.in_order) {
            at = find_from(s.lines, prefix, at + 1);
            EXPECT_GE(at, 0) << c.script << ": " << prefix << " missing or out of order";
        }
        EXPECT_EQ(count_equal(s.lines, "done"), c.builds) << c.script;
        for (const std::string& l : s.lines) {
            EXPECT_EQ(l.find("failed"), std::string::npos) << c.script << ": " << l;
            EXPECT_EQ(l.find("already running"), std::string::npos) << c.script << ": " << l;
        }
        EXPECT_EQ(s.engine.read_file("book.opn").size(), 6u * 16) << c.script;
    }
}

// "." stops the build and is used up; "quit" stops it and still ends the program, after
// the lines typed before it. The old book stays either way.
TEST(ConsoleMkbook, DotAndQuitStopTheBuild) {
    for (const std::string stop : {".", "quit"}) {
        Script s;
        s.write_file("book.pgn", ten_games());
        s.write_file("book.opn", "old book");
        // The end of input does not stop a build: only the stop typed into it can.
        s.run("mkbook\nfen 8/8/8/4k3/8/8/8/4K2R w K -\n" + stop + "\nperft 2\n");
        EXPECT_EQ(s.status, 0) << stop;
        int failed = find_from(s.lines, "mkbook failed: stopped; book.opn is unchanged");
        EXPECT_GE(failed, 0) << stop;
        EXPECT_GT(find_from(s.lines, "8/8/8/4k3/8/8/8/4K2R w K -"), failed) << stop;
        EXPECT_EQ(find_from(s.lines, "visited 106 nodes") > failed, stop == ".") << stop;
        EXPECT_EQ(find_from(s.lines, "visited "), stop == "." ? find_from(s.lines, "visited 106 nodes") : -1) << stop;
        EXPECT_EQ(s.engine.read_file("book.opn"), "old book") << stop;
    }
}

// e4 played, then a build that fails or is stopped: the game is still there, its replay
// line too. A finished build starts a new game from the start position.
TEST(ConsoleMkbook, OnlyAFinishedBuildStartsANewGame) {
    struct Case {
        bool games;          // book.pgn is there
        std::string script;
        std::string ended;   // how the build ended
        std::string shown;   // the last board shown
    };
    const std::vector<Case> cases = {
        {true, "e4\nmkbook\n.\nbd\n", "mkbook failed: stopped; book.opn is unchanged", after_e4_shown},
        {false, "e4\nmkbook\nbd\n", "mkbook failed: cannot read book.pgn", after_e4_shown},
        {true, "e4\nundo\nmkbook\n.\n]\n", "mkbook failed: stopped", after_e4_shown},
        {true, "e4\nmkbook\nbd\n", "done", start_fen_shown},
        {true, "e4\nundo\nmkbook\n]\nbd\n", "done", start_fen_shown},  // nothing to replay
    };
    for (const Case& c : cases) {
        Script s;
        if (c.games) s.write_file("book.pgn", ten_games());
        s.run(c.script);
        EXPECT_EQ(s.status, 0) << c.script;
        int ended = find_from(s.lines, c.ended);
        ASSERT_GE(ended, 0) << c.script;
        std::vector<std::string> after(s.lines.begin() + ended, s.lines.end());
        EXPECT_EQ(last_board(after), c.shown) << c.script;
        EXPECT_EQ(find_from(after, "1. move e2e4") >= 0, c.shown == after_e4_shown && c.script.find(']') != std::string::npos)
            << c.script;
    }
}

// ---- the command input as a file ----

// The console's commands come from its standard input: by any name, that file is none for
// "load", "get", "mkbook" or "tune" to read. Each refuses it with one line, reads nothing, and the
// commands after it run.
TEST(ConsoleFiles, TheCommandInputIsNoFileToRead) {
    if (engine_is_emulated()) GTEST_SKIP() << "/dev/stdin is Linux's";
    const std::string reason = "it is the standard input, where the commands come from";
    const struct {
        std::string command;
        std::string link;  // a link to the script by this name
        std::string refusal;
    } cases[] = {
        {"load script.txt", "", "cannot read script.txt: " + reason},
        {"load /dev/stdin", "", "cannot read /dev/stdin: " + reason},
        {"load linked.pgn 2", "linked.pgn", "cannot read linked.pgn: " + reason},
        {"get x", "test.epd", "cannot read test.epd: " + reason},
        {"mkbook", "book.pgn", "mkbook failed: cannot read book.pgn: " + reason + "; book.opn is unchanged"},
        {"tune knight_value_op", "tune.epd", "cannot read tune.epd: " + reason},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        dir.write("script.txt", c.command + "\nfen 8/8/8/4k3/8/8/8/4K2R w K -\n");
        dir.write("book.opn", "old book");
        if (!c.link.empty()) {
            ASSERT_EQ(symlink("script.txt", dir.file(c.link).c_str()), 0);
        }
        EngineRun run = run_to_end({{"-c"}, 0, dir.path, false, "script.txt"});
        EXPECT_EQ(run.status, 0) << c.command;
        const int refused = find_from(run.lines, c.refusal);
        EXPECT_GE(refused, 0) << c.command;
        EXPECT_GT(find_from(run.lines, "8/8/8/4k3/8/8/8/4K2R w K -"), refused) << c.command;
        EXPECT_EQ(dir.read("book.opn"), "old book") << c.command;
    }
}

// ---- the board editor's lines during a long command ----

// The lines after a waiting "edit" are the editor's, its closing "." included: neither a
// "." nor a "quit" among them stops the long command, and "save" after them is a command
// again. A "." after the editor's closing line still stops it.
TEST(ConsoleHold, TheEditorsLinesAreNoStop) {
    struct Case {
        std::string script;
        std::string ended;  // the long command's last line
    };
    const std::vector<Case> cases = {
        {"perft 5\nedit\n.\nsave\n", "visited 4865609 nodes"},
        {"perft 5\nedit\nquit\n.\nsave\n", "visited 4865609 nodes"},
        {"mkbook\nedit\n.\nsave\n", "done"},
        {"mkbook\nedit\nw Ke1\nquit\n.x\nsave\n", "done"},
        // perft 7 would count for half a minute: only the stop ends it this early.
        {"perft 7\nedit\n.\n.\nsave\n", "perft stopped, the count is incomplete"},
        {"mkbook\nedit\nquit\n.\n.\nsave\n", "mkbook failed: stopped; book.opn is unchanged"},
    };
    for (const Case& c : cases) {
        Script s;
        s.write_file("book.pgn", ten_games());
        s.run(c.script);
        EXPECT_EQ(s.status, 0) << c.script;
        int ended = find_from(s.lines, c.ended);
        EXPECT_GE(ended, 0) << c.script;
        EXPECT_GT(find_from(s.lines, ".                    end edit"), ended) << c.script;
        const bool stopped = c.ended.find("stopped") != std::string::npos;
        EXPECT_EQ(find_from(s.lines, "perft stopped") >= 0 || find_from(s.lines, "mkbook failed") >= 0, stopped)
            << c.script;
        EXPECT_EQ(s.engine.read_file("tmp.pgn"), "[Event \"Unknown\"]\n\n\n") << c.script;
    }
}

// ---- much input during a long command ----

// Everything that waits is read at each poll: a "." behind sixty thousand lines stops a
// count that would otherwise run for hours, and every line before it runs afterwards, in
// order. The writer is a thread of its own: a reader that stopped reading would block it.
TEST(ConsoleHold, AStopBehindSixtyThousandLinesStillActs) {
    constexpr int lines = 60000;
    std::string text = "perft 9\n";
    for (int i = 0; i < lines; i++) text += "bd\n";
    text += ".\nfen 8/8/8/4k3/8/8/8/4K2R w K -\n";
    EngineProcess engine(std::vector<std::string>{"-c"});
    std::thread writer([&] {
        engine.send_raw(text);
        engine.close_input();
    });
    std::string line;
    std::vector<std::string> seen;
    // The stop acts at the count's next look at the input, well within this.
    const bool stopped = engine.wait_for("perft stopped", line, engine_is_sanitized() ? 4 * LONG_WAIT : LONG_WAIT, &seen);
    if (!stopped) kill(engine.pid(), SIGKILL);
    writer.join();
    ASSERT_TRUE(stopped);
    EngineRun rest = read_to_end(engine);
    EXPECT_EQ(rest.status, 0);
    EXPECT_TRUE(starts(rest.lines.at(0), "visited ")) << rest.lines.at(0);
    EXPECT_EQ(count_equal(rest.lines, "white"), lines + 1);
    EXPECT_EQ(last_board(rest.lines), "8/8/8/4k3/8/8/8/4K2R w K -");
}

// Each waiting line is judged once: forty thousand perfts typed at once each hold the input
// while they count, and the lines behind them are not read again by every one of them.
// Judged again by each, they would take minutes.
TEST(ConsoleHold, ManyLongCommandsInARowJudgeEachLineOnce) {
    constexpr int lines = 40000;
    std::string text;
    for (int i = 0; i < lines; i++) text += "perft 1\n";
    Script s;
    const double start = now_seconds();
    s.run(text, 20 * time_slack());
    const double seconds = now_seconds() - start;
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(count_starting(s.lines, "visited 20 nodes in "), lines);
    EXPECT_EQ(find_from(s.lines, "perft stopped"), -1);
    EXPECT_LT(seconds, 10 * time_slack());
}

// A "." behind six and a half million waiting lines (58 MB, near the queue's bound of
// 64 MB) stops a perft 7 within its first subtrees: the count it reports is a small part
// of the whole.
// The writer hands the lines over in pieces with short pauses, as a program at the other
// end of a pipe does; a count that took only what the pipe held at each look would see a
// piece per subtree, and the stop only after the whole count. The lines before the "."
// run afterwards.
TEST(ConsoleHold, AStopNearTheQueuesBoundActsWithinAFewSubtrees) {
    constexpr int lines = 6500000;
    static_assert(size_t(lines) * 9 < size_t(64) << 20, "inside the queue's bound");
    constexpr long long whole_count = 3195901860LL;
    std::string text = "perft 7\n";
    text.reserve(size_t(lines) * 9 + 64);
    for (int i = 0; i < lines; i++) text += "ponder 1\n";  // silent
    text += ".\nfen 8/8/8/4k3/8/8/8/4K2R w K -\n";
    EngineProcess engine(std::vector<std::string>{"-c"});
    std::thread writer([&] {
        constexpr size_t piece = 16384;
        for (size_t at = 0; at < text.size(); at += piece) {
            if (!engine.send_raw(text.substr(at, piece))) break;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        engine.close_input();
    });
    std::string line;
    const bool stopped = engine.wait_for("perft stopped", line, engine_is_sanitized() ? 4 * LONG_WAIT : LONG_WAIT);
    const bool counted = stopped && engine.wait_for("visited ", line, LONG_WAIT);
    if (!stopped) kill(engine.pid(), SIGKILL);
    writer.join();
    ASSERT_TRUE(counted);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("visited ([0-9]+) nodes in [0-9.]+ seconds, nps= [0-9]+"))) << line;
    EXPECT_LT(std::stoll(m[1]), whole_count / 4) << line;
    EngineRun rest = read_to_end(engine, engine_is_sanitized() ? 4 * LONG_WAIT : LONG_WAIT);
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(last_board(rest.lines), "8/8/8/4k3/8/8/8/4K2R w K -");
}

}  // namespace
