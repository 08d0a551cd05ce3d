// EPD input of the workbench tools through the real binary: "bm" operands of any length,
// the "-1" en-passant field of older suites, "-d" from 0 to 66, "-t" values that are no
// number, the tuning tools' messages about a faulty file, the line reader's bounds, and
// outside text echoed in messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox_helpers.h"
#include "console_helpers.h"
#include "test_setup.h"

namespace {

// The line "S / N correct best moves" of a suite run, or "".
std::string report_of(const EngineRun& run) {
    for (const std::string& l : run.lines)
        if (l.find(" correct best moves") != std::string::npos) return l;
    return "";
}

// A tool run bounded as a whole: a run that goes on for ever prints analysis lines for ever.
constexpr double TOOL_RUN = 4 * LONG_WAIT;

bool has_control_byte(const std::string& line) {
    for (unsigned char c : line)
        if (c < 32 || c == 127) return true;
    return false;
}

// Only one move mates: Rd8#.
const std::string back_rank = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -";
// Every other move of that position, in SAN.
const std::string other_moves = "f3 f4 g3 g4 h3 h4 Kf1 Kh1 Rd2 Rd3 Rd4 Rd5 Rd6 Rd7 Ra1 Rb1 Rc1 Re1 Rf1";

// A record is solved when the move found is any move of its "bm" operand, however many it
// lists and wherever the move stands among them.
TEST(BlackboxEpdInput, EveryMoveOfTheBestMoveOperandCounts) {
    std::string long_list;
    for (int i = 0; i < 5; i++) long_list += other_moves + " ";
    ASSERT_GT(long_list.size(), 255u);
    const struct {
        std::string record;
        const char* report;
    } cases[] = {
        // A real suite's record: the move found (h7h8) is the tenth.
        {"1k6/7R/2K5/8/8/8/8/8 w - - bm Re7 Rf7 Rg7 Rh1 Rh2 Rh3 Rh4 Rh5 Rh6 Rh8+;", "1 / 1 correct best moves"},
        {back_rank + " bm " + other_moves + " Rd8#; id \"twentieth\";", "1 / 1 correct best moves"},
        {back_rank + " bm " + long_list + "d1d8; id \"after 255 characters\";", "1 / 1 correct best moves"},
        {back_rank + " bm " + long_list + "; id \"Rd8# not listed\";", "0 / 1 correct best moves"},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        EngineRun run = run_to_end({{"-anepd", dir.write("bm.epd", c.record + "\n"), "-d", "8"}}, TOOL_RUN);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(report_of(run), c.report) << c.record;
    }
}

// Older suites write "-1" for "no en-passant square": such records are searched, not refused.
TEST(BlackboxEpdInput, EnPassantFieldMinusOneIsNoSquareInSuites) {
    WorkDir dir;
    const std::string suite = "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -1 12 ; bm d5; id \"BK.02\";\n" +
                              back_rank + "1 0 1; bm Rd8#;\n" +
                              "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - -1 ; bm Qd1+;\n";
    EngineRun run = run_to_end({{"-anepd", dir.write("old.epd", suite), "-d", "1"}}, TOOL_RUN);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count_containing("Illegal EPD record"), 0);
    EXPECT_EQ(run.count_starting("pos= "), 3);
    // The board shown has no en-passant square.
    EXPECT_EQ(run.count_equal(back_rank), 1);
    std::string report = report_of(run);
    int solved = -1, searched = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d / %d", &solved, &searched), 2) << report;
    EXPECT_EQ(searched, 3);
    EXPECT_GE(solved, 1);  // the mate at least
}

