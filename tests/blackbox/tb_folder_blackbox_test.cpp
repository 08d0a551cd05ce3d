// Tablebase folders holding an entry named as a table that is no regular file, through the
// real binary. The tablebase kit opens its files by name itself, and a named pipe among them
// blocked it for ever: "isready" after SyzygyPath, or the start when vesk.rc names the
// folder, was never answered. Every wait here is bounded, so that such a hang fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
void make_table_folder(const std::string& folder, const std::vector<Entry>& entries) {
    for (const char* table : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz", "KPvK.rtbw"})
        std::filesystem::copy_file(testdata_path(std::string("syzygy/") + table), folder + "/" + table);
    for (const Entry& e : entries) {
        const std::string name = folder + "/" + e.name;
        if (e.folder) {
            std::filesystem::create_directory(name);
        } else {
            ASSERT_EQ(mkfifo(name.c_str(), 0644), 0) << e.name;
        }
    }
}

void make_table_folder(const WorkDir& dir, const std::vector<Entry>& entries) { make_table_folder(dir.path, entries); }

std::string refusal(const WorkDir& dir, const Entry& e) {
    return "info string cannot read " + dir.file(e.name) + ": " +
           (e.folder ? "it is a folder" : "it is not a regular file");
}

// The line saying that no private folder for the tables of folder could be made in temp.
std::string no_private_folder(const std::string& folder, const std::string& temp, const std::string& reason) {
    return "info string cannot make a private folder for the tables of " + folder + " in " + temp + ": " + reason;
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

// The names in a folder, sorted.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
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

// The answer to the folder with one pipe among its tables: the refusal and all 3 tables,
// and no other line (none blames the tables folder for the temp folder's failing).
std::vector<std::string> piped_answer(const WorkDir& piped) {
    return {"info string SyzygyPath set to " + piped.path, refusal(piped, {"KQvKQ.rtbw", false}),
            "info string found 3 tablebases", "readyok"};
}

// Past "uciok": from there on the engine echoes no command.
void start_uci(EngineProcess& engine) {
    std::string line;
    engine.send("uci");
    ASSERT_TRUE(engine.wait_for("uciok", line, answer_wait()));
}

// A $TMPDIR where no private folder can or may be made: the folder of links is made in /tmp
// and the tables are all found. The kit splits its path at ':', and a long name would crowd
// the kit's path: such folders, though they exist, are not used.
TEST(BlackboxTablebaseFolder, UnusableTempFolderFallsBackToTmp) {
    WorkDir piped, temps;
    make_table_folder(piped, {{"KQvKQ.rtbw", false}});
    const std::string with_colon = temps.file("a:b");
    const std::string long_name = temps.file(std::string(200, 'x')) + "/" + std::string(100, 'y');
    std::filesystem::create_directory(with_colon);
    std::filesystem::create_directories(long_name);
    const std::string cases[] = {"/nonexistent-vesk-temp", "/proc", "", with_colon, long_name,
                                 "/nonexistent/" + std::string(5000, 'z')};
    for (const std::string& temp : cases) {
        EngineProcess engine(engine_options({"TMPDIR=" + temp}));
        start_uci(engine);
        engine.send("setoption name SyzygyPath value " + piped.path);
        EXPECT_EQ(lines_until_ready(engine, answer_wait()), piped_answer(piped)) << temp.substr(0, 80);
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
    EXPECT_TRUE(entries(with_colon).empty());
    EXPECT_TRUE(entries(long_name).empty());
}

// Where no private folder can be made at all ($TMPDIR missing, /tmp read-only in a mount
// namespace of the engine's own), a line for each temp folder tried names the folder whose
// stand-in failed, the temp folder and why; that folder is left out and the other folders'
// tables are found.
TEST(BlackboxTablebaseFolder, NoPrivateFolderAnywhereIsSaidForEachTempFolder) {
    if (engine_is_emulated()) GTEST_SKIP() << "the engine runs under an emulator";
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and mount namespaces here";
    WorkDir tables;
    std::filesystem::create_directory(tables.file("piped"));
    std::filesystem::create_directory(tables.file("plain"));
    ASSERT_EQ(mkfifo(tables.file("piped/KQvKQ.rtbw").c_str(), 0644), 0);
    std::filesystem::copy_file(testdata_path("syzygy/KQvK.rtbw"), tables.file("piped/KQvK.rtbw"));
    for (const char* table : {"KRvK.rtbw", "KPvK.rtbw"})
        std::filesystem::copy_file(testdata_path(std::string("syzygy/") + table), tables.file(std::string("plain/") + table));
    // /tmp made read-only where it stands, so that the engine (and the tables, wherever the
    // test's folders are) are still reached through it.
    const std::string script = "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && exec \"$1\" -hash 1";
    EngineProcess::Options options;
    options.program = "unshare";
    options.args = {"-rm", "sh", "-c", script, "sh", engine_binary()};
    options.environment = {"TMPDIR=/nonexistent-vesk-temp"};
    EngineProcess engine(options);
    start_uci(engine);
    const std::string piped = tables.file("piped"), plain = tables.file("plain");
    engine.send("setoption name SyzygyPath value " + piped + ":" + plain);
    const std::vector<std::string> expected = {
        "info string SyzygyPath set to " + piped + ":" + plain,
        "info string cannot read " + piped + "/KQvKQ.rtbw: it is not a regular file",
        no_private_folder(piped, "/nonexistent-vesk-temp", "No such file or directory"),
        no_private_folder(piped, "/tmp", "Read-only file system"),
        "info string found 2 tablebases",
        "readyok",
    };
    EXPECT_EQ(lines_until_ready(engine, answer_wait()), expected);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// A private folder whose lock fails is removed at once, and the next temp folder tried;
// where none is left, a line for each temp folder tried gives its real reason. On a file
// system without locks (ENOLCK) the folder is made and held unlocked. Either way no sweep
// takes a folder whose lock fails: left00 stands for a killed engine's. The engine runs with
// a /tmp of the test's own (a user and mount namespace), its $TMPDIR in there, so that all
// it leaves in both is seen; only the locks of folders fail.
TEST(BlackboxTablebaseFolder, FolderLockFailureLeavesNoFolderAndSaysWhy) {
    if (engine_is_emulated()) GTEST_SKIP() << "the stand-in works on this system's own programs";
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and mount namespaces here";
    for (const std::string program : {engine_binary(), VESK_FLOCK_SHIM}) {
        if (program.rfind("/tmp/", 0) == 0) GTEST_SKIP() << program << " is in /tmp, which the engine does not see";
    }
    const struct {
        const char* error;
        const char* reason;  // null: the folder is made
    } cases[] = {
        {"EIO", "Input/output error"},
        {"EBADF", "Bad file descriptor"},
        {"EWOULDBLOCK", "Resource temporarily unavailable"},
        {"ENOLCK", nullptr},
    };
    const std::vector<std::string> left = {"vesk-tables-left00"};
    for (const auto& c : cases) {
        WorkDir view;  // the engine's /tmp
        std::filesystem::create_directory(view.file("tables"));
        make_table_folder(view.file("tables"), {{"KQvKQ.rtbw", false}});
        std::filesystem::create_directories(view.file("tmpdir/vesk-tables-left00"));
        EngineProcess::Options options;
        options.program = "unshare";
        options.args = {"-rm", "sh", "-c", "mount --bind \"$1\" /tmp && exec \"$2\" -hash 1", "sh", view.path,
                        engine_binary()};
        options.environment = flock_shim(std::string("folders:") + c.error);
        options.environment.push_back("TMPDIR=/tmp/tmpdir");
        EngineProcess engine(options);
        start_uci(engine);
        engine.send("setoption name SyzygyPath value /tmp/tables");
        std::vector<std::string> expected = {"info string SyzygyPath set to /tmp/tables",
                                             "info string cannot read /tmp/tables/KQvKQ.rtbw: it is not a regular file"};
        if (c.reason != nullptr) {
            for (const char* temp : {"/tmp/tmpdir", "/tmp"}) expected.push_back(no_private_folder("/tmp/tables", temp, c.reason));
        }
        expected.push_back(c.reason != nullptr ? "info string found 0 tablebases" : "info string found 3 tablebases");
        expected.push_back("readyok");
        EXPECT_EQ(lines_until_ready(engine, answer_wait()), expected) << c.error;
        EXPECT_EQ(entries(view.path), (std::vector<std::string>{"tables", "tmpdir"})) << c.error;
        std::vector<std::string> made = entries(view.file("tmpdir"));
        const auto kept = std::find(made.begin(), made.end(), left[0]);
        ASSERT_NE(kept, made.end()) << c.error;
        made.erase(kept);
        ASSERT_EQ(made.size(), c.reason != nullptr ? 0u : 1u) << c.error << ": " << joined(made);
        if (c.reason == nullptr) {
            EXPECT_EQ(entries(view.file("tmpdir/" + made[0])).size(), 5u);  // its links
        }
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << c.error;
        EXPECT_EQ(entries(view.file("tmpdir")), left) << c.error;
    }
}

// The private folders (vesk-tables-*) in folder that belong to uid.
std::vector<std::string> private_folders(const std::string& folder, uid_t uid) {
    std::vector<std::string> found;
    for (const std::string& name : entries(folder)) {
        struct stat s {};
        if (name.rfind("vesk-tables-", 0) == 0 && lstat((folder + "/" + name).c_str(), &s) == 0 && s.st_uid == uid)
            found.push_back(name);
    }
    return found;
}

// A private folder that is another user's once made is neither used nor removed, and the
// temp folder it is in is given up at once, for as long as the engine runs: a file system
// that gives new folders a fixed owner (vfat, exfat or CIFS mounted with uid=, NFS squashing
// root, FUSE) would give every new name the same, and each try would be left there. So each
// start leaves at most one such folder in each temp folder, whatever the tables set meanwhile;
// the next temp folder is used, and where there is none a line names the user. The engine
// runs with a /tmp of the test's own (a mount namespace), its $TMPDIR in there.
TEST(BlackboxTablebaseFolder, AnotherUsersFolderIsNeitherUsedNorRemoved) {
    if (engine_is_emulated()) GTEST_SKIP() << "the stand-in works on this system's own programs";
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user takes root";
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespaces here";
    for (const std::string program : {engine_binary(), VESK_OWNER_SHIM}) {
        if (program.rfind("/tmp/", 0) == 0) GTEST_SKIP() << program << " is in /tmp, which the engine does not see";
    }
    const struct {
        const char* shim;  // which of the engine's new folders another user gets
        bool tmp_too;      // /tmp's as well: the engine has no folder of its own
    } cases[] = {
        {"first", false},        // one put in the place of the engine's own
        {"/tmp/tmpdir", false},  // $TMPDIR on such a file system
        {"every", true},         // both temp folders on one
    };
    for (const auto& c : cases) {
        WorkDir view;  // the engine's /tmp
        std::filesystem::create_directory(view.file("tables"));
        make_table_folder(view.file("tables"), {{"KQvKQ.rtbw", false}});
        std::filesystem::create_directory(view.file("tmpdir"));
        std::vector<std::string> answer = {"info string SyzygyPath set to /tmp/tables",
                                           "info string cannot read /tmp/tables/KQvKQ.rtbw: it is not a regular file"};
        if (c.tmp_too) {
            for (const std::string temp : {"/tmp/tmpdir", "/tmp"})
                answer.push_back(no_private_folder("/tmp/tables", temp,
                                                   "new folders there belong to another user (uid 65534)"));
        }
        answer.push_back(c.tmp_too ? "info string found 0 tablebases" : "info string found 3 tablebases");
        answer.push_back("readyok");
        for (size_t start = 1; start <= 2; start++) {
            EngineProcess::Options options;
            options.program = "unshare";
            options.args = {"-m", "sh", "-c", "mount --bind \"$1\" /tmp && exec \"$2\" -hash 1", "sh", view.path,
                            engine_binary()};
            options.environment = owner_shim(c.shim);
            options.environment.push_back("TMPDIR=/tmp/tmpdir");
            EngineProcess engine(options);
            start_uci(engine);
            for (int set = 0; set < 2; set++) {
                engine.send("setoption name SyzygyPath value /tmp/tables");
                EXPECT_EQ(lines_until_ready(engine, answer_wait()), answer) << c.shim << ", start " << start;
            }
            const std::vector<std::string> foreign = private_folders(view.file("tmpdir"), 65534);
            EXPECT_EQ(foreign.size(), start) << c.shim << ": " << joined(foreign);
            EXPECT_EQ(entries(view.file("tmpdir")), foreign) << c.shim;
            for (const std::string& f : foreign) EXPECT_TRUE(entries(view.file("tmpdir/" + f)).empty()) << c.shim;
            const std::vector<std::string> own = private_folders(view.path, geteuid());
            ASSERT_EQ(own.size(), c.tmp_too ? 0u : 1u) << c.shim << ": " << joined(own);
            if (!c.tmp_too) {
                EXPECT_EQ(entries(view.file(own[0])).size(), 5u) << c.shim;  // its links
            }
            EXPECT_EQ(private_folders(view.path, 65534).size(), c.tmp_too ? start : 0u) << c.shim;
            engine.send("quit");
            EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << c.shim;
            EXPECT_EQ(private_folders(view.file("tmpdir"), 65534), foreign) << c.shim;
            EXPECT_TRUE(private_folders(view.path, geteuid()).empty()) << c.shim;
        }
    }
}

// The engine inherits the signals ignored in the process that starts it: it is started
// with the given disposition of one signal and the default of the others.
struct StartDispositions {
    static constexpr int ENDING[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction before[3];
    StartDispositions(int ignored = 0) {
        for (int i = 0; i < 3; i++) {
            struct sigaction action {};
            action.sa_handler = ENDING[i] == ignored ? SIG_IGN : SIG_DFL;
            sigaction(ENDING[i], &action, &before[i]);
        }
    }
    ~StartDispositions() {
        for (int i = 0; i < 3; i++) sigaction(ENDING[i], &before[i], nullptr);
    }
};

// An engine with a private folder, in the temp folder of its own, answered "readyok".
std::unique_ptr<EngineProcess> engine_with_private_folder(const WorkDir& temp, const WorkDir& piped, int ignored = 0) {
    std::unique_ptr<EngineProcess> engine;
    {
        StartDispositions dispositions(ignored);
        engine = std::make_unique<EngineProcess>(engine_options({"TMPDIR=" + temp.path}));
    }
    start_uci(*engine);
    engine->send("setoption name SyzygyPath value " + piped.path);
    EXPECT_EQ(lines_until_ready(*engine, answer_wait()), piped_answer(piped));
    EXPECT_EQ(entries(temp.path).size(), 1u);
    return engine;
}

// GUIs stop engines with SIGTERM, a console with Ctrl-C (SIGINT) or by closing (SIGHUP): the
// engine's private folder goes, and the engine ends as the signal ends a process.
TEST(BlackboxTablebaseFolder, EndingSignalRemovesThePrivateFolder) {
    if (engine_is_emulated()) GTEST_SKIP() << "the signal would reach the emulator";
    WorkDir piped;
    make_table_folder(piped, {{"KQvKQ.rtbw", false}});
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        WorkDir temp;
        std::unique_ptr<EngineProcess> engine = engine_with_private_folder(temp, piped);
        ASSERT_EQ(kill(engine->pid(), signal_number), 0);
        EXPECT_EQ(engine->wait_exit(LONG_WAIT), 128 + signal_number) << signal_number;
        EXPECT_EQ(entries(temp.path), std::vector<std::string>{}) << signal_number;
    }
}

// A signal ignored from the start (nohup) stays ignored: the engine goes on with its folder.
TEST(BlackboxTablebaseFolder, SignalIgnoredAtStartStaysIgnored) {
    if (engine_is_emulated()) GTEST_SKIP() << "the signal would reach the emulator";
    WorkDir piped, temp;
    make_table_folder(piped, {{"KQvKQ.rtbw", false}});
    std::unique_ptr<EngineProcess> engine = engine_with_private_folder(temp, piped, SIGHUP);
    ASSERT_EQ(kill(engine->pid(), SIGHUP), 0);
    EXPECT_EQ(lines_until_ready(*engine, answer_wait()), std::vector<std::string>{"readyok"});
    EXPECT_EQ(entries(temp.path).size(), 1u);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(LONG_WAIT), 0);
    EXPECT_EQ(entries(temp.path), std::vector<std::string>{});
}

// A killed engine cannot remove its folder: the next engine's start does, and keeps the
// folder of an engine that still runs (it holds a lock on it).
TEST(BlackboxTablebaseFolder, NextEngineRemovesTheFolderOfAKilledOne) {
    if (engine_is_emulated()) GTEST_SKIP() << "the signal would reach the emulator";
    WorkDir piped, temp;
    make_table_folder(piped, {{"KQvKQ.rtbw", false}});
    std::unique_ptr<EngineProcess> killed = engine_with_private_folder(temp, piped);
    const std::vector<std::string> left = entries(temp.path);
    ASSERT_EQ(kill(killed->pid(), SIGKILL), 0);
    EXPECT_EQ(killed->wait_exit(LONG_WAIT), 128 + SIGKILL);
    ASSERT_EQ(entries(temp.path), left);
    EXPECT_EQ(entries(temp.path + "/" + left[0]).size(), 5u);  // the links to the folder's 5 table files

    // The live engine's start removes the killed one's folder; its own stays.
    std::unique_ptr<EngineProcess> live = engine_with_private_folder(temp, piped);
    const std::vector<std::string> kept = entries(temp.path);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), left[0]), 0);
    // A third engine, started beside the live one, keeps it.
    EngineProcess next(engine_options({"TMPDIR=" + temp.path}));
    start_uci(next);
    EXPECT_EQ(lines_until_ready(next, answer_wait()), std::vector<std::string>{"readyok"});
    EXPECT_EQ(entries(temp.path), kept);
    next.send("quit");
    EXPECT_EQ(next.wait_exit(LONG_WAIT), 0);
    live->send("quit");
    EXPECT_EQ(live->wait_exit(LONG_WAIT), 0);
    EXPECT_EQ(entries(temp.path), std::vector<std::string>{});
}

