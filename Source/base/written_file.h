// Files the tools and commands write (scanner output, match games, the tuning log, the
// console's saved games, the book builder's batches and book). A failed write (a full
// disk, the file-size limit: the signal for it is ignored) is kept with its reason, so the
// writer stops and says so once instead of going on over a file cut short. Includes
// nothing of the engine but the output.
#pragma once
#include <cstddef>
#include <cstdio>

struct WrittenFile {
    FILE* file;
    const char* name;       // as the messages show it
    int error;              // errno of the first failed write, flush or close; 0 while all went well
    const char* refusal = nullptr;  // not opened: why the name takes no file (see output_refusal)
};

// Why name cannot be written, asked before it is opened, or null when it may be opened. A
// folder is "it is a folder" for every writer, as for every reader (the system's own words
// for it differ). A file the engine names itself (fixed) that stands for a named pipe, a
// device or the like is "it is not a regular file": a pipe without a reader would block
// the open, and with it every command, for ever.
const char* output_refusal(const char* name, bool fixed);

// Opens name with mode ("w", "a", "wb"); false, with refusal or error set, when it does
// not open. For a name the user gave: a named pipe there is the user's choice.
bool open_written(WrittenFile& out, const char* name, const char* mode);
// Opens a file the engine names itself (tmp.pgn, trace.txt, tune.log, the book builder's
// files) the same way, refusing what output_refusal refuses for such a name.
bool open_fixed_output(WrittenFile& out, const char* name, const char* mode);
// fprintf into the file, skipped once a write has failed; false from then on.
bool write_text(WrittenFile& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// count bytes into the file, skipped once a write has failed; false from then on.
bool write_bytes(WrittenFile& out, const void* bytes, size_t count);
// Hands the buffered bytes to the system; false once any write has failed.
bool flush_written(WrittenFile& out);
// Writes what the file holds to the disk itself, so that a finished file survives a crash;
// false once any write has failed.
bool sync_written(WrittenFile& out);
// Closes the file (when open); false when any write, the last flush or the close failed.
bool close_written(WrittenFile& out);
// Why the file was refused or failed: "it is a folder", "it is not a regular file" or the
// system's text.
const char* write_failure_reason(const WrittenFile& out);
// The one line of a failure: "cannot write NAME: reason" (see report_refusal).
void report_write_failure(const WrittenFile& out);
