// The console's game through pipes: a game of any length kept whole for "save", "jump",
// "]" and "undo"; games from a set-up position saved with their start and loaded back; game
// files with a byte-order mark; one line for an ambiguous move; and outside text echoed
// with its control bytes shown as '?'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_helpers.h"

namespace {

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

bool printable_line(const std::string& line) {
    return std::none_of(line.begin(), line.end(), [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u < 32 || u == 127;
    });
}

std::string repeat(const std::string& command, int times) {
    std::string batch;
    for (int i = 0; i < times; i++) batch += command + "\n";
    return batch;
}

// 1. e4 e5, then both knights out and home 190 times, then Nc3: 763 plies, more than the
// game record's history holds (720). The moves as typed (SAN) and as UCI text.
struct LongGame {
    std::vector<std::string> san, uci;
};

LongGame long_game() {
    static const char* const san_cycle[4] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    static const char* const uci_cycle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    LongGame g{{"e4", "e5"}, {"e2e4", "e7e5"}};
    for (int i = 0; i < 760; i++) {
        g.san.push_back(san_cycle[i % 4]);
        g.uci.push_back(uci_cycle[i % 4]);
    }
    g.san.push_back("Nc3");
    g.uci.push_back("b1c3");
    return g;
}

class ConsoleGameBlackbox : public ConsoleTest {
protected:
    // The position after the first plies moves of a game (through the test's own board).
    std::string fen_after(const std::vector<std::string>& uci, size_t plies) {
        std::vector<std::string> first(uci.begin(), uci.begin() + long(std::min(plies, uci.size())));
        EXPECT_TRUE(referee.set("", first));
        return fen_of_game_record();
    }

    // Sends commands that each show a board and returns the last board's FEN.
    std::string last_board_after(const std::string& batch, int boards) {
        engine.send_raw(batch);
        std::string fen;
        for (int i = 0; i < boards; i++)
            if (!read_board(fen)) return "no board " + std::to_string(i);
        return fen;
    }

    // Lines a command prints before the board that "bd" shows after it.
    std::vector<std::string> lines_before_board(const std::string& command) {
        engine.send(command);
        std::vector<std::string> seen;
        board_after("bd", &seen);
        return std::vector<std::string>(seen.begin(), seen.end() - std::min<long>(10, long(seen.size())));
    }
};

TEST_F(ConsoleGameBlackbox, AGameLongerThanTheHistoryIsKeptWhole) {
    const LongGame g = long_game();
    const size_t n = g.san.size();
    std::string typed;
    for (const std::string& m : g.san) typed += m + "\n";
    const std::string end = fen_after(g.uci, n);
    EXPECT_EQ(last_board_after(typed, int(n)), end);

    // Saved whole from the first move, and loaded back to the same position.
    engine.send("save");
    EXPECT_EQ(board_after("new"), START);
    std::vector<std::string> seen;
    EXPECT_EQ(board_after("load tmp.pgn", &seen), end);
    for (const std::string& line : seen) EXPECT_FALSE(starts(line, "can't parse")) << line;
    const std::string saved = engine.read_file("tmp.pgn");
    const std::string header = "[Event \"Unknown\"]\n";
    ASSERT_TRUE(starts(saved, header)) << saved.substr(0, 80);
    EXPECT_EQ(words_of(saved.substr(header.size())), g.san);

    // Back to the start and along the whole game again.
    EXPECT_EQ(board_after("jump 0"), START);
    seen.clear();
    EXPECT_EQ(board_after("]", &seen), fen_after(g.uci, 1));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "1. move e2e4");
    for (size_t target : {size_t(2), size_t(500), n, size_t(100000)})
        EXPECT_EQ(board_after("jump " + std::to_string(target)), fen_after(g.uci, target)) << target;