// The sweep takes only what an engine makes: in a left folder its links and then the folder,
// a regular file there keeps the folder; a link named as a private folder is never followed
// into the folder it leads to.
TEST(BlackboxTablebaseFolder, SweepTakesOnlyLinksAndNeverFollowsOne) {
    if (engine_is_emulated()) GTEST_SKIP() << "the engine runs under an emulator";
    WorkDir temp, victim;
    victim.write("KQvK.rtbw", "a file");
    std::filesystem::create_symlink(victim.file("KQvK.rtbw"), victim.file("KRvK.rtbw"));
    std::filesystem::create_directory_symlink(victim.path, temp.file("vesk-tables-bait00"));
    std::filesystem::create_directory(temp.file("vesk-tables-left00"));
    std::filesystem::create_symlink(victim.file("KQvK.rtbw"), temp.file("vesk-tables-left00/KQvK.rtbw"));
    std::filesystem::create_directory(temp.file("vesk-tables-file00"));
    std::filesystem::create_symlink(victim.file("KQvK.rtbw"), temp.file("vesk-tables-file00/KQvK.rtbw"));
    write_text(temp.file("vesk-tables-file00/notes"), "kept");
    EngineProcess engine(engine_options({"TMPDIR=" + temp.path}));
    start_uci(engine);
    EXPECT_EQ(lines_until_ready(engine, answer_wait()), std::vector<std::string>{"readyok"});
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    EXPECT_EQ(entries(temp.path), (std::vector<std::string>{"vesk-tables-bait00", "vesk-tables-file00"}));
    EXPECT_EQ(entries(temp.file("vesk-tables-file00")), std::vector<std::string>{"notes"});
    EXPECT_EQ(entries(victim.path), (std::vector<std::string>{"KQvK.rtbw", "KRvK.rtbw"}));
}

}  // namespace
