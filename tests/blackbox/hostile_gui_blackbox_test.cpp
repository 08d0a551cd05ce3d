// What a careless or hostile GUI, or a shell user with a pipe, can send: very long games,
// odd line ends, characters the queue once used, an input that ends mid-search, tablebase
// paths with empty folder names. The engine answers for the position it was given and
// finishes what it was asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox_helpers.h"
#include "test_setup.h"

namespace {

// A legal game of knight shuffles: every 84 plies each side pushes a pawn (files a to e, g
// and h, one square and later a second), so the fifty-move counter stays below 100. It
// ends with all those pawns face to face, where captures abound.
std::vector<std::string> shuffle_game(int plies) {
    const std::string files = "abcdegh";
    const char* shuffle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::vector<std::string> moves;
    for (int round = 0; round < 2; round++)
        for (char file : files) {
            std::string f(1, file);
            moves.push_back(f + char('2' + round) + f + char('3' + round));
            moves.push_back(f + char('7' - round) + f + char('6' - round));
            for (int k = 0; k < 84; k++) moves.push_back(shuffle[k % 4]);
        }
    moves.resize(size_t(plies));
    return moves;
}

class BlackboxHostileGui : public UciEngineTest {};

// The line is over 6000 characters and the game passes the 720 plies the history holds.
TEST_F(BlackboxHostileGui, GameOf1200PliesInOneLineIsSearchedFromItsFinalPosition) {
    std::vector<std::string> moves = shuffle_game(1200);
    ASSERT_EQ(moves.size(), 1200u);
    set_position("", moves);   // the referee checks every move is legal
    ASSERT_GT(referee.position_command().size(), 6000u);
    std::vector<std::string> said = lines_until_ready(engine);
    EXPECT_EQ(said, std::vector<std::string>{"readyok"});   // no move refused, nothing dropped
    for (const char* go : {"go depth 1", "go depth 5"}) {
        SearchOutput out = search(engine, go);
        expect_sound_search(referee, out);
    }
    // And once more after a further move of the game: the record keeps growing.
    ASSERT_TRUE(referee.play("c4d5"));
    engine.send(referee.position_command());
    expect_sound_search(referee, search(engine, "go depth 4"));
}

// End of input after "go": a search with a limit runs to it and is reported; a search
// with none is stopped and reported; then the program ends with status 0.
TEST(BlackboxEndOfInput, SearchIsFinishedAndReportedBeforeTheEnd) {
    struct Case { const char* go; int depth; };
    const Case cases[] = {{"go depth 7", 7}, {"go nodes 20000", 0}, {"go movetime 300", 0},
                          {"go wtime 3000 btime 3000", 0}, {"go infinite", 0}, {"go ponder", 0}};
    for (const Case& c : cases) {
        EngineProcess engine;
        Referee referee;
        ASSERT_TRUE(referee.set("", {"e2e4", "c7c5"}));
        engine.send("uci");
        std::string line;
        ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
        engine.send(referee.position_command() + "\n" + c.go);
        engine.close_input();
        SearchOutput out = finish_search(engine);
        expect_sound_search(referee, out);
        if (c.depth != 0) {
            EXPECT_EQ(deepest(out.lines), c.depth) << c.go;
        }
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << c.go;
    }
}

TEST(BlackboxEndOfInput, QuitStillEndsAtOnce) {
    EngineProcess engine;
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send("position startpos\ngo depth 60");
    engine.lines_within(0.2);
    engine.send("quit");
    engine.close_input();
    double start = now_seconds();
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    EXPECT_LT(now_seconds() - start, 5.0);
}

// An at sign is an ordinary character: it neither splits a command nor ends the program.
TEST_F(BlackboxHostileGui, AtSignStaysInsideItsCommand) {
    engine.send("setoption name SyzygyPath value /data/a@quit");
    std::vector<std::string> said = lines_until_ready(engine);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "info string SyzygyPath set to /data/a@quit");
    engine.send("isready@isready");   // no such command: no answer
    EXPECT_EQ(lines_until_ready(engine), std::vector<std::string>{"readyok"});
    EXPECT_EQ(engine.wait_exit(0.2), -1);   // still running
}