    // Taken back past the plies the record's history let go of; a move there is numbered
    // by the true ply and replaces that one move of the replay line.
    EXPECT_EQ(last_board_after(repeat("undo", 300), 300), fen_after(g.uci, n - 300));
    seen.clear();
    std::vector<std::string> changed(g.uci.begin(), g.uci.begin() + long(n - 300));
    changed.push_back("b8c6");
    EXPECT_EQ(board_after("Nc6", &seen), fen_after(changed, changed.size()));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::to_string((n - 300) / 2 + 1) + ". move Nc6");
    changed.push_back(g.uci[changed.size()]);
    EXPECT_EQ(board_after("]"), fen_after(changed, changed.size()));

    // Every ply back to the start; then there is nothing left to take back.
    EXPECT_EQ(last_board_after(repeat("undo", int(changed.size())), int(changed.size())), START);
    engine.send("undo");
    EXPECT_EQ(current_fen(), START);
    quit();
}

// Self-play moves join the game: saved from the FEN the game started at, and taken back.
TEST_F(ConsoleGameBlackbox, SelfPlayedMovesArePartOfTheGame) {
    const std::string fen = "7k/8/6K1/8/8/8/8/R7 w - -";
    board_after("fen " + fen);
    engine.send("depth 3");
    engine.send("self");
    std::string line;
    ASSERT_TRUE(engine.wait_for("move= null", line, LONG_WAIT));
    engine.send("save");
    EXPECT_EQ(board_after("undo"), fen);
    EXPECT_EQ(engine.read_file("tmp.pgn"),
              "[Event \"Unknown\"]\n[SetUp \"1\"]\n[FEN \"7k/8/6K1/8/8/8/8/R7 w - - 0 1\"]\nRa8+ \n\n");
    quit();
}

// Games from "fen" and "edit" are saved with their start ([SetUp], [FEN] with the
// half-move clock) and load back by number and by a text of the game.
TEST_F(ConsoleGameBlackbox, GamesFromASetUpPositionSaveTheirStart) {
    struct Game {
        std::string start, end;
    };
    std::vector<Game> games;
    auto play_and_save = [&](const std::string& start, const std::vector<std::string>& moves) {
        std::string fen;
        for (const std::string& m : moves) fen = board_after(m);
        engine.send("save");
        games.push_back({start, fen});
    };

    EXPECT_EQ(board_after("fen 4k3/8/8/8/8/8/4P3/4K2R b K - 12 40"), "4k3/8/8/8/8/8/4P3/4K2R b K -");
    play_and_save("4k3/8/8/8/8/8/4P3/4K2R b K -", {"Kd7", "O-O"});

    // The editor keeps the half-move clock of the position it edits (1 after Nf3).
    board_after("new");
    board_after("Nf3");
    engine.send("edit");
    engine.send("w xe2");
    const std::string edited = "rnbqkbnr/pppppppp/8/8/8/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
    EXPECT_EQ(board_after("."), edited);
    play_and_save(edited, {"Bc4", "e5"});

    EXPECT_EQ(current_fen(), games[1].end);
    EXPECT_EQ(engine.read_file("tmp.pgn"),
              "[Event \"Unknown\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K2R b K - 0 1\"]\nKd7 o-o \n\n"
              "[Event \"Unknown\"]\n[SetUp \"1\"]\n[FEN \"" + edited + " 1 1\"]\nBc4 e5 \n\n");

    const struct {
        const char* command;
        size_t game;
    } loads[] = {{"load tmp.pgn", 0}, {"load tmp.pgn 2", 1}, {"load tmp.pgn Kd7", 0}, {"load tmp.pgn Bc4", 1}};
    for (const auto& l : loads) {
        board_after("new");
        std::vector<std::string> seen;
        EXPECT_EQ(board_after(l.command, &seen), games[l.game].end) << l.command;
        EXPECT_EQ(seen.size(), 12u) << l.command << ": " << seen[2];  // loading, empty line, board
        EXPECT_EQ(board_after("jump 0"), games[l.game].start) << l.command;
        EXPECT_EQ(board_after("jump 2"), games[l.game].end) << l.command;
    }
    quit();
}

