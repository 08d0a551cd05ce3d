// What differs between the builds: time, input, streams, memory, files and the log, the
// tablebase folders and the book record layout. Each platform has files of its own, named
// for it: private_folders_<platform>.cpp holds the tables' private folders,
// platform_<platform>.cpp the rest (a build takes the *_linux.cpp or the *_windows.cpp
// files). Includes nothing of the engine.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <cstdio>

// A file name as long as the system takes one (a path of PATH_MAX bytes, its terminating
// zero included): the tools hold the names they are given in buffers of this size.
constexpr int PATH_NAME_SIZE = 4096;

void sleep_ms(int milliseconds);
// An idle search thread's wait for its command byte to leave value; may return early, so
// the caller looks again. Linux sleeps in the kernel until the byte's notify; the Windows
// runtime's atomic wait can miss a notify, so there the thread polls every millisecond.
void wait_for_change(const std::atomic<uint8_t>& byte, uint8_t value);
double monotonic_seconds();          // stopwatch time
// The CPU time the calling thread has used: the time it ran, not the time it waited for a
// CPU or a page. Windows counts it in the system's clock ticks, so a short span may read
// as 0 and the next as a whole tick; the sum of spans holds.
double thread_cpu_seconds();
uint32_t wall_clock_seed();          // seed for the random generator
// True when standard input has bytes waiting or has ended (never blocks). console_mode
// picks the console test (bytes counted) over the protocol test (readable).
bool input_waiting(bool console_mode);
// Sleeps until standard input is readable (or has ended), at most milliseconds; true when
// input woke it. The engine loop's idle wait: input is noticed at once, not after a pass.
bool wait_for_input(int milliseconds);
// Reads what is waiting, at most capacity bytes, without blocking once input_waiting said
// so: the count read, 0 at the end of input (or a broken descriptor), -1 when nothing came.
int read_input(char* buffer, int capacity);
// The descriptor the two calls above use: 0 unless a test hands in a pipe.
void set_input_descriptor(int fd);
void make_streams_unbuffered();
// Windows raises the system timer resolution while the engine runs, so that 1 and 5 ms
// sleeps last about that long; elsewhere both do nothing. A failure prints its message and
// leaves the resolution as it was.
void raise_timer_resolution(int desired_ms);
void restore_timer_resolution();

// Large tables: zero-filled memory straight from the system (on Linux with huge pages where
// the system has them), a page aligned, each page touched only when first used. Null when
// the system refuses.
void* allocate_zeroed_pages(size_t bytes);
void free_pages(void* block, size_t bytes);

// The CPUs this process may run on (its affinity mask), at least 1: the engine's helper
// threads are counted from these, not from the machine's.
int usable_cpus();
// Starts a detached thread at the normal priority that names itself name (at most 15
// characters), so that top -H, ps -L and a debugger show what it is, and runs
// work(argument). False when no thread can be made.
bool start_named_thread(const char* name, void (*work)(void*), void* argument);

// Separates the folders of a tablebase path: ':' on Linux, ';' on Windows.
extern const char tb_path_separator;

// Joins a folder and a name in file names the engine shows: '/' on Linux, '\\' on Windows.
extern const char folder_separator;