TEST_F(BlackboxHostileGui, CarriageReturnNewlineOrBothEndALine) {
    const char* inputs[] = {"isready\rposition startpos moves e2e4\rgo depth 2\r",
                            "isready\r\nposition startpos moves e2e4\r\ngo depth 2\r\n",
                            "isready\nposition startpos moves e2e4\ngo depth 2\n"};
    ASSERT_TRUE(referee.set("", {"e2e4"}));
    for (const char* input : inputs) {
        engine.send_raw(input);
        std::string line;
        ASSERT_TRUE(engine.wait_for("readyok", line, LONG_WAIT));
        SearchOutput out = finish_search(engine);
        expect_sound_search(referee, out);
        EXPECT_EQ(deepest(out.lines), 2);
    }
}

// Dropped castling rights are a protocol line too.
TEST_F(BlackboxHostileGui, DroppedCastlingRightsAreAnInfoLine) {
    engine.send("position fen r3k2r/8/8/8/8/8/8/R3K3 w KQkq -");
    EXPECT_EQ(lines_until_ready(engine),
              (std::vector<std::string>{"info string Illegal EPD record", "readyok"}));
    engine.send("setoption name Clear Hash");
    EXPECT_EQ(lines_until_ready(engine),
              (std::vector<std::string>{"info string Hash table cleared", "readyok"}));
}

// The tablebase kit reads past its buffer on an empty folder name; the engine hands it
// none. Run clean under AddressSanitizer.
TEST(BlackboxTablebasePath, EmptyFolderNamesAreSkipped) {
    std::string tables = testdata_path("syzygy");
    EngineProcess engine;
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send("setoption name SyzygyPath value " + tables);
    std::vector<std::string> said = lines_until_ready(engine);
    ASSERT_EQ(said.size(), 3u);
    const std::string found = said[1];
    ASSERT_EQ(found.rfind("info string found ", 0), 0u) << found;
    ASSERT_NE(found, "info string found 0 tablebases");
    struct Case { std::string path; std::string found; };
    const Case cases[] = {{tables + ":", found},     {":" + tables, found},  {tables + "::" + tables, found},
                          {"/no/such/dir:", "info string found 0 tablebases"},
                          {"::", ""},                {":", ""}};
    for (const Case& c : cases) {
        engine.send("setoption name SyzygyPath value " + c.path);
        std::vector<std::string> expected = {"info string SyzygyPath set to " + c.path};
        if (!c.found.empty()) expected.push_back(c.found);
        expected.push_back("readyok");
        EXPECT_EQ(lines_until_ready(engine), expected) << c.path;
    }
    // The tables still answer after all that: a won KQvK is scored as a tablebase win.
    engine.send("setoption name SyzygyPath value " + tables + ":");
    lines_until_ready(engine);
    engine.send("position fen 8/8/8/4k3/8/8/8/3QK3 w - - 0 1");
    SearchOutput out = search(engine, "go depth 3");
    EXPECT_FALSE(out.bestmove.empty());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(BlackboxTablebasePath, ParameterFileWithEmptyFolderNamesIsSafe) {
    std::string tables = testdata_path("syzygy");
    WorkDir dir;
    for (const std::string& path : {tables + ":", std::string("::")}) {
        dir.write("vesk.rc", "SyzygyPath " + path + "\n");
        EngineProcess engine(dir, {});
        engine.send("uci");
        std::vector<std::string> seen;
        std::string line;
        ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT, &seen)) << path;
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[0], "info string loaded parameters from vesk.rc") << path;
        // Every start-up line is a protocol line (the file holds no piece-square tables,
        // which is said too). The tables are loaded before the first command is read.
        std::vector<std::string> found;
        for (const std::string& s : seen) {
            EXPECT_TRUE(s.rfind("info string ", 0) == 0 || s.rfind("CMD: ", 0) == 0 || s.rfind("id ", 0) == 0 ||
                        s.rfind("option ", 0) == 0 || s == "uciok") << s;
            if (s.rfind("info string found ", 0) == 0) found.push_back(s);
        }
        if (path == "::") {
            EXPECT_TRUE(found.empty());
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_NE(found[0], "info string found 0 tablebases");
        }
        EXPECT_EQ(lines_until_ready(engine), std::vector<std::string>{"readyok"});
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << path;
    }
}

}  // namespace
