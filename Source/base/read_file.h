// Files the tools and commands read (EPD and PGN files, parameter files, the book
// builder's games and batches): one way to open them, and one form of the reason when one
// does not open. Includes nothing of the engine but the output.
#pragma once
#include <cstdio>

#include "base/platform.h"

// Which files a reader takes.
enum class ReadKind {
    any,       // a pipe or a device too (a tool given "<(...)" reads it as it comes)
    regular,   // a regular file only: opening a named pipe with no writer would block
};

// Why a file did not open.
struct ReadRefusal {
    FileKind kind;   // what the name stands for: a folder, or (under ReadKind::regular) other
    int error;       // errno when the system refused to open it (ENOENT: no such file), else 0
};

// Opens name to read in binary mode: a Windows text stream would end at a 0x1A byte, and
// the line reader takes every line end itself. A folder is refused before it is opened (it
// opens on Linux and fails only at the first read), and so is any file that is not regular
// under ReadKind::regular. Null, with why set, when the file does not open.
FILE* open_read(const char* name, ReadKind which, ReadRefusal& why);

// True, after one line "cannot ACTION NAME: it is the standard input, where the commands
// come from", when name is the program's own standard input by any name: a command read
// from there cannot also read it as a file (it would take the commands' bytes, or read
// them as its data).
bool is_command_input(const char* name, const char* action);

// The reason, for a message such as "cannot open FILE: REASON": "it is a folder", "it is
// not a regular file", or the system's text ("No such file or directory").
const char* refusal_reason(const ReadRefusal& why);
