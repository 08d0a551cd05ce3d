// 64-bit inode numbers and sizes on 32-bit builds too: without them readdir and stat fail
// (EOVERFLOW) on a file system with large inode numbers. Nothing of these types leaves
// this file.
#define _FILE_OFFSET_BITS 64

#include "base/platform.h"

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

bool populate_pages(void* start, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older headers lack the name
#endif
    return madvise(start, bytes, MADV_POPULATE_WRITE) == 0;
}

int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

namespace {
// The policy cannot be given at creation (glibc's attributes take no SCHED_IDLE), so the
// thread takes it before it does anything else.
void* run_idle(void* work) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    reinterpret_cast<void (*)()>(work)();
    return nullptr;
}
}  // namespace

bool start_idle_thread(void (*work)()) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int result = pthread_create(&id, &attr, run_idle, reinterpret_cast<void*>(work));
    pthread_attr_destroy(&attr);
    return result == 0;
}

void raise_timer_resolution(int) {}
void restore_timer_resolution() {}

const char tb_path_separator = ':';

const bool tb_folders_shielded = true;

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

namespace {

// ---- private folders: made, held, removed and swept ----

constexpr const char* PRIVATE_PREFIX = "vesk-tables-";
constexpr size_t PRIVATE_PREFIX_LENGTH = 12;
// The kit splits its path at ':' and each private folder's name goes into that path: a
// longer $TMPDIR would crowd it out.
constexpr size_t TEMP_NAME_MAX = 255;
constexpr int HELD_MAX = 64;  // a SyzygyPath names at most 64 folders
constexpr size_t LINK_NAMES_SIZE = size_t(1) << 20;

// One private folder while the engine lives: the folder held open (and locked) since it was
// made, the temp folder it is in, and the range of the names of the links made in it. A
// signal handler reads these: a record is filled before it is marked live, and each name
// is written before its range end moves past it (and before its link is made).
struct HeldFolder {
    std::atomic<int> live{0};
    int fd = -1;
    int parent_fd = -1;
    char leaf[32] = "";  // vesk-tables-XXXXXX
    size_t names_begin = 0;
    std::atomic<size_t> names_end{0};
};

HeldFolder held[HELD_MAX];
char link_names[LINK_NAMES_SIZE];  // the names, each ended by a zero byte
size_t link_names_used = 0;
int last_made = -1;                        // the folder links go into
std::atomic<int> signal_cleanup{0};        // a signal handler has begun removing
uint64_t leaf_state = 0;

// $TMPDIR when it is set to a name of at most TEMP_NAME_MAX characters without the kit's
// separator, then /tmp.
int temp_folders(const char* out[2]) {
    int n = 0;
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && env[0] != 0 && std::strchr(env, tb_path_separator) == nullptr &&
        std::strlen(env) <= TEMP_NAME_MAX && std::strcmp(env, "/tmp") != 0)
        out[n++] = env;
    out[n++] = "/tmp";
    return n;
}

// True when leaf in the folder of parent_fd is still the folder held as fd: not removed by
// another engine's sweep, nor put in the place of another.
bool still_named(int parent_fd, const char* leaf, int fd) {
    struct stat named, open_one;
    return fstat(fd, &open_one) == 0 && open_one.st_nlink > 0 &&
           fstatat(parent_fd, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == open_one.st_dev &&
           named.st_ino == open_one.st_ino;
}

// Takes the lock that tells a live owner; a file system without locks (ENOLCK, EINVAL,
// EOPNOTSUPP) leaves the folder unlocked, and then no sweep can take it either.
bool lock_folder(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
}

// Async-signal-safe: only system calls, relative to the descriptors held.
void remove_held(HeldFolder& h) {
    const size_t end = h.names_end.load(std::memory_order_acquire);
    for (size_t at = h.names_begin; at < end;) {
        unlinkat(h.fd, link_names + at, 0);
        while (link_names[at] != 0) at++;
        at++;
    }
    if (still_named(h.parent_fd, h.leaf, h.fd)) unlinkat(h.parent_fd, h.leaf, AT_REMOVEDIR);
}

// SIGTERM, SIGINT and SIGHUP: the engine's folders go, then the process ends as the signal
// ends it.
void remove_on_signal(int signal_number) {
    const int saved = errno;
    signal_cleanup.store(1);
    for (HeldFolder& h : held)
        if (h.live.load() != 0) remove_held(h);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);  // delivered as the handler returns
    errno = saved;
}

