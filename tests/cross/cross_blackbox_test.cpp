// The checks every build must pass through its pipes, run by scripts/cross_test.sh on the
// Windows and 32-bit builds under their emulators (VESK_ENGINE names the binary,
// VESK_RUNNER the emulator command) and on this build directly. Node counts are compared
// with this build's own binary: with one thread a fixed depth gives the same count on every
// platform, so any difference is a platform fault.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../blackbox/blackbox_helpers.h"
#include "test_setup.h"

namespace {

// Emulated engines start slowly (wine sets itself up) and search up to ten times slower.
constexpr double START_WAIT = 120.0;
constexpr double SEARCH_WAIT = 180.0;

bool windows_engine() {
    const char* name = engine_binary();
    size_t n = std::strlen(name);
    return n > 4 && std::strcmp(name + n - 4, ".exe") == 0;
}

// A folder as the engine under test names it: wine shows the Linux root as drive Z:.
std::string engine_path(const std::string& linux_path) {
    if (!windows_engine()) return linux_path;
    std::string path = "Z:" + linux_path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void start_uci(EngineProcess& engine, std::vector<std::string>* seen = nullptr) {
    ASSERT_TRUE(engine.started());
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, START_WAIT, seen));
}

// The answers to "isready" among the lines that arrive until the marker search ends.
int count_readyok(EngineProcess& engine) {
    engine.send("go depth 1");
    SearchOutput out = finish_search(engine, SEARCH_WAIT);
    EXPECT_FALSE(out.bestmove.empty());
    return int(std::count(out.lines.begin(), out.lines.end(), std::string("readyok")));
}

// The move's from-square rank, '1'..'8'.
char from_rank(const std::string& move) { return move.size() >= 2 ? move[1] : '?'; }

TEST(CrossBlackbox, UciSessionThroughPipes) {
    EngineProcess engine;
    std::vector<std::string> seen;
    start_uci(engine, &seen);
    std::string line;
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok", line, START_WAIT, &seen));

    Referee referee;
    engine.send("position startpos moves e2e4 e7e5 g1f3");
    ASSERT_TRUE(referee.set("", {"e2e4", "e7e5", "g1f3"}));
    SearchOutput out = search(engine, "go depth 6", SEARCH_WAIT);
    expect_sound_search(referee, out);
    EXPECT_EQ(deepest(out.lines), 6);
    seen.insert(seen.end(), out.lines.begin(), out.lines.end());

    // An infinite search answers only "stop".
    engine.send("go infinite");
    std::vector<std::string> early = engine.lines_within(0.5);
    for (const std::string& l : early) EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
    engine.send("stop");
    SearchOutput stopped = finish_search(engine, SEARCH_WAIT);
    expect_sound_search(referee, stopped);
    seen.insert(seen.end(), stopped.lines.begin(), stopped.lines.end());

    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(START_WAIT), 0);
    // The timer resolution is raised without complaint where the system has a timer.
    for (const std::string& l : seen) EXPECT_EQ(l.find("rror setting timer resolution"), std::string::npos) << l;
}

// A GUI writes several commands at once, and a pipe may cut a line anywhere: every
// complete line is a command, and a cut line waits for its end.
TEST(CrossBlackbox, PipeReaderTakesEveryLineOfOneWriteAndJoinsSplitLines) {
    EngineProcess engine;
    start_uci(engine);
    engine.send_raw("isready\nisready\r\nposition startpos moves e2e4\nisready\n");
    EXPECT_EQ(count_readyok(engine), 3);

    // Black to move after e2e4: a best move from rank 7 or 8 shows the move arrived whole.
    engine.send_raw("position startpos moves e2");
    usleep(300 * 1000);  // long enough for the engine to read the first piece alone
    engine.send_raw("e4\nisre");
    usleep(300 * 1000);
    engine.send_raw("ady\n");
    SearchOutput out = search(engine, "go depth 3", SEARCH_WAIT);
    int readyok = int(std::count(out.lines.begin(), out.lines.end(), std::string("readyok")));
    EXPECT_EQ(readyok, 1);
    ASSERT_FALSE(out.bestmove.empty());
    EXPECT_TRUE(from_rank(out.bestmove) == '7' || from_rank(out.bestmove) == '8') << out.bestmove;

    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(START_WAIT), 0);
}

// The tables are found through a path list in the build's own separator (a missing folder
// first), and a root in the tables is scored from them.
TEST(CrossBlackbox, TablebaseRootProbeWithTheTestTables) {
    EngineProcess engine;
    start_uci(engine);
    const char separator = windows_engine() ? ';' : ':';
    std::string path = engine_path("/nonexistent-vesk-tables") + separator + engine_path(testdata_path("syzygy"));
    engine.send("setoption name SyzygyPath value " + path);
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string found", line, START_WAIT));
    EXPECT_EQ(line, "info string found 35 tablebases");

    // King, bishop and knight against king: a tablebase win at the root.
    Referee referee;
    const char* fen = "8/8/8/8/3k4/8/8/KBN5 w - - 0 1";
    ASSERT_TRUE(referee.set(fen));
    engine.send(std::string("position fen ") + fen);
    SearchOutput out = search(engine, "go depth 4", SEARCH_WAIT);
    expect_sound_search(referee, out);
    bool tablebase_score = false;
    for (const std::string& l : out.lines)
        if (l.find(" score cp 9799 ") != std::string::npos || l.find(" score cp 9800 ") != std::string::npos)
            tablebase_score = true;
    EXPECT_TRUE(tablebase_score) << "no tablebase score in the analysis";

    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(START_WAIT), 0);
}

