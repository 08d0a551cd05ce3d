// The input reader and command queue fed through a pipe, and the word cutters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "uci/engine_loop.h"
#include "uci/input.h"
#include "base/output.h"
#include "base/platform.h"
#include "piped_input.h"

namespace {

class InputReader : public PipedInput {
protected:
    // Writes text that may be larger than the pipe holds, polling the reader meanwhile as
    // the engine loop would; then polls a number of times more. Every command yielded.
    std::vector<std::string> feed(const std::string& text, int polls_after) {
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        std::vector<std::string> commands;
        char* command = command_buffer;
        size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = write(fds[1], text.data() + sent, text.size() - sent);
            if (n > 0) sent += size_t(n);
            if (read_command(command)) commands.push_back(command);
        }
        for (int i = 0; i < polls_after; i++)
            if (read_command(command)) commands.push_back(command);
        return commands;
    }
    static char command_buffer[COMMAND_SIZE];
};

char InputReader::command_buffer[COMMAND_SIZE];

TEST_F(InputReader, OneCommandPerLineInOrder) {
    write_text("uci\nisready\nposition startpos moves e2e4\n");
    EXPECT_EQ(poll(10), (std::vector<std::string>{"uci", "isready", "position startpos moves e2e4"}));
}

TEST_F(InputReader, AtMostOneCommandPerPoll) {
    write_text("a\nb\n");
    char command[COMMAND_SIZE];
    ASSERT_TRUE(read_command(command));
    EXPECT_STREQ(command, "a");
    ASSERT_TRUE(read_command(command));
    EXPECT_STREQ(command, "b");
    EXPECT_FALSE(read_command(command));
}

TEST_F(InputReader, EmptyLinesAreDropped) {
    write_text("\n\r\n\nisready\n\n");
    EXPECT_EQ(poll(10), std::vector<std::string>{"isready"});
}

// Files saved on Windows end lines in "\r\n", old Mac ones in "\r" alone.
TEST_F(InputReader, CarriageReturnNewlineAndBothEachEndALine) {
    write_text("isready\r\ngo depth 3\rstop\nisready\rposition startpos\rgo depth 2\r");
    EXPECT_EQ(poll(20), (std::vector<std::string>{"isready", "go depth 3", "stop", "isready",
                                                  "position startpos", "go depth 2"}));
}

TEST_F(InputReader, CarriageReturnAndNewlineSplitAcrossReadsEndOneLine) {
    write_text("isready\r");
    EXPECT_EQ(poll(3), std::vector<std::string>{"isready"});
    write_text("\nstop\n");
    EXPECT_EQ(poll(5), std::vector<std::string>{"stop"});
}

TEST_F(InputReader, AtSignsAndOtherCharactersStayInsideTheirCommand) {
    write_text("setoption name SyzygyPath value /data/a@quit\nisready@isready\n\t#@!\n");
    EXPECT_EQ(poll(10), (std::vector<std::string>{"setoption name SyzygyPath value /data/a@quit",
                                                  "isready@isready", "\t#@!"}));
}

TEST_F(InputReader, LineArrivingInPiecesIsOneCommand) {
    write_text("position star");
    EXPECT_TRUE(poll(3).empty());
    write_text("tpos moves e2e4\n");
    EXPECT_EQ(poll(3), std::vector<std::string>{"position startpos moves e2e4"});
}

TEST_F(InputReader, LongestLineIsKeptWhole) {
    std::string line = "go" + std::string(INPUT_LINE_LENGTH - 2, ' ');
    ASSERT_EQ(line.size(), size_t(INPUT_LINE_LENGTH));
    testing::internal::CaptureStdout();
    std::vector<std::string> commands = feed(line + "\nisready\n", 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], line);
    EXPECT_EQ(commands[1], "isready");
}

