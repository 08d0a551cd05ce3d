// The book builder's parts: the sorted work buffer of one batch and
// the merges of sorted record files. build_book (book.h) runs them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "book/book_file.h"
#include "book/book_pgn.h"

constexpr int BOOK_WORK_RECORDS = 20000;
constexpr int BOOK_BATCH_GAMES = 200;        // games per sorted batch
constexpr int BOOK_MERGE_GAMES = 5000;       // games between merges into the book so far
constexpr int BOOK_GAME_PLIES = 50;          // plies of a game that are counted
constexpr int BOOK_MIN_GAMES = 9;            // positions seen in fewer games are pruned
constexpr uint16_t BOOK_COUNT_LIMIT = 60000;

// The files of a build, in the working folder.
extern const char* const book_pgn_name;      // "book.pgn"
extern const char* const book_out_name;      // "book.opn"
extern const char* const book_batch_name;    // "tmp.opn": the batches so far
extern const char* const book_merge_name;    // "tmp__0.opn": a merge in progress
extern const char* const book_build_name;    // "tmp__1.opn": the new book so far


// Counts one game result (+1 won, -1 lost, 0 other, for the side to move) for the current
// book key with side to move side, in the sorted work buffer of book_entry_count records.
// False when the buffer is full.
bool add_book_result(int side, int result);

// Merges two sorted record streams into out: equal keys become one record with the counts
// added (each at most 60000). Either input may be null (empty); buffer_count records of
// buffer stand for a second stream. False on a read or write error.
bool merge_book_records(FILE* a, FILE* b, const BookEntry* buffer, int32_t buffer_count, WrittenFile& out);
