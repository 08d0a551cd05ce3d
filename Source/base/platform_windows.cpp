#include "base/platform.h"

#include <windows.h>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/output.h"

namespace {

// Standard input is a console (a person typing), a pipe (a GUI) or a file. The kind is
// found on the first use, and again after a test hands in another descriptor.
HANDLE input_handle = INVALID_HANDLE_VALUE;
bool input_is_pipe = false;
bool input_known = false;

// A handle that is neither console nor file and cannot be peeked at (wine's view of a
// Linux pipe, a character device) would block the main thread in ReadFile, and with it the
// time check: a thread of its own reads such a handle into this buffer instead.
bool input_relayed = false;
CRITICAL_SECTION relay_lock;
char relay_buffer[8192];
int relay_length = 0;          // under relay_lock
std::atomic<bool> relay_ended{false};

UINT timer_period = 0;  // the raised resolution in ms, 0 while none is raised

DWORD WINAPI relay_input(void*) {
    char chunk[4096];
    for (;;) {
        EnterCriticalSection(&relay_lock);
        int room = int(sizeof relay_buffer) - relay_length;
        LeaveCriticalSection(&relay_lock);
        if (room == 0) {  // the engine reads a line per poll; wait until it has taken some
            SleepEx(1, TRUE);
            continue;
        }
        DWORD got = 0;
        DWORD wanted = DWORD(room < int(sizeof chunk) ? room : int(sizeof chunk));
        if (!ReadFile(input_handle, chunk, wanted, &got, nullptr) || got == 0) break;
        EnterCriticalSection(&relay_lock);
        std::memcpy(relay_buffer + relay_length, chunk, got);
        relay_length += int(got);
        LeaveCriticalSection(&relay_lock);
    }
    relay_ended.store(true, std::memory_order_release);
    return 0;
}

void find_input_kind() {
    if (input_known) return;
    input_known = true;
    if (input_handle == INVALID_HANDLE_VALUE) input_handle = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    input_is_pipe = !GetConsoleMode(input_handle, &mode);
    if (!input_is_pipe) {
        // Window and mouse events would wake the key test without a key.
        SetConsoleMode(input_handle, mode & ~DWORD(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
        FlushConsoleInputBuffer(input_handle);
        return;
    }
    DWORD available = 0;
    if (input_relayed || GetFileType(input_handle) == FILE_TYPE_DISK ||
        PeekNamedPipe(input_handle, nullptr, 0, nullptr, &available, nullptr) ||
        GetLastError() == ERROR_BROKEN_PIPE)
        return;
    InitializeCriticalSection(&relay_lock);
    HANDLE thread = CreateThread(nullptr, 0, relay_input, nullptr, 0, nullptr);
    if (thread == nullptr) return;  // no thread: read directly, as before
    CloseHandle(thread);  // the process ends it at exit, waiting in ReadFile or not
    input_relayed = true;
}

// Bytes waiting in the pipe; -1 when the handle is no pipe (a file: always readable) or
// the pipe is broken (its writer is gone: the read then reports the end).
long pipe_bytes_waiting() {
    DWORD available = 0;
    if (!PeekNamedPipe(input_handle, nullptr, 0, nullptr, &available, nullptr)) return -1;
    return long(available);
}

int relayed_bytes() {
    EnterCriticalSection(&relay_lock);
    int n = relay_length;
    LeaveCriticalSection(&relay_lock);
    return n;
}

}  // namespace

int usable_cpus() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int count = 0;
    for (; process != 0; process &= process - 1) count++;
    return count;
}

namespace {
struct ThreadStart {
    const char* name;
    void (*work)(void*);
    void* argument;
};

// SetThreadDescription came with Windows 10 1607: looked up, so that older systems run the
// thread unnamed.
void name_this_thread(const char* name) {
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto describe =
        kernel != nullptr ? reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                          : nullptr;
    if (describe == nullptr) return;
    wchar_t wide[16];
    int n = 0;
    for (; n < 15 && name[n] != 0; n++) wide[n] = wchar_t(static_cast<unsigned char>(name[n]));
    wide[n] = 0;
    describe(GetCurrentThread(), wide);
}

DWORD WINAPI run_named(void* start) {
    const ThreadStart given = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    name_this_thread(given.name);
    given.work(given.argument);
    return 0;
}
}  // namespace

bool start_named_thread(const char* name, void (*work)(void*), void* argument) {
    ThreadStart* start = new (std::nothrow) ThreadStart{name, work, argument};
    if (start == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, run_named, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

void sleep_ms(int milliseconds) { SleepEx(DWORD(milliseconds), TRUE); }

void wait_for_change(const std::atomic<uint8_t>& byte, uint8_t value) {
    if (byte.load(std::memory_order_acquire) == value) SleepEx(1, TRUE);
}

// winpthreads supplies the POSIX clocks.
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
    return uint32_t(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000);
}

bool input_waiting(bool) {
    find_input_kind();
    if (input_relayed) return relayed_bytes() > 0 || relay_ended.load(std::memory_order_acquire);
    if (!input_is_pipe) return _kbhit() != 0;
    return pipe_bytes_waiting() != 0;
}

bool wait_for_input(int milliseconds) {
    // A pipe handle cannot be waited on (it is always signalled): poll it each millisecond.
    double end = monotonic_seconds() + milliseconds * 0.001;
    for (;;) {
        if (input_waiting(false)) return true;
        if (monotonic_seconds() >= end) return false;
        SleepEx(1, TRUE);
    }
}

int read_input(char* buffer, int capacity) {
    find_input_kind();
    if (input_relayed) {
        // The end is reported once every relayed byte is taken.
        bool ended = relay_ended.load(std::memory_order_acquire);
        EnterCriticalSection(&relay_lock);
        int n = relay_length < capacity ? relay_length : capacity;
        std::memcpy(buffer, relay_buffer, size_t(n));
        std::memmove(relay_buffer, relay_buffer + n, size_t(relay_length - n));
        relay_length -= n;
        LeaveCriticalSection(&relay_lock);
        return n > 0 ? n : ended ? 0 : -1;
    }
    DWORD wanted = DWORD(capacity);
    if (input_is_pipe) {
        long available = pipe_bytes_waiting();
        if (available > 0 && DWORD(available) < wanted) wanted = DWORD(available);
    }
    // A console read returns one typed line, "\r\n" included.
    DWORD got = 0;
    if (!ReadFile(input_handle, buffer, wanted, &got, nullptr)) return 0;  // broken pipe: the end
    if (got == 0) return input_is_pipe && pipe_bytes_waiting() >= 0 ? -1 : 0;
    return int(got);
}

// For tests, before the first read: a handle read by the input thread stays with it.
void set_input_descriptor(int fd) {
    if (input_relayed) return;
    intptr_t handle = _get_osfhandle(fd);
    input_handle = handle == -1 ? INVALID_HANDLE_VALUE : HANDLE(handle);
    input_known = false;
}

// The streams stay as the runtime sets them up; the input reader reads the handle itself.
void make_streams_unbuffered() {}

void raise_timer_resolution(int desired_ms) {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) != MMSYSERR_NOERROR) {
        print_line("error setting timer resolution");
        print_line("");
        return;
    }
    UINT period = UINT(desired_ms);
    if (period < caps.wPeriodMin) period = caps.wPeriodMin;
    if (period > caps.wPeriodMax) period = caps.wPeriodMax;
    if (timeBeginPeriod(period) != TIMERR_NOERROR) {
        print_line("Error setting timer resolution");
        return;
    }
    timer_period = period;
}