// A file that starts with a byte-order mark loads like any; a [FEN] tag that is no sound
// position is refused by the set-up with its one line, and no move is read against the
// wrong board.
TEST_F(ConsoleGameBlackbox, LoadReadsAByteOrderMarkAndChecksTheStart) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string text;
        std::string fen;
        std::vector<std::string> messages;
    } cases[] = {
        {"bom.pgn", bom + "[Event \"x\"]\n[White \"a\"]\n\n1. e4 e5 2. Nf3 *\n",
         "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -", {}},
        {"bomfen.pgn", bom + "[Event \"x\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n\n1. O-O *\n",
         "4k3/8/8/8/8/8/8/5RK1 b - -", {}},
        {"bomonly.pgn", bom + "1. d4 d5\n", "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq d6", {}},
        {"twokings.pgn", "[Event \"x\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/8/3KK3 w - - 0 1\"]\n\n1. Ke2 *\n",
         START, {"Illegal EPD record"}},
    };
    for (const auto& c : cases) {
        write_file(c.name, c.text);
        board_after("new");
        std::vector<std::string> seen;
        EXPECT_EQ(board_after(std::string("load ") + c.name, &seen), c.fen) << c.name;
        ASSERT_GE(seen.size(), 12u) << c.name;
        EXPECT_EQ(seen[0], std::string("loading ") + c.name + ", tag ") << c.name;
        EXPECT_EQ(std::vector<std::string>(seen.begin() + 2, seen.end() - 10), c.messages) << c.name;
    }
    quit();
}

// Load plays the main line as written: comments, variations (nested, over lines) and ";"
// remarks hold no moves of the game; castling written with zeros is a move, also right
// after a move number, and the result "0-1" that looks like it is not.
TEST_F(ConsoleGameBlackbox, LoadPlaysTheMainLine) {
    const std::string italian = "rnbq1rk1/pppp1ppp/5n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQ1RK1 b - -";
    const struct {
        const char* name;
        std::string text;
        std::string fen;
    } cases[] = {
        {"both.pgn", "[Event \"x\"]\n[SetUp \"1\"]\n[FEN \"r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1\"]\n\n1. 0-0 0-0-0 0-1\n",
         "2kr4/8/8/8/8/8/8/5RK1 w - -"},
        {"numbered.pgn", "[Event \"x\"]\n\n1. e4 e5 2. Nf3 Nf6 3. Bc4 Bc5 4.0-0 4...0-0 5. d3 1-0\n", italian},
        {"variations.pgn",
         "[Event \"x\"]\n\n1. e4 e5 (1... c5 2. Nf3 (2. c3 d5) d6) 2. Nf3 Nf6 (2... Nc6\n3. Bb5 {a comment (with a parenthesis}\n"
         "a6) 3. Bc4 Bc5 ; 3... Nxe4 is the other\n4. O-O O-O 5. d3 *\n",
         italian},
    };
    for (const auto& c : cases) {
        write_file(c.name, c.text);
        board_after("new");
        std::vector<std::string> seen;
        EXPECT_EQ(board_after(std::string("load ") + c.name, &seen), c.fen) << c.name;
        EXPECT_EQ(seen.size(), 12u) << c.name << ": " << seen[2];  // loading, empty line, board
    }
    quit();
}

// A word that fits two legal moves gets the parser's one line, and nothing changes.
TEST_F(ConsoleGameBlackbox, AnAmbiguousMoveSaysOneLine) {
    const struct {
        const char* fen;
        const char* command;
    } cases[] = {
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR w KQkq -", "Ne2"},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR w KQkq -", "move Ne2"},
        {"4k3/3p4/4P3/3p4/4P3/8/8/4K3 w - -", "ed"},
    };
    for (const auto& c : cases) {
        board_after(std::string("fen ") + c.fen);
        EXPECT_EQ(lines_before_board(c.command), std::vector<std::string>{"ambiguous move"}) << c.command;
        EXPECT_EQ(current_fen(), c.fen) << c.command;
    }
    quit();
}

