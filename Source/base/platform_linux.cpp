// 64-bit inode numbers and sizes on 32-bit builds too: without them readdir and stat fail
// (EOVERFLOW) on a file system with large inode numbers. Every Linux platform file defines
// it (platform_linux.h checks), and nothing of these types leaves them.
#define _FILE_OFFSET_BITS 64

#include "base/platform.h"
#include "base/platform_linux.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
int input_fd = 0;
}

void sleep_ms(int milliseconds) {
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    select(0, nullptr, nullptr, nullptr, &tv);
}

void wait_for_change(const std::atomic<uint8_t>& byte, uint8_t value) {
    byte.wait(value, std::memory_order_acquire);
}

double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double thread_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

uint32_t wall_clock_seed() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint32_t(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

bool input_waiting(bool console_mode) {
    if (console_mode) {
        int bytes = 0;
        if (ioctl(input_fd, FIONREAD, &bytes) == 0 && bytes != 0) return true;
        // A closed pipe reports 0 bytes; fall through so end of input is still seen.
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(input_fd, &set);
    timeval tv{0, 0};
    return select(input_fd + 1, &set, nullptr, nullptr, &tv) > 0;
}

bool wait_for_input(int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(input_fd, &set);
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return select(input_fd + 1, &set, nullptr, nullptr, &tv) > 0;
}

int read_input(char* buffer, int capacity) {
    ssize_t n = read(input_fd, buffer, size_t(capacity));
    if (n > 0) return int(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    return 0;  // end of input, or a descriptor that can never deliver again
}

void set_input_descriptor(int fd) { input_fd = fd; }

void make_streams_unbuffered() {
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void* allocate_zeroed_pages(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(block, bytes, MADV_HUGEPAGE);  // fewer page faults and TLB misses; a hint only
#endif
    return block;
}

void free_pages(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, bytes);
}

int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

namespace {
struct ThreadStart {
    const char* name;
    void (*work)(void*);
    void* argument;
};

void* run_named(void* start) {
    const ThreadStart given = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    pthread_setname_np(pthread_self(), given.name);
    given.work(given.argument);
    return nullptr;
}
}  // namespace

bool start_named_thread(const char* name, void (*work)(void*), void* argument) {
    ThreadStart* start = new (std::nothrow) ThreadStart{name, work, argument};
    if (start == nullptr) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int result = pthread_create(&id, &attr, run_named, start);
    pthread_attr_destroy(&attr);
    if (result != 0) delete start;
    return result == 0;
}

void raise_timer_resolution(int) {}
void restore_timer_resolution() {}

const char tb_path_separator = ':';

const char folder_separator = '/';

bool list_folder(const char* folder, void (*visit)(const char* name, void* context), void* context) {
    DIR* dir = opendir(folder);  // opens nothing but a folder, so a named pipe cannot block it
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) visit(entry->d_name, context);
    }
    closedir(dir);
    return true;
}

bool absolute_name(const char* name, char* absolute, size_t size) {
    char* resolved = realpath(name, nullptr);
    if (resolved == nullptr) return false;
    const int n = std::snprintf(absolute, size, "%s", resolved);
    std::free(resolved);
    if (n < 0 || size_t(n) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

const BookRecordLayout book_record_layout = {16, 0, 2, 4, 8, 10, 12, 14};

bool sync_file(FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open by now.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

LockResult lock_alone(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::taken;
    return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP ? LockResult::no_locks : LockResult::refused;
}

namespace {

// Tries at taking the log: one is lost only when another engine took the name meanwhile.
constexpr int LOG_TRIES = 16;

// True when name reaches the file open as fd.
bool names_descriptor(const char* name, int fd) {
    struct stat named, open_one;
    return stat(name, &named) == 0 && fstat(fd, &open_one) == 0 && same_inode(named, open_one);
}

// True when the name is still the link seen (the same one, not one made meanwhile) and
// leads nowhere: to a missing file or round a loop of links.
bool is_dead_link(const char* name, const struct stat& seen) {
    struct stat now;
    if (lstat(name, &now) != 0 || !S_ISLNK(now.st_mode) || !same_inode(now, seen)) return false;
    return stat(name, &now) != 0 && (errno == ENOENT || errno == ELOOP);
}

// Removes the link name that leads nowhere: no engine can be writing through it. Under a
// lock of its folder, so that of engines finding it together one alone removes it, never
// the log another one made in its place just after; while that lock is refused (another
// engine holds it, or it is not known to be free), waits a moment and leaves the link to
// be looked at again. On a file system without locks, or where the folder cannot be
// opened, the link is removed unlocked.
void remove_dead_link(const char* name, const struct stat& seen) {
    const char* slash = std::strrchr(name, '/');
    const int length = slash == nullptr ? 0 : slash == name ? 1 : int(slash - name);
    char folder[PATH_NAME_SIZE];
    int dir = -1;
    if (length < int(sizeof folder)) {
        if (length == 0) std::snprintf(folder, sizeof folder, ".");
        else std::snprintf(folder, sizeof folder, "%.*s", length, name);
        dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir >= 0 && lock_alone(dir) == LockResult::refused) {
        close(dir);
        usleep(1000);
        return;
    }
    if (is_dead_link(name, seen)) unlink(name);
    if (dir >= 0) close(dir);
}

}  // namespace

// An engine deletes the name, or keeps the file it reaches, only while it holds the lock of
// that file, looked up again after locking: so no other engine can take the name from the
// one that holds it, and none keeps a file no longer named so. On a file system without
// locks an engine alone there still logs, unlocked.
FILE* open_engine_log(const char* name, bool& in_use) {
    in_use = false;
    for (int attempt = 0; attempt < LOG_TRIES; attempt++) {
        // Without blocking: the name may stand for a named pipe. For writing where it can be:
        // a file system that locks byte ranges (NFS) locks only such a file for one process.
        int old = open(name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (old < 0 && errno != ENOENT) old = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (old >= 0) {
            if (lock_alone(old) == LockResult::refused) {
                close(old);
                in_use = true;
                return nullptr;
            }
            const bool named = names_descriptor(name, old);
            const bool deleted = named && unlink(name) == 0;
            close(old);
            if (named && !deleted) {
                in_use = true;
                return nullptr;
            }
            continue;  // made anew next time round, or looked at again when replaced meanwhile
        }
        // A link that leads nowhere is removed; made anew next time round.
        const int error = errno;
        struct stat link;
        if ((error == ENOENT || error == ELOOP) && lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
            remove_dead_link(name, link);
            continue;
        }
        // There but not to be opened (no read permission): not known to be free, so left
        // alone.
        if (error != ENOENT) {
            in_use = true;
            return nullptr;
        }
        // Made here and nowhere else: one that appeared meanwhile is another engine's.
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        // Until locked, another engine may take the new file as an old log and delete it.
        if (lock_alone(fd) == LockResult::refused) {
            close(fd);
            in_use = true;
            return nullptr;
        }
        if (!names_descriptor(name, fd)) {
            close(fd);
            continue;
        }
        FILE* log = fdopen(fd, "w");
        if (log == nullptr) close(fd);
        return log;
    }
    in_use = true;  // other engines kept taking the name
    return nullptr;
}

FileKind file_kind(const char* name) {
    struct stat s;
    if (stat(name, &s) != 0) return FileKind::missing;
    return S_ISREG(s.st_mode) ? FileKind::regular : S_ISDIR(s.st_mode) ? FileKind::folder : FileKind::other;
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && same_inode(sa, sb);
}

bool is_standard_input(const char* name) {
    struct stat in, named;
    return fstat(input_fd, &in) == 0 && stat(name, &named) == 0 && same_inode(in, named);
}
