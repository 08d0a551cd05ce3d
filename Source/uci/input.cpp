#include "uci/input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/platform.h"

namespace {

// Whole lines, each ended by a 0 byte: no character of a line can split it.
char command_queue[COMMAND_QUEUE_SIZE];
int queue_length = 0;
int queued_commands = 0;

// Bytes read but not yet cut into lines. One line end must fit behind the longest line.
constexpr int PENDING_SIZE = INPUT_LINE_LENGTH + 1;
char pending[PENDING_SIZE];
int pending_length = 0;
int scanned = 0;            // pending bytes already known to hold no line end
bool discarding = false;    // dropping the rest of an overlong line
bool closed = false;        // end of input seen

// While a long console command runs, lines are queued but none runs (see hold_input).
bool holding = false;
bool held_stop = false;     // the hold saw a waiting "quit" or "."

char word_buffer[WORD_SIZE];

// The first line end in the pending bytes. "\r\n" ends a line and adds an empty one,
// which is dropped, so a carriage return, a newline and both count alike.
int find_line_end() {
    for (int i = scanned; i < pending_length; i++) {
        char c = pending[i];
        if (c == '\n' || c == '\r' || c == 0) return i;
    }
    scanned = pending_length;
    return -1;
}

void drop_pending(int count) {
    std::memmove(pending, pending + count, size_t(pending_length - count));
    pending_length -= count;
    scanned = 0;
}

// Cuts at most one line off the pending bytes and queues it.
void queue_one_line() {
    int end = find_line_end();
    if (end < 0) {
        if (discarding) {
            pending_length = 0;
            scanned = 0;
            return;
        }
        if (pending_length == PENDING_SIZE) {
            // No line end within the longest line: the whole line goes, with one message.
            print_message("input line longer than %d characters ignored", INPUT_LINE_LENGTH);
            discarding = true;
            pending_length = 0;
            scanned = 0;
            return;
        }
        if (!closed || pending_length == 0) return;
        end = pending_length;  // the last line had no line end
    }
    if (discarding) {
        discarding = false;  // the end of a dropped line
    } else if (end > 0) {
        // A line the queue cannot take yet stays pending, and with it nothing more is read
        // until commands have run: no typed line is lost.
        if (queue_length + end + 1 > COMMAND_QUEUE_SIZE) return;
        queue_command_line(pending, end);
    }
    drop_pending(end < pending_length ? end + 1 : end);
}

// Reads standard input once when no whole line is pending, then queues at most one line.
void take_input() {
    if (find_line_end() < 0 && !closed && input_waiting(protocol_mode == 0)) {
        int n = read_input(pending + pending_length, PENDING_SIZE - pending_length);
        if (n == 0) closed = true;
        if (n > 0) pending_length += n;
    }
    queue_one_line();
}

// True when the command's first word (words end at blanks) is word.
bool first_word_is(const char* command, const char* word) {
    while (*command == ' ') command++;
    size_t n = std::strlen(word);
    return std::strncmp(command, word, n) == 0 && (command[n] == 0 || command[n] == ' ');
}

// Takes every "." off the queue; true when one was there or a "quit" waits.
bool stop_waiting() {
    bool stop = false;
    int at = 0;
    while (at < queue_length) {
        int length = int(std::strlen(command_queue + at));
        if (first_word_is(command_queue + at, ".")) {
            std::memmove(command_queue + at, command_queue + at + length + 1, size_t(queue_length - at - length - 1));
            queue_length -= length + 1;
            queued_commands--;
            stop = true;
            continue;
        }
        if (first_word_is(command_queue + at, "quit")) stop = true;
        at += length + 1;
    }
    return stop;
}

}  // namespace

bool queue_command_line(const char* line, int length) {
    if (length < 0 || length > INPUT_LINE_LENGTH) {
        print_message("input line longer than %d characters ignored", INPUT_LINE_LENGTH);
        return false;
    }
    if (queue_length + length + 1 > COMMAND_QUEUE_SIZE) {
        print_message("command queue full, input line ignored");
        return false;
    }
    std::memcpy(command_queue + queue_length, line, size_t(length));
    queue_length += length;
    command_queue[queue_length++] = 0;
    queued_commands++;
    return true;
}

bool read_command(char* command) {
    take_input();

    if (queued_commands == 0) return false;
    int length = int(std::strlen(command_queue));  // the first command ends at its 0 byte
    std::memcpy(command, command_queue, size_t(length) + 1);
    std::memmove(command_queue, command_queue + length + 1, size_t(queue_length - length - 1));
    queue_length -= length + 1;
    queued_commands--;
    return true;
}

bool command_waiting() { return queued_commands != 0 || find_line_end() >= 0; }

bool input_ended() { return closed; }

bool input_exhausted() { return closed && pending_length == 0; }

void reset_input() {
    queue_length = 0;
    queued_commands = 0;
    pending_length = 0;
    scanned = 0;
    discarding = false;
    closed = false;
    holding = false;
    held_stop = false;
}

void hold_input() {
    holding = true;
    held_stop = false;
}

bool input_held() { return holding; }

bool poll_held_input() {
    take_input();
    if (held_stop || !stop_waiting()) return false;
    held_stop = true;
    return true;
}

bool release_input() {
    holding = false;
    const bool stopped = held_stop;
    held_stop = false;
    return stopped;
}

void split_words(const char* line, char words[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE]) {
    char copy[SPLIT_LINE_SIZE];
    std::snprintf(copy, sizeof copy, "%s", line);
    const char* p = copy;
    for (int i = 0; i < SPLIT_WORD_COUNT; i++) {
        while (*p == ' ') p++;
        int n = 0;
        while (*p != 0 && *p != ' ') {
            if (n < SPLIT_WORD_SIZE - 1) words[i][n++] = *p;
            p++;
        }
        words[i][n] = 0;
    }
}

const char* next_word(const char* text) {
    while (*text == ' ') text++;
    int n = 0;
    while (n < WORD_SIZE - 1 && text[n] != 0 && text[n] != '\n' && text[n] != '\r' && text[n] != ' ') {
        word_buffer[n] = text[n];
        n++;
    }
    word_buffer[n] = 0;
    return word_buffer;
}

double console_real(const char* text) {
    while (*text == ' ') text++;
    // Only a sign, digits and one point reach the conversion: no "inf", "nan", hex or
    // exponent. A word holds at most 127 characters, so the value stays finite.
    char digits[SPLIT_WORD_SIZE];
    int n = 0;
    bool any_digit = false, point = false;
    if (*text == '+' || *text == '-') digits[n++] = *text++;
    for (; n < SPLIT_WORD_SIZE - 1; text++) {
        if (*text >= '0' && *text <= '9') any_digit = true;
        else if (*text != '.' || point) break;
        else point = true;
        digits[n++] = *text;
    }
    digits[n] = 0;
    return any_digit ? std::strtod(digits, nullptr) : 0.0;
}

long console_integer(const char* text) {
    long long n = std::strtoll(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return long(n);
}
