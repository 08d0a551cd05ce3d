// A folder of its own for a test's files and the engines it starts there, removed with
// everything in it when the test ends; the same as the test process's working folder, for
// code that reads and writes there; and reading, writing and searching a whole file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// The whole file as bytes, or "" when it cannot be read.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes as the whole file, made or replaced.
inline void write_text(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// How often part occurs in text, overlaps counted.
inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

struct WorkDir {
    std::string path;  // hand it to EngineProcess::Options::work_dir

    // Throws when no folder can be made: the test fails at once rather than write its files
    // somewhere else.
    WorkDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-work-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder " + pattern);
        path = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    // Writes the bytes as the file name; returns its full path.
    std::string write(const std::string& name, const std::string& bytes) const {
        write_text(file(name), bytes);
        return file(name);
    }
    std::string read(const std::string& name) const { return read_text(file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
};

// A WorkDir that is the test process's working folder while it lives. The folder before is
// put back first, so the process never stands in a removed folder.
struct CurrentWorkDir : WorkDir {
    std::filesystem::path previous;

    CurrentWorkDir() : previous(std::filesystem::current_path()) { std::filesystem::current_path(path); }
    ~CurrentWorkDir() {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
};
