// Files with Unix ("\n"), Windows ("\r\n") and old Mac ("\r") line ends, through the real
// binary: every reader of a file (the EPD runner and the tuner, the console's "load" and
// "get", the PGN scanner, the book builder, vesk.rc) gives the same results for all three,
// and the line end counts toward no bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox_helpers.h"
#include "console_helpers.h"
#include "test_setup.h"

namespace {

struct LineEndForm {
    const char* name;
    const char* end;
};
const LineEndForm FORMS[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};

// The text with each "\n" written as end.
std::string with_ends(const std::string& text, const char* end) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += end;
        else out += c;
    }
    return out;
}

// A console engine in dir that reads the script to its end and quits.
EngineRun console_script(const WorkDir& dir, const std::string& script) {
    EngineProcess engine(dir, {"-c", "-hash", "1"});
    engine.send_raw(script);
    engine.close_input();
    return read_to_end(engine, 4 * LONG_WAIT);
}

std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
}

// Only one move mates: Rd8#.
const std::string mate = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;";

// A mating record of exactly length characters.
std::string record_of_length(size_t length) {
    std::string line = mate + " id \"";
    return line + std::string(length - line.size() - 2, 'x') + "\";";
}

}  // namespace

// A line of 8 characters is no record and is not counted; one of 9 is read (and refused as
// no position); 1023 characters are a record and 1024 are too long: whatever the line end.
TEST(BlackboxLineEnds, EpdRunnerReadsTheSameRecords) {
    const std::string text = "# a comment\n--------\n---------\n" + mate + " id \"a\";\n; a remark\n" +
                             record_of_length(1023) + "\n" + record_of_length(1024) + "\n" + mate + " id \"b\";\n";
    for (const LineEndForm& form : FORMS) {
        SCOPED_TRACE(form.name);
        WorkDir dir;
        dir.write("suite.epd", with_ends(text, form.end));
        EngineRun run = run_to_end(dir, {"-anepd", "suite.epd", "-d", "1"}, 4 * LONG_WAIT);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.count_equal("3 / 3 correct best moves"), 1);
        EXPECT_EQ(run.count_starting("pos= "), 3);
        EXPECT_EQ(run.count_equal(record_of_length(1023)), 1);
        EXPECT_EQ(run.count_equal(mate + " id \"b\";"), 1);
        EXPECT_EQ(run.count_equal("EPD line longer than 1023 characters skipped"), 1);
        EXPECT_EQ(run.count_containing("Illegal EPD record"), 1);  // the 9-character line
    }
}

// The console's "tune" takes every 16th counted line: a short line that counted with one
// line end and not with another would shift the selection and change every result.
TEST(BlackboxLineEnds, TunerSelectsTheSameRecords) {
    const std::string records = read_text(testdata_path("epd/selfplay.epd"));
    ASSERT_GT(records.size(), 60000u);
    const std::string text = "--------\n--------\n--------\n" + records;
    std::vector<std::string> expected;
    for (const LineEndForm& form : FORMS) {
        SCOPED_TRACE(form.name);
        WorkDir dir;
        dir.write("tune.epd", with_ends(text, form.end));
        EngineRun run = console_script(dir, "tune knight_value_op\n");
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> results = lines_starting(run.lines, "knight_value_op= ");
        for (const std::string& l : lines_starting(run.lines, "best= ")) results.push_back(l);
        ASSERT_GE(results.size(), 4u);
        if (expected.empty()) expected = results;
        EXPECT_EQ(results, expected);
    }
}

class BlackboxConsoleLineEnds : public ConsoleTest {};

// "load" finds the second game and plays its moves across a comment of two lines; "get"
// finds the record by its id and shows the line without its end.
TEST_F(BlackboxConsoleLineEnds, LoadAndGetReadTheSameLines) {
    const std::string games =
        "[Event \"one\"]\n[Result \"*\"]\n\n1. e4 e5 *\n\n"
        "[Event \"two\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\"]\n\n"
        "1. Ra7 {a comment\nof two lines} Kd8\n2. Kd2 *\n";
    const std::string records = "; id \"b\"\n4k3/8/8/8/8/8/8/R3K3 w Q - id \"a\";\n" + mate + " id \"b\";\n";
    for (const LineEndForm& form : FORMS) {
        SCOPED_TRACE(form.name);
        write_file("games.pgn", with_ends(games, form.end));
        write_file("test.epd", with_ends(records, form.end));
        std::vector<std::string> seen;
        EXPECT_EQ(board_after("load games.pgn 2", &seen), "3k4/R7/8/8/8/8/3K4/8 b - -");
        for (const std::string& l : seen) EXPECT_EQ(l.find("can't parse"), std::string::npos) << l;
        EXPECT_EQ(board_after("load games.pgn 1"), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6");
        seen.clear();
        EXPECT_EQ(board_after("get b", &seen), "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), mate + " id \"b\";");
    }
    quit();
}

// The scanner's annotated games and its count, and the book built from the same games.
TEST(BlackboxLineEnds, PgnScannerAndBookBuilderGiveTheSameOutput) {
    std::string games;
    for (int i = 0; i < 10; i++)
        games += "[Event \"g\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/12} e5 {-0.20/11 a comment\nof two lines}\n"
                 "2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";
    std::string expected_scan, expected_count, expected_book;
    for (const LineEndForm& form : FORMS) {
        SCOPED_TRACE(form.name);
        WorkDir dir;
        dir.write("games.pgn", with_ends(games, form.end));
        EngineRun scan = run_to_end(dir, {"-hash", "1", "-scan_pgn1", "games.pgn"}, 4 * LONG_WAIT);
        EXPECT_EQ(scan.status, 0);
        const std::string annotated = dir.read("tmp.pgn");
        EngineRun count = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "games.pgn"}, 4 * LONG_WAIT);
        ASSERT_EQ(count.lines.size(), 1u);

        dir.write("book.pgn", with_ends(games, form.end));
        EngineRun build = console_script(dir, "mkbook\n");
        EXPECT_EQ(build.count_equal("done"), 1);
        const std::string book = dir.read("book.opn");
        EXPECT_EQ(book.size(), 6u * 16);  // the six positions met ten times

        if (expected_scan.empty()) {
            expected_scan = annotated, expected_count = count.lines[0], expected_book = book;
            EXPECT_EQ(expected_count, "games= 10, positions= 30");
        }
        EXPECT_EQ(annotated, expected_scan);
        EXPECT_EQ(count.lines[0], expected_count);
        EXPECT_EQ(book, expected_book);
    }
}

// vesk.rc: the tables, a value and a setting out of range read the same with any line end.
TEST(BlackboxLineEnds, ParameterFileReadsTheSame) {
    const std::string rc = complete_tables() + "pawn_value 95 115\nSyzygyProbeDepth5 500\n";
    std::vector<std::string> expected;
    for (const LineEndForm& form : FORMS) {
        SCOPED_TRACE(form.name);
        WorkDir dir;
        dir.write("vesk.rc", with_ends(rc, form.end));
        EngineRun run = console_script(dir, "sp\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.count_equal("loaded parameters from vesk.rc"), 1);
        EXPECT_EQ(run.count_equal("vesk.rc: SyzygyProbeDepth5 500 out of range, set to 100"), 1);
        EXPECT_EQ(run.count_containing("invalid PST"), 0);
        EXPECT_EQ(run.count_starting("piece values=  95/115 "), 1);
        if (expected.empty()) expected = run.lines;
        EXPECT_EQ(run.lines, expected);
    }
}
