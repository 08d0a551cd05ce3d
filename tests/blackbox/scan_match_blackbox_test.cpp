// The PGN scanner and the self-play match through the real binary: the switches, the files
// they write, and a match stopped by "quit" whose games scan back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

// The engines start with "-hash 1": the tools here need no large table, and clearing one
// is slow under the sanitizers.
namespace {

TEST(BlackboxMatch, WithoutTest1RcSaysSoAndWritesNothing) {
    WorkDir dir;
    EngineRun run = run_to_end(dir, {"-hash", "1", "-match", "games.pgn"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, std::vector<std::string>{"Can't open file test1.rc"});
    EXPECT_FALSE(dir.exists("games.pgn"));
}

// A parameter file without every piece-square table is named in its message: the match's
// test1.rc as test1.rc, the start-up's vesk.rc as vesk.rc.
TEST(BlackboxMatch, IncompleteParameterFileIsNamedInItsMessage) {
    for (const char* name : {"test1.rc", "vesk.rc"}) {
        WorkDir dir;
        dir.write(name, "pawn_value 95 115\n");
        EngineRun run = run_to_end(dir, {"-hash", "1", "-match", "games.pgn"});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.lines, (std::vector<std::string>{"loaded parameters from " + std::string(name),
                                                       "file " + std::string(name) + " contains invalid PST",
                                                       "Can't open file test1.rc"}))
            << name;
    }
}

TEST(BlackboxMatch, OutputThatCannotBeMadeIsNamedAndNoGameIsPlayed) {
    WorkDir dir;
    dir.write("test1.rc", complete_tables());
    EngineRun run = run_to_end(dir, {"-hash", "1", "-match", "no-such-folder/games.pgn"});
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "cannot write no-such-folder/games.pgn: No such file or directory");
    EXPECT_EQ(run.count_equal("Starting match..."), 0);
}

TEST(BlackboxMatch, PlaysGamesStopsOnQuitAndItsGamesScanBack) {
    WorkDir dir;
    dir.write("test1.rc", complete_tables());
    {
        EngineProcess engine(dir, {"-hash", "1", "-d", "2", "-match", "games.pgn"});
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("Starting match...", line, LONG_WAIT, &seen));
        EXPECT_NE(std::find(seen.begin(), seen.end(),
                            "piece-square tables: Player1 from test1.rc, Player2 derived (vesk.rc has no complete "
                            "tables)"),
                  seen.end());
        ASSERT_TRUE(engine.wait_for("   1 games,", line, LONG_WAIT));
        EXPECT_TRUE(std::regex_match(line, std::regex("   1 games,  +[01] +[01] +[01]  [01]\\.[05]00 \\(\\+/- 2\\.487\\)  ")))
            << line;
        ASSERT_TRUE(engine.wait_for("   2 games,", line, LONG_WAIT));
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
    std::string pgn = dir.read("games.pgn");
    int games = count_of(pgn, "[Event \"selfplay\"]\n");
    ASSERT_GE(games, 2) << pgn;
    EXPECT_NE(pgn.find("[Event \"selfplay\"]\n[Game \"1\"]\n[White \"Player"), std::string::npos) << pgn;
    EXPECT_EQ(count_of(pgn, "[Result \""), games);
    EXPECT_EQ(pgn.substr(pgn.size() - 2), "\n\n");  // the last game is complete
    // Every move record: coordinates (promotion letter included), a signed score, a depth.
    static const std::regex record("([a-h][1-8][a-h][1-8][qrbn]?) \\{([+-][0-9]+\\.[0-9]{2})/([0-9]+)\\}");
    int records = 0;
    for (std::sregex_iterator it(pgn.begin(), pgn.end(), record), end; it != end; ++it) records++;
    EXPECT_GT(records, 20);
    EXPECT_EQ(records, count_of(pgn, "{"));

    EngineRun scan = run_to_end(dir, {"-hash", "1", "-scan_pgn3", "games.pgn"});
    EXPECT_EQ(scan.status, 0);
    ASSERT_EQ(scan.lines.size(), 1u) << scan.lines[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(scan.lines[0], m, std::regex("games= ([0-9]+), positions= ([0-9]+)")));
    EXPECT_EQ(std::stoi(m[1]), games);
    EXPECT_GE(std::stoi(m[2]), 2 * games);
    std::ifstream epd(dir.file("tmp.epd"));
    std::string first;
    std::getline(epd, first);
    EXPECT_TRUE(std::regex_match(first, std::regex("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm "
                                                   "[a-h][1-8][a-h][1-8]; ce -?[0-9]+;")))
        << first;

    // The book builder reads the match's games to their end: every move plays.
    dir.write("book.pgn", pgn);
    EngineProcess console(dir, {"-c", "-hash", "1"});
    console.send("mkbook");
    std::string line;
    std::vector<std::string> built;
    ASSERT_TRUE(console.wait_for("done", line, LONG_WAIT, &built));
    for (const std::string& l : built) {
        EXPECT_EQ(l.find("cannot be played"), std::string::npos) << l;
        EXPECT_EQ(l.find("mkbook failed"), std::string::npos) << l;
    }
    console.send("quit");
    EXPECT_EQ(console.wait_exit(LONG_WAIT), 0);
    EXPECT_TRUE(dir.exists("book.opn"));
}

