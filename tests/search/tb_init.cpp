// Initialisation of the tablebase kit: the count line, empty paths, path lists, partial and
// damaged table sets.
#include <sys/stat.h>

#include "tb_helpers.h"
#include "base/output.h"
#include "work_dir.h"

namespace {

// A scratch directory holding links to some of the test tables (and whatever a test adds).
struct TableFolder : WorkDir {
    // Creates a symbolic link in the scratch directory to the test table of that name; the check
    // fails if the link cannot be made, for example when the name is already linked.
    void link(const std::string& name) {
        std::string from = syzygy_dir() + "/" + name;
        EXPECT_EQ(symlink(from.c_str(), file(name).c_str()), 0) << name;
    }
    // Builds all 35 table names of up to four pieces, then links both the .rtbw and .rtbz files of
    // each, leaving out one file name.
    void link_all_but(const std::string& skipped) {
        static const char* const kinds = "QRBNP";
        std::vector<std::string> names;
        for (const char* a = kinds; *a; a++) {
            names.push_back(std::string("K") + *a + "vK");
            // Starting b at a gives each pair once: with a = Q and b = R this yields KQRvK and
            // KQvKR, and KRQvK is never built.
            for (const char* b = a; *b; b++) {
                names.push_back(std::string("K") + *a + *b + "vK");
                names.push_back(std::string("K") + *a + "vK" + *b);
            }
        }
        for (const std::string& name : names)
            for (const char* suffix : {".rtbw", ".rtbz"})
                if (name + suffix != skipped) link(name + suffix);
    }
    // A file of a size the kit accepts whose contents are not a table.
    void write_garbage(const std::string& name) {
        std::FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Writes 16 + 64 * 100 = 6416 bytes of a fixed pattern, so every run sees the same damaged
        // contents.
        for (int i = 0; i < 16 + 64 * 100; i++) std::fputc((i * 7919) & 0xFF, f);
        std::fclose(f);
    }
};

class TbInit : public testing::Test {
protected:
    // Reloads the full test set after each test, so whatever path a test left behind does not
    // reach the next test.
    void TearDown() override { init_tables_captured(syzygy_dir()); }
};

TEST_F(TbInit, FoundLineCountsTheWdlTables) {
    // The count is of WDL tables only: 35 names, although 70 files sit in the directory.
    EXPECT_EQ(init_tables_captured(syzygy_dir()), "info string found 35 tablebases\n");
    EXPECT_EQ(tb_largest, 4);
    EXPECT_EQ(tb_table_count, 35);
    EXPECT_FALSE(tb_probes_serialised);
}

TEST_F(TbInit, FoundLineIsNotLogged) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    std::FILE* saved_file = log_file;
    int16_t saved_enabled = log_enabled.load();
    // Routes the log to a scratch file; a zero file position afterwards shows that nothing was
    // written to it.
    log_file = log;
    log_enabled = 1;
    std::string out = init_tables_captured(syzygy_dir());
    // The saved log settings are restored before any check, so a failing check cannot leave
    // logging pointed at a file that is about to be closed.
    log_file = saved_file;
    log_enabled = saved_enabled;
    EXPECT_EQ(out, "info string found 35 tablebases\n");
    EXPECT_EQ(std::ftell(log), 0L);
    std::fclose(log);
}

TEST_F(TbInit, EmptyPathsLoadNothing) {
    Position pos = position_from("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    for (const char* empty : {"", "<empty>"}) {
        SCOPED_TRACE(empty);
        init_tables_captured(syzygy_dir());
        // The full set is loaded first, so the check below shows that the empty path really
        // unloads it.
        ASSERT_EQ(probe_wdl_tablebase(&pos, 10), 4);
        // The kit keeps its own largest count here; probing it now would crash.
        EXPECT_EQ(init_tables_captured(empty), "");
        EXPECT_EQ(tb_largest, 0);
        EXPECT_EQ(tb_table_count, 0);
        Move move = MOVE_NONE;
        EXPECT_EQ(probe_wdl_tablebase(&pos, 10), -1);
        EXPECT_EQ(probe_root_tablebase(&pos, move), -1);
        EXPECT_EQ(init_tables_captured(empty), "");  // twice in a row
        EXPECT_EQ(tb_largest, 0);
    }
    EXPECT_EQ(init_tables_captured(syzygy_dir()), "info string found 35 tablebases\n");
    EXPECT_EQ(probe_wdl_tablebase(&pos, 10), 4);
}

