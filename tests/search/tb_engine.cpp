// Tablebases through the real engine: the SyzygyPath option, the scores and tbhits of the
// analysis lines, and many threads searching right after the tables were set.
#include "../blackbox/blackbox_helpers.h"
#include "tb_helpers.h"

namespace {

// A started engine in UCI mode with the test tables.
void start_with_tables(EngineProcess& engine, int threads = 1) {
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    if (threads > 1) engine.send("setoption name Threads value " + std::to_string(threads));
    engine.send("setoption name SyzygyPath value " + syzygy_dir());
    ASSERT_TRUE(engine.wait_for("info string found", line, LONG_WAIT));
    EXPECT_EQ(line, "info string found 35 tablebases");
}

std::string field_after(const std::string& line, const std::string& key) {
    std::vector<std::string> w = words_of(line);
    for (size_t i = 0; i + 1 < w.size(); i++)
        if (w[i] == key) return key == "score" && i + 2 < w.size() ? w[i + 1] + " " + w[i + 2] : w[i + 1];
    return "";
}

std::vector<std::string> analysis_lines(const SearchOutput& out) {
    std::vector<std::string> lines;
    for (const std::string& line : out.lines)
        if (line.rfind("info", 0) == 0 && line.find(" pv ") != std::string::npos) lines.push_back(line);
    return lines;
}

// True when the list holds the move with this UCI text.
bool in_list(const std::vector<Move>& moves, const std::string& text) {
    for (Move m : moves)
        if (move_name(m) == text) return true;
    return false;
}

TEST(TbBlackbox, SyzygyPathAnswersThenEmptyPathStopsProbing) {
    EngineProcess engine;
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send("setoption name SyzygyPath value " + syzygy_dir());
    std::vector<std::string> seen = lines_until_ready(engine);
    EXPECT_EQ(seen, (std::vector<std::string>{"info string SyzygyPath set to " + syzygy_dir(),
                                               "info string found 35 tablebases", "readyok"}));
    engine.send("setoption name SyzygyPath value <empty>");
    seen = lines_until_ready(engine);
    EXPECT_EQ(seen, (std::vector<std::string>{"info string SyzygyPath set to <empty>", "readyok"}));

    engine.send("position fen 8/8/8/8/3k4/8/8/KBN5 w - - 0 1");
    SearchOutput out = search(engine, "go depth 6");
    ASSERT_FALSE(out.bestmove.empty());
    for (const std::string& l : analysis_lines(out)) {
        EXPECT_EQ(field_after(l, "tbhits"), "0") << l;
        EXPECT_NE(field_after(l, "score"), "cp 9800") << l;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(TbBlackbox, TablebaseRootsShowTheTablebaseScore) {
    if (!oracle_available()) GTEST_SKIP() << "the fathom program is not installed";
    struct Case { const char* fen; const char* score; int root_class; };
    const Case cases[] = {
        {"8/8/8/8/3k4/8/8/KBN5 w - - 0 1", "cp 9800", 4},    // bishop and knight win
        {"8/8/8/8/8/2k5/8/KR6 b - - 0 1", "cp -9800", 0},    // rook wins, from the losing side
        {"8/8/3k4/3r4/8/8/3R4/3K4 w - - 0 1", "cp 0", 2},    // rook against rook
        {"8/5k2/8/8/8/7q/4Q3/2K5 b - - 0 1", "cp 0", 2},     // drawn, some moves lose
    };
    EngineProcess engine;
    start_with_tables(engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        OracleAnswer oracle = ask_oracle(c.fen);
        ASSERT_TRUE(oracle.answered);
        ASSERT_EQ(oracle.wdl_class, c.root_class);
        engine.send(std::string("position fen ") + c.fen);
        SearchOutput out = search(engine, "go depth 8");
        std::vector<std::string> lines = analysis_lines(out);
        ASSERT_FALSE(lines.empty());
        for (const std::string& l : lines) {
            std::string score = field_after(l, "score");
            EXPECT_TRUE(score == c.score || score.rfind("mate", 0) == 0) << l;
        }
        EXPECT_GT(std::stoll(field_after(lines.back(), "tbhits")), 0) << lines.back();
        // The search keeps the root's class: its move is one the oracle counts as such.
        const std::vector<Move>& keeping = c.root_class == 4 ? oracle.winning
                                           : c.root_class == 2 ? oracle.drawing : oracle.losing;
        EXPECT_TRUE(in_list(keeping, out.bestmove)) << "bestmove " << out.bestmove;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// Seven pieces: the root is not in the tables, so all threads search, and they reach many
// different four-piece endings through captures once all of them run.
TEST(TbBlackbox, EightThreadsSearchRightAfterTheTablesAreSet) {
    const char* fen = "4k3/1p3b2/8/3r4/8/2N2Q2/5P2/4K3 w - - 0 1";
    for (int run = 1; run <= 8; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        EngineProcess engine;
        start_with_tables(engine, 8);
        engine.send(std::string("position fen ") + fen);
        SearchOutput out = search(engine, "go depth 10");
        Referee referee;
        ASSERT_TRUE(referee.set(fen));
        expect_sound_search(referee, out);
        std::vector<std::string> lines = analysis_lines(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_GT(std::stoll(field_after(lines.back(), "tbhits")), 0) << lines.back();
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
}

}  // namespace
