// Conduct under a GUI, through the real binary: held reports, replaced searches, a stop
// without a search, legal answers in every position, command boundaries, checked position
// commands, bounded lines, options during a search, the end of input, and "isready".
// Also: every "go" stands on its own words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

namespace {

class BlackboxConduct : public UciEngineTest {};

// 1. A search that ends by itself while "infinite" or pondering keeps its report until
//    "stop" or "ponderhit".
TEST_F(BlackboxConduct, InfiniteAndPonderSearchesHoldTheirReport) {
    const struct { const char* fen; const char* go; const char* release; } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "go infinite", "stop"},           // mate found at once
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "go ponder wtime 1000 btime 1000", "ponderhit"},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "go ponder infinite", "stop"},
        {"7k/8/8/8/8/8/r7/K7 w - -", "go infinite", "stop"},                // one legal move
        {"7k/8/8/8/8/8/r7/K7 w - -", "go ponder wtime 5000 btime 5000", "ponderhit"},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -", "go ponder depth 2", "ponderhit"}};
    for (const auto& c : cases) {
        set_position(c.fen);
        engine.send(c.go);
        std::vector<std::string> early = engine.lines_within(0.6);
        EXPECT_EQ(count_starting(early, "bestmove"), 0) << c.fen << " " << c.go;
        engine.send(c.release);
        SearchOutput out = finish_search(engine, 5.0);
        expect_sound_search(referee, out);
        EXPECT_EQ(count_starting(lines_until_ready(engine), "bestmove"), 0);
    }
}

