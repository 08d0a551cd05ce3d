// The private folder, files and output of the fuzz targets. Each target works inside a
// folder of its own made once under $TMPDIR (removed at exit): the command targets stand
// there for good (enter_work_folder), the file readers only while one input runs
// (InFolder), so the caller's relative paths keep their meaning between inputs. Standard
// output goes into a file while the engine runs, so a target can check what it printed.
// Engine-free and header only: every target is one source file (plus the fuzzer's or the
// replay's main).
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

namespace fuzz {

// ---- the private folder ----

inline std::string& folder() {
    static std::string name;
    return name;
}
// The working folder the target started in.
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

// Makes the private folder under $TMPDIR (or /tmp); run once from LLVMFuzzerInitialize.
inline void make_folder() {
    if (!folder().empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/vesk-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        name = "/tmp/vesk-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "cannot make a private folder");
    }
    folder() = name;
    home_fd() = open(".", O_RDONLY | O_DIRECTORY);
    FUZZ_CHECK(home_fd() >= 0, "cannot open the working folder");
    std::atexit(remove_folder);
}

// Makes the private folder the working folder for good, and its "tmp" the engine's
// temporary folder.
inline void enter_work_folder() {
    make_folder();
    FUZZ_CHECK(chdir(folder().c_str()) == 0, "cannot enter the private folder");
    std::filesystem::create_directory("tmp");
    setenv("TMPDIR", (folder() + "/tmp").c_str(), 1);
}

// Removes everything in the current folder but the kept names.
inline void remove_all_but(const std::vector<std::string>& kept) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::string name = entry.path().filename().string();
        bool keep = false;
        for (const std::string& k : kept) keep |= name == k;
        if (!keep) std::filesystem::remove_all(entry.path(), error);
    }
}

// Removes everything the previous input left in the working folder but the kept names.
inline void clear_work_folder(const std::vector<std::string>& kept) {
    remove_all_but(kept);
    std::error_code error;
    std::filesystem::create_directory("tmp", error);
}

// Stands in the private folder, emptied, while it lives.
struct InFolder {
    InFolder() {
        FUZZ_CHECK(chdir(folder().c_str()) == 0, "cannot enter the private folder");
        remove_all_but({});
    }
    ~InFolder() { (void)fchdir(home_fd()); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

// ---- files ----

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

// ---- standard output ----

// Standard output goes to the null device: nothing the engine prints is looked at.
inline void silence_output() {
    std::fflush(stdout);
    int null_fd = open("/dev/null", O_WRONLY);
    FUZZ_CHECK(null_fd >= 0 && dup2(null_fd, 1) == 1, "cannot silence the output");
    close(null_fd);
}

// Standard output goes to a file (made or emptied) from start until stop.
class OutputCapture {
public:
    void start(const std::string& path) {
        std::fflush(stdout);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        FUZZ_CHECK(fd >= 0, "cannot catch the output");
        saved_ = dup(1);
        FUZZ_CHECK(saved_ >= 0 && dup2(fd, 1) == 1, "cannot catch the output");
        close(fd);
        path_ = path;
        read_ = 0;
    }
    // Standard output back where it went before start; the file removed.
    void stop() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        unlink(path_.c_str());
    }
    // Empties the file for the next input.
    void clear() {
        std::fflush(stdout);
        FUZZ_CHECK(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0, "cannot empty the output file");
        read_ = 0;
    }
    // What was printed since the last call.
    std::string what_was_printed() {
        std::fflush(stdout);
        std::string text;
        char buffer[65536];
        for (;;) {
            ssize_t n = pread(1, buffer, sizeof buffer, off_t(read_));
            if (n <= 0) break;
            text.append(buffer, size_t(n));
            read_ += size_t(n);
        }
        return text;
    }

private:
    std::string path_;
    int saved_ = -1;
    size_t read_ = 0;
};

// Standard output goes into a file beside the private folder (so it never shows among the
// reader's files) while it lives; text() is what was printed so far.
struct Captured {
    OutputCapture output;
    Captured() { output.start(folder() + ".out"); }
    ~Captured() { output.stop(); }
    std::string text() {
        std::fflush(stdout);
        return read_file((folder() + ".out").c_str());
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
};

// ---- text ----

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

// The lines of a file as the engine's readers take them: "\n", "\r\n" and a lone "\r" end
// a line, a UTF-8 byte-order mark at the start is passed over; a last line without its end
// counts when it holds anything.
inline std::vector<std::string> file_lines(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The blank-separated words of a line.
inline std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        size_t end = i;
        while (end < line.size() && line[end] != ' ') end++;
        if (end > i) words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

inline bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace fuzz
