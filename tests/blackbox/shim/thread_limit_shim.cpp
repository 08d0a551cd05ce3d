// A stand-in for pthread_create that the black-box tests preload into the engine
// (LD_PRELOAD): while the file VESK_THREAD_LIMIT_SHIM names exists, every call fails with
// EAGAIN, as under a process limit (RLIMIT_NPROC, a cgroup's pids.max) that is reached; a
// test switches the limit on and off by making and removing the file. Otherwise, and
// without the variable, the call goes to the C library.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* limit = std::getenv("VESK_THREAD_LIMIT_SHIM");
    if (limit != nullptr && access(limit, F_OK) == 0) return EAGAIN;
    return real != nullptr ? real(thread, attr, routine, argument) : ENOSYS;
}
