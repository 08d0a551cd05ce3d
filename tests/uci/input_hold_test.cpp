// The reader while a long console command holds the input: every waiting line is queued,
// none runs, and a "." or "quit" turns into quit_flag unless a waiting board editor owns it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