TEST(BlackboxMatch, TablesOfACompleteVeskRcAreNamedAtTheStart) {
    WorkDir dir;
    dir.write("test1.rc", complete_tables());
    dir.write("vesk.rc", complete_tables());
    EngineProcess engine(dir, {"-hash", "1", "-d", "2", "-match", "games.pgn"});
    std::string line;
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("Starting match...", line, LONG_WAIT, &seen));
    EXPECT_NE(std::find(seen.begin(), seen.end(), "piece-square tables: Player1 from test1.rc, Player2 from vesk.rc"),
              seen.end());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(BlackboxScan, SwitchesWriteTheModesFiles) {
    WorkDir dir;
    dir.write("games.pgn", "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/12} e5 {+0.35/12} 2. Nf3 {book} 1-0\n");
    {
        EngineProcess engine(dir, {"-hash", "1", "-scan_pgn1", "games.pgn"});
        EngineRun run = read_to_end(engine);
        EXPECT_EQ(run.lines, std::vector<std::string>{"games= 1, positions= 0"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(engine.read_file("tmp.pgn"),
                  "[Event \"e\"]\n[Result \"1-0\"]\n  1.  e4      {  0.35}\n      e5      { -0.35}\n"
                  "  2.  Nf3     {  0.00}\n\n\n");
    }
    {
        EngineProcess engine(dir, {"-hash", "1", "-scan_pgn3", "games.pgn"});
        EngineRun run = read_to_end(engine);
        EXPECT_EQ(run.lines, std::vector<std::string>{"games= 1, positions= 3"});
        EXPECT_EQ(run.status, 0);
        std::string epd = engine.read_file("tmp.epd");
        EXPECT_EQ(epd.substr(0, epd.find('\n')), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4; ce 35;");
    }
    {
        // An input file that does not open: one line, status 1, the last output left as it was.
        std::string before = dir.read("tmp.epd");
        ASSERT_FALSE(before.empty());
        EngineProcess engine(dir, {"-hash", "1", "-scan_pgn2", "none.pgn"});
        EngineRun run = read_to_end(engine);
        EXPECT_EQ(run.lines,
                  std::vector<std::string>{"cannot read none.pgn: No such file or directory"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(engine.read_file("tmp.epd"), before);
    }
}

// A scan hears "quit" between games: it stops within about a game of it, with the totals of
// the games it read, all of them complete in its output. Other lines typed meanwhile wait.
TEST(BlackboxScan, QuitStopsTheScanBetweenGamesWithItsTotals) {
    static const char* const cycle[4] = {"Nf3", "Nc6", "Ng1", "Nb8"};
    std::string game = "[Event \"e\"]\n[Result \"1/2-1/2\"]\n\n";
    for (int i = 0; i < 80; i++) {
        if (i % 2 == 0) game += std::to_string(i / 2 + 1) + ". ";
        game += std::string(cycle[i % 4]) + (i % 10 == 9 ? "\n" : " ");
    }
    game += "1/2-1/2\n\n";
    constexpr int GAMES = 20000;  // seconds of work even in the release build
    std::string all;
    all.reserve(game.size() * GAMES);
    for (int i = 0; i < GAMES; i++) all += game;
    WorkDir dir;
    dir.write("big.pgn", all);
    all.clear();

    EngineProcess engine(dir, {"-hash", "1", "-scan_pgn1", "big.pgn"});
    std::string line;
    ASSERT_TRUE(engine.wait_for("game 100", line, LONG_WAIT));
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("game 200", line, LONG_WAIT)) << "the scan stopped on a line that is no quit";
    engine.send("quit");
    const double sent = now_seconds();
    EngineRun rest = read_to_end(engine, LONG_WAIT);
    EXPECT_EQ(rest.status, 0);
    EXPECT_LT(now_seconds() - sent, 10.0 * time_slack());
    ASSERT_FALSE(rest.lines.empty());
    std::smatch totals;
    const std::string last = rest.lines.back();
    ASSERT_TRUE(std::regex_match(last, totals, std::regex("games= ([0-9]+), positions= 0"))) << last;
    const int games = std::stoi(totals[1]);
    EXPECT_GE(games, 200);
    EXPECT_LT(games, GAMES);
    EXPECT_EQ(rest.count_equal("readyok"), 0);
    // Every game counted is in the output whole: its tags and all its moves.
    const std::string out = dir.read("tmp.pgn");
    EXPECT_EQ(count_of(out, "[Event "), games);
    EXPECT_EQ(count_of(out, "Nb8"), games * 20);
}

// Games whose comments run over thousands of lines: a "quit" read inside a game ends the
// scan at that game's end, never half-way. Every game counted is in the output with all
// its moves (mode 1) or all its positions (mode 3).
TEST(BlackboxScan, QuitInsideALongGameEndsTheScanAtItsEnd) {
    // Each move carries a score, which mode 3 needs to go on past it.
    std::string game = "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 {+0.10/5\n";
    for (int i = 0; i < 5000; i++) game += "a comment line\n";
    game += "} e5 {-0.10/5} 2. Nf3 {+0.10/5} Nc6 {-0.10/5} 3. Bb5 {+0.10/5} a6 {-0.10/5} 1-0\n\n";
    constexpr int GAMES = 400;
    std::string all;
    all.reserve(game.size() * GAMES);
    for (int i = 0; i < GAMES; i++) all += game;
    WorkDir dir;
    dir.write("long.pgn", all);
    all.clear();

    for (const int mode : {1, 3}) {
        const std::string what = "-scan_pgn" + std::to_string(mode);
        EngineProcess engine(EngineProcess::Options{{"-nolog", "-hash", "1", what, "long.pgn"}, 0, dir.path});
        engine.send("quit");  // waiting before the first look at the input
        engine.close_input();
        EngineRun run = read_to_end(engine, LONG_WAIT);
        EXPECT_EQ(run.status, 0) << what;
        ASSERT_FALSE(run.lines.empty()) << what;
        std::smatch totals;
        const std::string last = run.lines.back();
        ASSERT_TRUE(std::regex_match(last, totals, std::regex("games= ([0-9]+), positions= ([0-9]+)"))) << what << ": " << last;
        const int games = std::stoi(totals[1]);
        EXPECT_GE(games, 1) << what;
        EXPECT_LT(games, GAMES) << what;
        if (mode == 1) {
            const std::string out = dir.read("tmp.pgn");
            EXPECT_EQ(count_of(out, "[Event "), games);
            EXPECT_EQ(count_of(out, " e4 "), games);
            EXPECT_EQ(count_of(out, " a6 "), games);
        } else {
            EXPECT_EQ(std::stoi(totals[2]), 6 * games) << last;
            EXPECT_EQ(count_of(dir.read("tmp.epd"), " bm "), 6 * games);
        }
    }
}

}  // namespace
