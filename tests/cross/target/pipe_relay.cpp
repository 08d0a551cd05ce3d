// vesk-pipe-relay ENGINE.exe [switches...]: starts the engine with a Windows anonymous pipe
// as its standard input, as a Windows GUI does, and copies its own standard input into
// that pipe write by write (a line split over two writes stays split). Wine hands a
// program started from Linux a standard input that is no Windows pipe, so the tests of
// the Windows pipe reader run the engine through this relay. Exits with the engine's status.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HANDLE pipe_write = nullptr;

DWORD WINAPI copy_input(void*) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0, put = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
        if (!WriteFile(pipe_write, buffer, got, &put, nullptr)) break;
    CloseHandle(pipe_write);  // the engine sees the end of its input
    return 0;
}

HANDLE inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vesk-pipe-relay ENGINE.exe [switches...]\n");
        return 2;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE pipe_read = nullptr;
    if (!CreatePipe(&pipe_read, &pipe_write, &sa, 0)) return 3;
    SetHandleInformation(pipe_write, HANDLE_FLAG_INHERIT, 0);

    std::string command;
    for (int i = 1; i < argc; i++) {
        if (i > 1) command += ' ';
        command += '"';
        command += argv[i];
        command += '"';
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = pipe_read;
    si.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    si.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "vesk-pipe-relay: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 4;
    }
    CloseHandle(pipe_read);
    CloseHandle(si.hStdOutput);
    CloseHandle(si.hStdError);
    HANDLE copier = CreateThread(nullptr, 0, copy_input, nullptr, 0, nullptr);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    // The copier may still wait on input that will never come; the process ends anyway.
    (void)copier;
    return int(status);
}