// Only a signal that would end the process with its default action gets the handler: one
// ignored from the start (nohup) stays ignored.
void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    static constexpr int signals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction action {};
    action.sa_handler = remove_on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : signals) sigaddset(&action.sa_mask, s);
    for (int s : signals) {
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
            before.sa_handler == SIG_DFL)
            sigaction(s, &action, nullptr);
    }
}

void next_leaf(char* leaf, size_t size) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (leaf_state == 0) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        leaf_state = (uint64_t(getpid()) << 32) ^ uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ 1;
    }
    char tail[7];
    for (int i = 0; i < 6; i++) {
        leaf_state = leaf_state * 6364136223846793005ULL + 1442695040888963407ULL;
        tail[i] = letters[(leaf_state >> 33) % (sizeof letters - 1)];
    }
    tail[6] = 0;
    std::snprintf(leaf, size, "%s%s", PRIVATE_PREFIX, tail);
}

// Makes, opens and locks a new folder in temp into h; 0, or the errno of the failure.
// Between the making and the lock another engine's sweep may take the folder for a dead
// one and remove it: a folder no longer so named is left and another made.
int make_held_folder(const char* temp, HeldFolder& h, char* name, size_t size) {
    const int parent = open(temp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16; attempt++) {
        char leaf[sizeof h.leaf];
        next_leaf(leaf, sizeof leaf);
        const int n = std::snprintf(name, size, "%s/%s", temp, leaf);
        if (n < 0 || size_t(n) >= size) {
            error = ENAMETOOLONG;
            break;
        }
        if (mkdirat(parent, leaf, 0700) != 0) {
            error = errno;
            if (error == EEXIST) continue;
            break;
        }
        const int fd = openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (!lock_folder(fd) || !still_named(parent, leaf, fd)) {
            close(fd);
            continue;
        }
        h.fd = fd;
        h.parent_fd = parent;
        std::memcpy(h.leaf, leaf, sizeof leaf);
        h.names_begin = link_names_used;
        h.names_end.store(link_names_used, std::memory_order_relaxed);
        return 0;
    }
    close(parent);
    return error;
}

// A listing of the folder held as fd, on a descriptor of its own (closedir closes it, and
// fd stays open); null when it cannot be had.
DIR* open_listing(int fd) {
    const int listing = dup(fd);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0) close(listing);
    return dir;
}

// Removes the symbolic links in the folder held as fd, nothing else.
void remove_links_in(int fd) {
    DIR* dir = open_listing(fd);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        struct stat s;
        if (fstatat(fd, entry->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(s.st_mode))
            unlinkat(fd, entry->d_name, 0);
    }
    closedir(dir);
}

// Removes the private folders in the temp folder held as temp_fd whose lock can be taken:
// their owner no longer runs. Each is opened without following a link, and only its links
// are removed, relative to that descriptor, then the folder if it is then empty.
void sweep_temp_folder(int temp_fd) {
    DIR* dir = open_listing(temp_fd);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, PRIVATE_PREFIX, PRIVATE_PREFIX_LENGTH) != 0) continue;
        const int fd = openat(temp_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat s;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &s) == 0 && s.st_uid == geteuid() &&
            still_named(temp_fd, entry->d_name, fd)) {
            remove_links_in(fd);
            unlinkat(temp_fd, entry->d_name, AT_REMOVEDIR);
        }
        close(fd);
    }
    closedir(dir);
}

}  // namespace

int make_private_folder(char* name, size_t size, const char** temp_failed) {
    const char* temps[2];
    const int count = temp_folders(temps);
    *temp_failed = temps[count - 1];
    int slot = 0;
    while (slot < HELD_MAX && held[slot].live.load() != 0) slot++;
    if (slot == HELD_MAX) {
        errno = EMFILE;
        return -1;
    }
    int error = 0;
    for (int t = 0; t < count; t++) {
        error = make_held_folder(temps[t], held[slot], name, size);
        if (error == 0) {
            install_signal_handlers();
            held[slot].live.store(1);
            last_made = slot;
            return slot;
        }
    }
    errno = error;
    return -1;
}