// Tablebase folders. The tablebase kit opens its table files by name itself: on Linux a
// named pipe among them blocks it for ever, so a folder that holds one is handed to the kit
// as a private folder of links to its regular tables (true here). Windows has no named
// pipes in folders and its kit cannot open a folder as a file: a folder goes as it is
// (false), and the calls after list_folder are never made there.
extern const bool tb_folders_shielded;
// Calls visit with the name of each entry of the folder but "." and ".."; false when the
// folder cannot be read.
bool list_folder(const char* folder, void (*visit)(const char* name, void* context), void* context);
// The folder's full name, links resolved; false, with errno set, when it cannot be found.
bool absolute_name(const char* name, char* absolute, size_t size);
// Why make_private_folder made none: the temp folders tried, in order, each with the errno
// of its failure (EMFILE alone when 64 are held already), and owner: the user that new
// folders there belong to when that is another user (error EPERM), else -1.
struct PrivateFolderFailures {
    int count;
    const char* temp[2];
    int error[2];
    long long owner[2];
};
// Makes a new empty folder of the engine's own, vesk-tables-XXXXXX in the temp folder, and
// writes its name: in $TMPDIR when it is set to a name of at most 255 characters without
// ':' (the kit splits its path there) and a folder can be made in it, else in /tmp. The
// folder is held open and locked while the engine lives, so that another engine's
// sweep_private_folders keeps it, and SIGTERM, SIGINT and SIGHUP (unless ignored at start)
// remove it before the process ends as the signal would. On a file system without locks
// it is held unlocked; any other failure of its lock fails that temp folder. Returns its
// number for the calls below; -1 when none can be made, with failed saying why, and no
// folder left behind.
int make_private_folder(char* name, size_t size, PrivateFolderFailures& failed);
// Makes in the private folder made last a link name to absolute_folder/name; false, with
// errno set, when it cannot.
bool link_file_into(int folder, const char* absolute_folder, const char* name);
// Removes the links made in the folder and then the folder, relative to the descriptors
// held since it was made: a folder put in its place meanwhile is never walked.
void remove_private_folder(int folder);
// Removes from the temp folders the private folders of engines that no longer run (their
// lock is taken here; one whose lock fails, even for want of locks, is kept): only their
// links, then the folder, never following a link.
void sweep_private_folders();

// Where the fields of one book record lie in the file (byte offsets, little-endian): 16
// bytes with a reserved word on Linux, 14 packed bytes on Windows. reserved is -1 where the
// record has none.
struct BookRecordLayout {
    int size;
    int key16, reserved, key32, wins, losses, draws, spare;
};
extern const BookRecordLayout book_record_layout;

// Writes what the stream holds to the disk itself (so a finished file survives a crash);
// false on a write error.
bool sync_file(FILE* file);
// Puts the file from in the place of to in one step (an atomic rename on Linux); false,
// with errno set, when it cannot.
bool replace_file(const char* from, const char* to);

// Gives each of the standard descriptors 0, 1 and 2 that the program was started without
// the null device, so that no file opened later takes its number: a file in the place of
// standard input would be read as commands, one in the place of the output would take the
// engine's lines. Called first thing at start-up.
void guard_standard_descriptors();

// Makes the engine's log name anew for writing and holds it while the program runs.
// Null with in_use set when another engine holds the old one (a second engine started in
// the same folder: deleting the log would lose the first one's later lines) or it cannot
// be deleted; null alone when it cannot be made. Linux holds it with an advisory lock, taken
// before the old one is deleted and checked to be on the file still so named, so engines
// started together never both log, nor one into a deleted file; on a file system without
// locks the engine logs unlocked, and a name that is a link leading nowhere is removed and
// made anew. Windows holds it by keeping it open (an open file cannot be deleted there).
FILE* open_engine_log(const char* name, bool& in_use);

// A write past the process's file-size limit fails (EFBIG) instead of ending the process
// with SIGXFSZ, so that a tool reports it as it reports a full disk. Called once at
// start-up; Windows has no such signal.
void ignore_file_size_signal();
// What a name stands for, asked before a file is read: a folder opens for reading on Linux
// and fails only at the first read. missing when the name reaches nothing (or cannot be
// looked at); other for a device, a pipe and the like.
enum class FileKind { missing, regular, folder, other };
FileKind file_kind(const char* name);
// True when both names reach one existing file: the same device and inode on Linux, the
// same volume and file index on Windows (links and other spellings of a path included).
// False when either does not exist.
bool same_file(const char* a, const char* b);
// True when name reaches the file the input reader reads (standard input, or the descriptor
// a test handed in), by any name: a second reader of it would take the commands' bytes, or
// read the commands as its data. Windows answers only for a disk file and says false for a
// console or a pipe, which it cannot name.
bool is_standard_input(const char* name);
