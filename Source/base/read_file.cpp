#include "base/read_file.h"

#include <cerrno>
#include <cstring>

#include "base/output.h"

FILE* open_read(const char* name, ReadKind which, ReadRefusal& why) {
    why = {file_kind(name), 0};
    if (why.kind == FileKind::folder || (why.kind == FileKind::other && which == ReadKind::regular)) return nullptr;
    errno = 0;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) why.error = errno != 0 ? errno : EIO;
    return file;
}

bool is_command_input(const char* name, const char* action) {
    if (!is_standard_input(name)) return false;
    char shown[PATH_NAME_SIZE];
    print_message("cannot %s %s: it is the standard input, where the commands come from", action,
                  printable(name, shown, sizeof shown));
    return true;
}

const char* refusal_reason(const ReadRefusal& why) {
    if (why.error != 0) return std::strerror(why.error);
    return why.kind == FileKind::folder ? "it is a folder" : "it is not a regular file";
}
