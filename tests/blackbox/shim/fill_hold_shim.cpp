// A stand-in for pthread_setname_np that the black-box tests preload into the engine
// (LD_PRELOAD): with VESK_FILL_HOLD_SHIM set, a thread that names itself "vesk-fill" stands
// still from then on, as one the scheduler gives no time (or a debugger stops) would, and
// holds whatever a fill thread holds. Every other call goes to the C library.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int pthread_setname_np(pthread_t thread, const char* name) {
    using SetName = int (*)(pthread_t, const char*);
    static const SetName real = reinterpret_cast<SetName>(dlsym(RTLD_NEXT, "pthread_setname_np"));
    const int result = real != nullptr ? real(thread, name) : ENOSYS;
    if (std::getenv("VESK_FILL_HOLD_SHIM") != nullptr && std::strcmp(name, "vesk-fill") == 0 &&
        pthread_equal(thread, pthread_self()))
        for (;;) pause();
    return result;
}
