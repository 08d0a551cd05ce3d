// The console language through pipes, as a person at a terminal uses it: position set-up,
// moves and take-backs, the editor, settings, game files, analysis, self-play and the
// evaluation display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../eval/eval_helpers.h"
#include "console_helpers.h"
#include "test_setup.h"

namespace {

const std::regex report_line(
    "move= ([a-h][1-8][a-h][1-8](=[QRBN])?|null), time= [0-9.]+, score= -?[0-9]+, nodes= [0-9]+, nps= [0-9]+K "
    "ebf= [0-9.]+");
const std::regex hash_line(
    "Hash fill= [0-9.]+%, Hash hits: main= [0-9.]+%, pawn= [0-9.]+%, eval= [0-9.]+%, TB=[0-9]+K");

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// "1. Nf3 Nc6 2. Ng1 Nb8 ..." : plies knight moves that end where they started every 4 plies.
std::string knight_shuffle_pgn(int plies) {
    static const char* const cycle[4] = {"Nf3", "Nc6", "Ng1", "Nb8"};
    std::string text = "[Event \"shuffle\"]\n[Site \"here\"]\n\n";
    for (int i = 0; i < plies; i++) {
        if (i % 2 == 0) text += std::to_string(i / 2 + 1) + ". ";
        text += cycle[i % 4];
        text += i % 10 == 9 ? "\n" : " ";
    }
    return text + "\n";
}

using ConsoleBlackbox = ConsoleTest;

TEST_F(ConsoleBlackbox, UciTypedAtTheConsoleSwitchesForGood) {
    EXPECT_EQ(answer("uci", "uciok"), "uciok");
    // Console words now reach the UCI handler, which ignores them.
    engine.send("perft 3");
    std::vector<std::string> seen = lines_until_ready(engine);
    for (const std::string& line : seen) EXPECT_FALSE(starts(line, "visited")) << line;
    quit();
}

TEST_F(ConsoleBlackbox, PerftCountsAndDepthBounds) {
    EXPECT_TRUE(starts(answer("perft 5", "visited"), "visited 4865609 nodes in "));
    EXPECT_TRUE(starts(answer("perft 0", "visited"), "visited 1 nodes in "));
    EXPECT_TRUE(starts(answer("perft -3", "visited"), "visited 1 nodes in "));
    // Stalemate: nothing to count at any depth, and a depth beyond 20 is cut to 20.
    board_after("fen 7k/5Q2/6K1/8/8/8/8/8 b - -");
    EXPECT_TRUE(starts(answer("perft 25", "visited"), "visited 0 nodes in "));
    board_after("new");
    EXPECT_TRUE(starts(answer("perft 1", "visited"), "visited 20 nodes in "));
    quit();
}

TEST_F(ConsoleBlackbox, SwapShowsTheExchangeOnEverySquare) {
    board_after("fen 4k3/8/4p3/3p4/1N6/8/8/4K3 w - -");
    engine.send("swap");
    engine.send("perft 1");
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(engine.wait_for("visited", line, LONG_WAIT, &seen));
    std::vector<std::string> swaps;
    for (const std::string& s : seen)
        if (starts(s, "sq= ")) swaps.push_back(s);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0], "sq= d5, swap= -230");
    quit();
}

TEST_F(ConsoleBlackbox, SettingsAnswerWithTheirLines) {
    EXPECT_EQ(answer("level 40 5:00 2", "set level"), "set level to 40 moves in 300.00 seconds, inc 2.00");
    EXPECT_EQ(answer("level 1 7.5 0", "set level"), "set level to 1 moves in 7.50 seconds, inc 0.00");
    EXPECT_EQ(answer("set NMP_depth 5", "NMP_depth"), "NMP_depth set to 5");
    EXPECT_EQ(answer("set ss_off", "selectivity"), "selectivity set to OFF");
    EXPECT_EQ(answer("set no_such_name 3", "selectivity"), "selectivity set to default");
    EXPECT_EQ(answer("set", "selectivity"), "selectivity set to default");
    quit();
}

