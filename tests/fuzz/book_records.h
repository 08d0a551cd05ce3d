// Book records read from their bytes by the file format alone, for the book targets'
// oracles (not by the engine's record reader nor its key comparison): a record is
// book_record_layout.size bytes, its fields little-endian at the layout's offsets
// (base/platform.h); the file holds the records in strictly falling order of their key,
// key16 first (bit 15 set when white is to move) and key32 (unsigned) next, so no key
// comes twice (book/book_file.h, README "Opening book").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/platform.h"

namespace fuzz {

struct BookRecordFields {
    uint16_t key16;
    uint32_t key32;
    uint16_t wins, losses, draws;
};

inline uint32_t little_endian(const uint8_t* bytes, int offset, int length) {
    uint32_t value = 0;
    for (int i = length - 1; i >= 0; i--) value = value << 8 | bytes[offset + i];
    return value;
}

// The records of a file's bytes; a cut record at the end is not one.
inline std::vector<BookRecordFields> book_records(const uint8_t* data, size_t size) {
    const BookRecordLayout& l = book_record_layout;
    std::vector<BookRecordFields> records;
    for (size_t at = 0; at + size_t(l.size) <= size; at += size_t(l.size)) {
        const uint8_t* r = data + at;
        records.push_back({uint16_t(little_endian(r, l.key16, 2)), little_endian(r, l.key32, 4),
                           uint16_t(little_endian(r, l.wins, 2)), uint16_t(little_endian(r, l.losses, 2)),
                           uint16_t(little_endian(r, l.draws, 2))});
    }
    return records;
}

inline std::vector<BookRecordFields> book_records(const std::string& bytes) {
    return book_records(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The key as one number: its order is the file's order, reversed.
inline uint64_t book_order_key(const BookRecordFields& r) { return uint64_t(r.key16) << 32 | r.key32; }

// Each key below the one before it.
inline bool in_book_order(const std::vector<BookRecordFields>& records) {
    for (size_t i = 1; i < records.size(); i++)
        if (book_order_key(records[i]) >= book_order_key(records[i - 1])) return false;
    return true;
}

}  // namespace fuzz
