#include "uci/input.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
// A held command looks at the input seldom (perft once per subtree), and a pipe gives a
// poll only what it holds: so a held poll also waits a moment for the writer to refill
// it, until the writer pauses, the queue is full or this much time has gone. A stop
// behind the most the queue holds is then seen within a few polls.
constexpr int HELD_REFILL_MS = 2;
constexpr double HELD_READ_SECONDS = 0.2;

// While a long command runs, lines are queued but none runs (see hold_input).
bool holding = false;
bool held_stop = false;     // the hold saw a stop
// Each waiting line is judged once, even across holds: the queue bytes from the head that
// judged_by has read as lines that wait, and its state after them. A hold starts at a
// command just taken off, where the state is the one a new hold starts from, so what was
// judged for an earlier hold holds for the next one too.
size_t held_judged = 0;
int judge_state = 0;
HeldLineJudge judged_by = nullptr;

char word_buffer[WORD_SIZE];

bool is_line_end(char c) { return c == '\n' || c == '\r' || c == 0; }

// Room behind the queue's end for bytes more; false when the waiting lines would pass the
// limit or the system has no memory left.
bool make_room(size_t bytes) {
    const size_t used = queue_end - queue_head;
    if (queue_end + bytes <= queue_capacity) return true;
    const size_t needed = used + bytes;
    // The buffer grows while the waiting lines fill more than half of it, up to the limit.
    // At the limit they must first drop to half of it: moving them then frees half the
    // buffer, so moves stay rare however slowly commands run.
    const bool grow = 2 * needed > queue_capacity;
    if (grow && (queue_capacity >= INPUT_QUEUE_LIMIT || needed > INPUT_QUEUE_LIMIT)) return false;
    if (queue_head > 0) {
        std::memmove(command_queue, command_queue + queue_head, used);
        queue_head = 0;
        queue_end = used;
    }
    if (!grow) return true;
    size_t capacity = queue_capacity == 0 ? FIRST_QUEUE_CAPACITY : 2 * queue_capacity;
    while (capacity < 2 * needed && capacity < INPUT_QUEUE_LIMIT) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(command_queue, capacity));
    if (grown == nullptr) return queue_end + bytes <= queue_capacity;
    command_queue = grown;
    queue_capacity = capacity;
    return true;
}

// Takes the line of size bytes (its 0 byte counted) at offset from the head out of the
// queue. Its bytes become 0 bytes, which read no line: no line behind it moves, so a flood
// of stops costs no more than the lines themselves.
void remove_queued(size_t offset, size_t size) {
    std::memset(command_queue + queue_head + offset, 0, size);
    queued_commands--;
}

// What the queue's head lost no longer counts as judged; once every judged line is gone,
// the next line is judged from the start state.
void forget_judged(size_t taken) {
    held_judged = held_judged > taken ? held_judged - taken : 0;
    if (held_judged == 0) judge_state = 0;
}

// Appends one line (no line end, length characters, at most INPUT_LINE_LENGTH: the pending
// bytes hold no longer one) as a command; false when the queue is at its limit or the
// system has no memory for it.
bool queue_command_line(const char* line, int length) {
    if (!make_room(size_t(length) + 1)) return false;
    std::memcpy(command_queue + queue_end, line, size_t(length));
    queue_end += size_t(length);
    command_queue[queue_end++] = 0;
    queued_commands++;
    return true;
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

// How a call of take_input ended.
enum class Taken : uint8_t {
    drained,  // nothing more waits (or the input has ended)
    limit,    // POLL_READ_LIMIT bytes read: more may wait
    full,     // the queue is at its limit
};

// Reads everything that waits on standard input (up to POLL_READ_LIMIT bytes) and queues
// every whole line of it. bytes receives the count read.
Taken take_input(long* bytes = nullptr) {
    long taken = 0;
    Taken end = Taken::drained;
    if (!queue_pending_lines()) {
        end = Taken::full;
    } else {
        while (!closed && input_waiting(protocol_mode == PROTOCOL_CONSOLE)) {
            if (taken >= POLL_READ_LIMIT) {
                end = Taken::limit;
                break;
            }
            int n = read_input(pending + pending_length, PENDING_SIZE - pending_length);
            if (n < 0) break;
            if (n == 0) closed = true;
            pending_length += n;
            taken += n;
            if (!queue_pending_lines()) {
                end = Taken::full;
                break;
            }
        }
    }
    if (bytes != nullptr) *bytes = taken;
    return end;
}

// Judges the lines behind the judged ones, oldest first; true when one is a stop.
bool judge_waiting_lines(HeldLineJudge judge) {
    while (queue_head + held_judged < queue_end) {
        const char* line = command_queue + queue_head + held_judged;
        if (*line == 0) {  // a removed line's byte
            held_judged++;
            continue;
        }
        const size_t size = std::strlen(line) + 1;
        const HeldLine meaning = judge(line, judge_state);
        if (meaning == HeldLine::waits) {
            held_judged += size;
            continue;
        }
        // A "quit" stays unjudged: it stops every hold that begins before it runs.
        if (meaning == HeldLine::stop) remove_queued(held_judged, size);
        return true;
    }
    return false;
}

}  // namespace

