// The book builder, the book file and the tools that read files through the real binary:
// which games "mkbook" counts, a write past the file-size limit, folders where files belong,
// tools that would overwrite their own input, the match without a book, and control bytes
// of outside text in the messages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../book/book_helpers.h"
#include "blackbox_helpers.h"

namespace {

// A console engine in dir, its start-up board read.
struct Console {
    EngineProcess engine;
    explicit Console(const WorkDir& dir) : engine(dir, {"-c", "-hash", "1"}) {
        std::string line;
        EXPECT_TRUE(engine.wait_for("white", line, LONG_WAIT)) << "no board at start";
    }
    // "mkbook": the line that ends it ("done" or the failure), every line in seen.
    std::string mkbook(std::vector<std::string>* seen = nullptr) {
        engine.send("mkbook");
        std::string line;
        while (engine.read_line(line, LONG_WAIT)) {
            if (seen) seen->push_back(line);
            if (line == "done" || line.rfind("mkbook failed", 0) == 0) return line;
        }
        return "";
    }
    void quit() {
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
};

std::string times(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; i++) all += text;
    return all;
}

// A book file of one record: enough for the engine to have a book in use.
std::string one_record_book() {
    unsigned char bytes[16];
    encode_book_entry(book_entry(0x9000, 42, 7, 8, 9), bytes);
    return std::string(reinterpret_cast<char*>(bytes), 16);
}

const std::string scholars_mate = "[Event \"n\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n";

}  // namespace

// A game from a set-up position is not counted, wherever its "[FEN" tag stands and whether
// it has moves or not; the game after it is counted in full. Every PGN below holds the same
// normal games, so every book must equal the book of the normal games alone.
TEST(BlackboxBookBuild, SetUpGamesAreSkippedAndTheNextGameCounts) {
    WorkDir dir;
    // Moves that are legal from the initial position too: counted by mistake, they would show.
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const struct { const char* name; std::string pgn; } cases[] = {
        {"FEN before Result, no move text",
         "[Event \"f\"]\n[FEN \"" + start + "\"]\n[Result \"*\"]\n\n" + scholars_mate},
        {"FEN after Result, no move text",
         "[Event \"f\"]\n[Result \"*\"]\n[SetUp \"1\"]\n[FEN \"" + start + "\"]\n\n" + scholars_mate},
        {"FEN game without move text or empty line",
         "[Event \"f\"]\n[Result \"*\"]\n[FEN \"" + start + "\"]\n" + scholars_mate},
        {"FEN before Result, with moves",
         "[Event \"f\"]\n[FEN \"" + start + "\"]\n[Result \"0-1\"]\n\n1. d4 d5 0-1\n\n" + scholars_mate},
        {"FEN after Result, with moves, after a normal game",
         scholars_mate + "[Event \"f\"]\n[Result \"0-1\"]\n[FEN \"" + start + "\"]\n\n1. d4 d5 0-1\n\n"},
        {"FEN first in the file", "[FEN \"" + start + "\"]\n[Result \"0-1\"]\n\n1. d4 d5 0-1\n\n" + scholars_mate},
    };
    Console console(dir);
    dir.write("book.pgn", times(scholars_mate, 10));
    ASSERT_EQ(console.mkbook(), "done");
    const std::string expected = dir.read("book.opn");
    ASSERT_EQ(expected.size(), 7u * 16);  // the seven positions of the game, met ten times
    for (const auto& c : cases) {
        dir.write("book.pgn", times(c.pgn, 10));
        std::vector<std::string> seen;
        EXPECT_EQ(console.mkbook(&seen), "done") << c.name << "\n" << joined(seen);
        EXPECT_EQ(dir.read("book.opn"), expected) << c.name;
    }
    console.quit();
}

