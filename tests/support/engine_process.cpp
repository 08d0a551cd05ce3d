/*
 * Starts the engine, or another program of the build, optionally behind an emulator command, as a
 * child process with pipes on its standard input and output. Its output is read a line at a time
 * against deadlines, and its exit status is collected at the end. The constructor forks and execs
 * with a merged environment and optional resource limits. read_line keeps partial output in
 * buffer_ and is the base that wait_for, lines_within and read_to_end build on. wait_exit caches
 * the status in status_, which the destructor checks to decide whether to close input, wait and
 * kill. A failed pipe or fork leaves pid_ at -1 or below and the descriptors at -1, so every read
 * returns false and any non-empty send fails.
 */
#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

double now_seconds() {
    timespec ts;
    // A monotonic clock means a wall-clock change cannot stretch or cut short any deadline.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const char* engine_binary() {
    const char* other = std::getenv("VESK_ENGINE");
    // An empty VESK_ENGINE is treated as if it were unset.
    return other != nullptr && other[0] != 0 ? other : VESK_BINARY;
}

// Only whether VESK_RUNNER is set matters here; an empty value still counts as emulated.
bool engine_is_emulated() { return std::getenv("VESK_RUNNER") != nullptr; }

bool engine_is_sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // These macros describe the build this test code is compiled in.
    return true;
#else
    return false;
#endif
}

EngineProcess::EngineProcess(const Options& options) {
    signal(SIGPIPE, SIG_IGN);  // writing to an engine that has ended must not end the test
    if (options.work_dir.empty()) {
        own_dir_.emplace();
        dir_ = own_dir_->path;
    } else {
        dir_ = options.work_dir;
    }
    int in[2], out[2];
    // With O_CLOEXEC, the pipe ends do not survive exec. The child keeps only the copies that dup2
    // places on descriptors 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> args = options.args;
    const bool direct = options.own_build || !options.program.empty();
    // An explicit program wins over everything else. Next, own_build runs VESK_BINARY directly.
    // Otherwise engine_binary() decides, and the runner applies only in that last case.
    args.insert(args.begin(), !options.program.empty() ? options.program : direct ? VESK_BINARY : engine_binary());
    // An emulator command in front ("/usr/lib/wine/wine64 relay.exe", "qemu-arm"): its
    // words are separated by blanks and its program is looked up on PATH.
    std::vector<std::string> runner;
    const char* r = direct ? nullptr : std::getenv("VESK_RUNNER");
    if (r != nullptr) {
        std::istringstream words(r);
        for (std::string w; words >> w;) runner.push_back(w);
    }
    // The runner's words come before the program, so argv[0] becomes the runner's first word, e.g.
    // "qemu-arm".
    args.insert(args.begin(), runner.begin(), runner.end());
    std::vector<char*> argv;
    // argv points into the strings in args, which stay unchanged until exec.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's environment, less the names given anew.
    std::vector<std::string> added = options.environment;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; e++) {
        bool replaced = false;
        // Only the "NAME=" prefix is compared, so "PATH=/x" replaces PATH but leaves PATHX alone.
        for (const std::string& a : added)
            replaced |= std::strncmp(*e, a.c_str(), a.find('=') + 1) == 0;
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& e : added) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // Exit 126 marks a failed setup in the child and 127 a failed exec; wait_exit reports both
        // to the test.
        if (chdir(dir_.c_str()) != 0) _exit(126);
        // This runs after chdir, so a relative input_file is found in the working folder.
        if (!options.input_file.empty()) {
            int file = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0 || dup2(file, 0) < 0) _exit(126);
        }
        // Closing happens after the dup2 calls, so closing 0 also drops the pipe that was placed
        // there.
        for (int fd : options.closed) close(fd);
        if (options.address_limit_mb != 0) {
            // Megabytes become bytes through the shift, e.g. 512 becomes 536870912.
            rlimit limit{options.address_limit_mb << 20, options.address_limit_mb << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.file_size_limit != 0) {
            rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execvpe(argv[0], argv.data(), envp.data());
        // _exit leaves the parent's exit handlers and copied stdio buffers untouched in the child.
        _exit(127);
    }
    // The parent closes the child's ends, so its reads see end of file once the engine exits. The
    // engine sees end of input once to_engine_ is closed.
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    to_engine_ = in[1];
    from_engine_ = out[0];
}

