// The book file: keys, the record layout, the index and the lookup with its cache.
#include "book_helpers.h"

#include "base/platform.h"

namespace {

// The key of a FEN computed from the definition, piece by piece.
RecordKey expected_key(const char* fen, int ep_square) {
    std::vector<uint16_t> r(BOOK_RANDOM_COUNT);
    uint32_t x = 77;
    // Builds the table from the same recurrence the engine is expected to use, seeded with 77, so
    // the first word is 77 * 33 + 12345 = 14886.
    for (auto& w : r) w = uint16_t(x = (x * 33 + 12345) % 65536);
    const std::string placement(fen, std::strchr(fen, ' '));
    // The side to move is the first character after the first space, so the FEN must contain a
    // space.
    const bool white_to_move = std::strchr(fen, ' ')[1] == 'w';
    uint16_t k16 = 0;
    uint32_t k32 = 0;
    // FEN placement runs from rank 8 down to rank 1, so ranks count down from 7 and files restart
    // at 0 after each '/'.
    int rank = 7, file = 0;
    for (char c : placement) {
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            const bool white = std::isupper(static_cast<unsigned char>(c));
            // Each piece type owns a window of 128 words, split into white (+0) and black (+64)
            // halves of 64 squares; a white king on e1 uses word 128 * 5 + 0 * 8 + 4 = 644.
            const int base = 128 * int(std::string("pnbrqk").find(char(std::tolower(c))));
            const int w = base + rank * 8 + file + (white ? 0 : 64);
            // Only the pieces of the side to move enter key16, but every piece enters key32
            // through the two words after its own.
            if (white == white_to_move) k16 ^= r[w];
            k32 ^= uint32_t(r[w + 1]) * 65536 + r[w + 2];
            file++;
        }
    }
    // The white bit sets the top bit of key16, and the en passant square, 64 when there is none,
    // is added to key32 rather than XORed.
    return {uint16_t(white_to_move ? k16 | 0x8000 : k16), k32 + uint32_t(ep_square)};
}

}  // namespace

TEST(BookKeys, RandomTableFollowsItsRecurrence) {
    BookFolder folder;
    ASSERT_NE(book_randoms, nullptr);
    EXPECT_EQ(book_randoms[0], 14886);
    EXPECT_EQ(book_randoms[1], 44831);
    // Every entry after the first must follow from the one before it, wrapping at 65536.
    for (int i = 1; i < BOOK_RANDOM_COUNT; i++) ASSERT_EQ(book_randoms[i], (book_randoms[i - 1] * 33 + 12345) % 65536);
}

TEST(BookKeys, KeysOfPositionsFollowThePieceWindows) {
    BookFolder folder;
    const struct { const char* fen; int ep; } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 64},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 20},
        {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -", 64},
        {"8/8/4k3/8/8/8/1K6/8 w - -", 64},
    };
    for (const auto& c : cases) {
        RecordKey got = record_key(game_at(c.fen));
        RecordKey want = expected_key(c.fen, c.ep);
        EXPECT_EQ(got.key16, want.key16) << c.fen;
        EXPECT_EQ(got.key32, want.key32) << c.fen;
    }
}

TEST(BookKeys, EnPassantSquaresDifferInKey32ByTheirDifference) {
    BookFolder folder;
    // Both positions are identical except for the en passant square, so key16 must match and key32
    // must differ only by the added square value: none is 64 and d6 is 5 * 8 + 3 = 43.
    RecordKey none = record_key(game_at("4k3/8/8/3pP3/8/8/8/4K3 w - -"));
    RecordKey d6 = record_key(game_at("4k3/8/8/3pP3/8/8/8/4K3 w - d6"));
    EXPECT_EQ(none.key16, d6.key16);
    EXPECT_EQ(uint32_t(none.key32 - d6.key32), uint32_t(64 - 43));
}

TEST(BookRecord, FieldsLieWhereTheLayoutSaysLittleEndian) {
    const BookRecordLayout& l = book_record_layout;
    ASSERT_EQ(l.size, 16);
    BookEntry e = book_entry(0x8123, 0xA1B2C3D4, 0x0102, 0x0304, 0x0506);
    // Reserved and spare are both all ones, so the zero bytes at offsets 2–3 and 14–15 show that
    // neither field reaches the file.
    e.reserved = 0xFFFF;
    e.spare = 0xFFFF;  // never written
    unsigned char bytes[16];
    encode_book_entry(e, bytes);
    const unsigned char want[16] = {0x23, 0x81, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, want, 16), 0);
    BookEntry back = decode_book_entry(bytes);
    EXPECT_EQ(back.key16, 0x8123);
    EXPECT_EQ(back.key32, 0xA1B2C3D4u);
    EXPECT_EQ(back.wins, 0x0102);
    EXPECT_EQ(back.losses, 0x0304);
    EXPECT_EQ(back.draws, 0x0506);
}

TEST(BookLookup, MissingOrEmptyFileMeansNoBook) {
    BookFolder folder;
    use_book("none.opn");
    EXPECT_EQ(book_entry_count, 0);
    write_text("empty.opn", "");
    use_book("empty.opn");
    EXPECT_EQ(book_entry_count, 0);
    // Even with a key set, a book with no records must answer nothing.
    book_key16 = 0x1234;
    EXPECT_EQ(probe_book_file(WHITE), nullptr);
}

