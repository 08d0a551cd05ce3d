#include "uci/input.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/platform.h"

namespace {

// Whole lines, each ended by a 0 byte, from queue_head to queue_end of a buffer that grows
// as lines wait: no character of a line can split it. Taking a command moves the head; the
// bytes before it are reclaimed when the end of the buffer is reached.
char* command_queue = nullptr;
size_t queue_capacity = 0;
size_t queue_head = 0;
size_t queue_end = 0;
size_t queued_commands = 0;
constexpr size_t FIRST_QUEUE_CAPACITY = 64 * 1024;
// Doubling from the first capacity reaches the limit exactly.
static_assert(INPUT_QUEUE_LIMIT % FIRST_QUEUE_CAPACITY == 0 &&
              std::has_single_bit(INPUT_QUEUE_LIMIT / FIRST_QUEUE_CAPACITY));

// Bytes read but not yet cut into lines. One line end must fit behind the longest line.
constexpr int PENDING_SIZE = INPUT_LINE_LENGTH + 1;
char pending[PENDING_SIZE];
int pending_length = 0;
int scanned = 0;            // pending bytes already known to hold no line end
bool discarding = false;    // dropping the rest of an overlong line
bool closed = false;        // end of input seen

// More than a pipe holds: a poll reads everything that waits, yet a writer that never
// pauses cannot keep it from returning to the search and its time check.
constexpr long POLL_READ_LIMIT = 4L << 20;

// While a long command runs, lines are queued but none runs (see hold_input).
bool holding = false;
bool held_stop = false;     // the hold saw a stop
size_t held_judged = 0;     // queue bytes, from the head, that the judge has read
int judge_state = 0;

char word_buffer[WORD_SIZE];

bool is_line_end(char c) { return c == '\n' || c == '\r' || c == 0; }

// Room behind the queue's end for bytes more; false when the queue is at its limit or the
// system has no memory left.
bool make_room(size_t bytes) {
    const size_t used = queue_end - queue_head;
    if (queue_end + bytes <= queue_capacity) return true;
    // At the limit, the lines that wait must first drop to half of it: moving them then
    // frees half the buffer, so moves stay rare however slowly commands run.
    if (2 * (used + bytes) > INPUT_QUEUE_LIMIT) return false;
    if (queue_head > 0) {
        std::memmove(command_queue, command_queue + queue_head, used);
        queue_head = 0;
        queue_end = used;
    }
    // Grow while the waiting lines fill more than half of it, so moving them stays rare.
    if (2 * (used + bytes) <= queue_capacity) return true;
    size_t capacity = queue_capacity == 0 ? FIRST_QUEUE_CAPACITY : 2 * queue_capacity;
    while (capacity < 2 * (used + bytes)) capacity *= 2;  // at most INPUT_QUEUE_LIMIT
    char* grown = static_cast<char*>(std::realloc(command_queue, capacity));
    if (grown == nullptr) return queue_end + bytes <= queue_capacity;
    command_queue = grown;
    queue_capacity = capacity;
    return true;
}

// Takes the line of size bytes (its 0 byte counted) at offset from the head out of the queue.
void remove_queued(size_t offset, size_t size) {
    char* line = command_queue + queue_head + offset;
    std::memmove(line, line + size, queue_end - queue_head - offset - size);
    queue_end -= size;
    queued_commands--;
}

// Queues every whole line of the pending bytes. False when the queue has no room: that line
// and the rest stay pending, and nothing more is read until commands have run.
bool queue_pending_lines() {
    int start = 0;
    bool queued_all = true;
    for (;;) {
        int end = start > scanned ? start : scanned;
        while (end < pending_length && !is_line_end(pending[end])) end++;
        // The last line of the input needs no line end.
        if (end == pending_length && !(closed && start < pending_length)) break;
        // "\r\n" ends a line and adds an empty one, which is dropped, so a carriage return,
        // a newline and both count alike.
        if (discarding) {
            discarding = false;  // the end of a dropped line
        } else if (end > start && !queue_command_line(pending + start, end - start)) {
            queued_all = false;
            break;
        }
        start = end < pending_length ? end + 1 : end;
    }
    std::memmove(pending, pending + start, size_t(pending_length - start));
    pending_length -= start;
    if (!queued_all) {
        scanned = 0;
        return false;
    }
    scanned = pending_length;
    if (discarding) {
        pending_length = 0;
        scanned = 0;
    } else if (pending_length == PENDING_SIZE) {
        // No line end within the longest line: the whole line goes, with one message.
        print_message("input line longer than %d characters ignored", INPUT_LINE_LENGTH);
        discarding = true;
        pending_length = 0;
        scanned = 0;
    }
    return true;
}

// Reads everything that waits on standard input (up to POLL_READ_LIMIT bytes) and queues
// every whole line of it.
void take_input() {
    if (!queue_pending_lines()) return;
    long taken = 0;
    while (!closed && taken < POLL_READ_LIMIT && input_waiting(protocol_mode == PROTOCOL_CONSOLE)) {
        int n = read_input(pending + pending_length, PENDING_SIZE - pending_length);
        if (n < 0) break;
        if (n == 0) closed = true;
        pending_length += n;
        taken += n;
        if (!queue_pending_lines()) return;
    }
}

}  // namespace