// Under a file-size limit a write fails like one to a full disk: one line, the old book as it
// was, no temporary file left, and the engine goes on.
TEST(BlackboxBookBuild, FileSizeLimitFailsTheBuildAndKeepsTheOldBook) {
    if (engine_is_emulated()) GTEST_SKIP() << "the limit is set on a Linux process";
    init_engine_for_tests();
    WorkDir dir;
    std::mt19937 rng(5);
    std::string games;
    for (int i = 0; i < 60; i++) games += random_game(rng, 50, 0, 1, "1-0");  // about 3000 positions
    dir.write("book.pgn", games);
    const std::string old_book = one_record_book();
    dir.write("book.opn", old_book);
    Console console(dir);
    rlimit limit{16384, 16384};  // files of at most 1024 records
    ASSERT_EQ(prlimit(console.engine.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    EXPECT_EQ(console.mkbook(), "mkbook failed: cannot write tmp__0.opn: File too large; book.opn is unchanged");
    EXPECT_EQ(dir.read("book.opn"), old_book);
    for (const char* name : {"tmp.opn", "tmp__0.opn", "tmp__1.opn"}) EXPECT_FALSE(dir.exists(name)) << name;
    // Still running: a small book fits.
    dir.write("book.pgn", times(scholars_mate, 10));
    EXPECT_EQ(console.mkbook(), "done");
    EXPECT_EQ(dir.read("book.opn").size(), 7u * 16);
    console.quit();
}

// A folder where the book file or the builder's games belong is named as a folder.
TEST(BlackboxBookFile, FolderInPlaceOfABookFileIsNamed) {
    const struct { const char* book; const char* rc; const char* line; } cases[] = {
        {"vesk.opn", "", "info string cannot read vesk.opn: it is a folder"},
        {"my\x1b[2J.opn", "VeskBook my\x1b[2J.opn\n", "info string cannot read my?[2J.opn: it is a folder"},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        std::filesystem::create_directory(dir.file(c.book));
        if (c.rc[0] != 0) dir.write("vesk.rc", c.rc);
        EngineProcess engine(dir, {});
        engine.send("uci");
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT, &seen)) << c.book;
        EXPECT_EQ(count_starting(seen, "info string cannot read"), 1) << joined(seen);
        EXPECT_TRUE(has_line(seen, c.line)) << joined(seen);
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
    // "mkbook" with a folder named book.pgn: the old book stays.
    WorkDir dir;
    std::filesystem::create_directory(dir.file("book.pgn"));
    const std::string old_book = one_record_book();
    dir.write("book.opn", old_book);
    Console console(dir);
    EXPECT_EQ(console.mkbook(), "mkbook failed: cannot read book.pgn: it is a folder; book.opn is unchanged");
    EXPECT_EQ(dir.read("book.opn"), old_book);
    console.quit();
}

// A folder in the place of one of the builder's temporary files is named and left as it
// was, empty or not; the old book stays and the engine goes on.
TEST(BlackboxBookBuild, FolderInPlaceOfATemporaryFileIsNamedAndKept) {
    const std::string old_book = one_record_book();
    for (const char* name : {"tmp.opn", "tmp__0.opn", "tmp__1.opn"}) {
        for (bool empty : {true, false}) {
            WorkDir dir;
            dir.write("book.pgn", times(scholars_mate, 10));
            dir.write("book.opn", old_book);
            std::filesystem::create_directory(dir.file(name));
            if (!empty) dir.write(std::string(name) + "/kept.txt", "kept");
            Console console(dir);
            EXPECT_EQ(console.mkbook(), std::string("mkbook failed: cannot write ") + name + ": it is a folder; book.opn is unchanged");
            EXPECT_TRUE(std::filesystem::is_directory(dir.file(name))) << name;
            if (!empty) {
                EXPECT_EQ(dir.read(std::string(name) + "/kept.txt"), "kept") << name;
            }
            EXPECT_EQ(dir.read("book.opn"), old_book) << name;
            console.quit();
        }
    }
}

// A named pipe in the place of the book or of one of the builder's temporary files is
// refused before anything is touched ("cannot write NAME: it is not a regular file") and
// left as it was; the old book stays and the engine goes on.
TEST(BlackboxBookBuild, PipeInPlaceOfAnOutputIsRefusedAndKept) {
    for (const char* name : {"tmp.opn", "tmp__0.opn", "tmp__1.opn", "book.opn"}) {
        WorkDir dir;
        dir.write("book.pgn", times(scholars_mate, 10));
        ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0) << name;
        Console console(dir);
        EXPECT_EQ(console.mkbook(),
                  std::string("mkbook failed: cannot write ") + name + ": it is not a regular file; book.opn is unchanged");
        EXPECT_EQ(std::filesystem::status(dir.file(name)).type(), std::filesystem::file_type::fifo) << name;
        console.engine.send("bd");
        std::string line;
        EXPECT_TRUE(console.engine.wait_for("white", line, LONG_WAIT)) << name;
        console.quit();
    }
}

