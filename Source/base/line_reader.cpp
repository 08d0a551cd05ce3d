#include "base/line_reader.h"

#include <cstring>

namespace {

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
    return true;
}

}  // namespace

void start_line_reader(LineReader& r, FILE* file) {
    r.file = file;
    r.place = r.filled = 0;
    r.started = r.finished = r.failed = false;
}

LineRead read_line(LineReader& r, char* text, int64_t bound, Line& line) {
    line.length = 0;
    line.kept = 0;
    line.end = LineEnd::none;
    bool any = false;
    char last = 0;  // the line's last character so far
    for (;;) {
        if (r.place == r.filled) {
            if (!fill_block(r)) break;
            continue;  // a block may hold nothing but the byte-order mark
        }
        any = true;
        const char* start = r.block + r.place;
        const size_t available = r.filled - r.place;
        const char* stop = static_cast<const char*>(std::memchr(start, '\n', available));
        const size_t take = stop != nullptr ? size_t(stop - start) : available;
        if (take > 0) {
            const int64_t room = bound - line.kept;
            const size_t copied = int64_t(take) < room ? take : size_t(room);
            std::memcpy(text + line.kept, start, copied);
            line.kept += int64_t(copied);
            line.length += int64_t(take);
            last = start[take - 1];
        }
        r.place += take;
        if (stop != nullptr) {
            r.place++;
            line.end = LineEnd::lf;
            break;
        }
    }
    if (!any) return r.failed ? LineRead::error : LineRead::end;
    // Files saved on Windows end lines in "\r\n"; the "\r" may lie in the block before.
    if (last == '\r') {
        line.length--;
        if (line.kept > line.length) line.kept = line.length;
        line.end = line.end == LineEnd::lf ? LineEnd::crlf : LineEnd::cr;
    }
    line.too_long = line.length > bound;
    text[line.kept] = 0;
    return LineRead::line;
}
