// Files the tools and commands read (EPD and PGN files, parameter files, the book
// builder's games and batches): one way to open them, and one form of the line that says
// why a file is not read or written. Includes nothing of the engine but the output.
#pragma once
#include <cstddef>
#include <cstdio>

#include "base/platform.h"

// Which files a reader takes.
enum class ReadKind {
    any,       // a pipe or a device too (a tool given "<(...)" reads it as it comes)
    // A regular file that is not the command input: the files the engine names itself or
    // a command names. Opening a named pipe with no writer would block, and the command
    // input read as a file would take the commands' bytes or read them as its data.
    regular,
};

// Why a file did not open.
struct ReadRefusal {
    FileKind kind;               // what the name stands for: a folder, or (under ReadKind::regular) other
    int error;                   // errno when the system refused to open it (ENOENT: no such file), else 0
    bool command_input = false;  // under ReadKind::regular: the name reaches the command input
};

// Opens name to read in binary mode: a Windows text stream would end at a 0x1A byte, and
// the line reader takes every line end itself. A folder is refused before it is opened (it
// opens on Linux and fails only at the first read), and so is any file that is not regular
// under ReadKind::regular. Null, with why set, when the file does not open.
FILE* open_read(const char* name, ReadKind which, ReadRefusal& why);

// The reason, for "cannot read FILE: REASON": "it is a folder", "it is not a regular
// file", "it is the standard input, where the commands come from", or the system's text
// ("No such file or directory").
const char* refusal_reason(const ReadRefusal& why);

// The one form of every line that says a file is not read or written: "cannot ACTION NAME:
// REASON" ("cannot read vesk.rc: it is a folder", "cannot write tmp.pgn: No space left on
// device"), the name shown printable. format_refusal writes it into buffer, cut to size;
// report_refusal prints it as a message (see print_message), report_read_refusal with the
// reason of why.
void format_refusal(char* buffer, size_t size, const char* action, const char* name, const char* reason);
void report_refusal(const char* action, const char* name, const char* reason);
void report_read_refusal(const char* name, const ReadRefusal& why);