// Every set-up from FEN text reads "-1" as no square; other fields that name no square are
// still refused, and the position stays as it was.
TEST(BlackboxEpdInput, EnPassantFieldMinusOneUnderUci) {
    const struct {
        const char* field;
        bool accepted;
    } cases[] = {{"-1 0 1", true}, {"-1", true}, {"- 0 1", true}, {"-2 0 1", false},
                 {"-10 0 1", false}, {"e9 0 1", false}, {"1- 0 1", false}, {"--1 0 1", false}};
    EngineProcess engine;
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    for (const auto& c : cases) {
        engine.send("position startpos");
        // Only king moves from a1 when the position is taken.
        engine.send(std::string("position fen 7k/8/8/8/8/8/8/K7 w - ") + c.field);
        SearchOutput out = search(engine, "go depth 1");
        const bool refused = count_starting(out.lines, "info string Illegal EPD record") == 1;
        EXPECT_EQ(refused, !c.accepted) << c.field;
        EXPECT_EQ(out.bestmove.rfind("a1", 0) == 0, c.accepted) << c.field << ": " << out.bestmove;
    }
}

class EpdConsole : public ConsoleTest {};

TEST_F(EpdConsole, FenWithEnPassantFieldMinusOne) {
    EXPECT_EQ(board_after("fen 3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -1 12"),
              "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -");
    // A real square still counts where a double step made it.
    EXPECT_EQ(board_after("fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"),
              "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
}

// "-d N" takes 0 to 66: below gives 0 (the static evaluation, no move searched), above 66.
TEST(BlackboxEpdInput, DepthSwitchRunsFromZeroToSixtySix) {
    const std::string suite = testdata_path("epd/mate-in-one.epd");
    const struct {
        const char* depth;
        bool searched;
    } cases[] = {{"0", false}, {"-1", false}, {"-300", false}, {"1", true}, {"67", true}, {"200", true},
                 {"99999999999", true}};
    for (const auto& c : cases) {
        EngineRun run = run_to_end({{"-anepd", suite, "-d", c.depth}}, TOOL_RUN);
        EXPECT_EQ(run.status, 0) << c.depth;
        EXPECT_EQ(run.count_starting("move= "), 3) << c.depth;
        if (c.searched) {
            EXPECT_EQ(report_of(run), "3 / 3 correct best moves") << c.depth;
            EXPECT_EQ(run.count_starting("move= null,"), 0) << c.depth;
        } else {
            EXPECT_EQ(report_of(run), "0 / 3 correct best moves") << c.depth;
            EXPECT_EQ(run.count_starting("move= null,"), 3) << c.depth;
            EXPECT_EQ(run.count_containing(", nodes= 0, "), 3) << c.depth;
            EXPECT_EQ(run.first_starting("avg depth="), "avg depth= 0.0") << c.depth;
        }
    }
}

// Depth 0 elsewhere: the benchmark and a console search end as usual.
TEST(BlackboxEpdInput, DepthZeroLetsTheOtherModesEnd) {
    EngineRun bench = run_to_end({{"-bench", "-d", "0", "-threads", "2", "-hash", "1"}}, TOOL_RUN);
    EXPECT_EQ(bench.status, 0);
    EXPECT_EQ(bench.count_starting("pos "), 10);
    EXPECT_EQ(bench.count_starting("total time= "), 1);

    EngineProcess console(std::vector<std::string>{"-c", "-d", "0", "-hash", "1"});
    console.send("mv");
    std::string line;
    ASSERT_TRUE(console.wait_for("move= ", line, LONG_WAIT));
    Referee referee;
    ASSERT_TRUE(referee.set(""));
    EXPECT_TRUE(referee.is_legal(line.substr(6, line.find(',') - 6))) << line;
    console.send("quit");
    EXPECT_EQ(console.wait_exit(LONG_WAIT), 0);
}

// "-t inf" or "nan" would let each search run for ever, "0x10" far longer than meant: a
// value that is not wholly a decimal number (sign, digits, fraction, exponent) gives 0
// seconds, with one message; so does an exponent beyond the largest double.
TEST(BlackboxEpdInput, TimeSwitchThatIsNoNumberGivesZero) {
    WorkDir dir;
    const std::string suite = dir.write("two.epd", "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+;\n"
                                                   "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - bm d5;\n");
    const struct {
        const char* value;
        const char* shown;
    } cases[] = {{"inf", "inf"}, {"nan", "nan"}, {"1e999", "1e999"}, {"-inf", "-inf"}, {"inf\x1b[2J", "inf?[2J"},
                 {"0x10", "0x10"}, {"2e", "2e"}, {"2s", "2s"}, {"", ""}};
    for (const auto& c : cases) {
        EngineRun run = run_to_end({{"-t", c.value, "-anepd", suite}}, LONG_WAIT);
        EXPECT_EQ(run.status, 0) << c.shown;
        EXPECT_EQ(run.count_starting(std::string("value ") + c.shown +
                                     " after -t is no number of seconds, 0 used"),
                  1)
            << c.shown;
        EXPECT_EQ(run.count_starting("move= "), 2) << c.shown;
        EXPECT_EQ(run.count_containing("nan"), c.value == std::string("nan") ? 1 : 0) << c.shown;
        for (const std::string& l : run.lines) EXPECT_FALSE(has_control_byte(l)) << l;
    }
    // Decimal numbers, as the console reads them, are taken without a word.
    for (const char* value : {"0.5", "+.25", " 1", "2.5e-1"}) {
        EngineRun run = run_to_end({{"-t", value, "-anepd", suite}}, LONG_WAIT);
        EXPECT_EQ(run.status, 0) << value;
        EXPECT_EQ(run.count_containing("no number of seconds"), 0) << value;
        EXPECT_EQ(run.count_starting("move= "), 2) << value;
    }
}

// "-noise" (when analysis lines start) reads its seconds the same way: "0x10" would hold
// them back for 16 seconds, so it gives 0, with one message, and the lines show at once.
TEST(BlackboxEpdInput, NoiseSwitchThatIsNoNumberGivesZero) {
    const struct {
        const char* value;
        const char* message;  // "" when the value is taken as it is
        bool lines_shown;
    } cases[] = {{"0x10", "value 0x10 after -noise is no number of seconds, 0 used", true},
                 {"inf", "value inf after -noise is no number of seconds, 0 used", true},
                 {"0", "", true},
                 {"16", "", false}};
    for (const auto& c : cases) {
        EngineProcess engine(std::vector<std::string>{"-c", "-hash", "1", "-noise", c.value});
        engine.send("go 4");
        engine.close_input();
        EngineRun run = read_to_end(engine);
        EXPECT_EQ(run.status, 0) << c.value;
        EXPECT_EQ(run.count_containing("no number of seconds"), c.message[0] != 0 ? 1 : 0) << c.value;
        if (c.message[0] != 0) {
            EXPECT_EQ(run.count_equal(c.message), 1) << c.value;
        }
        EXPECT_EQ(run.count_starting("01] 04 "), c.lines_shown ? 1 : 0) << c.value;
        EXPECT_EQ(run.count_starting("move= "), 1) << c.value;
    }
}

// A tuning file with faults: three lines that are no positions, one record whose castling
// rights lack their rooks and one line too long for the reader, among good records.
std::string faulty_tuning_file() {
    std::istringstream source(read_text(testdata_path("epd/selfplay.epd")));
    std::string record, text;
    for (int n = 0; n < 64 && std::getline(source, record); n++) {
        text += record + "\n";
        if (n == 5) text += "this line is no position\n";
        if (n == 20) text += "[Event \"a PGN given by mistake\"]\n1. e4 e5 2. Nf3 Nc6 *\n";
        if (n == 33) text += "r3k3/8/8/8/8/8/8/4K3 w KQkq - c9 \"1-0\";\n";
        if (n == 40) text += back_rank + " c9 \"1-0\"; id \"" + std::string(2000, 'x') + "\";\n";
    }
    return text;
}

// The driver reads the file 37 times a pass: its faults are told in the first pass, once.
TEST(BlackboxEpdInput, TuneTellsEachFaultyLineOnce) {
    WorkDir dir;
    dir.write("faulty.epd", faulty_tuning_file());
    TuneRun run = tune_to_third_pass(dir, "faulty.epd");
    ASSERT_TRUE(run.third_pass);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> seen = run.lines;
    seen.insert(seen.end(), run.after.begin(), run.after.end());

    size_t second_pass = 0;
    while (second_pass < seen.size() && seen[second_pass].rfind("pass= 1,", 0) != 0) second_pass++;
    ASSERT_LT(second_pass, seen.size());
    const std::vector<std::string> first(seen.begin(), seen.begin() + long(second_pass));
    const std::vector<std::string> later(seen.begin() + long(second_pass), seen.end());
    EXPECT_EQ(count_starting(first, "Illegal EPD record"), 4);
    EXPECT_EQ(count_starting(first, "EPD line longer than 1023 characters skipped"), 1);
    EXPECT_EQ(count_starting(later, "Illegal EPD record"), 0);
    EXPECT_EQ(count_starting(later, "EPD line longer"), 0);
}

// The console's "tune" reads tune.epd up to 30 times: each command tells the faults once.
TEST_F(EpdConsole, TuneTellsEachFaultyLineOncePerCommand) {
    write_file("tune.epd", faulty_tuning_file());
    for (int command = 0; command < 2; command++) {
        engine.send("tune knight_value_op");
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("done!", line, 4 * LONG_WAIT, &seen));
        EXPECT_EQ(count_starting(seen, "Illegal EPD record"), 4);
        EXPECT_EQ(count_starting(seen, "EPD line longer than 1023 characters skipped"), 1);
        EXPECT_GE(count_starting(seen, "knight_value_op= "), 3);
    }
}