bool link_file_into(int folder, const char* absolute_folder, const char* name) {
    if (folder != last_made || held[folder].live.load() == 0) {
        errno = EINVAL;
        return false;
    }
    HeldFolder& h = held[folder];
    char target[PATH_NAME_SIZE];
    const int t = std::snprintf(target, sizeof target, "%s/%s", absolute_folder, name);
    if (t < 0 || t >= int(sizeof target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const size_t length = std::strlen(name) + 1;
    if (link_names_used + length > LINK_NAMES_SIZE) {
        errno = ENOBUFS;
        return false;
    }
    // Recorded before it is made, so that a signal that comes meanwhile removes it too.
    std::memcpy(link_names + link_names_used, name, length);
    link_names_used += length;
    h.names_end.store(link_names_used, std::memory_order_release);
    return symlinkat(target, h.fd, name) == 0;
}

void remove_private_folder(int folder) {
    if (folder < 0 || folder >= HELD_MAX || held[folder].live.load() == 0) return;
    HeldFolder& h = held[folder];
    remove_held(h);
    h.live.store(0);
    // A handler that has begun may still use the descriptors; the process ends at once.
    if (signal_cleanup.load() != 0) return;
    close(h.fd);
    close(h.parent_fd);
    h.fd = h.parent_fd = -1;
    bool any_live = false;
    for (const HeldFolder& other : held) any_live |= other.live.load() != 0;
    if (!any_live) link_names_used = 0;
    if (folder == last_made) last_made = -1;
}

void sweep_private_folders() {
    const char* temps[2];
    const int count = temp_folders(temps);
    for (int t = 0; t < count; t++) {
        const int fd = open(temps[t], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        sweep_temp_folder(fd);
        close(fd);
    }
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

namespace {

// Tries at taking the log: one is lost only when another engine took the name meanwhile.
constexpr int LOG_TRIES = 16;

// True when name reaches the file open as fd.
bool names_descriptor(const char* name, int fd) {
    struct stat named, held;
    return stat(name, &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

// Locks the file for this process alone. A file system without locks (ENOLCK, EINVAL,
// EOPNOTSUPP) leaves it unlocked, and true: an engine alone there still logs. False when
// another process holds it, and for any other error, as the file is not known to be free
// (NFS refuses a lock asked for on a read-only descriptor with EBADF).
bool lock_alone(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
}

// True when the name is still the link seen (the same one, not one made meanwhile) and
// leads nowhere: to a missing file or round a loop of links.
bool is_dead_link(const char* name, const struct stat& seen) {
    struct stat now;
    if (lstat(name, &now) != 0 || !S_ISLNK(now.st_mode) || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
        return false;
    return stat(name, &now) != 0 && (errno == ENOENT || errno == ELOOP);
}

// Removes the link name that leads nowhere: no engine can be writing through it. Under a
// lock of its folder, so that of engines finding it together one alone removes it, never
// the log another one made in its place just after; while another engine holds that lock,
// waits a moment and leaves the link to be looked at again. Where the folder cannot be
// locked, the link is removed unlocked.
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
    if (dir >= 0 && flock(dir, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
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
// one that holds it, and none keeps a file no longer named so.
FILE* open_engine_log(const char* name, bool& in_use) {
    in_use = false;
    for (int attempt = 0; attempt < LOG_TRIES; attempt++) {
        // Without blocking: the name may stand for a named pipe. For writing where it can be:
        // a file system that locks byte ranges (NFS) locks only such a file for one process.
        int old = open(name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (old < 0 && errno != ENOENT) old = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (old >= 0) {
            if (!lock_alone(old)) {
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
        if (!lock_alone(fd)) {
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
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_standard_input(const char* name) {
    struct stat in, named;
    return fstat(input_fd, &in) == 0 && stat(name, &named) == 0 && in.st_dev == named.st_dev &&
           in.st_ino == named.st_ino;
}