// A scan never empties its own input: its output ("tmp.pgn" in mode 1, "tmp.epd" otherwise)
// that is the input, by any name, is refused before anything is written; so are an input
// that is a folder or does not open, and an output that cannot be made.
TEST(BlackboxScan, RefusesWhatWouldDestroyItsInputAndSaysWhy) {
    const std::string games = "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/12} e5 {+0.35/12} 1-0\n";
    const struct { std::vector<std::string> args; const char* line; } cases[] = {
        {{"-scan_pgn1", "tmp.pgn"}, "cannot scan tmp.pgn: it is the output file tmp.pgn, which the scan overwrites"},
        {{"-scan_pgn2", "tmp.epd"}, "cannot scan tmp.epd: it is the output file tmp.epd, which the scan overwrites"},
        {{"-scan_pgn3", "./tmp.epd"}, "cannot scan ./tmp.epd: it is the output file tmp.epd, which the scan overwrites"},
        {{"-scan_pgn4", "linked.pgn"}, "cannot scan linked.pgn: it is the output file tmp.epd, which the scan overwrites"},
        {{"-scan_pgn2", "games"}, "cannot read games: it is a folder"},
        {{"-scan_pgn1", "none.pgn"}, "cannot read none.pgn: No such file or directory"},
        {{"-c", "-scan_pgn3", "no\x1b[1Ane.pgn"}, "cannot read no?[1Ane.pgn: No such file or directory"},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        dir.write("tmp.pgn", games);
        dir.write("tmp.epd", games);
        ASSERT_EQ(link(dir.file("tmp.epd").c_str(), dir.file("linked.pgn").c_str()), 0);
        std::filesystem::create_directory(dir.file("games"));
        std::vector<std::string> args = {"-hash", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EngineRun run = run_to_end(dir, args);
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_EQ(run.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(dir.read("tmp.pgn"), games) << c.line;
        EXPECT_EQ(dir.read("tmp.epd"), games) << c.line;
    }
    // The output is a folder: nothing to write into.
    WorkDir dir;
    dir.write("games.pgn", games);
    std::filesystem::create_directory(dir.file("tmp.epd"));
    EngineRun run = run_to_end(dir, {"-hash", "1", "-scan_pgn2", "games.pgn"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, std::vector<std::string>{"cannot write tmp.epd: it is a folder"});
    // The games "save" collects in tmp.pgn scan well into the other file.
    dir.write("tmp.pgn", games);
    std::filesystem::remove(dir.file("tmp.epd"));
    run = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "tmp.pgn"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"games= 1, positions= 2"});
    EXPECT_EQ(dir.read("tmp.pgn"), games);
}

// A move word with control bytes (an arrow key's escape sequence, a backspace) is shown with
// '?' in their place, so the message stays one line as written.
TEST(BlackboxScan, ControlBytesOfAMoveWordAreShownAsQuestionMarks) {
    WorkDir dir;
    dir.write("games.pgn", "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Q\x1b[Ah\x08" "5 Nc6 1-0\n");
    EngineRun run = run_to_end(dir, {"-hash", "1", "-c", "-scan_pgn1", "games.pgn"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "game 1: Q?[Ah?5 is not a legal move at ply 3, the rest of the game is skipped",
                             "games= 1, positions= 0"}));
}

