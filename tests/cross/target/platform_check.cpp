// vesk-platform-check: what differs between the builds, checked on the build's own machine
// (or emulator), where GoogleTest is not at hand: the platform constants, the sleeps and
// the clock, the timer resolution calls, and the bit primitives against their portable
// forms (64-bit arithmetic on 32-bit machines, software counting without popcnt), the
// file checks (what a name is, two names of one file), and the idle-priority thread of the
// table's fill.
// Prints one line per check and exits 1 when any fails.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif
#include <atomic>

#include "base/platform.h"
#include "board/bitboard.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) failures++;
}

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// Every byte of the record belongs to exactly one field: two-byte fields but the 32-bit
// key part.
bool layout_tiles_the_record(const BookRecordLayout& l) {
    int owner[32] = {};
    struct Field {
        int offset, width;
    };
    const Field fields[] = {{l.key16, 2}, {l.reserved, 2}, {l.key32, 4}, {l.wins, 2},
                            {l.losses, 2}, {l.draws, 2}, {l.spare, 2}};
    for (const Field& f : fields) {
        if (f.offset == -1) continue;
        if (f.offset < 0 || f.offset + f.width > l.size || l.size > 32) return false;
        for (int b = f.offset; b < f.offset + f.width; b++)
            if (owner[b]++ != 0) return false;
    }
    for (int b = 0; b < l.size; b++)
        if (owner[b] != 1) return false;
    return true;
}

bool write_text_file(const std::string& name, const char* text) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    bool written = std::fputs(text, f) >= 0;
    return std::fclose(f) == 0 && written;
}

// The tools refuse to write over a file they read by this test: two names of one file,
// however spelt or linked, are the same file; two files are not, nor is a missing one.
void check_same_file() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    fs::path folder;
    bool made = false;
    // Builds checked side by side must not share a folder.
    const uint32_t seed = wall_clock_seed();
    for (uint32_t n = 0; !error && !made && n < 100; n++) {
        folder = temp / ("vesk-same-file-" + std::to_string(seed + n));
        made = fs::create_directory(folder, error);
    }
    if (!made) {
        check(false, "same file: a scratch folder is made");
        return;
    }
    const std::string dir = folder.string();
    const char separator = windows ? '\\' : '/';
    const std::string one = dir + separator + "one.txt", two = dir + separator + "two.txt";
    const std::string missing = dir + separator + "missing.txt", link = dir + separator + "link.txt";
    // Windows takes either slash and any letter case as well.
    const std::string respelt = dir + (windows ? "/./ONE.TXT" : "/./one.txt");
    if (write_text_file(one, "one") && write_text_file(two, "two")) {
        check(same_file(one.c_str(), one.c_str()) && same_file(one.c_str(), respelt.c_str()) &&
                  same_file(respelt.c_str(), one.c_str()),
              "same file: a second spelling of the path");
        check(!same_file(one.c_str(), two.c_str()) && !same_file(two.c_str(), one.c_str()),
              "same file: two different files");
        check(!same_file(one.c_str(), missing.c_str()) && !same_file(missing.c_str(), one.c_str()) &&
                  !same_file(missing.c_str(), missing.c_str()),
              "same file: a missing file");
        fs::create_hard_link(one, link, error);
        if (error) {
            std::printf("     no hard link made here (%s), not checked\n", error.message().c_str());
        } else {
            check(same_file(link.c_str(), one.c_str()) && !same_file(link.c_str(), two.c_str()),
                  "same file: a hard link");
        }
    } else {
        check(false, "same file: the files are written");
    }
    fs::remove_all(folder, error);
}