TEST(BookLookup, OneRecordIsFoundForItsSideOnly) {
    BookFolder folder;
    write_book("one.opn", {book_entry(0x8000 | 0x1234, 777, 1, 2, 3)});
    use_book("one.opn");
    ASSERT_EQ(book_entry_count, 1);
    // The index groups keys by key16 >> 6, so 0x9234 falls in group 0x248, the only group pointing
    // at a record (record 0).
    for (int g = 0; g < BOOK_INDEX_SIZE; g++) EXPECT_EQ(book_index[g], g == (0x9234 >> 6) ? 0 : -1);
    book_key16 = 0x1234;
    book_key32 = 777;
    // The probe adds the white bit to 0x1234 to match the stored 0x9234; for black it looks for
    // 0x1234 itself, which is absent.
    const BookEntry* found = probe_book_file(WHITE);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->draws, 3);
    EXPECT_EQ(probe_book_file(BLACK), nullptr);
    book_key32 = 778;
    EXPECT_EQ(probe_book_file(WHITE), nullptr);
}

TEST(BookLookup, KeyInsideTheCachedRangeIsAnsweredWithoutTheFile) {
    BookFolder folder;
    // Records are sorted by descending key16 and then descending key32, as the refusals of the
    // ascending and duplicate files below require.
    write_book("b.opn", {book_entry(0x9235, 10, 1, 0, 0), book_entry(0x9234, 20, 1, 0, 0), book_entry(0x9234, 5, 1, 0, 0)});
    use_book("b.opn");
    book_key16 = 0x1234;
    book_key32 = 20;
    ASSERT_NE(probe_book_file(WHITE), nullptr);
    std::filesystem::remove("b.opn");  // from now on only the cache can answer
    book_key32 = 5;
    EXPECT_NE(probe_book_file(WHITE), nullptr);
    // Key32 6 lies between the cached 20 and 5, so the cache alone can report the miss after the
    // file is gone.
    book_key32 = 6;
    EXPECT_EQ(probe_book_file(WHITE), nullptr);
}

// A reload reads the key's group and the first record of the next lower group; the other
// records of that record's key16 were never read and must not count as cached.
TEST(BookLookup, RecordsSharingTheKeyOfTheStoppingRecordAreFound) {
    BookFolder folder;
    write_book("b.opn", {book_entry(0x9240, 1, 1, 0, 0),   // group 0x249
                         book_entry(0x9230, 9, 2, 0, 0),   // group 0x248: read as the stop
                         book_entry(0x9230, 8, 3, 0, 0),
                         book_entry(0x9230, 7, 4, 0, 0)});
    use_book("b.opn");
    book_key16 = 0x1240;
    book_key32 = 1;
    ASSERT_NE(probe_book_file(WHITE), nullptr);
    // Key32 9, 8 and 7 carry wins 2, 3 and 4, so 11 - k32 identifies the record that was found.
    for (uint32_t k32 = 9; k32 >= 7; k32--) {
        book_key16 = 0x1230;
        book_key32 = k32;
        const BookEntry* found = probe_book_file(WHITE);
        ASSERT_NE(found, nullptr) << k32;
        EXPECT_EQ(found->wins, 11 - k32);
        book_key16 = 0x1240;  // back to the first group, so the next lookup starts from there
        book_key32 = 1;
        ASSERT_NE(probe_book_file(WHITE), nullptr);
    }
}

TEST(BookLookup, ReloadThatReadsNothingFindsNothing) {
    BookFolder folder;
    write_book("b.opn", {book_entry(0x9240, 1, 1, 0, 0), book_entry(0x1230, 9, 2, 0, 0)});
    use_book("b.opn");
    // The index still describes two records, so the reload for 0x1230 goes past the end of the
    // shrunken file.
    write_book("b.opn", {book_entry(0x9240, 1, 1, 0, 0)});  // the file shrank since start-up
    book_key16 = 0x1230;
    book_key32 = 9;
    EXPECT_EQ(probe_book_file(BLACK), nullptr);
    EXPECT_EQ(book_cache_count, 0);
    // A low bound above the high bound marks the cache range as empty, so no later key can be
    // taken as cached.
    EXPECT_GT(book_cache_low, book_cache_high);
}

TEST(BookLookup, FileThatIsNotABookIsRefusedWithOneLine) {
    BookFolder folder;
    const struct { const char* name; std::vector<BookEntry> records; std::string extra; const char* message; } cases[] = {
        {"unsorted.opn", {book_entry(0x1000, 1, 1, 0, 0), book_entry(0x2000, 1, 1, 0, 0)}, "",
         "book file unsorted.opn is not sorted (record 1), no book in use\n"},
        {"twice.opn", {book_entry(0x2000, 1, 1, 0, 0), book_entry(0x2000, 1, 1, 0, 0)}, "",
         "book file twice.opn is not sorted (record 1), no book in use\n"},
        {"cut.opn", {book_entry(0x2000, 1, 1, 0, 0)}, "abc", "book file cut.opn ends in a cut record, no book in use\n"},
    };
    for (const auto& c : cases) {
        write_book(c.name, c.records);
        if (!c.extra.empty()) {
            std::ofstream out(c.name, std::ios::binary | std::ios::app);
            // Three extra bytes after a whole record leave a length that is not a multiple of the
            // record size.
            out << c.extra;
        }
        testing::internal::CaptureStdout();
        use_book(c.name);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // After a refusal no book stays loaded, so a key that the file holds still finds nothing.
        EXPECT_EQ(book_entry_count, 0);
        book_key16 = 0x2000;
        book_key32 = 1;
        EXPECT_EQ(probe_book_file(BLACK), nullptr);
    }
}
