#include "base/read_file.h"

#include <cerrno>
#include <cstring>

FILE* open_read(const char* name, ReadKind which, ReadRefusal& why) {
    why = {file_kind(name), 0};
    if (why.kind == FileKind::folder || (why.kind == FileKind::other && which == ReadKind::regular)) return nullptr;
    errno = 0;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) why.error = errno != 0 ? errno : EIO;
    return file;
}

const char* refusal_reason(const ReadRefusal& why) {
    if (why.error != 0) return std::strerror(why.error);
    return why.kind == FileKind::folder ? "it is a folder" : "it is not a regular file";
}