void restore_timer_resolution() {
    if (timer_period != 0) timeEndPeriod(timer_period);
    timer_period = 0;
}

const char tb_path_separator = ';';

const char folder_separator = '\\';

bool list_folder(const char* folder, void (*visit)(const char* name, void* context), void* context) {
    char pattern[PATH_NAME_SIZE];
    const int n = std::snprintf(pattern, sizeof pattern, "%s\\*", folder);
    if (n < 0 || n >= int(sizeof pattern)) return false;
    WIN32_FIND_DATAA entry;
    HANDLE found = FindFirstFileA(pattern, &entry);
    if (found == INVALID_HANDLE_VALUE) return false;
    do {
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) visit(entry.cFileName, context);
    } while (FindNextFileA(found, &entry));
    FindClose(found);
    return true;
}

bool absolute_name(const char* name, char* absolute, size_t size) {
    if (_fullpath(absolute, name, size) != nullptr) return true;
    errno = ENAMETOOLONG;
    return false;
}

// Windows books are written packed: no reserved word between the two key parts.
const BookRecordLayout book_record_layout = {14, 0, -1, 2, 6, 8, 10, 12};

void* allocate_zeroed_pages(size_t bytes) {
    // Committed pages of VirtualAlloc read as zeros and get memory only when first touched.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_pages(void* block, size_t) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

bool sync_file(FILE* file) {
    if (std::fflush(file) != 0) return false;
    HANDLE handle = HANDLE(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool replace_file(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
    errno = EACCES;
    return false;
}

void ignore_file_size_signal() {}

void guard_standard_descriptors() {
    static const DWORD standard_handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; fd++) {
        // -2: the runtime's mark of a standard stream the process has no handle for.
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2) continue;
        const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null < 0) continue;
        if (null != fd) {
            _dup2(null, fd);
            _close(null);
        }
        // The input reader asks the system for its handle, not the runtime.
        SetStdHandle(standard_handles[fd], HANDLE(_get_osfhandle(fd)));
    }
}

// The runtime opens files without sharing their deletion: the log another engine writes
// cannot be deleted, and that is the test.
FILE* open_engine_log(const char* name, bool& in_use) {
    in_use = _access(name, 0) == 0 && std::remove(name) != 0;
    return in_use ? nullptr : std::fopen(name, "w");
}

FileKind file_kind(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::missing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::folder;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::other : FileKind::regular;
}

namespace {

// The volume and file index of an existing file (or folder); false when it cannot be opened.
bool file_identity(const char* name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

}  // namespace

bool same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return file_identity(a, ia) && file_identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Only a disk file has an identity to compare with a name.
bool is_standard_input(const char* name) {
    HANDLE in = input_handle != INVALID_HANDLE_VALUE ? input_handle : GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr || GetFileType(in) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION of_input, of_name;
    return GetFileInformationByHandle(in, &of_input) != 0 && file_identity(name, of_name) &&
           of_input.dwVolumeSerialNumber == of_name.dwVolumeSerialNumber &&
           of_input.nFileIndexHigh == of_name.nFileIndexHigh && of_input.nFileIndexLow == of_name.nFileIndexLow;
}