// "depth" keeps the low byte: 200 is -56, a search of the root alone; 2 searches to depth 2.
TEST_F(ConsoleBlackbox, DepthLimitsTheEnginesSearch) {
    answer("level 1 30 0", "set level");
    engine.send("depth 200");
    std::vector<std::string> seen;
    std::string report = answer("mv", "move= ", &seen, 20.0);
    ASSERT_TRUE(std::regex_match(report, report_line)) << report;
    for (const std::string& line : seen) EXPECT_FALSE(starts(line, "01]")) << line;
    EXPECT_TRUE(referee.set(""));
    EXPECT_TRUE(referee.is_legal(reported_move(report))) << report;

    engine.send("depth 2");
    seen.clear();
    report = answer("mv", "move= ", &seen, 20.0);
    ASSERT_TRUE(std::regex_match(report, report_line)) << report;
    int deepest_line = 0;
    for (const std::string& line : seen)
        if (starts(line, "01] ")) deepest_line = std::max(deepest_line, std::stoi(line.substr(4, 2)));
    EXPECT_EQ(deepest_line, 2);
    quit();
}

TEST_F(ConsoleBlackbox, MultipvWordSetsTheLineCount) {
    engine.send("setmultipv 3");
    std::vector<std::string> seen;
    std::string report = answer("an 3", "move= ", &seen);
    ASSERT_TRUE(std::regex_match(report, report_line)) << report;
    EXPECT_EQ(count_starting(seen, "01] 03."), 3);
    // Beyond the bounds: at most 255 lines, at least one.
    engine.send("multipv 0");
    seen.clear();
    report = answer("an 2", "move= ", &seen);
    EXPECT_EQ(count_starting(seen, "01] 02"), 1);
    quit();
}