// The match's games never go into a file the match reads: "test1.rc", "vesk.rc" or the book,
// by any name. One line, exit status 1, the file as it was.
TEST(BlackboxMatch, RefusesToWriteItsGamesIntoAFileItReads) {
    const std::string tables = complete_tables();
    const std::string book = one_record_book();
    const struct { std::vector<std::string> files; const char* output; const char* line; } cases[] = {
        {{"test1.rc"}, "test1.rc", "cannot write the games to test1.rc: it is test1.rc, which the match reads"},
        {{"test1.rc", "vesk.rc"}, "./vesk.rc", "cannot write the games to ./vesk.rc: it is vesk.rc, which the match reads"},
        {{"test1.rc", "vesk.opn"}, "vesk.opn", "cannot write the games to vesk.opn: it is vesk.opn, which the match reads"},
        {{"test1.rc", "vesk.rc", "my.opn"}, "my.opn", "cannot write the games to my.opn: it is my.opn, which the match reads"},
        {{"test1.rc", "params.rc"}, "params.rc", "cannot write the games to params.rc: it is test1.rc, which the match reads"},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        // What each file holds: the book names the book, the parameter files hold tables.
        auto content = [&](const std::string& f) {
            if (f.find(".opn") != std::string::npos) return book;
            if (f == "vesk.rc" && has_line(c.files, "my.opn")) return tables + "VeskBook my.opn\n";
            return tables;
        };
        for (const std::string& f : c.files) {
            if (f == "params.rc") ASSERT_EQ(link(dir.file("test1.rc").c_str(), dir.file(f).c_str()), 0);
            else dir.write(f, content(f));
        }
        EngineRun run = run_to_end(dir, {"-hash", "1", "-c", "-d", "1", "-match", c.output});
        EXPECT_EQ(run.status, 1) << c.output;
        ASSERT_FALSE(run.lines.empty()) << c.output;
        EXPECT_EQ(run.lines.back(), c.line);
        EXPECT_EQ(count_starting(run.lines, "cannot write"), 1) << joined(run.lines);
        EXPECT_FALSE(has_line(run.lines, "Starting match...")) << joined(run.lines);
        for (const std::string& f : c.files) EXPECT_EQ(dir.read(f), content(f)) << c.output << ": " << f;
    }
}

// Searches of one thread to a node limit repeat themselves: without a book the match says at
// its start that its games will repeat; with one it says nothing of the kind.
TEST(BlackboxMatch, SaysAtItsStartWhenNoBookVariesTheGames) {
    const struct { const char* book; const char* rc; const char* line; } cases[] = {
        {nullptr, "", "no opening book in use (vesk.opn): games from the same colours repeat"},
        {"other.opn", "VeskBook other.opn\n", "no opening book in use (other.opn): games from the same colours repeat"},
        {"vesk.opn", "", nullptr},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        dir.write("test1.rc", complete_tables());
        if (c.rc[0] != 0) dir.write("vesk.rc", c.rc);
        if (c.book != nullptr && c.rc[0] == 0) dir.write(c.book, one_record_book());
        EngineProcess engine(dir, {"-hash", "1", "-d", "1", "-match", "games.pgn"});
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("Starting match...", line, LONG_WAIT, &seen));
        if (c.line != nullptr) {
            EXPECT_TRUE(has_line(seen, c.line)) << joined(seen);
        }
        EXPECT_EQ(count_starting(seen, "no opening book"), c.line != nullptr ? 1 : 0) << joined(seen);
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
}

// The match's messages show control bytes of the file name as '?'.
TEST(BlackboxMatch, OutputNameWithControlBytesIsShownAsQuestionMarks) {
    WorkDir dir;
    dir.write("test1.rc", complete_tables());
    EngineRun run = run_to_end(dir, {"-hash", "1", "-match", "no\x1b[2J\r/games.pgn"});
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "cannot write no?[2J?/games.pgn: No such file or directory");
}

