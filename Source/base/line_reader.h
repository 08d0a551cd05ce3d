// Lines of a text file, read in large blocks: a character at a time through the stream
// would take the stream's lock for each one (the program has threads), and the tuner reads
// its file thousands of times. Includes nothing of the engine.
//
// A line ends at "\n", at "\r\n" or at a lone "\r" (files saved on Unix, Windows and old
// Macs); the line end is never given and counts toward no bound. A UTF-8 byte-order mark
// at the start of the file is passed over. Every other byte (NUL included) is the caller's
// to judge. Lengths are counted in 64 bits: a line may be longer than 4 GiB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t LINE_BLOCK_SIZE = 1 << 16;

// Large (a block of the file): keep it static or on the heap, not on a thread's stack.
struct LineReader {
    FILE* file;
    size_t place, filled;   // block[place, filled) is read from the file and not yet given
    size_t newline;         // the first "\n" of block[place, filled), filled when none: found
                            // once for all the lines before it, not again for each one
    bool started;           // the first block was read
    bool finished;          // the file gave no more bytes: its end, or a read error
    bool failed;            // ... a read error
    char block[LINE_BLOCK_SIZE];
};

enum class LineRead { line, end, error };

// How a line ended.
enum class LineEnd : uint8_t {
    none,    // the file ended
    lf,      // "\n"
    crlf,    // "\r\n", also when the two lie in different blocks
    cr,      // a "\r" not followed by "\n"
};

struct Line {
    int64_t length;   // characters of the line, its end not counted, however many were kept
    int64_t kept;     // the first of them, in the caller's text: min(length, bound)
    LineEnd end;
    bool too_long;    // length > bound: the line was consumed whole, only its start is kept
};

// Reads the file from where it stands (its start, for the byte-order mark).
void start_line_reader(LineReader& reader, FILE* file);

// The next line into text (at least bound + 1 bytes: kept characters and a terminating
// zero) and line. LineRead::end at the end of the file, LineRead::error when reading
// failed; a line cut short by a read error is given first, the error on the next call.
LineRead read_line(LineReader& reader, char* text, int64_t bound, Line& line);