uint64_t next_random(uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// The tools ask what a name is before they read it: a folder opens for reading on Linux.
// The file is made in the working folder, named for the process (targets run side by side).
void check_file_kinds() {
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = int(getpid());
#endif
    char name[64];
    std::snprintf(name, sizeof name, "vesk-platform-check-%d.tmp", process);
    FILE* file = std::fopen(name, "wb");
    const bool made = file != nullptr && std::fputs("x\n", file) >= 0 && std::fclose(file) == 0;
    check(made && file_kind(name) == FileKind::regular, "a file is a regular file");
    std::remove(name);
    check(file_kind(name) == FileKind::missing, "a removed file is missing");
    check(file_kind(".") == FileKind::folder, "the working folder is a folder");
}

std::atomic<int> thread_seen{0};  // 0 not yet run, 1 named and at the normal priority, 2 not

void note_thread(void* expected_name) {
    const char* name = static_cast<const char*>(expected_name);
#ifdef _WIN32
    // The name is given where the system has SetThreadDescription; wine may lack it.
    const bool named = name[0] != 0;
    const bool normal = GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_NORMAL;
#else
    char given[16] = "";
    const bool named = pthread_getname_np(pthread_self(), given, sizeof given) == 0 && std::strcmp(given, name) == 0;
    const bool normal = sched_getscheduler(0) == SCHED_OTHER;
#endif
    thread_seen.store(named && normal ? 1 : 2);
}

// The table's fill runs on threads at the normal priority, named, counted from the usable
// CPUs.
void check_named_thread() {
    check(usable_cpus() >= 1, "usable CPUs are counted");
    static char name[] = "vesk-fill";
    const bool started = start_named_thread(name, note_thread, name);
    for (int waited = 0; started && waited < 20000 && thread_seen.load() == 0; waited++) sleep_ms(1);
    check(started && thread_seen.load() == 1, "a named thread runs at the normal priority under its name");
}

}  // namespace

int main() {
    init_bitboards();  // the portable highest-bit search reads a table built here
    std::printf("pointer size %d bytes, %s\n", int(sizeof(void*)), windows ? "Windows" : "Linux");

    const BookRecordLayout& l = book_record_layout;
    if (windows) {
        check(l.size == 14 && l.key16 == 0 && l.reserved == -1 && l.key32 == 2 && l.wins == 6 &&
                  l.losses == 8 && l.draws == 10 && l.spare == 12,
              "book record: 14 packed bytes");
    } else {
        check(l.size == 16 && l.key16 == 0 && l.reserved == 2 && l.key32 == 4 && l.wins == 8 &&
                  l.losses == 10 && l.draws == 12 && l.spare == 14,
              "book record: 16 bytes with a reserved word");
    }
    check(layout_tiles_the_record(l), "book record fields cover every byte once");
    check(tb_path_separator == (windows ? ';' : ':'), "tablebase path separator");
    check_file_kinds();
    check_named_thread();

    double start = monotonic_seconds();
    for (int i = 0; i < 5; i++) sleep_ms(1);
    sleep_ms(20);
    double slept = monotonic_seconds() - start;
    std::printf("     25 ms of sleeps took %.1f ms\n", slept * 1000);
    // Emulators stretch time; only a sleep that returns early or never is a fault.
    check(slept >= 0.020 && slept < 2.0, "sleeps last about as long as asked");
    double a = monotonic_seconds(), b = monotonic_seconds();
    check(b >= a && a > 0, "the monotonic clock does not run back");
    check(wall_clock_seed() != 0 || wall_clock_seed() != 0, "the wall clock gives a seed");

    raise_timer_resolution(5);
    restore_timer_resolution();
    restore_timer_resolution();  // a second restore does nothing
    // A failure prints "error setting timer resolution"; scripts/cross_test.sh looks for it.
    std::printf("     timer resolution raised and restored\n");

    check_same_file();

    bool same = true;
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 200000 && same; i++) {
        uint64_t r = next_random(seed);
        // Sparse and dense words as well as random ones.
        Bitboard v = i % 3 == 0 ? r : i % 3 == 1 ? r & next_random(seed) & next_random(seed) : r | next_random(seed);
        if (v == 0) continue;
        same = popcount(v) == popcount_portable(v) && lsb_index(v) == lsb_index_portable(v) &&
               msb_index(v) == msb_index_portable(v);
        Bitboard w = v;
        int count = 0;
        while (w) {
            int sq = pop_lsb(w);
            same = same && (v >> sq & 1) != 0;
            count++;
        }
        same = same && count == popcount(v);
    }
    check(same, "bit primitives agree with the portable forms");
    check(popcount(~Bitboard(0)) == 64 && lsb_index(bit(63)) == 63 && msb_index(bit(0) | bit(32)) == 32 &&
              msb_index(bit(31)) == 31,
          "bit primitives at the word edges");

    std::printf("%s\n", failures == 0 ? "all platform checks passed" : "platform checks FAILED");
    return failures == 0 ? 0 : 1;
}