// 2. A "go" while a ponder search is held: the held search is reported, then the new one
//    runs, and input is read all the while.
TEST_F(BlackboxConduct, GoDuringAHeldPonderSearchStartsTheNewSearch) {
    set_position("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    engine.send("go ponder wtime 1000 btime 1000");
    // The mate is found at once; the report is held from then on.
    std::string line;
    ASSERT_TRUE(engine.wait_for("info depth 1 ", line, LONG_WAIT));
    engine.lines_within(0.3);
    set_position("", {"e2e4"});
    engine.send("go depth 3");
    SearchOutput first = finish_search(engine, 5.0);
    EXPECT_EQ(first.bestmove, "a1a8");
    SearchOutput second = finish_search(engine, LONG_WAIT);
    expect_sound_search(referee, second);
    EXPECT_EQ(count_starting(lines_until_ready(engine, 5.0), "bestmove"), 0);
}

TEST_F(BlackboxConduct, GoDuringARunningSearchReportsItBeforeTheNewOne) {
    set_position("");
    engine.send("go infinite");
    engine.lines_within(0.2);
    engine.send("go depth 2");
    SearchOutput first = finish_search(engine, 5.0);
    expect_sound_search(referee, first);
    SearchOutput second = finish_search(engine, LONG_WAIT);
    expect_sound_search(referee, second);
    EXPECT_EQ(count_starting(lines_until_ready(engine), "bestmove"), 0);
}

// 3. "stop" without a search says nothing.
TEST_F(BlackboxConduct, StopWithoutSearchPrintsNothing) {
    engine.send("stop");
    EXPECT_EQ(lines_until_ready(engine), std::vector<std::string>{"readyok"});
    set_position("");
    SearchOutput out = search(engine, "go depth 2");
    expect_sound_search(referee, out);
    engine.send("stop");
    engine.send("stop");
    EXPECT_EQ(lines_until_ready(engine), std::vector<std::string>{"readyok"});
}

// 4. A legal move whenever there is one; "null" only without legal moves.
TEST_F(BlackboxConduct, EveryPositionWithMovesGetsALegalMove) {
    set_position("", {"e2e4"});
    SearchOutput out = search(engine, "go depth 0");
    expect_sound_search(referee, out);
    EXPECT_GE(deepest(out.lines), 1);

    engine.send("go depth 200");
    engine.lines_within(0.3);
    engine.send("stop");
    out = finish_search(engine, 5.0);
    expect_sound_search(referee, out);

    // 104 plies without capture or pawn move.
    std::vector<std::string> shuffle;
    for (int i = 0; i < 26; i++) {
        shuffle.insert(shuffle.end(), {"g1f3", "g8f6", "f3g1", "f6g8"});
    }
    set_position("", shuffle);
    out = search(engine, "go depth 3");
    expect_sound_search(referee, out);

    set_position("", {"e2e4"});
    engine.send("go nodes 1");
    out = finish_search(engine);
    expect_sound_search(referee, out);
}

TEST_F(BlackboxConduct, OnlyAPositionWithoutMovesGetsNull) {
    const char* fens[] = {"R5k1/5ppp/8/8/8/8/8/6K1 b - -",   // checkmated
                          "7k/5Q2/6K1/8/8/8/8/8 b - -"};     // stalemated
    for (const char* fen : fens) {
        set_position(fen);
        SearchOutput out = search(engine, "go depth 5");
        EXPECT_EQ(out.bestmove, "null") << fen;
        EXPECT_TRUE(out.ponder.empty());
    }
}

// 5. One-word commands read nothing of the commands before them.
TEST_F(BlackboxConduct, OneWordCommandsStandAlone) {
    engine.send("position startpos moves e2e4 e7e5");
    engine.send("position startpos");
    referee.set("");
    SearchOutput out = search(engine, "go depth 2");
    expect_sound_search(referee, out);  // a white move: the old moves were not replayed

    engine.send("go depth 1");
    finish_search(engine);
    out = search(engine, "go");
    expect_sound_search(referee, out);
}

// 6. Position moves are checked; a failing FEN keeps the previous position.
TEST_F(BlackboxConduct, PositionStopsAtTheFirstIllegalMove) {
    engine.send("position startpos moves e2e4 e7e5 e1e3 g1f3");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string", line, LONG_WAIT));
    EXPECT_NE(line.find("e1e3"), std::string::npos);
    referee.set("", {"e2e4", "e7e5"});
    SearchOutput out = search(engine, "go depth 3");
    expect_sound_search(referee, out);

    engine.send("position fen 8/4P3/8/8/8/8/k7/4K3 w - - moves e7e8");
    ASSERT_TRUE(engine.wait_for("info string", line, LONG_WAIT));
    EXPECT_NE(line.find("e7e8"), std::string::npos);
    engine.send("position fen 8/4P3/8/8/8/8/k7/4K3 w - - moves e7e8r");
    referee.set("8/4P3/8/8/8/8/k7/4K3 w - -", {"e7e8r"});
    out = search(engine, "go depth 3");
    expect_sound_search(referee, out);

    engine.send("position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - moves e2e4");
    std::vector<std::string> said = lines_until_ready(engine);
    EXPECT_EQ(said, (std::vector<std::string>{"info string Illegal EPD record", "readyok"}));
    out = search(engine, "go depth 3");  // still the rook promotion position
    expect_sound_search(referee, out);
}

// 7. Long lines stay bounded; an overlong one is dropped whole.
TEST_F(BlackboxConduct, LongLinesAreBoundedAndOverlongLinesDropped) {
    engine.send("setoption name Log value true");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string Log set to 1", line, LONG_WAIT));
    std::string longest = "debug " + std::string(4088, 'x');
    engine.send(longest);
    ASSERT_TRUE(engine.wait_for("CMD: debug", line, LONG_WAIT));
    EXPECT_EQ(line, "CMD: " + longest.substr(0, 4090));

    // Cut into pieces this would be "quit" and blanks.
    engine.send("quit" + std::string(70000, ' ') + "x");
    std::vector<std::string> said = lines_until_ready(engine);
    EXPECT_EQ(said, (std::vector<std::string>{"info string input line longer than 65534 characters ignored",
                                              "CMD: isready", "readyok"}));
    EXPECT_EQ(engine.wait_exit(0.2), -1);  // still running
}

// 8. Options that touch the table, the threads or the tablebases stop a search first.
TEST_F(BlackboxConduct, OptionsDuringASearchStopItFirst) {
    const char* changes[] = {"setoption name Hash value 8", "setoption name Threads value 2",
                             "setoption name Clear Hash", "setoption name SyzygyPath value /no/such/dir",
                             "ucinewgame", "setoption name Threads value 1"};
    for (const char* change : changes) {
        set_position("", {"d2d4"});
        engine.send("go infinite");
        engine.lines_within(0.2);
        engine.send(change);
        std::vector<std::string> said = lines_until_ready(engine, 10.0);
        EXPECT_EQ(count_starting(said, "bestmove"), 0) << change;  // infinite: held until stop
        engine.send("stop");
        SearchOutput out = finish_search(engine, 5.0);
        expect_sound_search(referee, out);
        out = search(engine, "go depth 3");
        expect_sound_search(referee, out);
    }
}

// 9. The end of input ends the program as "quit" does, also during a search.
TEST_F(BlackboxConduct, EndOfInputEndsTheProgram) {
    set_position("");
    engine.send("go infinite");
    engine.lines_within(0.2);
    engine.close_input();
    EXPECT_EQ(engine.wait_exit(10.0), 0);
}

TEST_F(BlackboxConduct, QuitDuringASearchEndsWithoutBestmove) {
    set_position("");
    engine.send("go infinite");
    engine.lines_within(0.2);
    engine.send("quit");
    std::vector<std::string> rest = engine.lines_within(1.0);
    EXPECT_EQ(count_starting(rest, "bestmove"), 0);
    EXPECT_EQ(engine.wait_exit(10.0), 0);
}

// 10. "isready" is answered at once, also during a search.
TEST_F(BlackboxConduct, IsreadyIsAnsweredDuringASearch) {
    set_position("");
    engine.send("setoption name Threads value 2");
    engine.send("go infinite");
    engine.lines_within(0.3);
    std::vector<double> delays;
    for (int i = 0; i < 5; i++) {
        double start = now_seconds();
        std::string line;
        engine.send("isready");
        ASSERT_TRUE(engine.wait_for("readyok", line, 5.0));
        delays.push_back(now_seconds() - start);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("isready during a search: median %.1f ms\n", delays[2] * 1000);
    EXPECT_LT(delays[2], 0.25);
    engine.send("stop");
    expect_sound_search(referee, finish_search(engine, 5.0));
}

TEST_F(BlackboxConduct, StopReachesBestmoveQuickly) {
    std::vector<double> delays;
    for (int i = 0; i < 5; i++) {
        set_position("", {"e2e4", "c7c5"});
        engine.send("go infinite");
        engine.lines_within(0.15);
        double start = now_seconds();
        engine.send("stop");
        SearchOutput out = finish_search(engine, 5.0);
        delays.push_back(now_seconds() - start);
        expect_sound_search(referee, out);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("stop to bestmove: median %.1f ms, worst %.1f ms\n", delays[2] * 1000, delays[4] * 1000);
    EXPECT_LT(delays[2], 0.25);
}

// Every "go" stands on its own words.
TEST_F(BlackboxConduct, DepthOfAnEarlierGoDoesNotLimitALaterOne) {
    set_position("", {"e2e4", "e7e5"});
    SearchOutput out = search(engine, "go depth 3");
    EXPECT_EQ(deepest(out.lines), 3);
    out = search(engine, "go movetime 500");
    expect_sound_search(referee, out);
    EXPECT_GT(deepest(out.lines), 3);
}

TEST_F(BlackboxConduct, NodesOfAnEarlierGoDoNotLimitALaterOne) {
    set_position("", {"e2e4", "e7e5"});
    SearchOutput out = search(engine, "go nodes 5000");
    expect_sound_search(referee, out);
    // Depth 8 of this position takes about 13,000 nodes on every machine, however slow.
    out = search(engine, "go depth 8");
    expect_sound_search(referee, out);
    EXPECT_EQ(deepest(out.lines), 8);
    EXPECT_GT(last_nodes(out.lines), 5000);
}

TEST_F(BlackboxConduct, SyzygyPathHoldingDepthChangesNoSearch) {
    engine.send("setoption name SyzygyPath value /no/such/depth1");
    set_position("", {"d2d4", "d7d5"});
    // A node count reaches the same depth on every machine, however slow the build.
    SearchOutput out = search(engine, "go nodes 20000");
    expect_sound_search(referee, out);
    EXPECT_GE(deepest(out.lines), 3);
}

TEST(BlackboxConductLog, IncrementOfAnEarlierGoIsNotKept) {
    EngineProcess engine;  // no "uci": the log stays on
    engine.send("position startpos");
    engine.send("go wtime 10000 btime 10000 winc 1000 binc 1000");
    engine.send("stop");
    ASSERT_FALSE(finish_search(engine).bestmove.empty());
    engine.send("go wtime 10000 btime 10000");
    engine.send("stop");
    ASSERT_FALSE(finish_search(engine).bestmove.empty());
    std::vector<std::string> targets;
    std::string log = engine.read_file("vesk.log");
    for (size_t at = 0; (at = log.find("trg_time= ", at)) != std::string::npos; at += 10)
        targets.push_back(log.substr(at + 10, log.find(' ', at + 10) - at - 10));
    // 10 s, 38 moves to go, Ponder on: 10 / 39 * 1.3; the increment adds 1 * 10 / 12.
    EXPECT_EQ(targets, (std::vector<std::string>{"1.167", "0.333"}));
}

}  // namespace
