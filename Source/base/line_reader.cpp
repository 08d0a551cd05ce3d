#include "base/line_reader.h"

#include <cstring>

namespace {

// The first "\n" of block[from, filled), or filled.
size_t find_newline(const LineReader& r, size_t from) {
    const void* p = std::memchr(r.block + from, '\n', r.filled - from);
    return p != nullptr ? size_t(static_cast<const char*>(p) - r.block) : r.filled;
}

// The next block of the file; false when the file gives no more (and never again after).
bool fill_block(LineReader& r) {
    if (r.finished) return false;
    r.place = 0;
    r.filled = std::fread(r.block, 1, sizeof r.block, r.file);
    if (r.filled == 0) {
        r.finished = true;
        r.failed = std::ferror(r.file) != 0;
        return false;
    }
    if (!r.started) {
        r.started = true;
        // Files saved by some editors start with the UTF-8 byte-order mark.
        if (r.filled >= 3 && std::memcmp(r.block, "\xEF\xBB\xBF", 3) == 0) r.place = 3;
    }
    r.newline = find_newline(r, r.place);
    return true;
}

}  // namespace

void start_line_reader(LineReader& r, FILE* file) {
    r.file = file;
    r.place = r.filled = r.newline = 0;
    r.started = r.finished = r.failed = false;
}

LineRead read_line(LineReader& r, char* text, int64_t bound, Line& line) {
    line.length = 0;
    line.kept = 0;
    line.end = LineEnd::none;
    bool any = false;
    for (;;) {
        if (r.place == r.filled) {
            if (!fill_block(r)) break;
            continue;  // a block may hold nothing but the byte-order mark
        }
        any = true;
        if (r.newline < r.place) r.newline = find_newline(r, r.place);
        // The line runs to the next "\n" or, before it, the next "\r".
        const char* start = r.block + r.place;
        const size_t before_newline = r.newline - r.place;
        const char* stop = static_cast<const char*>(std::memchr(start, '\r', before_newline));
        const size_t take = stop != nullptr ? size_t(stop - start) : before_newline;
        const int64_t room = bound - line.kept;
        const size_t copied = int64_t(take) < room ? take : size_t(room);
        std::memcpy(text + line.kept, start, copied);
        line.kept += int64_t(copied);
        line.length += int64_t(take);
        r.place += take;
        if (r.place == r.filled) continue;  // the line goes on in the next block
        const char end = r.block[r.place++];
        if (end == '\n') {
            line.end = LineEnd::lf;
            break;
        }
        // A "\r" and a "\n" right after it are one line end, also across two blocks.
        line.end = LineEnd::cr;
        if (r.place == r.filled && !fill_block(r)) break;
        if (r.block[r.place] == '\n') {
            r.place++;
            line.end = LineEnd::crlf;
        }
        break;
    }
    if (!any) return r.failed ? LineRead::error : LineRead::end;
    line.too_long = line.length > bound;
    text[line.kept] = 0;
    return LineRead::line;
}
