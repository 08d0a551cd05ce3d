// "mkbook": counts the first plies of every game of "book.pgn" into sorted batches,
// merges them into the new book and prunes rare positions. The new book is built in
// temporary files and replaces "book.opn" in one rename only when it is complete, so an
// interrupted build, bad input or a full disk never costs the book there was.
#include "book/book_build.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/command_poll.h"
#include "base/line_reader.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"
#include "board/makemove.h"
#include "board/notation.h"
#include "book/book.h"
#include "eval/params.h"

const char* const book_pgn_name = "book.pgn";
const char* const book_out_name = "book.opn";
const char* const book_batch_name = "tmp.opn";
const char* const book_merge_name = "tmp__0.opn";
const char* const book_build_name = "tmp__1.opn";

namespace {

// Why the build failed, "cannot ACTION FILE: REASON"; empty while it goes well.
char failure[200];

bool fail(const char* action, const char* name, const char* reason) {
    if (failure[0] == 0) format_refusal(failure, sizeof failure, action, name, reason);
    return false;
}

bool fail(const char* action, const char* name) { return fail(action, name, std::strerror(errno)); }

// The progress output has left a line open (a message must start on a line of its own).
bool mid_line = false;

void show(const char* text) {
    std::fputs(text, stdout);
    mid_line = text[std::strlen(text) - 1] != '\n';
    std::fflush(stdout);
}

// A file that need not exist: null when it does not, a failure when it exists but cannot
// be read.
bool open_optional(const char* name, FILE*& file) {
    ReadRefusal why;
    file = open_read(name, ReadKind::any, why);
    if (file != nullptr || why.error == ENOENT) return true;
    return fail("read", name, refusal_reason(why));
}

// Closes a written file, checking that every byte reached it (and the disk, when durable).
bool close_output(WrittenFile& out, bool durable) {
    if (durable) sync_written(out);
    return close_written(out) || fail("write", out.name, write_failure_reason(out));
}

// A merge that failed: a write (its reason kept) or a read of a batch (EIO).
bool merge_failed(const WrittenFile& out) {
    return fail("write", out.name, std::strerror(out.error != 0 ? out.error : errno));
}

void close_input(FILE* file) {
    if (file != nullptr) std::fclose(file);
}

void remove_temporary_files() {
    std::remove(book_batch_name);
    std::remove(book_merge_name);
    std::remove(book_build_name);
}

struct RecordStream {
    FILE* file;
    const BookEntry* buffer;
    int32_t left;
    BookEntry head;
    bool has;
    bool error;
};

void advance(RecordStream& s) {
    if (s.file != nullptr) {
        s.has = read_book_entry(s.file, s.head);
        if (!s.has && std::ferror(s.file)) s.error = true;
    } else if (s.left > 0) {
        s.head = *s.buffer++;
        s.left--;
        s.has = true;
    } else {
        s.has = false;
    }
}

uint16_t add_counts(uint32_t a, uint32_t b) { return uint16_t(a + b > BOOK_COUNT_LIMIT ? BOOK_COUNT_LIMIT : a + b); }

// Merges the work buffer with the batches so far into a new "tmp.opn".
bool flush_book_buffer() {
    FILE* batches;
    if (!open_optional(book_batch_name, batches)) return false;
    WrittenFile out;
    if (!open_fixed_output(out, book_merge_name, "wb")) {
        close_input(batches);
        return fail("write", book_merge_name, write_failure_reason(out));
    }
    bool good = merge_book_records(batches, nullptr, book_buffer, book_entry_count, out) || merge_failed(out);
    close_input(batches);
    good = close_output(out, false) && good;
    if (good && !replace_file(book_merge_name, book_batch_name)) good = fail("rename", book_merge_name);
    if (good) show(".");
    return good;
}

// Merges the batches into the new book so far.
bool merge_book_files() {
    FILE* book;
    FILE* batches;
    if (!open_optional(book_build_name, book)) return false;
    if (!open_optional(book_batch_name, batches)) {
        close_input(book);
        return false;
    }
    WrittenFile out;
    if (!open_fixed_output(out, book_merge_name, "wb")) {
        close_input(book);
        close_input(batches);
        return fail("write", book_merge_name, write_failure_reason(out));
    }
    show("\nmerging...");
    bool good = merge_book_records(book, batches, nullptr, 0, out) || merge_failed(out);
    close_input(book);
    close_input(batches);
    good = close_output(out, false) && good;
    if (good && !replace_file(book_merge_name, book_build_name)) good = fail("rename", book_merge_name);
    if (good) std::remove(book_batch_name);
    if (good) show("\n");
    return good;
}

// Keeps the positions of at least BOOK_MIN_GAMES games and puts the result in the place of
// "book.opn".
bool prune_book() {
    ReadRefusal why;
    FILE* in = open_read(book_build_name, ReadKind::any, why);
    if (in == nullptr) return fail("read", book_build_name, refusal_reason(why));
    WrittenFile out;
    if (!open_fixed_output(out, book_merge_name, "wb")) {
        std::fclose(in);
        return fail("write", book_merge_name, write_failure_reason(out));
    }
    show("pruning...");
    bool good = true;
    BookEntry e;
    while (good && read_book_entry(in, e))
        if (e.wins + e.losses + e.draws >= BOOK_MIN_GAMES && !write_book_entry(out, e)) good = merge_failed(out);
    if (good && std::ferror(in)) good = fail("read", book_build_name);
    std::fclose(in);
    good = close_output(out, true) && good;
    if (good && !replace_file(book_merge_name, book_out_name)) good = fail("replace", book_out_name);
    if (good) std::remove(book_build_name);
    if (good) show("\n");
    return good;
}

bool contains(const char* text, long length, const char* word) {
    const long n = long(std::strlen(word));
    for (long i = 0; i + n <= length; i++)
        if (std::memcmp(text + i, word, size_t(n)) == 0) return true;
    return false;
}

bool starts_with(const char* text, long length, const char* word) {
    const long n = long(std::strlen(word));
    return length >= n && std::memcmp(text, word, size_t(n)) == 0;
}

// The state of one pass over the games.
struct GameState {
    int games = 0;
    int result = 2;          // 0 white won, 1 black won, 2 other
    int braces = 0, parentheses = 0;
    bool skip = false;       // the rest of this game is not counted
    // The tags of a game: from its first tag line (or "[Event") to the next line that is
    // no tag. Its "[FEN" tag may stand before or after its "[Result" line.
    bool header_open = false;
    bool result_in_header = false;  // this header's "[Result" has started its game
    bool fen_pending = false;       // a "[FEN" before it: the game starts from a set-up position
    int unreadable_games = 0;
    int64_t lines = 0;       // a file of more than 2^31 lines, on any target
};

void skip_game(GameState& g) {
    if (!g.skip) g.unreadable_games++;
    g.skip = true;
}

// A batch is full: merge it into the batches so far and start the next.
bool end_batch() {
    if (!flush_book_buffer()) return false;
    book_entry_count = 0;
    return true;
}

bool count_move(GameState& g, const char* text) {
    ThreadData& game = *game_record();
    Move move;
    // The self-play match marks a game that ended without a move (a draw by rule) with "a1a1".
    if (std::strcmp(text, "a1a1") == 0) {
        g.skip = true;
        return true;
    }
    if (parse_move(text, move) == 0) {
        skip_game(g);
        return true;
    }
    make_game_move(game.pos, move);
    compute_book_key(game.pos);
    const int side = game.pos.side_to_move;
    const int result = g.result == 2 ? 0 : g.result == side ? 1 : -1;
    if (add_book_result(side, result)) return true;
    return end_batch() && add_book_result(side, result);
}

bool read_move_text(GameState& g, const char* line, long length) {
    ThreadData& game = *game_record();
    PgnTokens tokens;
    start_pgn_tokens(tokens, line, length);
    while (const char* token = next_pgn_token(tokens)) {
        if (g.skip || game.undo_count >= BOOK_GAME_PLIES) continue;
        if (tokens.too_long) {
            skip_game(g);
            continue;
        }
        const char c = token[0];
        // A remark after ';' runs to the end of the line: its words are no moves.
        if (c == ';' && g.braces == 0) break;
        if (c == '$' || c == ';') continue;
        if (c == '{') g.braces++;
        if (c == '}') g.braces--;
        if (c == '(') g.parentheses++;
        if (c == ')') g.parentheses--;
        if (g.braces != 0 || g.parentheses != 0 || c == '}' || c == ')') continue;
        // Move numbers and results leave nothing; castling written with zeros stays.
        const char* p = token;
        while (*p && !((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (p[0] == '0' && p[1] == '-'))) p++;
        if (*p == 0 || std::strcmp(p, "0-1") == 0) continue;
        if (!count_move(g, p)) return false;
    }
    return true;
}

bool new_game(GameState& g, const char* line, long length) {
    ThreadData& game = *game_record();
    set_position_from_fen(game.pos, start_fen);
    g.result = contains(line, length, "1-0") ? 0 : contains(line, length, "0-1") ? 1 : 2;
    g.games++;
    if (g.games % BOOK_BATCH_GAMES == 0) {
        if (!end_batch()) return false;
        if (g.games % BOOK_MERGE_GAMES == 0 && !merge_book_files()) return false;
    }
    // Every game starts counted, unless a "[FEN" tag of its own came first.
    g.braces = g.parentheses = 0;
    g.skip = g.fen_pending;
    g.fen_pending = false;
    g.result_in_header = true;
    return true;
}

// Input is read at every game and every 4096 lines. The console holds it meanwhile: no
// command runs in the middle of the build, and a "quit" or "." ends it.
bool keep_reading_input() {
    poll_commands();
    if (quit_flag.load(std::memory_order_relaxed) == 0) return true;
    std::snprintf(failure, sizeof failure, "stopped");
    return false;
}

// The games' file a line at a time: too large for a stack, it lives on the heap while a
// build runs.
struct PgnLines {
    LineReader reader;
    char line[PGN_LINE_LIMIT + 1];
};

// Drops the NUL bytes of a line (a binary file), as the move text drops any control
// character; the length left.
long without_nul_bytes(char* text, long length) {
    if (std::memchr(text, 0, size_t(length)) == nullptr) return length;
    long kept = 0;
    for (long i = 0; i < length; i++)
        if (text[i] != 0) text[kept++] = text[i];
    text[kept] = 0;
    return kept;
}

bool read_games(PgnLines& in, GameState& g) {
    Line got;
    LineRead status;
    while ((status = read_line(in.reader, in.line, PGN_LINE_LIMIT, got)) == LineRead::line) {
        const char* line = in.line;
        const long length = without_nul_bytes(in.line, long(got.kept));
        if (++g.lines % 4096 == 0 && !keep_reading_input()) return false;
        if (got.too_long) {
            if (mid_line) show("\n");
            print_message("line %lld of %s is longer than %ld characters: the rest of its game is not counted",
                          static_cast<long long>(g.lines), book_pgn_name, PGN_LINE_LIMIT);
            g.skip = true;
            continue;
        }
        const bool tag = g.braces == 0 && length > 0 && line[0] == '[';
        if (!tag) {
            g.header_open = false;
        } else if (!g.header_open || starts_with(line, length, "[Event ")) {
            g.header_open = true;
            g.result_in_header = false;
            g.fen_pending = false;
        }
        if (contains(line, length, "[Result")) {
            if (!keep_reading_input()) return false;
            if (!new_game(g, line, length)) return false;
            continue;
        }
        if (g.braces == 0 && length > 0 && (line[0] == ';' || line[0] == '[')) {
            if (starts_with(line, length, "[FEN ")) {
                // The moves up to the next "[Result" line are from a set-up position; a
                // tag before this header's "[Result" marks the game that line starts.
                g.skip = true;
                if (!g.result_in_header) g.fen_pending = true;
            }
            continue;
        }
        if (!read_move_text(g, line, length)) return false;
    }
    if (status == LineRead::error) {
        errno = EIO;
        return fail("read", book_pgn_name);
    }
    return end_batch() && merge_book_files() && prune_book();
}

bool building = false;

}  // namespace

bool add_book_result(int side, int result) {
    const uint32_t k = book_side_key16(side);
    int lo = 0, hi = book_entry_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        BookEntry& e = book_buffer[mid];
        int c = compare_book_keys(k, book_key32, e.key16, e.key32);
        if (c == 0) {
            uint16_t& count = result > 0 ? e.wins : result < 0 ? e.losses : e.draws;
            if (count < BOOK_COUNT_LIMIT) count++;
            return true;
        }
        if (c > 0) lo = mid + 1;
        else hi = mid - 1;
    }
    if (book_entry_count >= book_buffer_capacity) return false;
    std::memmove(book_buffer + lo + 1, book_buffer + lo, sizeof(BookEntry) * size_t(book_entry_count - lo));
    BookEntry& e = book_buffer[lo];
    e = BookEntry{};
    e.key16 = uint16_t(k);
    e.key32 = book_key32;
    (result > 0 ? e.wins : result < 0 ? e.losses : e.draws) = 1;
    book_entry_count++;
    return true;
}