EngineProcess::~EngineProcess() {
    // Cleanup happens only for a child that was started and has not been reaped yet.
    if (pid_ > 0 && status_ < 0) {
        close_input();  // the engine ends at the end of its input
        // The engine gets five seconds to exit after its input closes. After that it is killed and
        // reaped.
        if (wait_exit(5.0) < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (to_engine_ >= 0) close(to_engine_);
    if (from_engine_ >= 0) close(from_engine_);
}

bool EngineProcess::send_raw(const std::string& bytes) {
    size_t done = 0;
    while (to_engine_ >= 0 && done < bytes.size()) {
        // Partial writes are resumed. Because SIGPIPE is ignored, writing to a dead engine fails
        // with an error instead of ending the test.
        ssize_t n = write(to_engine_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return done == bytes.size();
}

void EngineProcess::send(const std::string& line) { send_raw(line + "\n"); }

void EngineProcess::close_input() {
    if (to_engine_ >= 0) close(to_engine_);
    to_engine_ = -1;
}

bool EngineProcess::read_line(std::string& line, double timeout_seconds) {
    double deadline = now_seconds() + timeout_seconds;
    for (;;) {
        // Complete lines already in the buffer are returned first, even after end of output. A
        // final line without a newline is never returned.
        size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            // Windows builds end their lines in "\r\n".
            size_t length = end > 0 && buffer_[end - 1] == '\r' ? end - 1 : end;
            line = buffer_.substr(0, length);
            buffer_.erase(0, end + 1);
            return true;
        }
        if (from_engine_ < 0) return false;
        double left = deadline - now_seconds();
        if (left <= 0) return false;
        pollfd p{from_engine_, POLLIN, 0};
        // The extra millisecond keeps a sub-millisecond remainder from becoming a zero timeout:
        // 0.0004 s left gives 1 ms.
        int ready = poll(&p, 1, int(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char chunk[4096];
        ssize_t n = read(from_engine_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // On end of output or a read error the descriptor is closed. The next pass then returns
        // false, since the buffer holds no newline.
        if (n <= 0) {
            close(from_engine_);
            from_engine_ = -1;
            continue;
        }
        buffer_.append(chunk, size_t(n));
    }
}

bool EngineProcess::wait_for(const std::string& prefix, std::string& line, double timeout_seconds,
                             std::vector<std::string>* seen) {
    double deadline = now_seconds() + timeout_seconds;
    std::string next;
    // All reads share one deadline, so a stream of non-matching lines cannot extend the wait.
    while (read_line(next, deadline - now_seconds())) {
        if (seen) seen->push_back(next);
        // An empty prefix matches the first line that arrives.
        if (next.compare(0, prefix.size(), prefix) == 0) {
            line = next;
            return true;
        }
    }
    return false;
}

std::vector<std::string> EngineProcess::lines_within(double seconds) {
    std::vector<std::string> lines;
    double deadline = now_seconds() + seconds;
    std::string next;
    while (read_line(next, deadline - now_seconds())) lines.push_back(next);
    return lines;
}

int EngineProcess::wait_exit(double timeout_seconds) {
    if (status_ >= 0) return status_;
    if (pid_ <= 0) return -1;
    double deadline = now_seconds() + timeout_seconds;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            // Death by signal 9 gives 137. The cached status spares later calls and the destructor
            // another waitpid.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        if (now_seconds() >= deadline) return -1;
        // The exit is polled every 2 ms until the deadline.
        usleep(2000);
    }
}

int count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // rfind(prefix, 0) only matches at position 0, which makes it a starts-with test.
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

int count_equal(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& l : lines) n += l == text;
    return n;
}

int EngineRun::count_containing(const std::string& part) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

std::string EngineRun::first_starting(const std::string& prefix) const {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return "";
}

EngineRun read_to_end(EngineProcess& engine, double whole_run) {
    EngineRun run;
    // A whole_run of 0 or less gives an unbounded end, so each read is capped by LONG_WAIT alone.
    const double end = whole_run > 0 ? now_seconds() + whole_run : HUGE_VAL;
    std::string line;
    // The loop stops at the end of output, at a read time-out or when the whole-run bound is
    // reached.
    while (now_seconds() < end && engine.read_line(line, std::min(LONG_WAIT, end - now_seconds())))
        run.lines.push_back(line);
    // An engine ends as its output does; one stopped by the bound still gets a few seconds.
    run.status = engine.wait_exit(std::max(5.0, std::min(LONG_WAIT, end - now_seconds())));
    return run;
}

EngineRun run_to_end(const EngineProcess::Options& options, double whole_run) {
    EngineProcess engine(options);
    // If the status is still -1 here, the destructor closes input, waits and kills the engine
    // after read_to_end returns.
    return read_to_end(engine, whole_run);
}

EngineRun run_to_end(const WorkDir& dir, std::vector<std::string> args, double whole_run) {
    EngineProcess engine(dir, std::move(args));
    return read_to_end(engine, whole_run);
}
