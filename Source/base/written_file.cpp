/*
 * Writes a file through a WrittenFile that keeps only its first failure, either an errno or
 * output_refusal's text. open_written and open_fixed_output check the name before fopen. Every
 * write, flush and sync then does nothing once a failure is kept. close_written flushes, checks
 * the stream's error flag and closes, so a caller can test just its result and report through
 * report_write_failure.
 */
#include "base/written_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/platform.h"
#include "base/read_file.h"

namespace {

// Keeps the first failure: later ones are its consequences.
bool note_failure(WrittenFile& out) {
    // errno is cleared before each call, so a library call that fails without setting it is
    // recorded as EIO.
    if (out.error == 0) out.error = errno != 0 ? errno : EIO;
    return false;
}

// Opens name unless output_refusal refuses it.
bool open_checked(WrittenFile& out, const char* name, const char* mode, bool fixed) {
    out = {nullptr, name, 0, output_refusal(name, fixed)};
    if (out.refusal != nullptr) return false;
    errno = 0;
    out.file = std::fopen(name, mode);
    return out.file != nullptr || note_failure(out);
}

}  // namespace

const char* output_refusal(const char* name, bool fixed) {
    const FileKind kind = file_kind(name);
    // A folder is always refused; a device or pipe only for a fixed output. A ReadRefusal with
    // error 0 makes refusal_reason choose its text by kind.
    if (kind == FileKind::folder || (fixed && kind == FileKind::other)) return refusal_reason(ReadRefusal{kind, 0});
    return nullptr;
}

bool open_written(WrittenFile& out, const char* name, const char* mode) { return open_checked(out, name, mode, false); }

bool open_fixed_output(WrittenFile& out, const char* name, const char* mode) {
    return open_checked(out, name, mode, true);
}

bool write_text(WrittenFile& out, const char* format, ...) {
    if (out.error != 0 || out.file == nullptr) return false;
    va_list args;
    va_start(args, format);
    errno = 0;
    const int n = std::vfprintf(out.file, format, args);
    va_end(args);
    return n >= 0 || note_failure(out);
}

bool write_bytes(WrittenFile& out, const void* bytes, size_t count) {
    if (out.error != 0 || out.file == nullptr) return false;
    errno = 0;
    return std::fwrite(bytes, 1, count, out.file) == count || note_failure(out);
}

bool flush_written(WrittenFile& out) {
    if (out.error != 0 || out.file == nullptr) return false;
    errno = 0;
    return std::fflush(out.file) == 0 || note_failure(out);
}

bool sync_written(WrittenFile& out) {
    if (out.error != 0 || out.file == nullptr) return false;
    errno = 0;
    return sync_file(out.file) || note_failure(out);
}

bool close_written(WrittenFile& out) {
    // Never opened: true only when neither a refusal nor an fopen error was kept.
    if (out.file == nullptr) return out.error == 0 && out.refusal == nullptr;
    flush_written(out);
    // A stream error from an earlier buffered write is recorded here unless a failure is already
    // kept.
    if (out.error == 0 && std::ferror(out.file)) note_failure(out);
    errno = 0;
    if (std::fclose(out.file) != 0) note_failure(out);
    out.file = nullptr;
    return out.error == 0;
}

const char* write_failure_reason(const WrittenFile& out) {
    return out.refusal != nullptr ? out.refusal : std::strerror(out.error);
}

void report_write_failure(const WrittenFile& out) { report_refusal("write", out.name, write_failure_reason(out)); }