// One PGN line limit for "load", "mkbook" and the scanner: a line of 1,048,576 characters is
// read whole by each; a longer one is reported as too long, with its line number, and is
// never read as a move that cannot be played.
TEST(BlackboxBookBuild, OnePgnLineLimitForLoadMkbookAndTheScanner) {
    const size_t limit = 1 << 20;
    // The scholar's mate with its move text padded with blanks to a line of n characters.
    auto padded_game = [](size_t n) {
        const std::string moves = "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0";
        return "[Event \"n\"]\n[Result \"1-0\"]\n\n" + moves + std::string(n - moves.size(), ' ') + "\n\n";
    };
    const std::string mated = "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq -";
    WorkDir dir;
    dir.write("ten.pgn", times(scholars_mate, 10));
    dir.write("whole.pgn", times(scholars_mate, 9) + padded_game(limit));
    dir.write("long.pgn", times(scholars_mate, 10) + padded_game(limit + 1));  // the long line is line 54
    const std::string too_long = "line 54 of long.pgn is longer than 1048576 characters: ";

    // The scanner: the longest line is read, a longer one skipped.
    EngineRun ten = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "ten.pgn"});
    ASSERT_EQ(ten.status, 0);
    const std::string totals = ten.first_starting("games= 10, positions= ");
    ASSERT_FALSE(totals.empty()) << joined(ten.lines);
    EngineRun whole = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "whole.pgn"});
    EXPECT_EQ(whole.lines, ten.lines);
    EngineRun long_run = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "long.pgn"});
    EXPECT_EQ(long_run.status, 0);
    EXPECT_EQ(long_run.lines, (std::vector<std::string>{too_long + "it is skipped",
                                                        "games= 11" + totals.substr(9)}));

    // "mkbook": the longest line is counted, a longer one ends the counting of its game.
    Console console(dir);
    std::filesystem::copy_file(dir.file("ten.pgn"), dir.file("book.pgn"));
    ASSERT_EQ(console.mkbook(), "done");
    const std::string book = dir.read("book.opn");
    for (const char* name : {"whole.pgn", "long.pgn"}) {
        std::filesystem::copy_file(dir.file(name), dir.file("book.pgn"), std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> seen;
        EXPECT_EQ(console.mkbook(&seen), "done") << name << "\n" << joined(seen);
        const bool long_line = name == std::string("long.pgn");
        EXPECT_EQ(count_starting(seen, "line "), long_line ? 1 : 0) << joined(seen);
        if (long_line) {
            EXPECT_TRUE(has_line(seen, "line 54 of book.pgn is longer than 1048576 characters: the rest of its game "
                                       "is not counted")) << joined(seen);
        }
        for (const std::string& l : seen) EXPECT_EQ(l.find("cannot be played"), std::string::npos) << l;
        EXPECT_EQ(dir.read("book.opn"), book) << name;
    }

    // "load": the longest line is played, a longer one stops the loading.
    for (const char* command : {"load whole.pgn 10", "load long.pgn 11"}) {
        console.engine.send(command);
        std::string line;
        std::vector<std::string> seen;
        while (console.engine.read_line(line, LONG_WAIT)) {  // up to the end of the board shown
            seen.push_back(line);
            if (line == "white" || line == "black") break;
        }
        const bool long_line = command == std::string("load long.pgn 11");
        EXPECT_EQ(has_line(seen, too_long + "loading stops"), long_line) << joined(seen);
        EXPECT_EQ(has_line(seen, mated), !long_line) << joined(seen);
    }
    console.quit();
}

// A move-text line of 300,000 runs of high bytes, each a word of its own, is read by every
// reader without harm: each run is no token, and the moves around them count.
TEST(BlackboxScan, LongLineOfHighByteWordsIsReadByEveryReader) {
    const std::string game = "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/12} e5 {+0.35/12} " +
                             times("\x80 ", 300000) + "2. Qh5 {+0.35/12} Nc6 {+0.35/12} 1-0\n\n";
    const std::string plain = "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 1-0\n\n";
    WorkDir dir;
    dir.write("book.pgn", times(plain, 10));
    Console console(dir);
    ASSERT_EQ(console.mkbook(), "done");
    const std::string expected = dir.read("book.opn");
    dir.write("book.pgn", game + times(plain, 9));
    std::vector<std::string> seen;
    EXPECT_EQ(console.mkbook(&seen), "done") << joined(seen);
    EXPECT_EQ(dir.read("book.opn"), expected);
    dir.write("games.pgn", game);
    console.engine.send("load games.pgn");
    std::string line;
    EXPECT_TRUE(console.engine.wait_for("r1bqkbnr/pppp1ppp/2n5/4p2Q/4P3/8/PPPP1PPP/RNB1KBNR w KQkq -", line, LONG_WAIT));
    console.quit();
    EngineRun run = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "games.pgn"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"games= 1, positions= 4"});
}