TEST_F(TbInit, DirectoryWithoutTables) {
    TableFolder folder;
    // An empty directory or a path that does not exist still prints a count line of zero, unlike
    // an empty path, which prints nothing.
    EXPECT_EQ(init_tables_captured(folder.path), "info string found 0 tablebases\n");
    EXPECT_EQ(tb_largest, 0);
    EXPECT_EQ(init_tables_captured("/nonexistent/vesk"), "info string found 0 tablebases\n");
    EXPECT_EQ(tb_largest, 0);
}

TEST_F(TbInit, PathListOfSeveralDirectories) {
    TableFolder three;
    for (const char* name : {"KQvK", "KRvK", "KBvK", "KNvK", "KPvK"}) {
        three.link(std::string(name) + ".rtbw");
        three.link(std::string(name) + ".rtbz");
    }
    // With only three-piece tables the largest count is 3, so a four-piece position is answered
    // with -1.
    EXPECT_EQ(init_tables_captured(three.path), "info string found 5 tablebases\n");
    EXPECT_EQ(tb_largest, 3);
    Position four = position_from("8/8/8/8/8/2k5/8/KR2r3 w - - 0 1");
    EXPECT_EQ(probe_wdl_tablebase(&four, 10), -1);

    // A table found in two directories counts once.
    std::string list = "/nonexistent/vesk:" + three.path + ":" + syzygy_dir();
    // Directories are separated by colons; the entry that does not exist is skipped.
    EXPECT_EQ(init_tables_captured(list), "info string found 35 tablebases\n");
    EXPECT_EQ(tb_largest, 4);
    EXPECT_EQ(probe_wdl_tablebase(&four, 10), 4);
}

TEST_F(TbInit, DamagedTableIsNotCountedAndSerialisesProbes) {
    TableFolder folder;
    folder.link_all_but("KRvK.rtbw");
    folder.write_garbage("KRvK.rtbw");
    // Captures the kit's complaint about the damaged file so it does not clutter the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_tables_captured(folder.path), "info string found 34 tablebases\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tb_largest, 4);
    EXPECT_TRUE(tb_probes_serialised);
    Position rook = position_from("8/8/8/8/8/2k5/8/KR6 w - - 0 1");
    Position queen = position_from("8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
    testing::internal::CaptureStderr();
    // The damaged table answers -1, while the queen ending from an intact table still gives 4.
    EXPECT_EQ(probe_wdl_tablebase(&rook, 10), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(probe_wdl_tablebase(&queen, 10), 4);

    // A sound set again: probes go without the lock.
    init_tables_captured(syzygy_dir());
    EXPECT_FALSE(tb_probes_serialised);
    EXPECT_EQ(probe_wdl_tablebase(&rook, 10), 4);
}

TEST_F(TbInit, MissingTableIsNotCountedAndNeedsNoLock) {
    TableFolder folder;
    folder.link_all_but("KBNvK.rtbw");
    // A file that is absent, unlike a damaged one, leaves probes unlocked.
    EXPECT_EQ(init_tables_captured(folder.path), "info string found 34 tablebases\n");
    EXPECT_FALSE(tb_probes_serialised);
}

TEST_F(TbInit, RefusedWhileASearchRuns) {
    init_tables_captured(syzygy_dir());
    bool had_record = thread_record(1) != nullptr;
    ASSERT_TRUE(had_record || alloc_thread_data(1) == 0);
    uint8_t saved_count = thread_count.load();
    // A command stored in thread record 1, with the thread count at 1, makes the kit see a search
    // as running, so initialisation is refused, prints nothing and keeps the loaded tables.
    thread_count = 1;
    thread_record(1)->command.store(1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(init_tablebases("<empty>"));
    std::string out = testing::internal::GetCapturedStdout();
    // The record and the count are restored before the checks; the record is deleted only if this
    // test allocated it.
    thread_record(1)->command.store(0);
    thread_count = saved_count;
    if (!had_record) delete thread_table[1].exchange(nullptr);
    EXPECT_EQ(out.find("found"), std::string::npos);
    EXPECT_EQ(tb_largest, 4);
    EXPECT_EQ(tb_table_count, 35);
}

}  // namespace
