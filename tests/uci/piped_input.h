// A fixture that hands the input reader the read end of a pipe for the test's lifetime,
// the test typing into the other end.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "uci/input.h"

class PipedInput : public testing::Test {
protected:
    int fds[2] = {-1, -1};

    void SetUp() override {
        ASSERT_EQ(pipe(fds), 0);
        set_input_descriptor(fds[0]);
        reset_input();
    }
    void TearDown() override {
        set_input_descriptor(0);
        reset_input();
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void write_text(const std::string& text) {
        ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void close_writer() {
        close(fds[1]);
        fds[1] = -1;
    }
    // Every command the reader yields within a number of polls.
    std::vector<std::string> poll(int polls) {
        std::vector<std::string> commands;
        char command[COMMAND_SIZE];
        for (int i = 0; i < polls; i++)
            if (read_command(command)) commands.push_back(command);
        return commands;
    }
};
