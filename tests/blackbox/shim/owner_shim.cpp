// A stand-in for mkdirat that the black-box tests preload into the engine (LD_PRELOAD):
// with VESK_OWNER_SHIM set, the first private folder (vesk-tables-*) the engine makes is
// given to another user (uid and gid 65534) as soon as it is made, as another user's
// folder swapped into its place would be. Everything else goes to the C library. Giving a
// folder away takes root.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int mkdirat(int dirfd, const char* path, mode_t mode) {
    using Mkdirat = int (*)(int, const char*, mode_t);
    static const Mkdirat real = reinterpret_cast<Mkdirat>(dlsym(RTLD_NEXT, "mkdirat"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int made = real(dirfd, path, mode);
    static std::atomic<bool> given{false};
    if (made == 0 && std::getenv("VESK_OWNER_SHIM") != nullptr && std::strncmp(path, "vesk-tables-", 12) == 0 &&
        !given.exchange(true)) {
        const int saved = errno;
        fchownat(dirfd, path, 65534, 65534, AT_SYMLINK_NOFOLLOW);
        errno = saved;
    }
    return made;
}
