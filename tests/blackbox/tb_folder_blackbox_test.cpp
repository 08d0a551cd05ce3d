// Tablebase folders holding an entry named as a table that is no regular file, through the
// real binary. The tablebase kit opens its files by name itself, and a named pipe among them
// blocked it for ever: "isready" after SyzygyPath, or the start when vesk.rc names the
// folder, was never answered. Every wait here is bounded, so that such a hang fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "blackbox_helpers.h"
#include "test_setup.h"

namespace {

// A refusal comes at once; a blocked kit never answers.
double answer_wait() { return 10.0 * time_slack(); }

struct Entry {
    const char* name;
    bool folder;  // a folder of that name, else a named pipe
};

// A folder with the real KQvK and KRvK tables and the WDL file of KPvK (3 WDL tables), and
// the given entries that are no regular file.
void make_table_folder(const WorkDir& dir, const std::vector<Entry>& entries) {
    for (const char* table : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz", "KPvK.rtbw"})
        std::filesystem::copy_file(testdata_path(std::string("syzygy/") + table), dir.file(table));
    for (const Entry& e : entries) {
        if (e.folder) {
            std::filesystem::create_directory(dir.file(e.name));
        } else {
            ASSERT_EQ(mkfifo(dir.file(e.name).c_str(), 0644), 0) << e.name;
        }
    }
}

std::string refusal(const WorkDir& dir, const Entry& e) {
    return "info string cannot read " + dir.file(e.name) + ": " +
           (e.folder ? "it is a folder" : "it is not a regular file");
}

// The lines up to "readyok", those between the first and the last two in name order: the
// refusals come in the order the folder lists its entries.
std::vector<std::string> sorted_answer(EngineProcess& engine) {
    std::vector<std::string> said = lines_until_ready(engine, answer_wait());
    if (said.size() > 3) std::sort(said.begin() + 1, said.end() - 2);
    return said;
}

EngineProcess::Options engine_options(const std::vector<std::string>& environment = {}) {
    EngineProcess::Options options{{"-hash", "1"}};
    options.environment = environment;
    return options;
}

// Each entry named as a table (WDL, DTM or DTZ file) that is a pipe or a folder is refused in
// one line; the regular tables of the folder are all found.
TEST(BlackboxTablebaseFolder, EntryThatIsNoRegularFileIsRefusedAndTheTablesKept) {
    const std::vector<std::vector<Entry>> cases = {
        {{"KQvKQ.rtbw", false}},
        {{"KPvK.rtbz", false}},
        {{"KPvK.rtbm", false}},
        {{"KQvKQ.rtbw", true}},
        {{"KRvKR.rtbw", false}, {"KNvKN.rtbw", true}, {"KPvK.rtbz", false}},
    };
    EngineProcess engine(engine_options());
    std::string line;
    engine.send("uci");
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    for (const std::vector<Entry>& entries : cases) {
        WorkDir dir;
        make_table_folder(dir, entries);
        engine.send("setoption name SyzygyPath value " + dir.path);
        std::vector<std::string> expected = {"info string SyzygyPath set to " + dir.path};
        for (const Entry& e : entries) expected.push_back(refusal(dir, e));
        std::sort(expected.begin() + 1, expected.end());
        expected.push_back("info string found 3 tablebases");
        expected.push_back("readyok");
        ASSERT_EQ(sorted_answer(engine), expected) << entries[0].name;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// A search in the folder's tables still probes them: a won KQvK is scored from the table.
TEST(BlackboxTablebaseFolder, KeptTablesAnswerTheSearch) {
    WorkDir dir;
    make_table_folder(dir, {{"KQvKQ.rtbw", false}, {"KPvK.rtbz", false}});
    EngineProcess engine(engine_options());
    engine.send("setoption name SyzygyPath value " + dir.path);
    const std::vector<std::string> said = sorted_answer(engine);
    ASSERT_TRUE(has_line(said, "info string found 3 tablebases")) << joined(said);
    Referee referee;
    ASSERT_TRUE(referee.set("8/8/8/4k3/8/8/8/3QK3 w - - 0 1"));
    engine.send(referee.position_command());
    const SearchOutput out = search(engine, "go depth 5");
    expect_sound_search(referee, out);
    EXPECT_GT(last_figure(out.lines, "tbhits"), 0) << joined(out.lines);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// vesk.rc naming such a folder: the start goes on to "uciok", with the refusal and the
// tables found said before it.
TEST(BlackboxTablebaseFolder, ParameterFileNamingTheFolderStarts) {
    WorkDir tables, dir;
    make_table_folder(tables, {{"KQvKQ.rtbw", false}});
    dir.write("vesk.rc", "SyzygyPath " + tables.path + "\n");
    EngineProcess engine(dir, {"-hash", "1"});
    engine.send("uci");
    std::string line;
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("uciok", line, answer_wait(), &seen)) << joined(seen);
    EXPECT_EQ(count_equal(seen, refusal(tables, {"KQvKQ.rtbw", false})), 1) << joined(seen);
    EXPECT_EQ(count_equal(seen, "info string found 3 tablebases"), 1) << joined(seen);
    EXPECT_EQ(lines_until_ready(engine, answer_wait()), std::vector<std::string>{"readyok"});
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// The folders keep the order given, a stood-in one too: the kit takes a table from the first
// folder that has it. Folder a holds a cut KRvK.rtbw (unusable) and a pipe; folder b the
// good KQvK and KRvK tables.
TEST(BlackboxTablebaseFolder, StoodInFolderKeepsItsPlaceInTheOrder) {
    WorkDir a, b;
    ASSERT_EQ(mkfifo(a.file("KQvKQ.rtbw").c_str(), 0644), 0);
    a.write("KRvK.rtbw", read_text(testdata_path("syzygy/KRvK.rtbw")).substr(0, 100));
    for (const char* table : {"KQvK.rtbw", "KRvK.rtbw"})
        std::filesystem::copy_file(testdata_path(std::string("syzygy/") + table), b.file(table));
    EngineProcess engine(engine_options());
    const struct {
        std::string path;
        int found;
    } cases[] = {{a.path + ":" + b.path, 1}, {b.path + ":" + a.path, 2}};
    for (const auto& c : cases) {
        engine.send("setoption name SyzygyPath value " + c.path);
        const std::vector<std::string> said = lines_until_ready(engine, answer_wait());
        EXPECT_EQ(count_equal(said, "info string found " + std::to_string(c.found) + " tablebases"), 1)
            << c.path << "\n" << joined(said);
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// The private folder of links is made only for a folder that needs it, goes when the tables
// are set again, and at the end. The engine's temp folder is one of the test's.
TEST(BlackboxTablebaseFolder, PrivateFoldersAreRemoved) {
    WorkDir temp, piped, plain;
    make_table_folder(piped, {{"KQvKQ.rtbw", false}});
    make_table_folder(plain, {});
    auto made = [&temp] {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path)) n++;
        return n;
    };
    EngineProcess engine(engine_options({"TMPDIR=" + temp.path}));
    const struct {
        const WorkDir& folder;
        int made;
    } steps[] = {{piped, 1}, {plain, 0}, {piped, 1}};
    for (const auto& step : steps) {
        engine.send("setoption name SyzygyPath value " + step.folder.path);
        const std::vector<std::string> said = lines_until_ready(engine, answer_wait());
        ASSERT_TRUE(has_line(said, "info string found 3 tablebases")) << joined(said);
        EXPECT_EQ(made(), step.made) << step.folder.path;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    EXPECT_EQ(made(), 0);
}

}  // namespace
