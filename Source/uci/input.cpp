#include "uci/input.h"

#include <cstdio>
#include <cstring>

#include "base/output.h"
#include "base/platform.h"
#include "uci/console.h"
#include "uci/uci.h"

namespace {

char command_queue[COMMAND_QUEUE_SIZE];
int queue_length = 0;

// Bytes read but not yet cut into lines. One line end must fit behind the longest line.
constexpr int PENDING_SIZE = INPUT_LINE_LENGTH + 1;
char pending[PENDING_SIZE];
int pending_length = 0;
bool discarding = false;    // dropping the rest of a line (overlong, or after a carriage return)
bool closed = false;        // end of input seen

char word_buffer[WORD_SIZE];

// The byte that ends the pending line's command: a line end or, unless the line is being
// dropped, the carriage return before it (the longest line may have both behind it).
int find_line_end() {
    for (int i = 0; i < pending_length; i++) {
        char c = pending[i];
        if (c == '\n' || c == 0 || (c == '\r' && !discarding)) return i;
    }
    return -1;
}

void drop_pending(int count) {
    std::memmove(pending, pending + count, size_t(pending_length - count));
    pending_length -= count;
}

// Cuts at most one line off the pending bytes and queues it.
void queue_one_line() {
    int end = find_line_end();
    if (end < 0) {
        if (discarding) {
            pending_length = 0;
            return;
        }
        if (pending_length == PENDING_SIZE) {
            // No line end within the longest line: the whole line goes, with one message.
            print_message("input line longer than %d characters ignored", INPUT_LINE_LENGTH);
            discarding = true;
            pending_length = 0;
            return;
        }
        if (!closed || pending_length == 0) return;
        end = pending_length;  // the last line had no line end
    }
    bool at_carriage_return = end < pending_length && pending[end] == '\r';
    if (discarding)
        discarding = false;  // the end of a dropped line
    else if (end > 0)
        queue_command_line(pending, end);
    // What follows a carriage return on its line is no command.
    if (at_carriage_return) discarding = true;
    drop_pending(end < pending_length ? end + 1 : end);
}

}  // namespace

bool queue_command_line(const char* line, int length) {
    if (queue_length + length + 1 >= COMMAND_QUEUE_SIZE) {
        print_message("command queue full, input line ignored");
        return false;
    }
    std::memcpy(command_queue + queue_length, line, size_t(length));
    queue_length += length;
    command_queue[queue_length++] = '@';
    command_queue[queue_length] = 0;
    return true;
}

bool read_command(char* command) {
    if (find_line_end() < 0 && !closed && input_waiting(protocol_mode == 0)) {
        int n = read_input(pending + pending_length, PENDING_SIZE - pending_length);
        if (n == 0) closed = true;
        if (n > 0) pending_length += n;
    }
    queue_one_line();

    const char* at = static_cast<const char*>(std::memchr(command_queue, '@', size_t(queue_length)));
    if (at == nullptr) return false;
    int length = int(at - command_queue);
    std::memcpy(command, command_queue, size_t(length));
    command[length] = 0;
    std::memmove(command_queue, at + 1, size_t(queue_length - length - 1));
    queue_length -= length + 1;
    command_queue[queue_length] = 0;
    return true;
}

bool command_waiting() {
    return std::memchr(command_queue, '@', size_t(queue_length)) != nullptr || find_line_end() >= 0;
}

bool input_ended() { return closed; }

void reset_input() {
    queue_length = 0;
    command_queue[0] = 0;
    pending_length = 0;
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
    if (closed && pending_length == 0) request_quit();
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
