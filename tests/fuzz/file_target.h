// What the file-reader targets share. The readers work on fixed names in the working
// folder (tmp.pgn, book.opn, vesk.rc ...), so each input runs inside a private folder made
// once (removed at exit); the target stands there only while the input runs, so the
// caller's relative paths keep their meaning between inputs. The engine's standard output
// is caught in a file while a reader runs, so a target can check what the run reported.
// Header only: every target is one source file (plus the fuzzer's or the replay's main).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace file_target {

inline std::string& folder() {
    static std::string name;
    return name;
}
inline int& home_fd() {
    static int fd = -1;
    return fd;
}

inline void remove_folder() {
    if (folder().empty()) return;
    if (home_fd() >= 0 && fchdir(home_fd()) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    std::filesystem::remove(folder() + ".out", ignored);
    folder().clear();
}

// Makes the private folder; run from LLVMFuzzerInitialize.
inline void make_folder() {
    if (!folder().empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/vesk-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make a private folder");
    folder() = pattern;
    home_fd() = open(".", O_RDONLY | O_DIRECTORY);
    FUZZ_CHECK(home_fd() >= 0, "cannot open the working folder");
    std::atexit(remove_folder);
}

// Stands in the private folder, emptied, while it lives.
struct InFolder {
    InFolder() {
        FUZZ_CHECK(chdir(folder().c_str()) == 0, "cannot enter the private folder");
        for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
    }
    ~InFolder() { (void)fchdir(home_fd()); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

inline void write_file(const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name, "wb");
    FUZZ_CHECK(f != nullptr, "cannot write an input file");
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size, "cannot write an input file");
    FUZZ_CHECK(std::fclose(f) == 0, "cannot write an input file");
}

inline void write_file(const char* name, const std::string& bytes) {
    write_file(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The whole file, or "" when it does not open.
inline std::string read_file(const char* name) {
    std::string bytes;
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return bytes;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

inline bool exists(const char* name) { return std::filesystem::exists(name); }

// The names in the current folder.
inline std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
    return names;
}

// Standard output goes into a file of the private folder's parent level (so it never shows
// among the reader's files) while it lives; text() is what was printed.
struct Captured {
    int saved = -1;
    std::string path;
    Captured() {
        std::fflush(stdout);
        path = folder() + ".out";
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        FUZZ_CHECK(fd >= 0, "cannot catch the output");
        saved = dup(1);
        FUZZ_CHECK(saved >= 0 && dup2(fd, 1) == 1, "cannot catch the output");
        close(fd);
    }
    // What was printed so far.
    std::string text() {
        std::fflush(stdout);
        return read_file(path.c_str());
    }
    ~Captured() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        unlink(path.c_str());
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
};

// The lines of a text, without their ends (a last line without one included).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace file_target