TEST_F(InputReader, LongestLineEndedByCarriageReturnIsKeptWhole) {
    std::string line = "go" + std::string(INPUT_LINE_LENGTH - 2, ' ');
    testing::internal::CaptureStdout();
    std::vector<std::string> commands = feed(line + "\r\nisready\r\n" + line + "x\r\nstop\r\n", 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string input line longer than " + std::to_string(INPUT_LINE_LENGTH) + " characters ignored\n");
    EXPECT_EQ(commands, (std::vector<std::string>{line, "isready", "stop"}));
}

TEST_F(InputReader, LineAfterACarriageReturnIsALineOfItsOwn) {
    std::string position = "position startpos moves" + std::string(INPUT_LINE_LENGTH - 40, ' ') + "e2e4";
    testing::internal::CaptureStdout();
    std::vector<std::string> commands = feed("isready\r" + position + "\rstop\n", 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(commands, (std::vector<std::string>{"isready", position, "stop"}));
}

TEST_F(InputReader, OverlongLineIsDroppedWholeWithOneMessage) {
    // Cut into pieces, this line would run "quit" and then a stream of blanks.
    std::string line = "quit" + std::string(2 * INPUT_LINE_LENGTH, ' ') + "x";
    testing::internal::CaptureStdout();
    std::vector<std::string> commands = feed(line + "\nisready\n", 20);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(commands, std::vector<std::string>{"isready"});
    EXPECT_EQ(output, "info string input line longer than " + std::to_string(INPUT_LINE_LENGTH) + " characters ignored\n");
}

TEST_F(InputReader, EndOfInputIsSeenAfterTheLastCommand) {
    write_text("isready\nstop");  // the last line has no line end
    close_writer();
    EXPECT_EQ(poll(10), (std::vector<std::string>{"isready", "stop"}));
    EXPECT_TRUE(input_ended());
}

TEST_F(InputReader, OpenInputHasNotEnded) {
    write_text("isready\n");
    poll(5);
    EXPECT_FALSE(input_ended());
}

// The engine loop polls again at once while a command is already read: a burst of lines
// is worked off in one pass, not one line per wait.
TEST_F(InputReader, CommandWaitingSeesWhatIsReadButNotYetRun) {
    EXPECT_FALSE(command_waiting());
    write_text("a\nb\rc\n");
    char command[COMMAND_SIZE];
    ASSERT_TRUE(read_command(command));   // reads every byte, queues one line
    EXPECT_TRUE(command_waiting());       // "b" and "c" still in the pending bytes
    EXPECT_EQ(poll(1), std::vector<std::string>{"b"});
    EXPECT_TRUE(command_waiting());
    EXPECT_EQ(poll(1), std::vector<std::string>{"c"});
    EXPECT_FALSE(command_waiting());
    write_text("d@e\nf\n");
    EXPECT_EQ(poll(1), std::vector<std::string>{"d@e"});
    EXPECT_TRUE(command_waiting());       // "f" is queued, nothing is pending
    EXPECT_EQ(poll(1), std::vector<std::string>{"f"});
    EXPECT_FALSE(command_waiting());
    write_text("position star");          // half a line is no command yet
    EXPECT_TRUE(poll(1).empty());
    EXPECT_FALSE(command_waiting());
    close_writer();                       // but the last line of the input is
    EXPECT_EQ(poll(1), std::vector<std::string>{"position star"});
    EXPECT_FALSE(command_waiting());
}

TEST_F(InputReader, WaitForInputWakesOnInputAndOnTheEnd) {
    EXPECT_FALSE(wait_for_input(0));
    write_text("isready\n");
    EXPECT_TRUE(wait_for_input(0));
    EXPECT_EQ(poll(1), std::vector<std::string>{"isready"});
    EXPECT_FALSE(wait_for_input(1));
    close_writer();
    EXPECT_TRUE(wait_for_input(0));
}

TEST_F(InputReader, ProcessInputSaysWhetherACommandRan) {
    write_text("isready\n\n");
    testing::internal::CaptureStdout();
    bool first = process_input();
    bool second = process_input();   // the empty line is dropped: nothing runs
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(output, "readyok\n");
}

// The queue grows with what waits: while the input is held, ten of the longest lines wait
// together; only a line beyond the longest is refused, with one message.
TEST_F(InputReader, QueueHoldsAnyNumberOfTheLongestLinesButNoneLonger) {
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::vector<std::string> lines;
    std::string text;
    for (char c = 'a'; c <= 'j'; c++) {
        lines.push_back(std::string(INPUT_LINE_LENGTH, c));
        text += lines.back() + "\n";
        if (c == 'e') text += std::string(INPUT_LINE_LENGTH + 1, 'x') + "\n";
    }
    const HeldLineJudge every_line_waits = [](const char*, int&) { return HeldLine::waits; };
    testing::internal::CaptureStdout();
    hold_input();
    size_t sent = 0;
    for (int idle = 0; sent < text.size() && idle < 1000;) {
        ssize_t n = write(fds[1], text.data() + sent, text.size() - sent);
        if (n > 0) sent += size_t(n), idle = 0;
        else idle++;
        EXPECT_FALSE(poll_held_input(every_line_waits));
    }
    EXPECT_FALSE(poll_held_input(every_line_waits));
    EXPECT_FALSE(release_input());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string input line longer than " + std::to_string(INPUT_LINE_LENGTH) + " characters ignored\n");
    EXPECT_EQ(sent, text.size());
    EXPECT_EQ(poll(int(lines.size()) + 5), lines);
}

TEST(NextWord, SkipsLeadingBlanksAndStopsAtTheWordEnd) {
    EXPECT_STREQ(next_word("   go depth 3"), "go");
    EXPECT_STREQ(next_word("isready "), "isready");
    EXPECT_STREQ(next_word("a\tb c"), "a\tb");  // only a blank ends a word
    EXPECT_STREQ(next_word(""), "");
    EXPECT_STREQ(next_word("   "), "");
}

TEST(NextWord, CutsAWordAt128Characters) {
    std::string word(200, 'w');
    EXPECT_EQ(std::string(next_word(word.c_str())), std::string(128, 'w'));
}

TEST(SplitWords, BlanksSeparateAndMissingWordsAreEmpty) {
    char words[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE];
    split_words("a  b", words);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[1], "b");
    for (int i = 2; i < SPLIT_WORD_COUNT; i++) EXPECT_STREQ(words[i], "");
}

TEST(SplitWords, TabsAreNoSeparatorsAndWordsAfterTheTenthAreIgnored) {
    char words[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE];
    split_words(" 1 2 3 4 5 6 7 8 9 10 11 a\tb", words);
    EXPECT_STREQ(words[0], "1");
    EXPECT_STREQ(words[9], "10");
    split_words("a\tb c", words);
    EXPECT_STREQ(words[0], "a\tb");
    EXPECT_STREQ(words[1], "c");
}

TEST(SplitWords, LongLinesAndWordsAreCutNotOverrun) {
    char words[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE];
    std::string line = std::string(300, 'x') + " y";
    split_words(line.c_str(), words);
    EXPECT_EQ(std::string(words[0]), std::string(SPLIT_WORD_SIZE - 1, 'x'));
    EXPECT_STREQ(words[1], "");  // beyond the 255 characters read
}

TEST(PrintMessage, InfoStringInUciModeBareInConsoleMode) {
    testing::internal::CaptureStdout();
    print_message("bad %s", "thing");
    protocol_mode = 0;
    print_message("bad %s", "thing");
    protocol_mode = 2;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string bad thing\nbad thing\n");
}

}  // namespace
