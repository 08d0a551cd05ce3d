/*
 * Writes each line to standard output and to the log, flushing both at once. The formatted and
 * message variants first build a bounded text, then end in print_line.
 */
#include "base/output.h"

#include <cstdarg>
#include <cstring>

FILE* log_file = nullptr;
std::atomic<int16_t> log_enabled{1};
std::atomic<int> protocol_mode{PROTOCOL_UCI};
std::atomic<bool> plain_messages{false};

void log_line(const char* text) {
    // A zero log_enabled or an unopened log skips the write; the flush makes each line reach the
    // file before the call returns.
    if (log_enabled.load(std::memory_order_relaxed) == 0 || log_file == nullptr) return;
    std::fprintf(log_file, "%s\n", text);
    std::fflush(log_file);
}

void print_line(const char* text) {
    // One library call per line, so lines of two printing threads never interleave.
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
    log_line(text);
}

void print_format(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // vsnprintf keeps at most 4095 characters and the terminating zero, so a longer line is
    // printed cut short.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    print_line(buffer);
}

void print_message(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // In UCI mode the text, already cut to 1023 characters, is wrapped once more by print_format's
    // larger buffer.
    if (protocol_mode.load(std::memory_order_relaxed) == PROTOCOL_UCI && !plain_messages.load(std::memory_order_relaxed))
        print_format("info string %s", text);
    else
        print_line(text);
}

const char* printable(const char* text, char* buffer, size_t size) {
    if (size == 0) return buffer;
    size_t n = 0;
    // n + 1 < size leaves room for the zero: with size 4, "abcdef" becomes "abc".
    for (; text[n] != 0 && n + 1 < size; n++) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        buffer[n] = c < 32 || c == 127 ? '?' : char(c);
    }
    buffer[n] = 0;
    return buffer;
}
