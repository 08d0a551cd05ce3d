// Command-line switches: their settings, their values and the tool they select.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/thread_data.h"
#include "search/search_output.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/output.h"
#include "test_setup.h"
#include "uci/startup.h"

namespace {

// Fixture for read_switches, which writes process-wide globals; each test starts and ends from the
// same settings.
class Switches : public testing::Test {
protected:
    // Resetting in both SetUp and TearDown keeps one test's switches from reaching the next test.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // The switches also set the sizes of the table and the pool they are made with.
    static void reset() {
        // The hash size, thread count and pbench mode are set back by hand after
        // reset_engine_settings.
        reset_engine_settings();
        hash_size_mb = DEFAULT_HASH_MB;
        thread_count = DEFAULT_THREADS;
        pbench_mode = 0;
    }

    // Reads the switches (program name first) and returns what they printed.
    static std::string read(std::vector<const char*> args, ToolChoice& tools) {
        // read_switches takes argv-style input with the program name first, so one is prepended;
        // args is a copy, so the caller's list is untouched.
        args.insert(args.begin(), "vesk");
        // Capturing stdout lets tests compare the reader's info strings exactly; an empty result
        // means nothing was printed.
        testing::internal::CaptureStdout();
        read_switches(int(args.size()), args.data(), tools);
        return testing::internal::GetCapturedStdout();
    }
};

// With no switches the start values are protocol mode 2, one thread, 64 MB of hash and no tool.
TEST_F(Switches, NoSwitchesKeepTheStartValues) {
    ToolChoice tools;
    EXPECT_EQ(read({}, tools), "");
    EXPECT_EQ(protocol_mode, 2);
    EXPECT_EQ(thread_count, 1);
    EXPECT_EQ(hash_size_mb, 64);
    EXPECT_EQ(selected_tool(tools), nullptr);
}

// The globals carry over between reads. -c gives mode 0 and -uci gives 2; -noise takes the next
// argument as print_threshold; -quiet turns the log off and sets the threshold to 9999.
TEST_F(Switches, ProtocolAndOutputSwitches) {
    ToolChoice tools;
    log_enabled = 1;
    read({"-c", "-nolog", "-uci_extra"}, tools);
    EXPECT_EQ(protocol_mode, 0);
    EXPECT_EQ(log_enabled, 0);
    EXPECT_EQ(uci_extra, 1);
    read({"-uci", "-cx", "-noise", "2.5"}, tools);
    EXPECT_EQ(protocol_mode, 2);
    EXPECT_DOUBLE_EQ(print_threshold, 2.5);
    log_enabled = 1;
    read({"-quiet"}, tools);
    EXPECT_EQ(log_enabled, 0);
    EXPECT_DOUBLE_EQ(print_threshold, 9999);
}

TEST_F(Switches, ThreadsAndHashAreClamped) {
    const struct { const char* option; const char* value; int threads, hash; } cases[] = {
        {"-threads", "0", 1, 64}, {"-threads", "300", 64, 64}, {"-threads", "-1", 1, 64},
        {"-threads", "4", 4, 64}, {"-hash", "-5", 1, 0}, {"-hash", "10000", 1, 8192},
        {"-hash", "abc", 1, 0}, {"-hash", " 16", 1, 16}};
    for (const auto& c : cases) {
        // SetUp runs once for the whole loop, so each row resets here.
        reset();
        ToolChoice tools;
        read({c.option, c.value}, tools);
        EXPECT_EQ(thread_count, c.threads) << c.option << " " << c.value;
        EXPECT_EQ(hash_size_mb, c.hash) << c.option << " " << c.value;
    }
}

// "-d" sets a depth with fixed time 10000, clamped to MAX_DEPTH; "-n" sets a node limit with fixed
// time 1000; "-t" keeps its value as fixed_time and sets one move per control.
TEST_F(Switches, FixedSearchSwitches) {
    ToolChoice tools;
    read({"-d", "40"}, tools);
    EXPECT_EQ(depth_limit, 40);
    EXPECT_DOUBLE_EQ(fixed_time, 10000);
    read({"-d", "80"}, tools);
    EXPECT_EQ(depth_limit, MAX_DEPTH);
    read({"-d", "200"}, tools);
    EXPECT_EQ(depth_limit, MAX_DEPTH);  // clamped, never wrapped to a negative depth
    read({"-n", "20000"}, tools);
    EXPECT_EQ(node_limit, 20000u);
    EXPECT_DOUBLE_EQ(fixed_time, 1000);
    moves_per_control = 0;
    read({"-t", "0.5"}, tools);
    EXPECT_EQ(moves_per_control, 1);
    EXPECT_DOUBLE_EQ(fixed_time, 0.5);
}

// A value switch consumes the next argument, yet that argument is still read as a switch.
TEST_F(Switches, ValueArgumentIsComparedWithTheLaterSwitches) {
    ToolChoice tools;
    log_enabled = 1;
    read({"-noise", "-quiet", "-threads", "3"}, tools);
    EXPECT_EQ(log_enabled, 0);  // "-quiet" is also "-noise"'s value
    EXPECT_EQ(thread_count, 3);
}

// A value switch with nothing after it prints one line and changes nothing, so a trailing "-match"
// selects no tool.
TEST_F(Switches, MissingValueIsReportedAndNothingIsReadPastTheEnd) {
    ToolChoice tools;
    EXPECT_EQ(read({"-hash"}, tools), "info string switch -hash needs a value, ignored\n");
    EXPECT_EQ(hash_size_mb, 64);
    EXPECT_EQ(read({"-threads", "2", "-match"}, tools), "info string switch -match needs a value, ignored\n");
    EXPECT_EQ(thread_count, 2);
    EXPECT_EQ(selected_tool(tools), nullptr);
}

// A fixed ranking picks the tool, not argument order: "-pbench -bench2" gives "-pbench". Only
// exact words match, so "x-scan_pgnx" and "-benchx" select nothing.
TEST_F(Switches, ToolsAreChosenInTheirOrderWhateverTheArgumentOrder) {
    const struct { std::vector<const char*> args; const char* tool; } cases[] = {
        {{"-bench"}, "-bench"},
        {{"-bench2"}, "-bench2"},
        {{"-pbench"}, "-pbench"},
        {{"-pbench", "-bench2"}, "-pbench"},
        {{"-bench2", "-anepd", "wac.epd"}, "-anepd"},
        {{"-tune", "t.epd", "-match", "m.txt"}, "-match"},
        {{"-bench", "-scan_pgn3", "games.pgn"}, "-scan_pgn3"},
        {{"-tune", "t.epd"}, "-tune"},
        {{"x-scan_pgnx", "games.pgn"}, nullptr},
        {{"-benchx", "-c"}, nullptr}};
    for (const auto& c : cases) {
        reset();
        ToolChoice tools;
        read(c.args, tools);
        const char* tool = selected_tool(tools);
        // Rows with no tool expect a null pointer, so they are compared as pointers rather than as
        // strings.
        if (c.tool == nullptr) {
            EXPECT_EQ(tool, nullptr) << c.args[0];
        } else {
            EXPECT_STREQ(tool, c.tool) << c.args[0];
        }
    }
}

// The PGN name goes to tool_file_name with scan mode 2, and the EPD name to epd_file_name.
TEST_F(Switches, FileNamesAreKept) {
    ToolChoice tools;
    read({"-scan_pgn2", "a.pgn", "-anepd", "b.epd"}, tools);
    EXPECT_STREQ(tools.tool_file_name, "a.pgn");
    EXPECT_STREQ(tools.epd_file_name, "b.epd");
    EXPECT_EQ(tools.scan_mode, 2);
}

// A 351-character path (150, a slash, 200) is kept whole. A name of FILE_NAME_SIZE characters is
// reported as longer than 4095, marks the choice refused and leaves epd_run unset.
TEST_F(Switches, PathLongFileNamesAreKeptLongerOnesRefuseTheRun) {
    ToolChoice tools;
    std::string path = std::string(150, 'd') + "/" + std::string(200, 'f');
    EXPECT_EQ(read({"-tune", path.c_str()}, tools), "");
    EXPECT_EQ(tools.epd_file_name, path);
    EXPECT_FALSE(tools.refused);

    ToolChoice refused;
    std::string name(FILE_NAME_SIZE, 'f');
    std::string out = read({"-anepd", name.c_str()}, refused);
    EXPECT_EQ(out, "info string file name after -anepd longer than 4095 characters: nothing is run\n");
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.epd_run);
}

}  // namespace
