// The reader while a long console command holds the input: every waiting line is queued,
// none runs, and a "." or "quit" turns into quit_flag unless a waiting board editor owns it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/command_poll.h"
#include "base/platform.h"
#include "piped_input.h"
#include "uci/engine_loop.h"
#include "uci/input.h"

namespace {

class HeldInput : public PipedInput {
protected:
    void SetUp() override {
        PipedInput::SetUp();
        quit_flag = 0;
    }
    void TearDown() override {
        release_input();
        PipedInput::TearDown();
        quit_flag = 0;
    }
};

TEST_F(HeldInput, LinesWaitInOrderAndAStopSetsTheQuitFlag) {
    struct Case {
        std::string typed;
        bool stops;
        std::vector<std::string> left;  // what runs after the hold, in order
    };
    const std::vector<Case> cases = {
        {"bd\nnew\n", false, {"bd", "new"}},
        {"bd\n.\nnew\n", true, {"bd", "new"}},             // "." is used up
        {"bd\n  . \nnew\n", true, {"bd", "new"}},          // a word with blanks around it
        {"bd\nquit\nnew\n", true, {"bd", "quit", "new"}},  // "quit" runs in its turn
        {"bd\nquit now\n", true, {"bd", "quit now"}},
        {".x\nquitting\n", false, {".x", "quitting"}},    // other words
        // The lines after "edit" are the editor's, up to its closing "." line.
        {"edit\n.\nsave\n", false, {"edit", ".", "save"}},
        {"edit\nquit\n.x\nbd\n", false, {"edit", "quit", ".x", "bd"}},
        {"edit\nw Ke1\n. \n.\nbd\n", true, {"edit", "w Ke1", ". ", "bd"}},
        {"edit\n .\n.\nbd\n", false, {"edit", " .", ".", "bd"}},  // " ." does not end it
        {"  edit \n.\n", false, {"  edit ", "."}},
        {"edits\n.\n", true, {"edits"}},
        // After "uci" the lines are UCI commands: "." is none, "quit" still stops.
        {"uci\n.\nedit\nquit\n", true, {"uci", ".", "edit", "quit"}},
    };
    for (const Case& c : cases) {
        reset_input();
        write_text(c.typed);
        hold_input();
        for (int i = 0; i < 10; i++) EXPECT_FALSE(process_input()) << c.typed;  // nothing runs
        EXPECT_EQ(quit_flag != 0, c.stops) << c.typed;
        EXPECT_EQ(release_input(), c.stops) << c.typed;  // the holder puts quit_flag back
        quit_flag = 0;
        EXPECT_EQ(poll(10), c.left) << c.typed;
    }
}

// A line judged during one hold is not judged again in the next, yet means the same: the
// first line runs between two holds (as a long command would), and what the second hold
// sees of the lines behind it is what a hold beginning there would see.
TEST_F(HeldInput, WhatOneHoldJudgedHoldsForTheNext) {
    struct Case {
        std::string before, during;  // typed during the first hold, then during the second
        bool first_stops, second_stops;
        std::vector<std::string> left;  // what runs after the second hold, in order
    };
    const std::vector<Case> cases = {
        {"a\nbd\n", ".\n", false, true, {"bd"}},
        {"a\nquit\n", "", true, true, {"quit"}},            // a "quit" stops every hold before it
        {"a\n.\nbd\n", "", true, false, {"bd"}},           // a "." is used up by the first
        {"a\nedit\n", ".\n", false, false, {"edit", "."}},  // the editor waits: its "." is no stop
        {"a\nedit\n.\n", ".\n", false, true, {"edit", "."}},
        {"a\nuci\n", ".\nquit\n", false, true, {"uci", ".", "quit"}},
    };
    for (const Case& c : cases) {
        reset_input();
        quit_flag = 0;
        write_text(c.before);
        hold_input();
        process_input();
        EXPECT_EQ(release_input(), c.first_stops) << c.before;
        quit_flag = 0;
        char command[COMMAND_SIZE];
        ASSERT_TRUE(read_command(command)) << c.before;
        write_text(c.during);
        hold_input();
        process_input();
        EXPECT_EQ(quit_flag != 0, c.second_stops) << c.before << "|" << c.during;
        EXPECT_EQ(release_input(), c.second_stops) << c.before << "|" << c.during;
        quit_flag = 0;
        EXPECT_EQ(poll(10), c.left) << c.before << "|" << c.during;
    }
}

// The end of input ends nothing during a hold, and is still seen after it.
TEST_F(HeldInput, EndOfInputWaitsForTheRelease) {
    write_text("bd\n");
    close_writer();
    hold_input();
    for (int i = 0; i < 5; i++) process_input();
    EXPECT_EQ(quit_flag, 0);
    EXPECT_FALSE(release_input());
    EXPECT_EQ(poll(5), std::vector<std::string>{"bd"});
    EXPECT_TRUE(input_ended());
}

// A stop behind a pipe full of lines acts at the first poll: everything waiting is read.
TEST_F(HeldInput, AStopBehindManyLinesActsAtTheFirstPoll) {
    std::string text;
    while (text.size() < 60000) text += "bd\n";
    write_text(text + ".\n");
    hold_input();
    process_input();
    EXPECT_EQ(quit_flag, 1);
    EXPECT_TRUE(release_input());
}

// A megabyte typed during a hold is all read while it lasts, and after it every line comes
// out, in order, with no message.
TEST_F(HeldInput, EveryLineTypedDuringTheHoldIsRead) {
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 4000; i++) {
        lines.push_back("line " + std::to_string(i) + " " + std::string(240, 'x'));
        text += lines.back() + "\n";
    }
    testing::internal::CaptureStdout();
    hold_input();
    size_t sent = 0;
    for (int idle = 0; sent < text.size() && idle < 2000;) {
        ssize_t n = write(fds[1], text.data() + sent, text.size() - sent);
        if (n > 0) sent += size_t(n), idle = 0;
        else idle++;
        process_input();
    }
    EXPECT_EQ(sent, text.size()) << "the reader stopped reading during the hold";
    process_input();
    EXPECT_TRUE(command_waiting());
    release_input();
    close_writer();
    std::vector<std::string> commands = poll(int(lines.size()) + 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(commands, lines);
}

// Lines typed without end during a hold fill the queue up to its limit and no further: the
// reader stops, so the writer waits as on a full pipe. Nothing read is lost: once commands
// run, reading goes on, and every line comes out in order.
TEST_F(HeldInput, TheQueueStopsReadingAtItsLimitAndLosesNothing) {
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    const std::string filler(240, 'x');
    int written = 0;       // lines written whole
    std::string unsent;    // the rest of a line the pipe did not take
    // Writes lines while the pipe takes them; the bytes it took.
    auto write_lines = [&](int up_to) {
        size_t taken = 0;
        for (;;) {
            if (unsent.empty()) {
                if (written == up_to) return taken;
                unsent = "line " + std::to_string(written++) + " " + filler + "\n";
            }
            ssize_t n = write(fds[1], unsent.data(), unsent.size());
            if (n <= 0) return taken;
            taken += size_t(n);
            unsent.erase(0, size_t(n));
        }
    };
    const int line_count = int(2 * INPUT_QUEUE_LIMIT / (filler.size() + 12));  // twice the limit
    static char command[COMMAND_SIZE];
    // The long command is taken off the queue with a line behind it, as when both came in
    // one read: the bytes before the queue's head are free again.
    write_text("long command\nwaiting\n");
    ASSERT_TRUE(read_command(command));
    const size_t waiting = std::strlen("waiting") + 1;
    testing::internal::CaptureStdout();
    hold_input();
    size_t sent = 0;
    for (int idle = 0; idle < 20 && written < line_count;) {
        const size_t n = write_lines(line_count);
        sent += n;
        idle = n == 0 ? idle + 1 : 0;
        process_input();
    }
    // The pipe and one line read but not queued come on top of the queue.
    const size_t pipe_size = size_t(fcntl(fds[1], F_GETPIPE_SZ));
    EXPECT_LE(sent, INPUT_QUEUE_LIMIT + pipe_size + size_t(INPUT_LINE_LENGTH) + 1);
    EXPECT_GE(sent + waiting, INPUT_QUEUE_LIMIT - size_t(INPUT_LINE_LENGTH)) << "the reader stopped before the limit";
    EXPECT_EQ(quit_flag.load(), 0);
    release_input();

    // The lines come out in order while the rest is written.
    ASSERT_TRUE(read_command(command));
    EXPECT_STREQ(command, "waiting");
    int next = 0;
    bool in_order = true;
    for (int idle = 0; next < line_count && idle < 1000;) {
        write_lines(line_count);
        if (written == line_count && unsent.empty() && fds[1] >= 0) close_writer();
        if (!read_command(command)) {
            idle++;
            continue;
        }
        idle = 0;
        in_order = in_order && std::string(command) == "line " + std::to_string(next) + " " + filler;
        next++;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next, line_count);
    EXPECT_FALSE(read_command(command));
}

}  // namespace
