/*
 * Opens files for reading after file_kind and is_standard_input have sorted out the names that
 * must not be opened. It records why in a ReadRefusal, and that record becomes the reason text of
 * a "cannot ACTION NAME: REASON" line, which report_refusal prints.
 */
#include "base/read_file.h"

#include <cerrno>
#include <cstring>

#include "base/output.h"

namespace {
const char* const command_input_reason = "it is the standard input, where the commands come from";
}

FILE* open_read(const char* name, ReadKind which, ReadRefusal& why) {
    // why.kind is set even when the file then opens; error and command_input stay 0 and false
    // unless a check below sets them.
    why = {file_kind(name), 0, false};
    if (why.kind == FileKind::folder) return nullptr;
    if (which == ReadKind::regular) {
        // Asked first: a link to a piped standard input is a pipe too, and this says more.
        why.command_input = is_standard_input(name);
        if (why.command_input || why.kind == FileKind::other) return nullptr;
    }
    errno = 0;
    FILE* file = std::fopen(name, "rb");
    // An open that fails with errno still 0 gets EIO, so every failure leaves why.error nonzero
    // and refusal_reason takes the strerror branch.
    if (file == nullptr) why.error = errno != 0 ? errno : EIO;
    return file;
}

const char* refusal_reason(const ReadRefusal& why) {
    if (why.error != 0) return std::strerror(why.error);
    if (why.command_input) return command_input_reason;
    return why.kind == FileKind::folder ? "it is a folder" : "it is not a regular file";
}

void format_refusal(char* buffer, size_t size, const char* action, const char* name, const char* reason) {
    char shown[PATH_NAME_SIZE];
    std::snprintf(buffer, size, "cannot %s %s: %s", action, printable(name, shown, sizeof shown), reason);
}

void report_refusal(const char* action, const char* name, const char* reason) {
    char line[PATH_NAME_SIZE + 200];
    format_refusal(line, sizeof line, action, name, reason);
    print_message("%s", line);
}

void report_read_refusal(const char* name, const ReadRefusal& why) { report_refusal("read", name, refusal_reason(why)); }
