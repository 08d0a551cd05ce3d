// How soon the engine answers while a new table fills, on a CPU of its own and beside other
// programs that keep its CPUs busy at the normal priority (a tournament's other engine, a
// build): no command may wait on a thread the scheduler gives no time. Each run starts a
// real engine process (this program again, or the engine named after the section), pinned
// with its busy loops; the loops are processes of this session, so they share the engine's
// scheduling group.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "base/platform.h"
#include "uci/startup.h"

namespace {

constexpr int RUNS = 5;
constexpr double GIVE_UP_SECONDS = 60;

// What is measured: the engine starts with args (after "uci" and its "uciok" in the
// protocol), gets before, waits settle seconds while its table fills, and then gets
// commands; the time runs from there (from the engine's start when before is null, for a
// tool's whole run) to the first line starting with until, or to the process's end when
// until is null.
struct Scenario {
    const char* name;
    std::vector<const char*> args;
    bool uci;
    const char* before;
    double settle;
    const char* commands;
    const char* until;
};

const Scenario scenarios[] = {
    {"Hash 16 + go wtime 500 btime 500", {}, true, "setoption name Hash value 256\n", 0.2,
     "setoption name Hash value 16\nposition startpos\ngo wtime 500 btime 500\n", "bestmove"},
    {"Clear Hash + go wtime 500 btime 500", {}, true, "setoption name Hash value 256\n", 0.2,
     "setoption name Clear Hash\nposition startpos\ngo wtime 500 btime 500\n", "bestmove"},
    {"isready", {}, true, "setoption name Hash value 256\n", 0.2, "isready\n", "readyok"},
    {"Hash 512 + isready", {}, true, "setoption name Hash value 256\n", 0.3,
     "setoption name Hash value 512\nisready\n", "readyok"},
    {"ucinewgame + isready (2048 MB)", {"-hash", "2048"}, true, "", 0.2, "ucinewgame\nisready\n", "readyok"},
    {"quit (to the process's end)", {}, true, "setoption name Hash value 256\n", 0.2, "quit\n", nullptr},
    {"console: a move, then perft 3", {"-c", "-hash", "1024"}, false, "", 0.2, "e2e4\nperft 3\n", "visited"},
    {"-bench -d 1 -hash 1024 (whole run)", {"-bench", "-d", "1", "-hash", "1024"}, false, nullptr, 0, "", nullptr},
};

// How the engine's CPUs are kept busy: busy loops per CPU on cpus CPUs.
struct Load {
    const char* name;
    int cpus;
    int loops_per_cpu;
};
const Load loads[] = {{"alone", 1, 0}, {"1 busy loop", 1, 1}, {"4 loops x 2 CPUs", 2, 4}};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void pin_to(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

pid_t start_busy_loop(int cpu) {
    const pid_t pid = fork();
    if (pid == 0) {
        pin_to({cpu});
        std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
    }
    return pid;
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Engine {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string buffer;
};

// The engine in folder, pinned to cpus: the named program, or this one as the engine.
bool start_engine(Engine& e, const char* program, const Scenario& s, const std::vector<int>& cpus,
                  const char* folder) {
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<const char*> argv;
    argv.push_back(program != nullptr ? program : "vesk-bench");
    if (program == nullptr) argv.push_back("--engine");
    argv.push_back("-nolog");
    for (const char* a : s.args) argv.push_back(a);
    argv.push_back(nullptr);
    e.pid = fork();
    if (e.pid == 0) {
        pin_to(cpus);
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        if (chdir(folder) != 0) _exit(127);
        execv(program != nullptr ? program : "/proc/self/exe", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    e.to = in[1];
    e.from = out[0];
    if (e.pid < 0) {
        close(e.to);
        close(e.from);
        return false;
    }
    return true;
}

void send(Engine& e, const char* text) {
    for (size_t done = 0, size = std::strlen(text); done < size;) {
        const ssize_t n = write(e.to, text + done, size - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Waits for a line starting with prefix, or for the end of the output when prefix is null;
// false after GIVE_UP_SECONDS.
bool wait_for(Engine& e, const char* prefix) {
    const double give_up = now() + GIVE_UP_SECONDS;
    for (;;) {
        for (size_t end; prefix != nullptr && (end = e.buffer.find('\n')) != std::string::npos;) {
            const bool found = e.buffer.compare(0, std::strlen(prefix), prefix) == 0;
            e.buffer.erase(0, end + 1);
            if (found) return true;
        }
        const double left = give_up - now();
        if (left <= 0) return false;
        pollfd p{e.from, POLLIN, 0};
        if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(e.from, chunk, sizeof chunk);
        if (n <= 0) return prefix == nullptr;  // the output ended with the process
        e.buffer.append(chunk, size_t(n));
    }
}

void stop_engine(Engine& e) {
    close(e.to);
    close(e.from);
    end_process(e.pid);
}

// One timed run: seconds, or -1 when the engine never answered.
double run_once(const char* program, const Scenario& s, const Load& load, const std::vector<int>& cpus,
                const char* folder) {
    std::vector<pid_t> loops;
    for (int c = 0; c < load.cpus; c++)
        for (int l = 0; l < load.loops_per_cpu; l++) loops.push_back(start_busy_loop(cpus[size_t(c)]));
    Engine e;
    double seconds = -1;
    const std::vector<int> engine_cpus(cpus.begin(), cpus.begin() + load.cpus);
    const double started = now();
    if (start_engine(e, program, s, engine_cpus, folder)) {
        bool ready = true;
        if (s.uci) {
            send(e, "uci\n");
            ready = wait_for(e, "uciok");
        }
        if (ready) {
            if (s.before != nullptr) send(e, s.before);
            std::this_thread::sleep_for(std::chrono::duration<double>(s.settle));
            const double start = s.before != nullptr ? now() : started;
            send(e, s.commands);
            if (wait_for(e, s.until)) {
                if (s.until == nullptr) {  // the output ended: the process ends with it
                    waitpid(e.pid, nullptr, 0);
                    e.pid = -1;
                }
                seconds = now() - start;
            }
        }
        if (s.until != nullptr) send(e, "quit\n");
        stop_engine(e);
    }
    for (pid_t pid : loops) end_process(pid);
    return seconds;
}

}  // namespace

const bool answers_bench_built = true;

int run_as_engine(int argc, char** argv) { return run_program(argc, argv); }

int bench_answers_of(const char* program) {
    cpu_set_t usable;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0)
        for (int c = CPU_SETSIZE - 1; c >= 0 && cpus.size() < 2; c--)
            if (CPU_ISSET(c, &usable)) cpus.push_back(c);
    if (cpus.empty()) {
        std::printf("answers: cannot read the usable CPUs\n");
        return 1;
    }
    char folder[] = "/tmp/vesk-answers-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::printf("answers: cannot make a folder %s: %s\n", folder, std::strerror(errno));
        return 1;
    }
    std::printf("answers while a new table fills, %s on CPU %d (and %d), median and worst of %d, seconds:\n",
                program != nullptr ? program : "the engine", cpus[0], cpus.size() > 1 ? cpus[1] : cpus[0], RUNS);
    std::printf("  %-38s", "");
    for (const Load& load : loads)
        if (size_t(load.cpus) <= cpus.size()) std::printf("  %-17s", load.name);
    std::printf("\n");
    int status = 0;
    for (const Scenario& s : scenarios) {
        std::printf("  %-38s", s.name);
        std::fflush(stdout);
        for (const Load& load : loads) {
            if (size_t(load.cpus) > cpus.size()) continue;
            double times[RUNS];
            bool answered = true;
            for (double& t : times) {
                t = run_once(program, s, load, cpus, folder);
                answered = answered && t >= 0;
            }
            std::sort(times, times + RUNS);
            if (answered) std::printf("  %6.3f %7.3f   ", times[RUNS / 2], times[RUNS - 1]);
            else std::printf("  %-17s", "no answer");
            status |= answered ? 0 : 1;
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return status;
}

int bench_answers() { return bench_answers_of(nullptr); }
