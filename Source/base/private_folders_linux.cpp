// The tables' private folders on Linux: made in a temp folder, held locked while the engine
// lives, removed by the engine or by its handler of an ending signal, and swept by the next
// engine when their owner was killed.
// 64-bit inode numbers and sizes on 32-bit builds too (see platform_linux.h).
#define _FILE_OFFSET_BITS 64

#include "base/platform.h"
#include "base/platform_linux.h"

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const bool tb_folders_shielded = true;

namespace {

constexpr char PRIVATE_PREFIX[] = "vesk-tables-";
constexpr size_t PRIVATE_PREFIX_LENGTH = sizeof PRIVATE_PREFIX - 1;
// The kit splits its path at ':' and each private folder's name goes into that path: a
// longer $TMPDIR would crowd it out.
constexpr size_t TEMP_NAME_MAX = 255;
// As many as a SyzygyPath can name; make_private_folder refuses more, the one guard of
// their number: these slots are what a signal handler walks.
constexpr int HELD_MAX = 64;
constexpr size_t LINK_NAMES_SIZE = size_t(1) << 20;
// Names tried in one temp folder: another engine's sweep may take a folder just made.
constexpr int MAKE_TRIES = 16;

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

// The temp folders whose new folders were found to be another user's, with that user: not
// tried again while the engine lives, so that it leaves at most one such folder in each.
struct ForeignTemp {
    char temp[TEMP_NAME_MAX + 1];
    long long owner;
};
ForeignTemp foreign_temps[2];
int foreign_temp_count = 0;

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
           fstatat(parent_fd, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(named, open_one);
}

// The other user that new folders in temp were found to belong to; -1 when none was.
long long foreign_owner(const char* temp) {
    for (int i = 0; i < foreign_temp_count; i++)
        if (std::strcmp(foreign_temps[i].temp, temp) == 0) return foreign_temps[i].owner;
    return -1;
}

void remember_foreign(const char* temp, long long owner) {
    if (foreign_owner(temp) >= 0 || foreign_temp_count == 2) return;
    ForeignTemp& f = foreign_temps[foreign_temp_count++];
    std::snprintf(f.temp, sizeof f.temp, "%s", temp);
    f.owner = owner;
}

// True when the folder open as fd is this user's.
bool is_own(int fd) {
    struct stat s;
    return fstat(fd, &s) == 0 && s.st_uid == geteuid();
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

// Holds the folder just made as leaf of parent and opened as fd: checks that it is this
// user's and locks it. 0, or the errno of the failure, with retry set when a new name may
// fare better: another engine's sweep can take a folder between its making and its lock,
// holding its lock meanwhile. A folder of this user's that is not held is removed. Another
// user's is left, and its owner set: a file system that gives new folders a fixed owner
// (vfat, exfat or CIFS mounted with uid=, NFS squashing root, FUSE) would give every new
// name the same, and a folder put in its place (in a temp folder that all may write to,
// without the sticky bit) says that the temp folder is not safe to use.
int hold_made_folder(int parent, const char* leaf, int fd, bool& retry, long long& owner) {
    retry = false;
    struct stat s;
    if (fstat(fd, &s) != 0) return errno;
    if (s.st_uid != geteuid()) {
        owner = s.st_uid;
        return EPERM;
    }
    int error = 0;
    if (lock_alone(fd) == LockResult::refused) {
        error = errno;
        retry = error == EWOULDBLOCK;
    }
    if (!still_named(parent, leaf, fd)) {  // swept meanwhile
        retry = true;
        return error != 0 ? error : ENOENT;
    }
    if (error != 0) unlinkat(parent, leaf, AT_REMOVEDIR);
    return error;
}

// Makes, opens and locks a new folder in temp into h; 0, or the errno of the failure, with
// nothing made left behind but a folder that may be another user's (owner set when it is
// known to be).
int make_held_folder(const char* temp, HeldFolder& h, char* name, size_t size, long long& owner) {
    const int parent = open(temp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno;
    int error = EEXIST;
    for (int attempt = 0; attempt < MAKE_TRIES; attempt++) {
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
        if (fd < 0) {
            error = errno;
            if (error == ENOENT) continue;  // swept already
            unlinkat(parent, leaf, AT_REMOVEDIR);
            break;
        }
        bool retry = false;
        error = hold_made_folder(parent, leaf, fd, retry, owner);
        if (error == 0) {
            h.fd = fd;
            h.parent_fd = parent;
            std::memcpy(h.leaf, leaf, sizeof leaf);
            h.names_begin = link_names_used;
            h.names_end.store(link_names_used, std::memory_order_relaxed);
            return 0;
        }
        close(fd);
        if (!retry) break;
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

// Removes the private folders in the temp folder held as temp_fd whose lock is taken here:
// their owner no longer runs. One whose lock cannot be had, for whatever reason (a file
// system without locks included), may be a live engine's and is kept. Each is opened
// without following a link, and only its links are removed, relative to that descriptor,
// then the folder if it is then empty.
void sweep_temp_folder(int temp_fd) {
    DIR* dir = open_listing(temp_fd);
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, PRIVATE_PREFIX, PRIVATE_PREFIX_LENGTH) != 0) continue;
        const int fd = openat(temp_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (lock_alone(fd) == LockResult::taken && is_own(fd) && still_named(temp_fd, entry->d_name, fd)) {
            remove_links_in(fd);
            unlinkat(temp_fd, entry->d_name, AT_REMOVEDIR);
        }
        close(fd);
    }
    closedir(dir);
}

}  // namespace

int make_private_folder(char* name, size_t size, PrivateFolderFailures& failed) {
    const char* temps[2];
    const int count = temp_folders(temps);
    failed.count = 0;
    int slot = 0;
    while (slot < HELD_MAX && held[slot].live.load() != 0) slot++;
    if (slot == HELD_MAX) {
        failed = {1, {temps[count - 1]}, {EMFILE}, {-1, -1}};
        return -1;
    }
    for (int t = 0; t < count; t++) {
        long long owner = foreign_owner(temps[t]);
        const int error = owner >= 0 ? EPERM : make_held_folder(temps[t], held[slot], name, size, owner);
        if (error == 0) {
            install_signal_handlers();
            held[slot].live.store(1);
            last_made = slot;
            return slot;
        }
        if (owner >= 0) remember_foreign(temps[t], owner);
        failed.temp[failed.count] = temps[t];
        failed.owner[failed.count] = owner;
        failed.error[failed.count++] = error;
    }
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