// A folder named as a table among the tables is refused in one line that joins folder and
// name with the platform's one separator, and the folder's tables are still found.
TEST(CrossBlackbox, TableNamedFolderIsRefusedWithOneSeparator) {
    WorkDir tables;
    for (const char* table : {"KQvK.rtbw", "KRvK.rtbw"})
        std::filesystem::copy_file(testdata_path(std::string("syzygy/") + table), tables.file(table));
    std::filesystem::create_directory(tables.file("KQvKQ.rtbw"));
    EngineProcess engine;
    start_uci(engine);
    const std::string folder = engine_path(tables.path);
    engine.send("setoption name SyzygyPath value " + folder);
    std::string line;
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("info string found", line, START_WAIT, &seen));
    EXPECT_EQ(line, "info string found 2 tablebases");
    const std::string refusal = "info string cannot read " + folder + (windows_engine() ? "\\" : "/") +
                                "KQvKQ.rtbw: it is a folder";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), refusal), 1) << refusal;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(START_WAIT), 0);
}

// A new game as a GUI starts one: the "isready" after it has the whole table in use.
long long search_nodes(EngineProcess& engine, const char* fen, int depth) {
    engine.send("ucinewgame");
    lines_until_ready(engine, START_WAIT);
    engine.send(std::string("position fen ") + fen);
    SearchOutput out = search(engine, "go depth " + std::to_string(depth), SEARCH_WAIT);
    EXPECT_FALSE(out.bestmove.empty()) << fen;
    return last_nodes(out.lines);
}

TEST(CrossBlackbox, OneThreadFixedDepthNodeCountsEqualThisBuilds) {
    struct Case {
        const char* fen;
        int depth;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 9},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 7},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 12},
    };
    EngineProcess tested;
    EngineProcess::Options own;
    own.own_build = true;
    EngineProcess reference(own);
    start_uci(tested);
    start_uci(reference);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        long long expected = search_nodes(reference, c.fen, c.depth);
        ASSERT_GT(expected, 0);
        EXPECT_EQ(search_nodes(tested, c.fen, c.depth), expected);
    }
    tested.send("quit");
    reference.send("quit");
    EXPECT_EQ(tested.wait_exit(START_WAIT), 0);
    EXPECT_EQ(reference.wait_exit(START_WAIT), 0);
}

// A book as each build writes it: "mkbook" of the same games gives the same records, packed
// in 14 bytes on Windows and 16 elsewhere, and the build that wrote it plays from it.
TEST(CrossBlackbox, BookWrittenByThisBuildIsReadBackByIt) {
    WorkDir work;
    const std::string tested_dir = work.path, reference_dir = work.file("reference");
    std::filesystem::create_directory(reference_dir);
    std::string games;
    for (int i = 0; i < 10; i++)
        games += "[Event \"book\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";
    for (const std::string& dir : {tested_dir, reference_dir}) std::ofstream(dir + "/book.pgn") << games;

    auto build = [](EngineProcess& engine) {
        ASSERT_TRUE(engine.started());
        engine.send("mkbook");
        std::string line;
        ASSERT_TRUE(engine.wait_for("done", line, SEARCH_WAIT));
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(START_WAIT), 0);
    };
    {
        EngineProcess tested(EngineProcess::Options{{"-c"}, 0, tested_dir, false});
        build(tested);
        EngineProcess reference(EngineProcess::Options{{"-c"}, 0, reference_dir, true});
        build(reference);
    }
    const uintmax_t record = windows_engine() ? 14 : 16;
    const uintmax_t tested_size = std::filesystem::file_size(tested_dir + "/book.opn");
    const uintmax_t reference_size = std::filesystem::file_size(reference_dir + "/book.opn");
    ASSERT_GT(reference_size, 0u);
    EXPECT_EQ(reference_size % 16, 0u);
    EXPECT_EQ(tested_size % record, 0u) << tested_size;
    EXPECT_EQ(tested_size / record, reference_size / 16);

    // Only 1. e4 has games behind it: the book answers with it at once.
    std::filesystem::rename(tested_dir + "/book.opn", tested_dir + "/vesk.opn");
    {
        EngineProcess engine(EngineProcess::Options{{}, 0, tested_dir, false});
        start_uci(engine);
        engine.send("setoption name OwnBook value true");
        engine.send("position startpos");
        SearchOutput out = search(engine, "go wtime 60000 btime 60000", SEARCH_WAIT);
        EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "info string book move"), out.lines.end());
        EXPECT_EQ(out.bestmove, "e2e4");
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(START_WAIT), 0);
    }
}

}  // namespace
