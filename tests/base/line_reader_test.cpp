// The file line reader: the three forms of line end, the byte-order mark, the caller's
// bound, lines across blocks, NUL bytes, a read error told apart from the end of the file,
// and lines longer than a 32-bit count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/line_reader.h"

namespace {

struct Expected {
    std::string text;  // the kept characters
    int64_t length;
    LineEnd end;
};

LineReader reader;  // a block of the file: too large for a test's stack

// A file holding the bytes, read from its start.
FILE* file_of(const std::string& bytes) {
    FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

const char* end_name(LineEnd end) {
    switch (end) {
        case LineEnd::none: return "none";
        case LineEnd::lf: return "lf";
        case LineEnd::crlf: return "crlf";
        case LineEnd::cr: return "cr";
    }
    return "?";
}

// Every line of the bytes with the bound, then the end of the file (twice: it stays there).
void expect_lines(const char* name, const std::string& bytes, int64_t bound, const std::vector<Expected>& lines) {
    SCOPED_TRACE(name);
    FILE* f = file_of(bytes);
    ASSERT_NE(f, nullptr);
    start_line_reader(reader, f);
    std::vector<char> text(size_t(bound) + 1);
    Line line;
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        ASSERT_EQ(read_line(reader, text.data(), bound, line), LineRead::line);
        const Expected& e = lines[i];
        EXPECT_EQ(std::string(text.data(), size_t(line.kept)), e.text);
        EXPECT_EQ(text[size_t(line.kept)], 0);
        EXPECT_EQ(line.length, e.length);
        EXPECT_STREQ(end_name(line.end), end_name(e.end));
        EXPECT_EQ(line.too_long, e.length > bound);
    }
    EXPECT_EQ(read_line(reader, text.data(), bound, line), LineRead::end);
    EXPECT_EQ(read_line(reader, text.data(), bound, line), LineRead::end);
    std::fclose(f);
}

const std::string BOM = "\xEF\xBB\xBF";

TEST(LineReader, LinesAsFilesHoldThem) {
    const struct {
        const char* name;
        std::string bytes;
        int64_t bound;
        std::vector<Expected> lines;
    } cases[] = {
        {"empty file", "", 10, {}},
        {"no final line end", "ab\ncd", 10, {{"ab", 2, LineEnd::lf}, {"cd", 2, LineEnd::none}}},
        {"empty lines", "\n\r\n\n", 10, {{"", 0, LineEnd::lf}, {"", 0, LineEnd::crlf}, {"", 0, LineEnd::lf}}},
        {"crlf", "ab\r\ncd\r\n", 10, {{"ab", 2, LineEnd::crlf}, {"cd", 2, LineEnd::crlf}}},
        {"cr", "ab\rcd\r", 10, {{"ab", 2, LineEnd::cr}, {"cd", 2, LineEnd::cr}}},
        {"all three forms mixed", "a\nb\r\nc\rd", 10,
         {{"a", 1, LineEnd::lf}, {"b", 1, LineEnd::crlf}, {"c", 1, LineEnd::cr}, {"d", 1, LineEnd::none}}},
        {"a return, then a return and newline", "a\r\r\n", 10, {{"a", 1, LineEnd::cr}, {"", 0, LineEnd::crlf}}},
        {"a newline, then a return", "\n\r", 10, {{"", 0, LineEnd::lf}, {"", 0, LineEnd::cr}}},
        {"a return inside a line ends it", "a\rb\n", 10, {{"a", 1, LineEnd::cr}, {"b", 1, LineEnd::lf}}},
        {"return as the last byte", "ab\ncd\r", 10, {{"ab", 2, LineEnd::lf}, {"cd", 2, LineEnd::cr}}},
        {"byte-order mark and cr", BOM + "ab\rc", 10, {{"ab", 2, LineEnd::cr}, {"c", 1, LineEnd::none}}},
        {"byte-order mark", BOM + "ab\n", 10, {{"ab", 2, LineEnd::lf}}},
        {"byte-order mark only at the start", BOM + "a\n" + BOM + "b\n", 10,
         {{"a", 1, LineEnd::lf}, {BOM + "b", 4, LineEnd::lf}}},
        {"byte-order mark alone", BOM, 10, {}},
        {"byte-order mark and an empty line", BOM + "\n", 10, {{"", 0, LineEnd::lf}}},
        {"part of a byte-order mark is text", "\xEF\xBB\n", 10, {{"\xEF\xBB", 2, LineEnd::lf}}},
        {"NUL bytes passed through", std::string("a\0b\n\0\n", 6), 10,
         {{std::string("a\0b", 3), 3, LineEnd::lf}, {std::string("\0", 1), 1, LineEnd::lf}}},
        {"a line at the bound", "abcd\nxyz", 4, {{"abcd", 4, LineEnd::lf}, {"xyz", 3, LineEnd::none}}},
        {"no line end is part of the bound", "abcd\r\nabcd\rabcd\nx\r", 4,
         {{"abcd", 4, LineEnd::crlf}, {"abcd", 4, LineEnd::cr}, {"abcd", 4, LineEnd::lf}, {"x", 1, LineEnd::cr}}},
        {"one over the bound, consumed whole", "abcde\nxyz\n", 4, {{"abcd", 5, LineEnd::lf}, {"xyz", 3, LineEnd::lf}}},
        {"far over the bound with crlf", std::string(100, 'q') + "\r\nz", 4,
         {{"qqqq", 100, LineEnd::crlf}, {"z", 1, LineEnd::none}}},
        {"a bound of nothing", "abc\n\n", 0, {{"", 3, LineEnd::lf}, {"", 0, LineEnd::lf}}},
    };
    for (const auto& c : cases) expect_lines(c.name, c.bytes, c.bound, c.lines);
}

TEST(LineReader, LinesAcrossTheBlockBoundary) {
    const size_t block = LINE_BLOCK_SIZE;
    const std::string a(block - 3, 'a'), b(block + 10, 'b');
    // The "\r" of a "\r\n" as the last byte of a block, its "\n" the first of the next.
    expect_lines("return and newline in two blocks", a + "xy\r\nnext\n", int64_t(block),
                 {{a + "xy", int64_t(block - 1), LineEnd::crlf}, {"next", 4, LineEnd::lf}});
    // A line over two blocks, kept whole, and then cut by a smaller bound.
    expect_lines("a line longer than a block", "x\n" + b + "\ny", int64_t(block) * 2,
                 {{"x", 1, LineEnd::lf}, {b, int64_t(b.size()), LineEnd::lf}, {"y", 1, LineEnd::none}});
    expect_lines("a line longer than a block, bounded", b + "\r\ny\n", 8,
                 {{"bbbbbbbb", int64_t(b.size()), LineEnd::crlf}, {"y", 1, LineEnd::lf}});
    // A lone "\r" as the last byte of a block, and as the last byte of the file.
    expect_lines("a return that ends a block", a + "xy\rnext\n", int64_t(block),
                 {{a + "xy", int64_t(block - 1), LineEnd::cr}, {"next", 4, LineEnd::lf}});
    expect_lines("a return that ends a block and the file", a + "xy\r", int64_t(block),
                 {{a + "xy", int64_t(block - 1), LineEnd::cr}});
    // A byte-order mark and then two blocks' worth of lines, in each form of line end: the
    // block boundaries fall in lines and line ends at places of their own for each.
    const struct {
        const char* name;
        const char* bytes;
        LineEnd end;
    } ends[] = {{"lf", "\n", LineEnd::lf}, {"crlf", "\r\n", LineEnd::crlf}, {"cr", "\r", LineEnd::cr}};
    for (const auto& e : ends) {
        std::string lines;
        std::vector<Expected> expected;
        for (int i = 0; lines.size() + 10 <= 2 * block; i++) {
            std::string text = "line " + std::to_string(i);
            lines += text + e.bytes;
            expected.push_back({text, int64_t(text.size()), e.end});
        }
        expect_lines(e.name, BOM + lines, 64, expected);
    }
}

// A stream that gives its bytes and then fails, like a disk that stops answering.
struct FailingSource {
    std::string bytes;
    size_t place = 0;
};

ssize_t failing_read(void* cookie, char* buffer, size_t size) {
    FailingSource& s = *static_cast<FailingSource*>(cookie);
    if (s.place == s.bytes.size()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, s.bytes.size() - s.place);
    std::memcpy(buffer, s.bytes.data() + s.place, n);
    s.place += n;
    return ssize_t(n);
}

TEST(LineReader, ReadErrorIsToldApartFromTheEnd) {
    FailingSource source{"ab\ncd", 0};
    FILE* f = fopencookie(&source, "r", cookie_io_functions_t{failing_read, nullptr, nullptr, nullptr});
    ASSERT_NE(f, nullptr);
    start_line_reader(reader, f);
    char text[11];
    Line line;
    ASSERT_EQ(read_line(reader, text, 10, line), LineRead::line);
    EXPECT_STREQ(text, "ab");
    // The line the error cut short comes first, then the error, and it stays.
    ASSERT_EQ(read_line(reader, text, 10, line), LineRead::line);
    EXPECT_STREQ(text, "cd");
    EXPECT_EQ(line.end, LineEnd::none);
    EXPECT_EQ(read_line(reader, text, 10, line), LineRead::error);
    EXPECT_EQ(read_line(reader, text, 10, line), LineRead::error);
    std::fclose(f);

    // A folder opens for reading on Linux and fails at the first read.
    const std::string folder = std::filesystem::temp_directory_path().string();
    f = std::fopen(folder.c_str(), "r");
    ASSERT_NE(f, nullptr);
    start_line_reader(reader, f);
    EXPECT_EQ(read_line(reader, text, 10, line), LineRead::error);
    std::fclose(f);
}

// A source of one line of 'x' longer than a 32-bit count, made as it is read (no file that
// size), then a "\r\n" and a short line.
struct EndlessLine {
    uint64_t left;
    std::string tail = "\r\nnext";
};

ssize_t endless_read(void* cookie, char* buffer, size_t size) {
    EndlessLine& s = *static_cast<EndlessLine*>(cookie);
    if (s.left == 0) {
        size_t n = std::min(size, s.tail.size());
        std::memcpy(buffer, s.tail.data(), n);
        s.tail.erase(0, n);
        return ssize_t(n);
    }
    size_t n = s.left < size ? size_t(s.left) : size;
    std::memset(buffer, 'x', n);
    s.left -= n;
    return ssize_t(n);
}

TEST(LineReader, LengthPastFourGigabytes) {
    const uint64_t length = (uint64_t(1) << 32) + 5;
    EndlessLine source{length};
    FILE* f = fopencookie(&source, "r", cookie_io_functions_t{endless_read, nullptr, nullptr, nullptr});
    ASSERT_NE(f, nullptr);
    start_line_reader(reader, f);
    char text[9];
    Line line;
    ASSERT_EQ(read_line(reader, text, 8, line), LineRead::line);
    EXPECT_EQ(line.length, int64_t(length));
    EXPECT_TRUE(line.too_long);
    EXPECT_STREQ(text, "xxxxxxxx");
    EXPECT_STREQ(end_name(line.end), "crlf");
    ASSERT_EQ(read_line(reader, text, 8, line), LineRead::line);
    EXPECT_STREQ(text, "next");
    EXPECT_FALSE(line.too_long);
    EXPECT_EQ(read_line(reader, text, 8, line), LineRead::end);
    std::fclose(f);
}

}  // namespace
