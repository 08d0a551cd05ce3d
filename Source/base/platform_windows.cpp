#include "base/platform.h"

#include <windows.h>
#include <conio.h>
#include <io.h>
#include <mmsystem.h>
#include <sys/time.h>
#include <time.h>

#include "base/output.h"

namespace {

// Standard input is a console (a person typing), a pipe (a GUI) or a file. The kind is
// found on the first use, and again after a test hands in another descriptor.
HANDLE input_handle = INVALID_HANDLE_VALUE;
bool input_is_pipe = false;
bool input_known = false;

UINT timer_period = 0;  // the raised resolution in ms, 0 while none is raised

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
    }
}

// Bytes waiting in the pipe; -1 when the handle is no pipe (a file: always readable) or
// the pipe is broken (its writer is gone: the read then reports the end).
long pipe_bytes_waiting() {
    DWORD available = 0;
    if (!PeekNamedPipe(input_handle, nullptr, 0, nullptr, &available, nullptr)) return -1;
    return long(available);
}

}  // namespace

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

uint32_t wall_clock_seed() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint32_t(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000);
}

bool input_waiting(bool) {
    find_input_kind();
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

void set_input_descriptor(int fd) {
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

// Windows books are written packed: no reserved word between the two key parts.
const BookRecordLayout book_record_layout = {14, 0, -1, 2, 6, 8, 10, 12};
