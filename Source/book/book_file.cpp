#include "book/book_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"
#include "book/book.h"
#include "eval/params.h"

uint16_t* book_randoms = nullptr;
int32_t* book_index = nullptr;
BookEntry* book_buffer = nullptr;
int32_t book_buffer_capacity = 0;
int32_t book_entry_count = 0;
int32_t book_cache_count = 0;
uint32_t book_cache_high = 0, book_cache_low = 1;
uint16_t book_key16 = 0;
uint32_t book_key32 = 0;
BookEntry book_record{};

namespace {

void put16(unsigned char* bytes, int offset, uint16_t value) {
    if (offset < 0) return;
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void put32(unsigned char* bytes, int offset, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[offset + i] = uint8_t(value >> (8 * i));
}

uint16_t get16(const unsigned char* bytes, int offset) {
    if (offset < 0) return 0;
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t get32(const unsigned char* bytes, int offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | bytes[offset + i];
    return value;
}

// Window of a piece in the key table: three words from here.
int random_window(int code, int square) {
    static constexpr int type_base[7] = {0, 0, 128, 256, 384, 512, 640};
    return type_base[piece_type(code)] + square + (piece_colour(code) == BLACK ? 64 : 0);
}

// The book file's name as messages show it (it comes from the parameter file).
const char* shown_book_name() {
    static char name[BOOK_FILE_NAME_SIZE];
    return printable(book_file_name, name, sizeof name);
}

// Reads the whole file once: builds the index and checks that the records are in book
// order, each key once. A file that is not a book is not used.
void build_book_index(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long bytes = std::ftell(file);
        std::rewind(file);
        if (bytes > 0 && bytes % book_record_layout.size != 0) {
            print_message("book file %s ends in a cut record, no book in use", shown_book_name());
            return;
        }
    }
    BookEntry entry, previous{};
    int32_t count = 0;
    errno = 0;
    while (read_book_entry(file, entry)) {
        if (count > 0 && compare_book_keys(previous.key16, previous.key32, entry.key16, entry.key32) >= 0) {
            print_message("book file %s is not sorted (record %d), no book in use", shown_book_name(), int(count));
            count = 0;
            break;
        }
        if (count == INT32_MAX) break;
        int group = entry.key16 >> 6;
        if (book_index[group] == -1) book_index[group] = count;
        previous = entry;
        count++;
    }
    if (count > 0 && std::ferror(file)) {
        report_refusal("read", book_file_name, std::strerror(errno != 0 ? errno : EIO));
        count = 0;
    }
    if (count == 0)
        for (int g = 0; g < BOOK_INDEX_SIZE; g++) book_index[g] = -1;
    book_entry_count = count;
}

// Reads the group of key k from the file into the cache. The trusted range is exactly the
// keys whose records were all read: the stretch stops at the file's end, a full cache or the
// first record of a lower group, and only keys above such a stopping record count.
void reload_cache(FILE* file, uint32_t k, int32_t first) {
    book_cache_count = 0;
    book_cache_high = 0;
    book_cache_low = 1;
    const int size = book_record_layout.size;
    if (std::fseek(file, long(first) * size, SEEK_SET) != 0) return;
    const uint32_t group = k & 0xFFC0;
    bool all_of_last_key = true;  // the last record's key16 has no records left unread
    BookEntry entry;
    for (;;) {
        if (book_cache_count >= BOOK_CACHE_RECORDS) {
            all_of_last_key = false;
            break;
        }
        if (!read_book_entry(file, entry)) break;
        book_buffer[book_cache_count++] = entry;
        if ((entry.key16 & 0xFFC0u) < group) {
            all_of_last_key = false;
            break;
        }
    }
    if (book_cache_count == 0) return;
    uint32_t high = book_buffer[0].key16;
    uint32_t low = book_buffer[book_cache_count - 1].key16 + (all_of_last_key ? 0 : 1);
    if (low > high) return;  // nothing complete was read: trust nothing
    book_cache_high = high;
    book_cache_low = low;
}

}  // namespace

void encode_book_entry(const BookEntry& entry, unsigned char* bytes) {
    const BookRecordLayout& l = book_record_layout;
    std::memset(bytes, 0, size_t(l.size));
    put16(bytes, l.key16, entry.key16);
    put16(bytes, l.reserved, 0);
    put32(bytes, l.key32, entry.key32);
    put16(bytes, l.wins, entry.wins);
    put16(bytes, l.losses, entry.losses);
    put16(bytes, l.draws, entry.draws);
    put16(bytes, l.spare, 0);
}

BookEntry decode_book_entry(const unsigned char* bytes) {
    const BookRecordLayout& l = book_record_layout;
    BookEntry entry{};
    entry.key16 = get16(bytes, l.key16);
    entry.key32 = get32(bytes, l.key32);
    entry.wins = get16(bytes, l.wins);
    entry.losses = get16(bytes, l.losses);
    entry.draws = get16(bytes, l.draws);
    return entry;
}

bool read_book_entry(FILE* file, BookEntry& entry) {
    unsigned char bytes[BOOK_RECORD_MAX_SIZE];
    if (std::fread(bytes, size_t(book_record_layout.size), 1, file) != 1) return false;
    entry = decode_book_entry(bytes);
    return true;
}

bool write_book_entry(WrittenFile& out, const BookEntry& entry) {
    unsigned char bytes[BOOK_RECORD_MAX_SIZE];
    encode_book_entry(entry, bytes);
    return write_bytes(out, bytes, size_t(book_record_layout.size));
}

void fill_book_randoms(uint16_t* words) {
    uint32_t r = 77;
    for (int i = 0; i < BOOK_RANDOM_COUNT; i++) {
        r = (r * 33 + 12345) & 0xFFFF;
        words[i] = uint16_t(r);
    }
}

void compute_book_key(const Position& pos) {
    uint16_t key16 = 0;
    uint32_t key32 = 0;
    if (book_randoms != nullptr) {
        for (int sq = 0; sq < 64; sq++) {
            int code = pos.board[sq];
            if (code == 0) continue;
            const uint16_t* r = book_randoms + random_window(code, sq);
            if (piece_colour(code) == pos.side_to_move) key16 ^= r[0];
            key32 ^= uint32_t(r[1]) << 16 | r[2];
        }
    }
    book_key16 = key16;
    book_key32 = key32 + pos.ep_square;
}

void forget_book_cache() {
    book_cache_high = 0;
    book_cache_low = 1;
}

const BookEntry* probe_book_file(int side) {
    if (book_entry_count == 0 || book_buffer == nullptr || book_index == nullptr) return nullptr;
    uint32_t k = book_side_key16(side);
    if (book_key16 == 0) forget_book_cache();
    if (k > book_cache_high || k < book_cache_low) {
        if (book_file_name[0] == 0) return nullptr;
        ReadRefusal why;
        FILE* file = open_read(book_file_name, ReadKind::regular, why);
        if (file == nullptr) return nullptr;
        int32_t first = book_index[k >> 6];
        if (first < 0) {
            std::fclose(file);
            return nullptr;
        }
        reload_cache(file, k, first);
        std::fclose(file);
    }
    int lo = 0, hi = book_cache_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const BookEntry& e = book_buffer[mid];
        int c = compare_book_keys(k, book_key32, e.key16, e.key32);
        if (c == 0) {
            book_record = e;
            return &book_record;
        }
        if (c > 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

void load_book_index() {
    if (book_randoms == nullptr) {
        book_randoms = new (std::nothrow) uint16_t[BOOK_RANDOM_COUNT];
        if (book_randoms == nullptr) print_line("Not enough memory!");
        else fill_book_randoms(book_randoms);
    }
    if (book_buffer == nullptr) {
        book_buffer = new (std::nothrow) BookEntry[BOOK_CACHE_RECORDS]();
        book_buffer_capacity = book_buffer != nullptr ? BOOK_CACHE_RECORDS : 0;
    }
    if (book_index == nullptr) book_index = new (std::nothrow) int32_t[BOOK_INDEX_SIZE];
    book_entry_count = 0;
    book_cache_count = 0;
    forget_book_cache();
    if (book_buffer == nullptr || book_index == nullptr) return;
    for (int g = 0; g < BOOK_INDEX_SIZE; g++) book_index[g] = -1;
    // Without the key table no key can be made: the book stays out of use.
    if (book_randoms == nullptr || book_file_name[0] == 0) return;
    // Read at start-up: a folder opens for reading on Linux and would pass for a damaged
    // book, a named pipe would hang the start, and the command input would give up the
    // commands as book records. No file is the usual case and says nothing.
    ReadRefusal why;
    FILE* file = open_read(book_file_name, ReadKind::regular, why);
    if (file == nullptr) {
        if (why.error == 0) report_read_refusal(book_file_name, why);
        return;
    }
    build_book_index(file);
    std::fclose(file);
    if (book_entry_count == 0) return;
    book_key16 = 0;
    book_key32 = 0;
    probe_book_file(WHITE);
}

void free_book_tables() {
    delete[] book_randoms;
    delete[] book_index;
    delete[] book_buffer;
    book_randoms = nullptr;
    book_index = nullptr;
    book_buffer = nullptr;
    book_buffer_capacity = 0;
    book_entry_count = 0;
    book_cache_count = 0;
    forget_book_cache();
}
