// The files the tools and the console's "save" write and read, through the real binary: a
// write that fails (a full disk, the file-size limit) ends the tool with one line and status
// 1, the tuner refuses its own log and a pipe, "-anepd" reads a pipe whole, and tool file
// names take any path the system takes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "blackbox_helpers.h"
#include "test_setup.h"

namespace {

// The file-size limit of the engines started while it lives (they inherit it); the test
// process itself writes no file meanwhile.
struct FileSizeLimit {
    rlimit before{};
    bool set = false;
    explicit FileSizeLimit(rlim_t bytes) {
        if (bytes == 0 || getrlimit(RLIMIT_FSIZE, &before) != 0) return;
        rlimit limit{bytes, before.rlim_max};
        set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (set) setrlimit(RLIMIT_FSIZE, &before);
    }
};

// Feeds text into a named pipe from a thread, once a reader has opened it; gives up after
// LONG_WAIT when none does.
struct PipeWriter {
    std::thread thread;
    bool opened = false;
    PipeWriter(const std::string& path, const std::string& text) {
        thread = std::thread([this, path, text] {
            int fd = -1;
            for (double end = now_seconds() + LONG_WAIT; fd < 0 && now_seconds() < end;) {
                fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader is there
                if (fd < 0) usleep(2000);
            }
            if (fd < 0) return;
            opened = true;
            fcntl(fd, F_SETFL, 0);
            for (size_t done = 0; done < text.size();) {
                ssize_t n = write(fd, text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            close(fd);
        });
    }
    ~PipeWriter() { thread.join(); }
};

std::string selfplay_suite() { return read_text(testdata_path("epd/selfplay.epd")); }

int line_count(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

const std::string one_game = "[Event \"e\"]\n[Round \"1\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/12} e5 {+0.35/12} 1-0\n";

}  // namespace

// Every file a tool or "save" writes, into a full disk (a link to /dev/full) or past the
// file-size limit: the tool stops at the first failed write with "cannot write FILE:
// reason" and status 1; the console says the same line and goes on. A file the engine
// names itself that is a device is refused before the run: "cannot write FILE: it is not a
// regular file".
TEST(BlackboxToolFiles, FailedWriteEndsTheToolWithOneLineAndStatusOne) {
    if (engine_is_emulated()) GTEST_SKIP() << "links to /dev/full and limits are Linux's";
    struct Writer {
        const char* name;
        std::vector<std::string> args;  // empty: the console's "save"
        const char* output;
        bool fixed;                     // the engine names the output, not the user
        const char* progress;           // the line a finished unit of work prints
    };
    const Writer writers[] = {
        {"scan", {"-scan_pgn1", "games.pgn"}, "tmp.pgn", true, "games= "},
        {"match", {"-d", "1", "-match", "out.pgn"}, "out.pgn", false, "   1 games,"},
        {"tune", {"-tune", "suite.epd"}, "tune.log", true, "pass= "},
        {"save", {}, "tmp.pgn", true, ""},
    };
    const struct { const char* name; rlim_t limit; const char* reason; } faults[] = {
        {"full disk", 0, "No space left on device"},
        {"size limit", 16, "File too large"},
    };
    for (const Writer& w : writers) {
        for (const auto& f : faults) {
            const std::string label = std::string(w.name) + ", " + f.name;
            WorkDir dir;
            std::string games;
            for (int i = 0; i < 300; i++) games += one_game;
            dir.write("games.pgn", games);
            dir.write("test1.rc", complete_tables());
            dir.write("suite.epd", selfplay_suite());
            if (f.limit == 0) {
                ASSERT_EQ(symlink("/dev/full", dir.file(w.output).c_str()), 0) << label;
            }
            const bool refused = f.limit == 0 && w.fixed;
            const std::string message =
                std::string("cannot write ") + w.output + ": " + (refused ? "it is not a regular file" : f.reason);
            if (w.args.empty()) {
                FileSizeLimit limit(f.limit);
                EngineProcess engine(dir, {"-c", "-hash", "1"});
                engine.send("save");
                std::string line;
                std::vector<std::string> seen;
                EXPECT_TRUE(engine.wait_for("cannot write", line, LONG_WAIT, &seen)) << label << "\n" << joined(seen);
                EXPECT_EQ(line, message) << label;
                engine.send("quit");
                EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << label;
                continue;
            }
            std::vector<std::string> args = {"-hash", "1"};
            args.insert(args.end(), w.args.begin(), w.args.end());
            EngineRun run;
            {
                FileSizeLimit limit(f.limit);
                run = run_to_end(dir, args);
            }
            EXPECT_EQ(run.status, 1) << label << "\n" << joined(run.lines);
            ASSERT_FALSE(run.lines.empty()) << label;
            EXPECT_EQ(run.lines.back(), message) << label;
            EXPECT_EQ(run.count_containing("cannot write"), 1) << label << "\n" << joined(run.lines);
            // Stopped at once: no totals of a scan, one game of the match, one tuning pass;
            // refused, nothing run.
            const std::string p = w.progress;
            EXPECT_EQ(run.count_starting(p), p == "games= " || refused ? 0 : 1) << label << "\n" << joined(run.lines);
        }
    }
}

// The tuner never writes its log over its input, by any name, nor tunes with a pipe, which
// gives its lines once: one line, status 1, nothing run, the input as it was.
TEST(BlackboxToolFiles, TuneRefusesItsOwnLogAndAPipe) {
    const std::string suite = selfplay_suite();
    const struct { const char* input; const char* line; } cases[] = {
        {"tune.log", "cannot tune with tune.log: it is the log file tune.log, which the tuning overwrites"},
        {"./tune.log", "cannot tune with ./tune.log: it is the log file tune.log, which the tuning overwrites"},
        {"linked.epd", "cannot tune with linked.epd: it is the log file tune.log, which the tuning overwrites"},
        {"symlinked.epd", "cannot tune with symlinked.epd: it is the log file tune.log, which the tuning overwrites"},
        {"pipe.epd", "cannot tune with pipe.epd: it is not a regular file, and the tuning reads it many times"},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        dir.write("tune.log", suite);
        ASSERT_EQ(link(dir.file("tune.log").c_str(), dir.file("linked.epd").c_str()), 0);
        ASSERT_EQ(symlink("tune.log", dir.file("symlinked.epd").c_str()), 0);
        ASSERT_EQ(mkfifo(dir.file("pipe.epd").c_str(), 0600), 0);
        EngineRun run = run_to_end(dir, {"-hash", "1", "-tune", c.input});
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(dir.read("tune.log"), suite) << c.input;
    }
}

// Every tool says in one form why it does not read or write the file it was given:
// "cannot read FILE: REASON", "cannot write FILE: REASON", a folder "it is a folder" either
// way; a plain line, for a terminal reads it, not an interface; status 1.
TEST(BlackboxToolFiles, ARefusedFileIsNamedWithItsReasonInOneForm) {
    WorkDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    dir.write("test1.rc", complete_tables());
    const std::string folder = "cannot read folder: it is a folder";
    const std::string missing = "cannot read none: No such file or directory";
    const struct { std::vector<std::string> args; std::string line; } cases[] = {
        {{"-anepd", "folder"}, folder},
        {{"-tune", "folder"}, folder},
        {{"-scan_pgn1", "folder"}, folder},
        {{"-anepd", "none"}, missing},
        {{"-tune", "none"}, missing},
        {{"-scan_pgn4", "none"}, missing},
        {{"-match", "folder"}, "cannot write folder: it is a folder"},
        {{"-uci", "-tune", "folder"}, folder},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-hash", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EngineRun run = run_to_end(dir, args);
        EXPECT_EQ(run.status, 1) << c.line;
        ASSERT_FALSE(run.lines.empty()) << c.line;
        EXPECT_EQ(run.lines.back(), c.line);
        EXPECT_EQ(run.count_starting("cannot"), 1) << joined(run.lines);
        EXPECT_EQ(run.count_starting("info string"), 0) << joined(run.lines);
    }
}

// A named pipe in the place of a file the engine writes by its own name would block the
// open until a reader came, and with it "." and "quit". Each writer refuses it before
// anything runs, in one line "cannot write NAME: it is not a regular file", and leaves it;
// a tool ends with status 1, the console goes on.
TEST(BlackboxToolFiles, FixedOutputThatIsAPipeIsRefusedBeforeAnythingBlocks) {
    const double wait = 10.0;  // the refusal comes at once; a blocked open never answers
    const struct { std::vector<std::string> args; const char* output; } tools[] = {
        {{"-scan_pgn1", "games.pgn"}, "tmp.pgn"},
        {{"-scan_pgn2", "games.pgn"}, "tmp.epd"},
        {{"-tune", "suite.epd"}, "tune.log"},
    };
    for (const auto& t : tools) {
        WorkDir dir;
        dir.write("games.pgn", one_game);
        dir.write("suite.epd", selfplay_suite());
        ASSERT_EQ(mkfifo(dir.file(t.output).c_str(), 0600), 0) << t.output;
        std::vector<std::string> args = {"-hash", "1"};
        args.insert(args.end(), t.args.begin(), t.args.end());
        EngineRun run = run_to_end(dir, args, wait);
        EXPECT_EQ(run.status, 1) << t.output;
        EXPECT_EQ(run.lines, std::vector<std::string>{std::string("cannot write ") + t.output +
                                                      ": it is not a regular file"});
        EXPECT_EQ(std::filesystem::status(dir.file(t.output)).type(), std::filesystem::file_type::fifo) << t.output;
    }
    // The console's "save" and "trace": one line, and the next command runs.
    WorkDir dir;
    for (const char* name : {"tmp.pgn", "trace.txt"}) ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0) << name;
    EngineProcess engine(dir, {"-c", "-hash", "1"});
    std::string line;
    std::vector<std::string> seen;
    engine.send("save");
    ASSERT_TRUE(engine.wait_for("cannot write", line, wait, &seen)) << joined(seen);
    EXPECT_EQ(line, "cannot write tmp.pgn: it is not a regular file");
    engine.send("trace 3");
    engine.send("go 3");
    seen.clear();
    ASSERT_TRUE(engine.wait_for("move= ", line, wait, &seen)) << joined(seen);
    EXPECT_EQ(count_equal(seen, "cannot write trace.txt: it is not a regular file"), 1) << joined(seen);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    for (const char* name : {"tmp.pgn", "trace.txt"})
        EXPECT_EQ(std::filesystem::status(dir.file(name)).type(), std::filesystem::file_type::fifo) << name;
}

// A file the user names may be a named pipe: the match writes its games into one that a
// reader holds open.
TEST(BlackboxToolFiles, MatchWritesItsGamesIntoANamedPipe) {
    WorkDir dir;
    dir.write("test1.rc", complete_tables());
    ASSERT_EQ(mkfifo(dir.file("games.pgn").c_str(), 0600), 0);
    std::string games;
    std::thread reader([&] {
        const int fd = open(dir.file("games.pgn").c_str(), O_RDONLY);
        if (fd < 0) return;
        char block[4096];
        for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) games.append(block, size_t(n));
        close(fd);
    });
    {
        EngineProcess engine(dir, {"-hash", "1", "-d", "1", "-match", "games.pgn"});
        std::string line;
        EXPECT_TRUE(engine.wait_for("   1 games,", line, LONG_WAIT));
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
    // A reader still waiting for a writer (the engine never opened the pipe) is let go.
    const int writer = open(dir.file("games.pgn").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    reader.join();
    EXPECT_EQ(games.rfind("[Event \"selfplay\"]\n", 0), 0u) << games;
}

// A suite given through a pipe is read whole, every record of it run: nothing opens the
// pipe before the run does.
TEST(BlackboxToolFiles, EpdRunReadsAPipeWhole) {
    WorkDir dir;
    const std::string suite = selfplay_suite();
    ASSERT_GT(suite.size(), size_t(1 << 16));  // more than one block of the reader
    ASSERT_EQ(mkfifo(dir.file("suite.epd").c_str(), 0600), 0);
    EngineRun run;
    {
        PipeWriter writer(dir.file("suite.epd"), suite);
        run = run_to_end(dir, {"-hash", "1", "-d", "0", "-anepd", "suite.epd"});
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count_starting("pos= "), line_count(suite));
}

// A tool whose file is its own standard input reads every byte of it, from a pipe or from a
// file: no line of it is taken for a typed command, not even a "quit" in the middle.
TEST(BlackboxToolFiles, AToolReadsItsOwnStandardInputWhole) {
    if (engine_is_emulated()) GTEST_SKIP() << "/dev/stdin is Linux's";
    const std::string suite = selfplay_suite();
    const size_t half = suite.find('\n', suite.size() / 2) + 1;
    // Too short to be a record, the "quit" is skipped as any such line is.
    const std::string with_quit = suite.substr(0, half) + "quit\n" + suite.substr(half);
    const std::vector<std::string> epd_run = {"-hash", "1", "-d", "0", "-anepd", "/dev/stdin"};
    {
        // The second part comes later, while the run reads the first.
        ASSERT_GT(with_quit.size(), 40000u);
        EngineProcess engine(epd_run);
        std::thread writer([&] {
            engine.send_raw(with_quit.substr(0, 40000));
            usleep(200000);
            engine.send_raw(with_quit.substr(40000));
            engine.close_input();
        });
        EngineRun run = read_to_end(engine);
        writer.join();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.count_starting("pos= "), line_count(suite)) << "a pipe";
    }
    WorkDir dir;
    dir.write("suite.epd", with_quit);
    {
        EngineRun run = run_to_end({epd_run, 0, dir.path, false, "suite.epd"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.count_starting("pos= "), line_count(suite)) << "a file";
    }
    {
        // The tuning goes on past the line: only its third pass ends the test.
        EngineProcess engine({{"-hash", "1", "-tune", "/dev/stdin"}, 0, dir.path, false, "suite.epd"});
        std::string line;
        std::vector<std::string> seen;
        EXPECT_TRUE(engine.wait_for("pass= 3,", line, 4 * LONG_WAIT, &seen)) << (seen.empty() ? "" : seen.back());
        kill(engine.pid(), SIGKILL);
    }
    {
        // The "quit" stands in a comment of the third game.
        const std::string quit_in_comment = "[Event \"e\"]\n[Result \"1-0\"]\n\n1. e4 {a line\nquit\n} e5 1-0\n";
        std::string games;
        for (int i = 0; i < 6; i++) games += (i == 2 ? quit_in_comment : one_game) + "\n";
        dir.write("games.pgn", games);
        EngineRun run = run_to_end({{"-hash", "1", "-scan_pgn1", "/dev/stdin"}, 0, dir.path, false, "games.pgn"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.lines, std::vector<std::string>{"games= 6, positions= 0"});
    }
}

// A tool file name may be as long as any path (200 characters are common); one longer than
// the system takes refuses the run: one line, status 1, no tool and no engine loop.
TEST(BlackboxToolFiles, LongFileNamesReachTheToolsAndOverlongOnesRunNothing) {
    WorkDir dir;
    const std::string stem(196, 'n');
    dir.write(stem + ".epd", "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+;\n");
    dir.write(stem + ".pgn", one_game);
    dir.write("test1.rc", complete_tables());
    const std::string missing = "no-such-folder/" + stem + ".pgn";
    const struct { std::vector<std::string> args; std::string line; int status; } cases[] = {
        {{"-d", "1", "-anepd", stem + ".epd"}, "Analyzing " + stem + ".epd...", 0},
        {{"-scan_pgn3", stem + ".pgn"}, "games= 1, positions= 2", 0},
        {{"-match", missing}, "cannot write " + missing + ": No such file or directory", 1},
        {{"-tune", missing}, "cannot read " + missing + ": No such file or directory", 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-hash", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EngineRun run = run_to_end(dir, args);
        EXPECT_EQ(run.status, c.status) << c.line;
        EXPECT_EQ(run.count_equal(c.line), 1) << joined(run.lines);
    }
    const std::string overlong(4096, 'o');
    for (const char* tool : {"-anepd", "-tune", "-match", "-scan_pgn2"}) {
        EngineRun run = run_to_end(dir, {"-hash", "1", tool, overlong});
        EXPECT_EQ(run.status, 1) << tool;
        EXPECT_EQ(run.lines, std::vector<std::string>{std::string("file name after ") + tool +
                                                      " longer than 4095 characters: nothing is run"});
    }
}

// A folder in the place of a file Vesk writes: every writer says "cannot write NAME: it is
// a folder", as every reader does. A tool stops with status 1 before its first unit of
// work; at the console "save" changes nothing, a trace ends and its search goes on, and
// the book is left as it was.
TEST(BlackboxToolFiles, EveryWriterSaysAFolderIsAFolder) {
    const struct {
        std::vector<std::string> args;  // a tool run; empty: console commands
        const char* folder;
        const char* progress;           // a line its work would print
    } tools[] = {
        {{"-scan_pgn1", "games.pgn"}, "tmp.pgn", "games= "},
        {{"-scan_pgn3", "games.pgn"}, "tmp.epd", "games= "},
        {{"-tune", "suite.epd"}, "tune.log", "pass= "},
        {{"-d", "1", "-match", "out.pgn"}, "out.pgn", "Starting match"},
    };
    for (const auto& t : tools) {
        WorkDir dir;
        dir.write("games.pgn", one_game);
        dir.write("suite.epd", selfplay_suite());
        dir.write("test1.rc", complete_tables());
        std::filesystem::create_directory(dir.file(t.folder));
        std::vector<std::string> args = {"-hash", "1"};
        args.insert(args.end(), t.args.begin(), t.args.end());
        EngineRun run = run_to_end(dir, args);
        EXPECT_EQ(run.status, 1) << t.folder;
        EXPECT_EQ(run.count_equal(std::string("cannot write ") + t.folder + ": it is a folder"), 1)
            << t.folder << "\n" << joined(run.lines);
        EXPECT_EQ(run.count_starting(t.progress), 0) << t.folder << "\n" << joined(run.lines);
    }
    const struct {
        std::vector<std::string> commands;
        const char* folder;
        const char* line;  // the line it says
        const char* next;  // a line the commands go on to print
    } commands[] = {
        {{"save"}, "tmp.pgn", "cannot write tmp.pgn: it is a folder", nullptr},
        {{"trace 4", "go 4"}, "trace.txt", "cannot write trace.txt: it is a folder", "move= "},
        {{"mkbook"}, "book.opn", "mkbook failed: cannot write book.opn: it is a folder; book.opn is unchanged", nullptr},
    };
    for (const auto& c : commands) {
        WorkDir dir;
        dir.write("book.pgn", one_game);
        std::filesystem::create_directory(dir.file(c.folder));
        EngineProcess engine(dir, {"-c", "-hash", "1"});
        for (const std::string& command : c.commands) engine.send(command);
        std::string line;
        std::vector<std::string> seen;
        const std::string said = c.line;
        EXPECT_TRUE(engine.wait_for(said.substr(0, said.find(':')), line, LONG_WAIT, &seen)) << c.folder << "\n" << joined(seen);
        EXPECT_EQ(line, said);
        if (c.next != nullptr) {
            EXPECT_TRUE(engine.wait_for(c.next, line, LONG_WAIT, &seen)) << c.folder << "\n" << joined(seen);
        }
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << c.folder;
        EXPECT_TRUE(std::filesystem::is_directory(dir.file(c.folder))) << c.folder;
    }
}

// A short trace waits in the file's buffer: its write fails only when the file is closed,
// where the trace ends ("trace 0") or at the end of the program. Either way the failure
// is said in one line, "cannot write trace.txt: reason".
TEST(BlackboxToolFiles, TheTracesLastWriteIsCheckedWhereItEnds) {
    if (engine_is_emulated()) GTEST_SKIP() << "file-size limits are Linux's";
    const std::string failure = "cannot write trace.txt: File too large";
    for (const std::string end : {"trace 0", "quit"}) {
        WorkDir dir;
        FileSizeLimit limit(16);
        EngineProcess engine(dir, {"-c", "-hash", "1"});
        engine.send("trace 1");
        engine.send("go 1");
        std::string line;
        std::vector<std::string> seen;
        ASSERT_TRUE(engine.wait_for("move= ", line, LONG_WAIT, &seen)) << end;
        EXPECT_EQ(count_equal(seen, failure), 0) << end << ": the trace is still open";
        engine.send(end);
        if (end == "quit") {
            EngineRun rest = read_to_end(engine);
            EXPECT_EQ(rest.status, 0);
            EXPECT_EQ(rest.count_equal(failure), 1) << joined(rest.lines);
            continue;
        }
        EXPECT_TRUE(engine.wait_for(failure, line, LONG_WAIT, &seen)) << joined(seen);
        engine.send("quit");
        EngineRun rest = read_to_end(engine);
        EXPECT_EQ(rest.status, 0);
        EXPECT_EQ(rest.count_equal(failure), 0) << "said twice";
    }
}

// A trace ended by "trace 0" is closed whole; the next one starts a fresh file.
TEST(BlackboxToolFiles, EachTraceIsAFileOfItsOwn) {
    WorkDir dir;
    EngineProcess engine(dir, {"-c", "-hash", "1"});
    std::string line;
    for (const std::string go : {"go 2", "go 1"}) {
        engine.send("trace 1");
        engine.send(go);
        ASSERT_TRUE(engine.wait_for("move= ", line, LONG_WAIT)) << go;
        engine.send("trace 0");
        engine.send("bd");
        ASSERT_TRUE(engine.wait_for("white", line, LONG_WAIT)) << go;
        const std::string trace = dir.read("trace.txt");
        EXPECT_EQ(count_of(trace, "SEARCH DEPTH= 1\n"), 1) << go << "\n" << trace;
        EXPECT_EQ(count_of(trace, "SEARCH DEPTH= 2\n"), go == "go 2" ? 1 : 0) << go << "\n" << trace;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

// The console's search trace ("trace N") into a device (a link to /dev/full, refused) or
// past the file-size limit: one line "cannot write trace.txt: reason", the trace ends, the
// search goes on and is reported.
TEST(BlackboxToolFiles, FailedTraceWriteEndsTheTraceNotTheSearch) {
    if (engine_is_emulated()) GTEST_SKIP() << "links to /dev/full and limits are Linux's";
    const struct { const char* name; rlim_t limit; const char* reason; } faults[] = {
        {"device", 0, "it is not a regular file"},
        {"size limit", 16, "File too large"},
    };
    for (const auto& f : faults) {
        WorkDir dir;
        if (f.limit == 0) {
            ASSERT_EQ(symlink("/dev/full", dir.file("trace.txt").c_str()), 0) << f.name;
        }
        FileSizeLimit limit(f.limit);
        EngineProcess engine(dir, {"-c", "-hash", "1"});
        engine.send("trace 4");
        engine.send("go 6");
        std::string line;
        std::vector<std::string> seen;
        EXPECT_TRUE(engine.wait_for("move= ", line, LONG_WAIT, &seen)) << f.name << "\n" << joined(seen);
        int failures = 0;
        for (const std::string& l : seen) failures += l == std::string("cannot write trace.txt: ") + f.reason;
        EXPECT_EQ(failures, 1) << f.name << "\n" << joined(seen);
        engine.send("go 3");
        EXPECT_TRUE(engine.wait_for("move= ", line, LONG_WAIT, &seen)) << f.name;
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0) << f.name;
    }
}