// Files with nothing to tune on: empty, comments, text that is no position.
const struct {
    const char* name;
    const char* text;
} nothing_to_tune_on[] = {
    {"empty.epd", ""},
    {"comments.epd", "# a comment\n; a remark\n"},
    {"stray.epd", "[Event \"a PGN given by mistake\"]\n1. e4 e5 2. Nf3 Nc6 *\n"},
};

// "-tune" on a file that holds no position is refused before anything runs: one line
// "cannot read FILE: it holds no position", status 1, no pass and no tune.log.
TEST(BlackboxEpdInput, TuneRefusesAFileThatHoldsNoPosition) {
    for (const auto& f : nothing_to_tune_on) {
        WorkDir dir;
        dir.write(f.name, f.text);
        EngineRun run = run_to_end(dir, {"-hash", "1", "-tune", f.name}, TOOL_RUN);
        EXPECT_EQ(run.status, 1) << f.name;
        EXPECT_EQ(run.lines, std::vector<std::string>{std::string("cannot read ") + f.name + ": it holds no position"});
        EXPECT_FALSE(dir.exists("tune.log")) << f.name;
    }
}

// The console's "tune NAME" with no tune.epd, or one with nothing to tune on: one line, no
// error pass, and the depth limit stays as it was, so the next "mv" searches.
TEST(BlackboxEpdInput, ConsoleTuneRefusesATuneFileWithNothingToTuneOn) {
    struct Case {
        const char* text;  // null: no tune.epd
        std::string line;
    };
    std::vector<Case> cases = {{nullptr, "cannot read tune.epd: No such file or directory"}};
    for (const auto& f : nothing_to_tune_on) cases.push_back({f.text, "cannot read tune.epd: it holds no position"});
    // Fifteen positions: the console's passes read records 16, 32, ... and would get none.
    std::string fifteen;
    for (int i = 0; i < 15; i++) fifteen += back_rank + " bm Rd8#; c9 \"1-0\";\n";
    cases.push_back({fifteen.c_str(),
                     "cannot read tune.epd: it holds no position among the records the tuning reads (every 16th)"});
    for (const Case& c : cases) {
        WorkDir dir;
        if (c.text != nullptr) dir.write("tune.epd", c.text);
        EngineProcess engine(dir, {"-c", "-hash", "1", "-d", "3"});
        engine.send("tune knight_value_op");
        engine.send("mv");
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("move= ", line, LONG_WAIT, &seen)) << c.line << "\n" << joined(seen);
        EXPECT_EQ(count_equal(seen, c.line), 1) << joined(seen);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const std::string& l) { return l.find("err=") != std::string::npos; }),
                  0)
            << joined(seen);
        EXPECT_EQ(count_equal(seen, "done!"), 0) << joined(seen);
        EXPECT_EQ(line.find(", nodes= 0,"), std::string::npos) << line;
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
}