// Typed words, file names and tags come back with control bytes shown as '?': an arrow key
// or a colour sequence cannot move the cursor or colour the terminal.
TEST_F(ConsoleGameBlackbox, EchoesShowControlBytesAsQuestionMarks) {
    const struct {
        std::string command;
        std::vector<std::string> lines;
    } cases[] = {
        {"\x1b[A", {"unknown command or no legal move: ?[A"}},
        {"move \x1b[31m", {"unknown command or no legal move: ?[31m"}},
        {"Nf3\t\x7f", {"unknown command or no legal move: Nf3??"}},
        {"load \x1b]0;x\x07.pgn \x1b[2J", {"loading ?]0;x?.pgn, tag ?[2J", "", "cannot read ?]0;x?.pgn: No such file or directory"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> said = lines_before_board(c.command);
        while (!said.empty() && said.back().empty()) said.pop_back();
        EXPECT_EQ(said, c.lines) << c.lines.front();
        EXPECT_EQ(current_fen(), START) << c.lines.front();
    }
    std::vector<std::string> seen;
    board_after("e4+\x1b[A", &seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "1. move e4+?[A");
    quit();
}

// Under UCI: the command echo of the log, a refused move and option messages.
TEST(ConsoleGameUciEchoes, ControlBytesAreShownAsQuestionMarks) {
    EngineProcess engine;
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send("setoption name Log value true");
    engine.send("position startpos moves e2e4 \x1b[31m");
    engine.send("setoption name SyzygyPath value \x1b[2J");
    engine.send("setoption name \x1bX value " + std::string(200, 'v'));
    std::vector<std::string> seen = lines_until_ready(engine);
    for (const std::string& l : seen) EXPECT_TRUE(printable_line(l)) << l;
    for (const std::string expected :
         {"CMD: position startpos moves e2e4 ?[31m", "info string no legal move: ?[31m (it and the moves after it are ignored)",
          "info string SyzygyPath set to ?[2J", "info string value of option ?X too long, ignored"})
        EXPECT_EQ(std::count(seen.begin(), seen.end(), expected), 1) << expected;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// At start-up: a switch without its value, and a parameter-file word out of range.
TEST(ConsoleGameStartupEchoes, ControlBytesAreShownAsQuestionMarks) {
    WorkDir dir;
    dir.write("vesk.rc", "PST_pawn_op\n99999\x1b[2J 0\n");
    EngineProcess engine(dir, {"-c", "\x1b-scan_pgn1"});
    std::vector<std::string> seen;
    std::string line;
    ASSERT_TRUE(engine.wait_for("white", line, LONG_WAIT, &seen));
    for (const std::string& l : seen) EXPECT_TRUE(printable_line(l)) << l;
    for (const std::string expected :
         {"switch ?-scan_pgn1 needs a value, ignored", "vesk.rc: piece-square value 99999?[2J out of range, ignored"})
        EXPECT_EQ(std::count(seen.begin(), seen.end(), expected), 1) << expected;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// The editor's opening blank lines go through the output routine: the log holds what the
// screen showed.
TEST(ConsoleGameLog, TheEditorsLinesReachTheLog) {
    EngineProcess engine(std::vector<std::string>{"-c"});
    engine.send("edit");
    engine.send("b ke8");
    engine.send(".");
    engine.send("quit");
    EngineRun run = read_to_end(engine);
    std::string shown;
    for (const std::string& line : run.lines) shown += line + "\n";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(shown.find("white\n\n\n\n.                    end edit\n"), std::string::npos) << shown;
    EXPECT_EQ(engine.read_file("vesk.log"), shown);
}

// "lmr": thirty rows of each table with two empty lines between the tables and none after.
TEST_F(ConsoleGameBlackbox, ReductionTablesEndWithTheirLastRow) {
    engine.send("lmr");
    std::vector<std::string> seen;
    board_after("bd", &seen);
    ASSERT_EQ(seen.size(), 62u + 10u);
    for (int i = 0; i < 62; i++) {
        if (i == 30 || i == 31) {
            EXPECT_EQ(seen[size_t(i)], "") << i;
            continue;
        }
        const int row = i < 30 ? i + 1 : i - 31;
        char head[16];
        std::snprintf(head, sizeof head, "%2d  ", row);
        EXPECT_TRUE(starts(seen[size_t(i)], head)) << i << ": " << seen[size_t(i)];
    }
    EXPECT_EQ(seen[62], START);
    quit();
}

}  // namespace
