// The files the tools and the console's "save" write, through the real binary: a write that
// fails (a full disk, the file-size limit) ends the tool with one line and status 1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox_helpers.h"
#include "test_setup.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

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

std::string selfplay_suite() { return read_text(testdata_path("epd/selfplay.epd")); }

const std::string one_game = "[Event \"e\"]\n[Round \"1\"]\n[Result \"1-0\"]\n\n1. e4 {+0.35/12} e5 {+0.35/12} 1-0\n";

}  // namespace

// Every file a tool or "save" writes, into a full disk (a link to /dev/full) or past the
// file-size limit: the tool stops at the first failed write with "cannot write FILE:
// reason" and status 1; the console says the same line and goes on.
TEST(BlackboxToolFiles, FailedWriteEndsTheToolWithOneLineAndStatusOne) {
    if (engine_is_emulated()) GTEST_SKIP() << "links to /dev/full and limits are Linux's";
    struct Writer {
        const char* name;
        std::vector<std::string> args;  // empty: the console's "save"
        const char* output;
        const char* progress;           // the line a finished unit of work prints
    };
    const Writer writers[] = {
        {"scan", {"-scan_pgn1", "games.pgn"}, "tmp.pgn", "games= "},
        {"match", {"-d", "1", "-match", "out.pgn"}, "out.pgn", "   1 games,"},
        {"tune", {"-tune", "suite.epd"}, "tune.log", "pass= "},
        {"save", {}, "tmp.pgn", ""},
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
            const std::string message = std::string("cannot write ") + w.output + ": " + f.reason;
            if (w.args.empty()) {
                FileSizeLimit limit(f.limit);
                EngineProcess engine(EngineProcess::Options{{"-c", "-hash", "1"}, 0, dir.path});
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
                run = run_to_end({args, 0, dir.path});
            }
            EXPECT_EQ(run.status, 1) << label << "\n" << joined(run.lines);
            ASSERT_FALSE(run.lines.empty()) << label;
            EXPECT_EQ(run.lines.back(), "info string " + message) << label;
            EXPECT_EQ(run.count_containing("cannot write"), 1) << label << "\n" << joined(run.lines);
            // Stopped at once: no totals of a scan, one game of the match, one tuning pass.
            const std::string p = w.progress;
            EXPECT_EQ(run.count_starting(p), p == "games= " ? 0 : 1) << label << "\n" << joined(run.lines);
        }
    }
}
