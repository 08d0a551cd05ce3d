#include "uci/input.h"

#include <cstdio>
#include <cstring>

#include "base/output.h"
#include "base/platform.h"
#include "uci/console.h"
#include "uci/uci.h"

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
    if (discarding)
        discarding = false;  // the end of a dropped line
    else if (end > 0)
        queue_command_line(pending, end);
    drop_pending(end < pending_length ? end + 1 : end);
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
    if (find_line_end() < 0 && !closed && input_waiting(protocol_mode == 0)) {
        int n = read_input(pending + pending_length, PENDING_SIZE - pending_length);
        if (n == 0) closed = true;
        if (n > 0) pending_length += n;
    }
    queue_one_line();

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

void reset_input() {
    queue_length = 0;
    queued_commands = 0;
    pending_length = 0;
    scanned = 0;
    discarding = false;
    closed = false;
}

bool process_input() {
    char command[COMMAND_SIZE];
    if (read_command(command)) {
        // The console language has its own handler; "uci" always reaches this one.
        if (protocol_mode == 2 || std::strcmp(command, "uci") == 0) handle_uci_command(command);
        else handle_console_command(command);
        return true;
    }
    if (closed && pending_length == 0) finish_at_end_of_input();
    return false;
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
