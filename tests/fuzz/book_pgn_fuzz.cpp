// The book builder ("mkbook") on any text as "book.pgn": a build that succeeds leaves a
// whole book in strict book order (judged from its bytes by the format, book_records.h)
// whose every record came from at least the pruning bound of games and which the book
// reader takes in full; a build that fails leaves the old book byte for byte. Either way
// no temporary file is left and the build ends on one line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/platform.h"
#include "book/book.h"
#include "book/book_build.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "book_records.h"
#include "fuzz_files.h"
#include "search/engine_init.h"

using namespace fuzz;

namespace {

// mkbook keeps only the positions met in 9 games or more (README "Opening book").
constexpr int LEAST_GAMES = 9;

// A small book of five sorted records: what stands as "book.opn" before every build.
std::string old_book() {
    std::string bytes;
    for (int i = 0; i < 5; i++) {
        BookEntry e{};
        e.key16 = uint16_t(0x9000 - i);
        e.key32 = 42;
        e.wins = 7;
        e.losses = 8;
        e.draws = 9;
        unsigned char record[BOOK_RECORD_MAX_SIZE];
        encode_book_entry(e, record);
        bytes.append(reinterpret_cast<const char*>(record), size_t(book_record_layout.size));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    protocol_mode = PROTOCOL_CONSOLE;  // "mkbook" is a console command
    book_file_name[0] = 0;
    load_book_index();
    make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder in;
    const std::string before = old_book();
    write_file("book.opn", before);
    write_file("book.pgn", data, size);
    bool built;
    std::string printed;
    {
        Captured out;
        built = build_book();
        printed = out.text();
    }
    for (const char* name : {book_batch_name, book_merge_name, book_build_name})
        FUZZ_CHECK(!exists(name), "the build left a temporary file");
    const std::vector<std::string> lines = lines_of(printed);
    FUZZ_CHECK(!lines.empty(), "the build said nothing");
    const std::string book = read_file("book.opn");
    if (!built) {
        FUZZ_CHECK(book == before, "a failed build changed the old book");
        FUZZ_CHECK(starts_with(lines.back(), "mkbook failed: "), "a failed build did not say why");
        return 0;
    }
    FUZZ_CHECK(lines.back() == "done", "a build that succeeded did not end with done");
    FUZZ_CHECK(book.size() % size_t(book_record_layout.size) == 0, "the book ends in a cut record");
    const std::vector<BookRecordFields> records = book_records(book);
    for (const BookRecordFields& e : records)
        FUZZ_CHECK(e.wins + e.losses + e.draws >= LEAST_GAMES, "the book holds a record of too few games");
    FUZZ_CHECK(in_book_order(records), "the book is not in strict order");
    // The reader takes the book whole, and finds every record by its key.
    {
        Captured out;
        std::snprintf(book_file_name, BOOK_FILE_NAME_SIZE, "%s", "book.opn");
        load_book_index();
        FUZZ_CHECK(out.text().empty(), "the reader refused a built book");
    }
    FUZZ_CHECK(book_entry_count == int32_t(records.size()), "the reader counts other records than were built");
    for (const BookRecordFields& e : records) {
        const int side = (e.key16 & BOOK_WHITE_BIT) != 0 ? WHITE : BLACK;
        book_key16 = uint16_t(e.key16 & ~BOOK_WHITE_BIT);
        book_key32 = e.key32;
        const BookEntry* found = probe_book_file(side);
        FUZZ_CHECK(found != nullptr && found->wins == e.wins && found->losses == e.losses && found->draws == e.draws,
                   "a built record is not found by its key");
    }
    book_file_name[0] = 0;
    load_book_index();
    return 0;
}
