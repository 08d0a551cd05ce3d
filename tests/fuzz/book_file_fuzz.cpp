// The book file reader on any bytes as the book in play: a file that is not whole records
// in strict book order (judged from the bytes by the format, book_records.h) is refused
// (no book in use, no move from it); a book it takes is taken whole, every record is found
// by its key, and the moves it chooses, played on from the start position, are always
// legal (in the legal move list).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/output.h"
#include "base/platform.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "book/book.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "book_records.h"
#include "fuzz_files.h"
#include "position_text.h"
#include "search/engine_init.h"
#include "search/root.h"

using namespace fuzz;

namespace {

constexpr int CHOSEN_PLIES = 12;  // how far the book's own line is followed

// Whole records, each key after the one before in book order.
bool is_book(const uint8_t* data, size_t size) {
    return size != 0 && size % size_t(book_record_layout.size) == 0 && in_book_order(book_records(data, size));
}

// The book's move for the game position, checked legal there; MOVE_NONE when it has none.
Move checked_book_move() {
    Position& pos = game_record()->pos;
    choose_book_move(pos, 0);
    const Move chosen = best_pv[1];
    if (chosen == MOVE_NONE) return chosen;
    FUZZ_CHECK(in_legal_moves(pos, chosen), "the book chose a move that is not legal");
    return chosen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    protocol_mode = PROTOCOL_CONSOLE;
    book_variety = 1;  // the heaviest move: the same choice every run
    book_file_name[0] = 0;
    load_book_index();
    make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder in;
    write_file("in.opn", data, size);
    const std::vector<BookRecordFields> records = book_records(data, size);
    const bool book = is_book(data, size);
    std::string printed;
    {
        Captured out;
        std::snprintf(book_file_name, BOOK_FILE_NAME_SIZE, "%s", "in.opn");
        load_book_index();
        printed = out.text();
    }
    set_position_from_fen(game_record()->pos, start_fen);
    if (!book) {
        FUZZ_CHECK(book_entry_count == 0, "a file that is no book is in use");
        FUZZ_CHECK(size == 0 || lines_of(printed).size() == 1, "a refused book is not one line");
        FUZZ_CHECK(checked_book_move() == MOVE_NONE, "a refused book gave a move");
    } else {
        FUZZ_CHECK(printed.empty(), "a sound book was refused");
        FUZZ_CHECK(book_entry_count == int32_t(records.size()), "the book in use is not the whole file");
        if (records.size() <= size_t(BOOK_CACHE_RECORDS))
            for (const BookRecordFields& e : records) {
                book_key16 = uint16_t(e.key16 & ~BOOK_WHITE_BIT);
                book_key32 = e.key32;
                const BookEntry* found = probe_book_file((e.key16 & BOOK_WHITE_BIT) != 0 ? WHITE : BLACK);
                FUZZ_CHECK(found != nullptr && found->wins == e.wins && found->losses == e.losses &&
                               found->draws == e.draws,
                           "a record of the book is not found by its key");
            }
        // The book's own line from the start position.
        std::srand(1);
        for (int ply = 0; ply < CHOSEN_PLIES; ply++) {
            const Move move = checked_book_move();
            if (move == MOVE_NONE) break;
            make_game_move(game_record()->pos, move);
        }
        set_position_from_fen(game_record()->pos, start_fen);
    }
    book_file_name[0] = 0;
    load_book_index();
    return 0;
}
