// A stand-in for mkdirat that the black-box tests preload into the engine (LD_PRELOAD): it
// gives private folders (vesk-tables-*) the engine makes to another user (uid and gid
// 65534) as soon as they are made. VESK_OWNER_SHIM says which:
//   every      each one, as a file system that gives new folders a fixed owner would
//   /FOLDER    each one made in FOLDER, the same in that temp folder alone
//   first (or  the first one, as another user's folder swapped into its place would be
//   any other)
// Unset: the C library's mkdirat alone. Giving a folder away takes root.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// True when the folder open as fd is the one named folder.
bool is_folder_named(int fd, const char* folder) {
    struct stat open_one, named;
    return fstat(fd, &open_one) == 0 && stat(folder, &named) == 0 && open_one.st_dev == named.st_dev &&
           open_one.st_ino == named.st_ino;
}

bool given_away(const char* behaviour, int dirfd) {
    static std::atomic<bool> first_given{false};
    if (std::strcmp(behaviour, "every") == 0) return true;
    if (behaviour[0] == '/') return is_folder_named(dirfd, behaviour);
    return !first_given.exchange(true);
}

}  // namespace

extern "C" int mkdirat(int dirfd, const char* path, mode_t mode) {
    using Mkdirat = int (*)(int, const char*, mode_t);
    static const Mkdirat real = reinterpret_cast<Mkdirat>(dlsym(RTLD_NEXT, "mkdirat"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int made = real(dirfd, path, mode);
    const char* behaviour = std::getenv("VESK_OWNER_SHIM");
    if (made == 0 && behaviour != nullptr && std::strncmp(path, "vesk-tables-", 12) == 0) {
        const int saved = errno;
        if (given_away(behaviour, dirfd)) fchownat(dirfd, path, 65534, 65534, AT_SYMLINK_NOFOLLOW);
        errno = saved;
    }
    return made;
}
