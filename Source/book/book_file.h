// The book file: its fixed-size records, the book key of a position, the index built at
// start-up and the lookup of one position through a cache of one key group.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/written_file.h"
#include "board/position.h"

// One record, in memory. In the file its fields lie where book_record_layout says
// (base/platform.h), little-endian; read and write it only through the calls below.
struct BookEntry {
    uint16_t key16;   // bit 15 set: white to move
    uint16_t reserved;
    uint32_t key32;
    uint16_t wins;    // for the side to move
    uint16_t losses;
    uint16_t draws;
    uint16_t spare;
};

constexpr int BOOK_RANDOM_COUNT = 772;
constexpr int BOOK_INDEX_SIZE = 1024;
constexpr int BOOK_CACHE_RECORDS = 2048;
constexpr int BOOK_RECORD_MAX_SIZE = 16;  // the largest record of any build
constexpr uint16_t BOOK_WHITE_BIT = 0x8000;

extern uint16_t* book_randoms;        // BOOK_RANDOM_COUNT words, or null
extern int32_t* book_index;           // BOOK_INDEX_SIZE first-record numbers, or null
extern BookEntry* book_buffer;        // the lookup cache (or the builder's work buffer)
extern int32_t book_buffer_capacity;  // records book_buffer has room for
extern int32_t book_entry_count;      // records in the book file; 0 = no book
extern int32_t book_cache_count;
extern uint32_t book_cache_high, book_cache_low;  // trusted key16 range of the cache
extern uint16_t book_key16;
extern uint32_t book_key32;
extern BookEntry book_record;         // the record the last successful lookup found

// Ordering of the file: descending key16, then descending key32 (unsigned). Negative
// when a comes before b.
inline int compare_book_keys(uint32_t key16_a, uint32_t key32_a, uint32_t key16_b, uint32_t key32_b) {
    if (key16_a != key16_b) return key16_a > key16_b ? -1 : 1;
    if (key32_a != key32_b) return key32_a > key32_b ? -1 : 1;
    return 0;
}

// One record to and from its file bytes (book_record_layout.size of them).
void encode_book_entry(const BookEntry& entry, unsigned char* bytes);
BookEntry decode_book_entry(const unsigned char* bytes);
// Whole records only: false at the end of the file, on a cut record or an error.
bool read_book_entry(FILE* file, BookEntry& entry);
// The first failure is kept with its reason (base/written_file.h).
bool write_book_entry(WrittenFile& out, const BookEntry& entry);

// The key table R[0..771] (R[0] = 14886) into words.
void fill_book_randoms(uint16_t* words);

// Sets book_key16 (side to move's pieces) and book_key32 (all pieces plus ep square).
void compute_book_key(const Position& pos);

// The file's key16 of the current book key for side (0 white, 1 black): bit 15 says white.
inline uint32_t book_side_key16(int side) {
    return side == WHITE ? uint32_t(book_key16 | BOOK_WHITE_BIT) : uint32_t(book_key16 & ~BOOK_WHITE_BIT & 0xFFFF);
}

// Looks the current book key up for side (0 white, 1 black); the found record, or null.
const BookEntry* probe_book_file(int side);

// Empties the cache range, so that the next lookup reads the file again.
void forget_book_cache();