bool queue_command_line(const char* line, int length) {
    if (length < 0 || length > INPUT_LINE_LENGTH) {
        print_message("input line longer than %d characters ignored", INPUT_LINE_LENGTH);
        return false;
    }
    if (!make_room(size_t(length) + 1)) return false;
    std::memcpy(command_queue + queue_end, line, size_t(length));
    queue_end += size_t(length);
    command_queue[queue_end++] = 0;
    queued_commands++;
    return true;
}

bool read_command(char* command) {
    take_input();

    if (queued_commands == 0) return false;
    const char* first = command_queue + queue_head;
    size_t size = std::strlen(first) + 1;  // the first command ends at its 0 byte
    std::memcpy(command, first, size);
    queue_head += size;
    queued_commands--;
    if (queued_commands == 0) {
        queue_head = queue_end = 0;
        // A burst of megabytes need not keep its memory once it has run.
        if (queue_capacity > 16 * FIRST_QUEUE_CAPACITY) {
            std::free(command_queue);
            command_queue = nullptr;
            queue_capacity = 0;
        }
    }
    return true;
}

bool command_waiting() {
    if (queued_commands != 0) return true;
    for (int i = scanned; i < pending_length; i++)
        if (is_line_end(pending[i])) return true;
    return false;
}

bool input_ended() { return closed; }

bool input_exhausted() { return closed && pending_length == 0; }

void reset_input() {
    queue_head = queue_end = 0;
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
    held_judged = 0;
    judge_state = 0;
}

bool input_held() { return holding; }

bool poll_held_input(HeldLineJudge judge) {
    take_input();
    if (held_stop) return false;
    // Each line is judged once, in the order it will run.
    while (queue_head + held_judged < queue_end) {
        const char* line = command_queue + queue_head + held_judged;
        const size_t size = std::strlen(line) + 1;
        const HeldLine meaning = judge(line, judge_state);
        if (meaning == HeldLine::waits) {
            held_judged += size;
            continue;
        }
        if (meaning == HeldLine::stop) remove_queued(held_judged, size);
        else held_judged += size;
        held_stop = true;
        return true;
    }
    return false;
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

double console_real(const char* text, bool* whole) {
    while (*text == ' ') text++;
    // Only a sign, digits and one point reach the conversion: no "inf", "nan", hex or
    // exponent. At most 127 characters are converted, so the value stays finite.
    char digits[SPLIT_WORD_SIZE];
    int n = 0;
    bool any_digit = false, point = false;
    if (*text == '+' || *text == '-') digits[n++] = *text++;
    for (;; text++) {
        if (*text >= '0' && *text <= '9') any_digit = true;
        else if (*text != '.' || point) break;
        else point = true;
        if (n < SPLIT_WORD_SIZE - 1) digits[n++] = *text;
    }
    digits[n] = 0;
    if (whole != nullptr) *whole = any_digit && *text == 0;
    return any_digit ? std::strtod(digits, nullptr) : 0.0;
}

long console_integer(const char* text) {
    long long n = std::strtoll(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return long(n);
}

long console_integer_within(const char* text, long low, long high) {
    return std::clamp(console_integer(text), low, high);
}