bool read_command(char* command) {
    take_input();

    if (queued_commands == 0) return false;
    size_t skipped = 0;  // the bytes of removed lines
    while (command_queue[queue_head + skipped] == 0) skipped++;
    const char* first = command_queue + queue_head + skipped;
    const size_t size = std::strlen(first) + 1;  // the first command ends at its 0 byte
    std::memcpy(command, first, size);
    queue_head += skipped + size;
    queued_commands--;
    forget_judged(skipped + size);
    if (queued_commands == 0) {
        queue_head = queue_end = 0;
        forget_judged(held_judged);  // removed lines may have been behind the last one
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
    held_judged = 0;
    judge_state = 0;
    judged_by = nullptr;
}

void hold_input() {
    holding = true;
    held_stop = false;
}

bool input_held() { return holding; }

bool poll_held_input(HeldLineJudge judge) {
    if (held_stop) {
        take_input();
        return false;
    }
    if (judge != judged_by) {
        judged_by = judge;
        held_judged = 0;
        judge_state = 0;
    }
    const double start = monotonic_seconds();
    for (;;) {
        long bytes = 0;
        const Taken taken = take_input(&bytes);
        if (judge_waiting_lines(judge)) {
            held_stop = true;
            return true;
        }
        if (taken == Taken::full || closed || monotonic_seconds() - start > HELD_READ_SECONDS) return false;
        if (taken == Taken::drained && (bytes == 0 || !wait_for_input(HELD_REFILL_MS))) return false;
    }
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
    while (n < WORD_SIZE - 1 && text[n] != 0 && text[n] != ' ') {
        word_buffer[n] = text[n];
        n++;
    }
    word_buffer[n] = 0;
    return word_buffer;
}

double console_real(const char* text, bool* whole) {
    while (*text == ' ') text++;
    // Only a sign, digits, one point and an exponent reach the conversion: no "inf", "nan"
    // or hex. At most 127 characters are converted.
    char digits[SPLIT_WORD_SIZE];
    int n = 0;
    auto keep = [&](char c) {
        if (n < SPLIT_WORD_SIZE - 1) digits[n++] = c;
    };
    bool any_digit = false, point = false;
    if (*text == '+' || *text == '-') keep(*text++);
    for (;; text++) {
        if (*text >= '0' && *text <= '9') any_digit = true;
        else if (*text != '.' || point) break;
        else point = true;
        keep(*text);
    }
    // An exponent needs a digit of its own: "2e" and "2e+" end before the "e".
    if (any_digit && (*text == 'e' || *text == 'E')) {
        const char* p = text + 1;
        if (*p == '+' || *p == '-') p++;
        if (*p >= '0' && *p <= '9') {
            while (text < p) keep(*text++);
            while (*text >= '0' && *text <= '9') keep(*text++);
        }
    }
    digits[n] = 0;
    const double value = any_digit ? std::strtod(digits, nullptr) : 0.0;
    // An exponent beyond the largest double ("1e999") would be infinity: no number.
    const bool finite = std::isfinite(value);
    if (whole != nullptr) *whole = any_digit && finite && *text == 0;
    return finite ? value : 0.0;
}

double whole_real_or_zero(const char* text, const char* key, const char* unit) {
    bool whole = false;
    const double value = console_real(text, &whole);
    if (whole) return value;
    char shown[WORD_SIZE];
    print_message("value %s after %s is no number of %s, 0 used", printable(text, shown, sizeof shown), key, unit);
    return 0;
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
