// A stand-in for flock that the black-box tests preload into the engine (LD_PRELOAD), so
// that the real binary meets what a test cannot arrange otherwise. VESK_FLOCK_SHIM says what
// it does:
//   ENOLCK, EINVAL, EOPNOTSUPP, EWOULDBLOCK,  every call fails with that error, as on a file
//   EBADF, EIO                                system without locks, with the lock held, or on
//                                             NFS asked for a lock on a read-only descriptor
//   folders:ERROR                             a call on a folder fails with ERROR (one of the
//                                             above), one on a file goes to the C library
//   wait:PATH                                 each call first waits until PATH exists (at most
//                                             a minute), holding the engine just before a lock
// Anything else, or nothing: the C library's flock.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The error named, 0 for a name not listed.
int error_named(const char* name) {
    static const struct {
        const char* name;
        int error;
    } failures[] = {{"ENOLCK", ENOLCK},           {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP},
                    {"EWOULDBLOCK", EWOULDBLOCK}, {"EBADF", EBADF},   {"EIO", EIO}};
    for (const auto& f : failures)
        if (std::strcmp(name, f.name) == 0) return f.error;
    return 0;
}

bool is_folder(int fd) {
    struct stat s;
    return fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    const char* behaviour = std::getenv("VESK_FLOCK_SHIM");
    if (behaviour == nullptr) behaviour = "";
    int error = error_named(behaviour);
    if (std::strncmp(behaviour, "folders:", 8) == 0 && is_folder(fd)) error = error_named(behaviour + 8);
    if (error != 0) {
        errno = error;
        return -1;
    }
    if (std::strncmp(behaviour, "wait:", 5) == 0) {
        for (int waited = 0; waited < 60000 && access(behaviour + 5, F_OK) != 0; waited++) usleep(1000);
    }
    using Flock = int (*)(int, int);
    static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, operation);
}