// The reader's line bounds: a record across the reader's 64 KB blocks, a line of exactly
// 1023 characters, carriage returns and a last line without its end are records; a line of
// 1024 characters is skipped whole with one message.
TEST(BlackboxEpdInput, LineBoundsHoldAcrossReadBlocks) {
    const std::string mate = back_rank + " bm Rd8#;";
    auto comment = [](size_t length) {  // "#ppp...p\n", length bytes in all
        std::string line(length, 'p');
        line.front() = '#';
        line.back() = '\n';
        return line;
    };
    std::string text;
    while (text.size() + 1000 < 65536 - 20) text += comment(1000);
    text += comment(65536 - 20 - text.size());
    ASSERT_EQ(text.size(), 65536u - 20);
    text += mate + " id \"across\";\n";
    auto sized = [&](size_t length) {
        std::string line = mate + " id \"";
        line += std::string(length - line.size() - 2, 'x') + "\";";
        return line;
    };
    ASSERT_EQ(sized(1023).size(), 1023u);
    text += sized(1023) + "\n" + sized(1024) + "\n" + mate + " id \"crlf\";\r\n" + mate + " id \"last\";";
    WorkDir dir;
    EngineRun run = run_to_end({{"-anepd", dir.write("bounds.epd", text), "-d", "1"}}, TOOL_RUN);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(report_of(run), "4 / 4 correct best moves");
    EXPECT_EQ(run.count_starting("EPD line longer than 1023 characters skipped"), 1);
    EXPECT_EQ(run.count_containing("Illegal EPD record"), 0);
    EXPECT_EQ(run.count_starting(mate + " id \"across\";"), 1);
    EXPECT_EQ(run.count_starting(mate + " id \"crlf\";"), 1);  // shown without its "\r"
}