bool merge_book_records(FILE* a, FILE* b, const BookEntry* buffer, int32_t buffer_count, WrittenFile& out) {
    RecordStream s[2] = {{a, nullptr, 0, {}, false, false}, {b, buffer, buffer_count, {}, false, false}};
    if (a == nullptr) s[0].left = 0;
    advance(s[0]);
    advance(s[1]);
    while (s[0].has || s[1].has) {
        int c = !s[0].has ? 1 : !s[1].has ? -1 : compare_book_keys(s[0].head.key16, s[0].head.key32, s[1].head.key16, s[1].head.key32);
        BookEntry e = c <= 0 ? s[0].head : s[1].head;
        if (c == 0) {
            e.wins = add_counts(e.wins, s[1].head.wins);
            e.losses = add_counts(e.losses, s[1].head.losses);
            e.draws = add_counts(e.draws, s[1].head.draws);
        }
        if (!write_book_entry(out, e)) return false;
        if (c <= 0) advance(s[0]);
        if (c >= 0) advance(s[1]);
    }
    if (s[0].error || s[1].error) {
        errno = EIO;
        return false;
    }
    return true;
}

bool build_book() {
    if (building) {
        print_message("mkbook is already running");
        return false;
    }
    if (book_randoms == nullptr) {  // no keys can be made (start-up said so)
        print_message("mkbook failed: not enough memory; %s is unchanged", book_out_name);
        return false;
    }
    // The games are opened first: without them nothing is touched. A folder opens for
    // reading on Linux and fails only at the first read; a named pipe would block the open
    // until a writer came, and the console holds "." and "quit" meanwhile; the console's
    // commands come from standard input, the games cannot.
    ReadRefusal why;
    FILE* pgn = open_read(book_pgn_name, ReadKind::regular, why);
    if (pgn == nullptr) {
        char line[PATH_NAME_SIZE];
        format_refusal(line, sizeof line, "read", book_pgn_name, refusal_reason(why));
        print_message("mkbook failed: %s; %s is unchanged", line, book_out_name);
        return false;
    }
    // Anything but a regular file in the place of the book or of a temporary file
    // (someone's folder: it is named, not removed; a named pipe would block the write)
    // stops the build before anything is touched.
    for (const char* name : {book_batch_name, book_merge_name, book_build_name, book_out_name}) {
        if (const char* reason = output_refusal(name, true)) {
            std::fclose(pgn);
            char line[PATH_NAME_SIZE];
            format_refusal(line, sizeof line, "write", name, reason);
            print_message("mkbook failed: %s; %s is unchanged", line, book_out_name);
            return false;
        }
    }
    building = true;
    failure[0] = 0;
    mid_line = false;
    // What an interrupted build left behind must not enter this one.
    remove_temporary_files();
    // From here on no lookup reads the book that was in use.
    book_file_name[0] = 0;
    book_entry_count = 0;
    book_cache_count = 0;
    forget_book_cache();
    delete[] book_buffer;
    book_buffer = new (std::nothrow) BookEntry[BOOK_WORK_RECORDS];
    book_buffer_capacity = book_buffer != nullptr ? BOOK_WORK_RECORDS : 0;

    bool good = false;
    if (book_buffer == nullptr) {
        std::snprintf(failure, sizeof failure, "not enough memory");
    } else {
        set_position_from_fen(game_record()->pos, start_fen);
        PgnLines* in = new (std::nothrow) PgnLines;
        if (in == nullptr) {
            std::snprintf(failure, sizeof failure, "not enough memory");
        } else {
            start_line_reader(in->reader, pgn);
            GameState games;
            good = read_games(*in, games);
            if (good && games.unreadable_games > 0)
                print_message("%d games of %s have a move that cannot be played; their later moves were not counted",
                              games.unreadable_games, book_pgn_name);
            delete in;
        }
    }
    std::fclose(pgn);
    if (good) {
        show("done\n");
    } else {
        remove_temporary_files();
        if (failure[0] == 0) std::snprintf(failure, sizeof failure, "unknown error");
        if (mid_line) show("\n");
        print_message("mkbook failed: %s; %s is unchanged", failure, book_out_name);
    }
    set_position_from_fen(game_record()->pos, start_fen);
    book_entry_count = 0;
    building = false;
    return good;
}