TEST_F(ConsoleBlackbox, UndoAndReplay) {
    std::vector<std::string> seen;
    EXPECT_EQ(board_after("e4", &seen), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_EQ(seen.front(), "1. move e4");
    EXPECT_EQ(board_after("undo"), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    seen.clear();
    EXPECT_EQ(board_after("]", &seen), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_EQ(seen.front(), "1. move e2e4");

    // A different move, then "]" replays the stored reply when it is still legal...
    board_after("e7e5");
    board_after("undo");
    board_after("undo");
    board_after("d4");
    seen.clear();
    EXPECT_EQ(board_after("]", &seen), "rnbqkbnr/pppp1ppp/8/4p3/3P4/8/PPP1PPPP/RNBQKBNR w KQkq e6");
    EXPECT_EQ(seen.front(), "1... move e7e5");
    // ...and not when it is illegal there (Bc4 with the e-pawn at home).
    board_after("new");
    board_after("e4");
    board_after("e5");
    board_after("Bc4");
    for (int i = 0; i < 3; i++) board_after("[");
    board_after("d4");
    board_after("d5");
    engine.send("]");
    EXPECT_EQ(current_fen(), "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq d6");
    // Nothing to take back: nothing happens.
    board_after("new");
    engine.send("undo");
    EXPECT_EQ(current_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    quit();
}

TEST_F(ConsoleBlackbox, UnknownWordsSayOneLine) {
    EXPECT_EQ(answer("e5", "unknown"), "unknown command or no legal move: e5");
    EXPECT_EQ(answer("fen", "Illegal"), "Illegal EPD record");
    EXPECT_EQ(current_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    quit();
}

TEST_F(ConsoleBlackbox, EditorSetsPiecesSideAndCastlingRights) {
    engine.send("edit");
    engine.send("#");
    engine.send("w Ke1 Ra1");
    engine.send("b ke8");
    std::vector<std::string> seen;
    EXPECT_EQ(board_after(".", &seen), "4k3/8/8/8/8/8/8/R3K3 b Q -");
    EXPECT_EQ(count_starting(seen, "w  Pa2 Pb2 Kc2       white, pieces"), 1);

    // Placements on an existing board: a piece is replaced, "x" empties a square.
    board_after("new");
    engine.send("edit");
    engine.send("w xd1 Qd4 xh1");
    EXPECT_EQ(board_after("."), "rnbqkbnr/pppppppp/8/8/3Q4/8/PPPPPPPP/RNB1KBN1 w Qkq -");
    quit();
}

TEST_F(ConsoleBlackbox, EditorRefusesUnsoundPositions) {
    const std::string before = board_after("fen 4k3/8/8/8/8/8/8/4K3 w - -");
    const std::vector<std::vector<std::string>> edits = {
        {"#", "w Ke1"},                 // no black king
        {"w Kd1"},                      // two white kings
        {"w Pa8"},                      // pawn on the last rank
        {"b pd1"},                      // black pawn on the first rank
        {"w Qe7"},                      // black, not to move, stands in check
    };
    for (const auto& lines : edits) {
        engine.send("edit");
        for (const std::string& l : lines) engine.send(l);
        std::vector<std::string> seen;
        EXPECT_EQ(board_after(".", &seen), before) << lines[0];
        EXPECT_EQ(count_starting(seen, "Illegal EPD record"), 1) << lines[0];
    }
    quit();
}

TEST_F(ConsoleBlackbox, EndOfInputEndsTheEditor) {
    engine.send("edit");
    engine.send("#");
    engine.send("w Kg1 Ph2");
    engine.send("b kg8");
    engine.close_input();
    std::string fen;
    ASSERT_TRUE(read_board(fen));
    EXPECT_EQ(fen, "6k1/8/8/8/8/8/7P/6K1 b - -");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// "mkbook" typed from a script: the end of its input comes at once, and the book is still
// built to its end before the program ends.
TEST_F(ConsoleBlackbox, EndOfInputLetsMkbookFinish) {
    std::string games;
    for (int i = 0; i < 10; i++) games += "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";
    write_file("book.pgn", games);
    engine.send("mkbook");
    engine.close_input();
    std::string line;
    std::vector<std::string> seen;
    EXPECT_TRUE(engine.wait_for("done", line, LONG_WAIT, &seen));
    for (const std::string& l : seen) EXPECT_EQ(l.find("mkbook failed"), std::string::npos) << l;
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    EXPECT_EQ(engine.read_file("book.opn").size(), 6u * 16);
}

TEST_F(ConsoleBlackbox, LoadsAGameToItsEndAndSavesIt) {
    const std::string pgn = engine.file("kdb.pgn");
    std::filesystem::copy_file(testdata_path("pgn/kasparov-deep-blue-1997.pgn"), pgn);
    std::vector<std::string> seen;
    const std::string end = "1r6/5kp1/RqQb1p1p/1p1PpP2/1Pp1B3/2P4P/6P1/5K2 b - -";
    EXPECT_EQ(board_after("load kdb.pgn 2", &seen), end);
    EXPECT_EQ(seen.front(), "loading kdb.pgn, tag 2");
    for (const std::string& line : seen) EXPECT_FALSE(starts(line, "can't parse")) << line;

    engine.send("save");
    EXPECT_EQ(board_after("load tmp.pgn"), end);
    std::string saved = engine.read_file("tmp.pgn");
    EXPECT_TRUE(starts(saved, "[Event \"Unknown\"]\ne4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 o-o Be7 Re1 \n")) << saved;
    // Selected by a text of the game instead of its number; the replay line ends there.
    EXPECT_EQ(board_after("load kdb.pgn \"02\"]"), end);
    engine.send("]");
    EXPECT_EQ(current_fen(), end);
    quit();
}

// Queens on a1, a3 and c1 all reach b2: the saved game names the queen from a1 by its whole
// square (its file and its rank are both shared), and loads back to the same position.
TEST_F(ConsoleBlackbox, SavedGameWithThreeQueensLoadsBack) {
    board_after("fen 4k3/8/8/8/8/Q7/8/Q1Q1K3 w - -");
    for (const char* move : {"a1b2", "e8d7", "b2a1", "d7e8", "Qa1b2"}) board_after(move);
    const std::string end = "4k3/8/8/8/8/Q7/1Q6/2Q1K3 b - -";
    EXPECT_EQ(current_fen(), end);
    engine.send("save");
    std::vector<std::string> seen;
    EXPECT_EQ(board_after("load tmp.pgn", &seen), end);
    for (const std::string& line : seen) {
        EXPECT_FALSE(starts(line, "can't parse")) << line;
        EXPECT_NE(line, "ambiguous move");
    }
    EXPECT_EQ(engine.read_file("tmp.pgn"),
              "[Event \"Unknown\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1\"]\n"
              "Qa1b2 Kd7 Qba1 Ke8 Qa1b2 \n\n");
    quit();
}

// Game files as people have them: Windows line ends, all moves on one long line, comments
// across lines, and files that are no game at all.
TEST_F(ConsoleBlackbox, LoadReadsAnyFileWithoutHarm) {
    std::string one_line = "[Event \"a\"]\r\n\r\n";
    for (int i = 0; i < 400; i++) one_line += std::string(i % 4 == 0 ? "Nf3" : i % 4 == 1 ? "Nc6" : i % 4 == 2 ? "Ng1" : "Nb8") + " ";
    one_line += "e4 {a comment\r\nacross lines} e5 Nf3\r\n";
    write_file("windows.pgn", one_line);
    EXPECT_EQ(board_after("load windows.pgn"), "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -");

    write_file("empty.pgn", "");
    EXPECT_EQ(board_after("load empty.pgn"), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");

    std::string binary;
    for (int i = 0; i < 4096; i++) binary += char((i * 7919) & 0xff);
    write_file("binary.pgn", binary);
    std::vector<std::string> seen;
    board_after("load binary.pgn", &seen);
    EXPECT_LE(count_starting(seen, "can't parse move"), 1);

    write_file("long.pgn", std::string(3 << 20, 'e'));
    seen.clear();
    board_after("load long.pgn", &seen);
    EXPECT_EQ(seen.size(), 13u) << seen[2];  // loading, empty line, one message, board

    write_file("word.pgn", "1. " + std::string(200, 'x') + "\n");
    seen.clear();
    board_after("load word.pgn", &seen);
    EXPECT_EQ(seen[2], "can't parse move '" + std::string(31, 'x') + "'");

    // Not there, or a folder: the loading line and one message; the position stays.
    board_after("e4");
    EXPECT_EQ(answer("load missing.pgn", "cannot"), "cannot read missing.pgn: No such file or directory");
    std::filesystem::create_directory(engine.file("folder"));
    EXPECT_EQ(answer("load folder", "cannot"), "cannot read folder: it is a folder");
    EXPECT_EQ(current_fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    quit();
}

// A named pipe in the place of a file a command reads would block the engine in its open
// (no writer) and, during mkbook, where "." and "quit" are held, for ever. Every command
// that reads a file refuses it before opening it, says so in one line and goes on.
TEST_F(ConsoleBlackbox, CommandsRefuseANamedPipeInsteadOfBlocking) {
    for (const char* name : {"pipe.pgn", "book.pgn", "test.epd", "tune.epd"})
        ASSERT_EQ(mkfifo((engine.dir() + "/" + name).c_str(), 0644), 0) << name;
    board_after("e4");
    const struct {
        const char* command;
        const char* line;
    } cases[] = {
        {"load pipe.pgn", "cannot read pipe.pgn: it is not a regular file"},
        {"mkbook", "mkbook failed: cannot read book.pgn: it is not a regular file; book.opn is unchanged"},
        {"get x", "cannot read test.epd: it is not a regular file"},
        {"tune knight_value_op", "cannot read tune.epd: it is not a regular file"},
    };
    const double wait = 10.0;  // the refusal comes at once; a blocked open never answers
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        EXPECT_EQ(answer(c.command, c.line, &seen, wait), c.line) << c.command << ", last line: " << (seen.empty() ? "" : seen.back());
    }
    EXPECT_EQ(current_fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    quit();
}

TEST_F(ConsoleBlackbox, SaveThatCannotWriteSaysSo) {
    std::filesystem::create_directory(engine.file("tmp.pgn"));
    EXPECT_EQ(answer("save", "cannot"), "cannot write tmp.pgn: it is a folder");
    quit();
}

TEST_F(ConsoleBlackbox, GetReadsTestEpd) {
    EXPECT_EQ(board_after("get x"), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");  // no file
    write_file("test.epd", "; comment id \"a\"\n 8/8/8/8/8/8/8/8 w - - id \"a\";\n" + std::string(5000, 'z') +
                               " id \"long\"\r\n4k3/8/8/8/8/8/8/R3K3 w Q - bm Ra8+; id \"a\";\r\n");
    std::vector<std::string> seen;
    EXPECT_EQ(board_after("get a", &seen), "4k3/8/8/8/8/8/8/R3K3 w Q -");
    EXPECT_EQ(seen.front(), "4k3/8/8/8/8/8/8/R3K3 w Q - bm Ra8+; id \"a\";");
    seen.clear();
    EXPECT_EQ(board_after("get b", &seen), "4k3/8/8/8/8/8/8/R3K3 w Q -");
    EXPECT_EQ(seen.size(), 10u) << seen.front();  // an empty line, then the board
    // A line read whole, however long; what is no position leaves the game as it was.
    seen.clear();
    EXPECT_EQ(board_after("get long", &seen), "4k3/8/8/8/8/8/8/R3K3 w Q -");
    EXPECT_EQ(seen.front(), std::string(5000, 'z') + " id \"long\"");
    EXPECT_EQ(seen[1], "Illegal EPD record");
    quit();
}

// A game near the history's bound: loading 200 plies, typing many moves, taking back and
// replaying, the principal variation and the book all stay sane.
TEST_F(ConsoleBlackbox, LongGamesStaySane) {
    std::string line_;
    write_file("long.pgn", knight_shuffle_pgn(200));
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
    EXPECT_EQ(board_after("load long.pgn"), start);
    board_after("undo");
    board_after("undo");
    std::vector<std::string> seen;
    const std::string after_e4 = "r1bqkbnr/pppppppp/2n5/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq e3";
    EXPECT_EQ(board_after("e4", &seen), after_e4);
    EXPECT_EQ(seen.front(), "100. move e4");
    engine.send("pv");
    EXPECT_EQ(current_fen(), after_e4);
    engine.send("book");
    // The table holds the positions below the searched one: after the engine's move the
    // line goes on from there. A search stores only into the parts of a new table already
    // in, so the whole table is waited for first.
    ASSERT_TRUE(wait_for_table_in(engine, 64));  // the default size
    const std::string reply = reported_move(answer("an 4", "move= "));
    engine.wait_for("Hash fill", line_, LONG_WAIT);
    const std::string after_reply = board_after(reply);
    seen.clear();
    board_after("pv", &seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(starts(seen.front(), "PV: ")) << seen.front();
    EXPECT_GT(seen.front().size(), 8u) << seen.front();
    EXPECT_EQ(current_fen(), after_reply);
    board_after("undo");
    EXPECT_EQ(board_after("jump 10"), "r1bqkbnr/pppppppp/2n5/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq -");

    // Many typed moves, then take-backs and replays.
    board_after("new");
    static const char* const cycle[4] = {"g1f3", "b8c6", "f3g1", "c6b8"};
    std::string batch;
    for (int i = 0; i < 1000; i++) batch += std::string(cycle[i % 4]) + "\n";
    engine.send_raw(batch);
    engine.send("perft 1");
    ASSERT_TRUE(engine.wait_for("visited 20 nodes", batch, LONG_WAIT));
    board_after("undo");
    board_after("undo");
    EXPECT_EQ(board_after("]"), "r1bqkbnr/pppppppp/2n5/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
    EXPECT_EQ(board_after("d5"), "r1bqkbnr/ppp1pppp/2n5/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d6");
    EXPECT_TRUE(starts(answer("perft 1", "visited"), "visited 20 nodes"));
    quit();
}

TEST_F(ConsoleBlackbox, EvaluationDisplayMatchesTheEvaluation) {
    std::vector<std::string> seen;
    engine.send("ev");
    ASSERT_TRUE(read_until([](const std::string& l) { return l == "white"; }, seen));
    const std::string block = [&] {
        std::string all;
        for (const std::string& l : seen) all += l + "\n";
        return all;
    }();
    EXPECT_NE(block.find("mtl=        4500     4500        0   ( :: )\n"), std::string::npos) << block;
    EXPECT_NE(block.find("           white    black     diff\n"), std::string::npos);
    EXPECT_NE(block.find(" o o o o o o o o    "), std::string::npos);
    EXPECT_EQ(block.find("hung"), std::string::npos);
    EXPECT_EQ(block.find("pinned"), std::string::npos);

    const char* fens[] = {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq -",
                          "4k3/pp6/8/8/8/8/8/3QK3 w - -", "8/5k2/8/3KP3/8/8/8/8 b - -",
                          "r3k2r/ppq2ppp/2nbpn2/3p4/3P4/2NBPN2/PPQ2PPP/R3K2R b KQkq -"};
    std::regex eval_line("eval= (-?[0-9]+), qscore= (-?[0-9]+), stage= [0-9]+, draw_adj= [0-9.]+");
    for (const char* fen : fens) {
        for (const std::string& f : {std::string(fen), flip_fen(fen)}) {
            board_after("fen " + f);
            seen.clear();
            engine.send("ev");
            ASSERT_TRUE(read_until([](const std::string& l) { return l == "white" || l == "black"; }, seen));
            std::smatch m;
            bool found = false;
            for (const std::string& l : seen)
                if (std::regex_match(l, m, eval_line)) {
                    found = true;
                    EXPECT_EQ(std::stoi(m[1]), evaluate_fen(f.c_str())) << f;
                    EXPECT_EQ(m[1], m[2]) << f;
                }
            EXPECT_TRUE(found) << f;
        }
    }
    quit();
}

TEST_F(ConsoleBlackbox, MaterialDifferenceNamesThePieces) {
    board_after("fen 4k3/pp6/8/8/8/8/8/3QK3 w - -");
    std::string line = answer("ev", "mtl=");
    EXPECT_NE(line.find("(Q :: PP)"), std::string::npos) << line;
    quit();
}

TEST_F(ConsoleBlackbox, AnalysisIsReportedWhenStopped) {
    engine.send("an 60");
    std::string line;
    ASSERT_TRUE(engine.wait_for("01] ", line, LONG_WAIT));
    std::vector<std::string> seen;
    std::string report = answer(".", "move= ", &seen);
    ASSERT_TRUE(std::regex_match(report, report_line)) << report;
    ASSERT_TRUE(engine.read_line(line, LONG_WAIT));
    EXPECT_TRUE(std::regex_match(line, hash_line)) << line;
    ASSERT_TRUE(engine.read_line(line, LONG_WAIT));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(referee.set(""));
    EXPECT_TRUE(referee.is_legal(reported_move(report)));
    quit();
}

// A search request or a command on the search records while an analysis runs: the
// analysis is stopped and reported first, and input is read all along.
TEST_F(ConsoleBlackbox, CommandsDuringAnAnalysisStopItFirst) {
    // Each command's own answer; a new search is stopped by "." when it does not end itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mv", "."}, {"go 2", "move= "}, {"an 60", "."}, {"self", "."}, {"perft 2", "visited 400 nodes"},
        {"ev", "eval= "}, {"set", "selectivity set to default"}, {"book", ""}, {"new", ""}, {"undo", ""}};
    for (const auto& [command, expected] : cases) {
        board_after("new");
        answer("level 1 1000 0", "set level");
        engine.send("an 60");
        std::string line;
        ASSERT_TRUE(engine.wait_for("01] ", line, LONG_WAIT)) << command;
        std::vector<std::string> seen;
        engine.send(command);
        ASSERT_TRUE(engine.wait_for("move= ", line, LONG_WAIT)) << command;  // the analysis
        if (expected == ".") {
            engine.send(".");
            EXPECT_TRUE(engine.wait_for("move= ", line, LONG_WAIT)) << command;
        } else if (!expected.empty()) {
            EXPECT_TRUE(engine.wait_for(expected, line, LONG_WAIT)) << command;
        }
        board_after("new");
        engine.send("perft 1");
        ASSERT_TRUE(engine.wait_for("visited 20 nodes", line, LONG_WAIT, &seen)) << command;
    }
    quit();
}

TEST_F(ConsoleBlackbox, QuitDuringAnAnalysisEndsTheProgram) {
    engine.send("an 60");
    std::string line;
    ASSERT_TRUE(engine.wait_for("01] ", line, LONG_WAIT));
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// Self-play from a won ending: every move legal where it is played, until no move is found.
TEST_F(ConsoleBlackbox, SelfPlayPlaysALegalGameToItsEnd) {
    const std::string fen = "8/8/8/4k3/8/8/8/4K2R w K -";
    board_after("fen " + fen);
    ASSERT_TRUE(referee.set(fen));
    engine.send("depth 3");
    engine.send("self");
    std::vector<std::string> seen;
    ASSERT_TRUE(read_until([](const std::string& l) { return starts(l, "move= null"); }, seen, 4 * LONG_WAIT));
    int plies = 0;
    for (const std::string& line : seen) {
        if (!starts(line, "move= ") || starts(line, "move= null")) continue;
        ASSERT_TRUE(referee.play(reported_move(line))) << line << " after " << plies << " plies";
        plies++;
    }
    EXPECT_GT(plies, 4);
    // Over by mate, stalemate or the fifty-move rule.
    EXPECT_TRUE(referee.legal_move_count() == 0 || game_record()->pos.rule50 > 100);
    EXPECT_EQ(current_fen(), fen_of_game_record());
    quit();
}

// A person plays a game: typed moves in SAN and coordinates, "mv" names the engine's
// move, which is typed in turn; take-backs show the board each time.
TEST_F(ConsoleBlackbox, APersonPlaysAgainstTheEngine) {
    engine.send("depth 3");
    std::vector<std::string> played;
    const std::vector<std::pair<std::string, std::string>> mine = {
        {"e4", "e2e4"}, {"d2d4", "d2d4"}, {"Nc3", "b1c3"}, {"f1e2", "f1e2"}, {"a3", "a2a3"}};
    for (const auto& [typed, uci] : mine) {
        ASSERT_TRUE(referee.set("", played));
        if (!referee.is_legal(uci)) break;  // the engine's replies took the square
        std::vector<std::string> seen;
        played.push_back(uci);
        ASSERT_TRUE(referee.set("", played));
        EXPECT_EQ(board_after(typed, &seen), fen_of_game_record());
        EXPECT_EQ(seen.front(), std::to_string((played.size() - 1) / 2 + 1) + ". move " + typed);

        std::string report = answer("mv", "move= ");
        ASSERT_TRUE(std::regex_match(report, report_line)) << report;
        std::string reply = reported_move(report);
        ASSERT_TRUE(referee.play(reply)) << report;
        played.push_back(reply);
        EXPECT_EQ(board_after(reply), fen_of_game_record());
    }
    ASSERT_GE(played.size(), 4u);
    played.resize(played.size() - 2);
    board_after("undo");
    ASSERT_TRUE(referee.set("", played));
    EXPECT_EQ(board_after("undo"), fen_of_game_record());
    quit();
}

}  // namespace