// File names and record lines are echoed with their control bytes shown as '?'.
TEST(BlackboxEpdInput, EchoedFileNamesAndLinesShowControlBytesAsQuestionMarks) {
    WorkDir dir;
    EngineRun missing = run_to_end({{"-anepd", dir.file("no\x1b[2Jsuch.epd")}}, TOOL_RUN);
    EXPECT_EQ(missing.status, 1);
    ASSERT_EQ(missing.lines.size(), 1u);
    EXPECT_EQ(missing.lines[0], "cannot read " + dir.file("no?[2Jsuch.epd") +
                                    ": No such file or directory");

    const std::string name = dir.write("a\x1b[31mb.epd", back_rank + " bm Rd8#; id \"bell\x07 esc\x1b[0m\";\n");
    EngineRun run = run_to_end({{"-anepd", name, "-d", "1"}}, TOOL_RUN);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.first_starting("Analyzing "), "Analyzing " + dir.file("a?[31mb.epd") + "...");
    EXPECT_EQ(run.count_starting(back_rank + " bm Rd8#; id \"bell? esc?[0m\";"), 1);
    EXPECT_EQ(report_of(run), "1 / 1 correct best moves");
    for (const std::string& l : run.lines) EXPECT_FALSE(has_control_byte(l)) << l;
}

}  // namespace
