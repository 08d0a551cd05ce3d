// Opening a file to read: every byte of a regular file, and one reason for each refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/read_file.h"
#include "work_dir.h"

namespace {

// The whole stream as bytes.
std::string read_all(FILE* file) {
    std::string bytes;
    char block[256];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
    return bytes;
}

}  // namespace

TEST(ReadFile, ARegularFileGivesEveryByte) {
    WorkDir dir;
    const std::string bytes("a\r\nb\x1A" "c\0d\n", 9);  // a text stream would end at 0x1A
    for (ReadKind which : {ReadKind::any, ReadKind::regular}) {
        ReadRefusal why;
        FILE* file = open_read(dir.write("x.pgn", bytes).c_str(), which, why);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_all(file), bytes);
        std::fclose(file);
    }
}

// A folder is refused before it opens; a named pipe only where a regular file is wanted
// (open without a writer, it would block); a missing file gives the system's reason.
TEST(ReadFile, EachRefusalSaysWhy) {
    WorkDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const struct {
        const char* name;
        ReadKind which;
        int error;
        const char* reason;
    } cases[] = {
        {"folder", ReadKind::any, 0, "it is a folder"},
        {"folder", ReadKind::regular, 0, "it is a folder"},
        {"pipe", ReadKind::regular, 0, "it is not a regular file"},
        {"none", ReadKind::any, ENOENT, "No such file or directory"},
        {"none", ReadKind::regular, ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases) {
        ReadRefusal why;
        EXPECT_EQ(open_read(dir.file(c.name).c_str(), c.which, why), nullptr) << c.name;
        EXPECT_EQ(why.error, c.error) << c.name;
        EXPECT_STREQ(refusal_reason(why), c.reason) << c.name;
    }
}
