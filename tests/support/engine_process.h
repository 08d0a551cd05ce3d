// The real engine binary as a GUI sees it: started in a working folder of its own (or one a
// test shares between engines) and driven through pipes, a line at a time, with time-outs on
// every wait; or run to its end, its lines and exit status collected.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "work_dir.h"

// Waits that only end a test when the engine hangs; sanitizer builds are many times slower.
constexpr double LONG_WAIT = 60.0;

class EngineProcess {
public:
    struct Options {
        std::vector<std::string> args;     // command-line switches
        unsigned long address_limit_mb = 0;  // RLIMIT_AS of the engine, 0 = none
        std::string work_dir = "";         // empty: a folder of the engine's own, removed with it
        bool own_build = false;            // this build's binary, run directly, whatever VESK_ENGINE says
        std::string input_file = "";       // standard input from this file of the working directory, not a pipe
        std::vector<int> closed = {};      // standard descriptors (0..2) the engine starts without
        std::string program = "";          // another program of the build (vesk-bench), run directly
        unsigned long file_size_limit = 0;  // RLIMIT_FSIZE of the engine in bytes, 0 = none
        // Environment entries ("NAME=value") added to the test's own.
        std::vector<std::string> environment = {};
    };

    explicit EngineProcess(const Options& options);
    EngineProcess() : EngineProcess(Options{}) {}
    explicit EngineProcess(std::vector<std::string> args) : EngineProcess(Options{std::move(args), 0, {}, false}) {}
    // In a folder the test shares: files put there before the start, or several engines in turn.
    EngineProcess(const WorkDir& dir, std::vector<std::string> args)
        : EngineProcess(Options{std::move(args), 0, dir.path, false}) {}
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void send(const std::string& line);    // the line and a newline
    bool send_raw(const std::string& bytes);  // false when not every byte was written
    void close_input();

    // The next line (without its end) within the time-out; false at time-out or end of output.
    bool read_line(std::string& line, double timeout_seconds);
    // Reads lines until one starts with prefix; every line read is appended to seen.
    bool wait_for(const std::string& prefix, std::string& line, double timeout_seconds,
                  std::vector<std::string>* seen = nullptr);
    // Lines that arrive within the time span (all of them: no early return).
    std::vector<std::string> lines_within(double seconds);

    // Exit status (0..255), -1 when the process has not ended within the time-out,
    // 128 + signal number when a signal ended it.
    int wait_exit(double timeout_seconds);

    pid_t pid() const { return pid_; }
    // The working folder, and its files by name.
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    std::string read_file(const std::string& name) const { return read_text(file(name)); }
    void write_file(const std::string& name, const std::string& bytes) const { write_text(file(name), bytes); }

private:
    pid_t pid_ = -1;
    int to_engine_ = -1;
    int from_engine_ = -1;
    std::string buffer_;
    std::optional<WorkDir> own_dir_;
    std::string dir_;
    int status_ = -1;
};

// How many of the lines start with prefix, or are text.
int count_starting(const std::vector<std::string>& lines, const std::string& prefix);
int count_equal(const std::vector<std::string>& lines, const std::string& text);

// Every line an engine printed until its output ended, and how it ended.
struct EngineRun {
    std::vector<std::string> lines;
    int status = -1;  // as wait_exit gives it: -1 when the engine had not ended in time

    int count_starting(const std::string& prefix) const { return ::count_starting(lines, prefix); }
    int count_equal(const std::string& text) const { return ::count_equal(lines, text); }
    int count_containing(const std::string& part) const;
    std::string first_starting(const std::string& prefix) const;  // "" when none does
};

// Reads the engine's lines until its output ends, then takes its exit status. Every wait is
// bounded by LONG_WAIT; whole_run, when above 0, bounds the whole run too, for a tool that
// would otherwise print for ever.
EngineRun read_to_end(EngineProcess& engine, double whole_run = 0);
// Starts the engine and reads it to its end. Its input stays open: it must end by itself.
EngineRun run_to_end(const EngineProcess::Options& options, double whole_run = 0);
EngineRun run_to_end(const WorkDir& dir, std::vector<std::string> args, double whole_run = 0);

// Seconds on a monotonic clock.
double now_seconds();

// The engine under test: the build's own, or the one named by VESK_ENGINE (a cross build,
// started through the emulator command in VESK_RUNNER).
const char* engine_binary();
bool engine_is_emulated();

// True when the engine binary is built with a sanitizer (address limits do not apply then,
// and everything runs several times slower).
bool engine_is_sanitized();
