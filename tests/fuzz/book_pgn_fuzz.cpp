// The book builder ("mkbook") on any text as "book.pgn": a build that succeeds leaves a
// whole book in strict book order (judged from its bytes by the format, book_records.h)
// whose every record came from at least the pruning bound of games and which the book
// reader takes in full; a build that fails leaves the old book byte for byte. Either way
// no temporary file is left and the build ends on one line.
//
// The input's bytes also choose games that the target plays and writes itself, each some
// number of times: a book of known games, whose every record is worked out here from the
// games (README "Opening book": the positions the first 50 plies lead to, each counted as
// won, lost or drawn for the side to move there, kept when met in 9 games or more). The
// built book must hold exactly those records with exactly those counts.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/output.h"
#include "base/platform.h"
#include "book/book.h"
#include "book/book_build.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "book_records.h"
#include "fuzz_files.h"
#include "move_words.h"
#include "position_text.h"
#include "search/engine_init.h"

using namespace fuzz;

namespace {

// mkbook keeps only the positions met in 9 games or more, and counts the first 50 plies of
// a game (README "Opening book").
constexpr int LEAST_GAMES = 9;
constexpr int COUNTED_PLIES = 50;
constexpr int CHECK_SLOT = 2;  // a thread record of the target's own, to play its games on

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


// ---- the games of the target's own ----

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// A book record's key: key16 (the side bit included), key32.
using BookKey = std::pair<uint16_t, uint32_t>;

struct Counts {
    uint32_t wins = 0, losses = 0, draws = 0;
};

BookKey book_key_of(const Position& pos) {
    compute_book_key(pos);
    return {uint16_t(book_side_key16(pos.side_to_move)), book_key32};
}

// A word for move in pos: from the form the byte picks on, the first of these that
// move_words.h finds names the move alone (SAN, SAN with the from-file, from-rank or
// from-square, the coordinates, which always do).
std::string word_for(Position& pos, Move move, uint8_t form) {
    const int from = move_from(move), to = move_to(move), type = piece_type(pos.board[from]);
    const std::string square = square_text(to), origin = square_text(from);
    const bool capture = pos.board[to] != 0 || (type == PAWN && from % 8 != to % 8);
    std::vector<std::string> forms;
    if (type == KING && (to - from == 2 || from - to == 2)) {
        forms.push_back(to > from ? "O-O" : "O-O-O");
        forms.push_back(to > from ? "0-0" : "0-0-0");
    } else if (type == PAWN) {
        std::string promotion;
        if (const int promoted = promotion_type(move)) promotion = std::string("=") + " PNBRQK"[promoted];
        forms.push_back((capture ? origin.substr(0, 1) + "x" : "") + square + promotion);
    } else {
        const std::string letter(1, " PNBRQK"[type]), x = capture ? "x" : "";
        forms.push_back(letter + x + square);
        forms.push_back(letter + origin.substr(0, 1) + x + square);
        forms.push_back(letter + origin.substr(1, 1) + x + square);
        forms.push_back(letter + origin + x + square);
    }
    forms.push_back(coordinate_of(move, form & 1));
    for (size_t i = 0; i < forms.size(); i++) {
        const std::string& word = forms[(form + i) % forms.size()];
        const WordReading named = read_move_word(pos, word);
        if (named.judged && named.moves.size() == 1 && named.moves[0] == move) return word;
    }
    return coordinate_of(move, false);
}

// Text the reader passes over, after a move: comments, variations, numeric annotations.
const char* const asides[] = {"", "", "", "", "!", "?!", " $1", " {+0.31/9}", " {a comment with Nf3 in it}",
                              " (a6 Nc3 { inside } Nf6)", " ( e4 ( d4 ) )"};

// The book the known games make, and their text: up to three games chosen by the bytes,
// each played from the start (no position twice in a game) and written some number of
// times, the copies of the games taking turns.
std::map<BookKey, Counts> known_games(const uint8_t* data, size_t size, std::string& text) {
    Bytes bytes{data, size};
    ThreadData& t = *thread_record(CHECK_SLOT);
    std::map<BookKey, Counts> book;
    struct Written {
        std::string text;
        int copies;
    };
    std::vector<Written> games;
    const int count = 1 + bytes.next() % 3;
    for (int g = 0; g < count; g++) {
        const uint8_t head = bytes.next();
        // Now and then (one game in eight) enough copies to fill more than one batch of the
        // builder; such a game is kept short, the input quick.
        const bool many = (head & 0xe0) == 0xe0;
        const int copies = many ? 60 + bytes.next() % 120 : 1 + bytes.next() % 16;
        const int result = (head & 0x1f) % 3;  // white won, black won, drawn
        const int plies = bytes.next() % (many ? 16 : 64);
        static const char* const results[3] = {"1-0", "0-1", "1/2-1/2"};
        std::string movetext;
        set_position_from_fen(t.pos, start_fen, false);
        t.ply = 1;
        reset_history(&t);
        std::set<BookKey> met{book_key_of(t.pos)};
        for (int ply = 0; ply < plies; ply++) {
            // The move the byte picks, or the first after it that leads to a new position.
            const std::vector<Move> legal = legal_moves(t.pos);
            Move move = MOVE_NONE;
            const size_t pick = legal.empty() ? 0 : bytes.next() % legal.size();
            for (size_t i = 0; i < legal.size() && move == MOVE_NONE; i++) {
                const Move m = legal[(pick + i) % legal.size()];
                make_move(t.pos, m);
                if (!met.count(book_key_of(t.pos))) move = m;
                unmake_move(t.pos);
            }
            if (move == MOVE_NONE) break;
            const uint8_t form = bytes.next();
            if (t.pos.side_to_move == WHITE) movetext += std::to_string(ply / 2 + 1) + ". ";
            movetext += word_for(t.pos, move, form);
            movetext += asides[(form >> 3) % (sizeof asides / sizeof asides[0])];
            movetext += ply % 8 == 7 ? "\n" : " ";
            make_game_move(t.pos, move);
            const BookKey key = book_key_of(t.pos);
            met.insert(key);
            if (ply < COUNTED_PLIES) {
                Counts& c = book[key];
                const bool drawn = result == 2, won = result == (t.pos.side_to_move == WHITE ? 0 : 1);
                (drawn ? c.draws : won ? c.wins : c.losses) += uint32_t(copies);
            }
        }
        games.push_back({"[Event \"known game " + std::to_string(g + 1) + "\"]\n[Result \"" + results[result] +
                             "\"]\n\n" + movetext + results[result] + "\n\n",
                         copies});
    }
    for (int copy = 0;; copy++) {
        bool written = false;
        for (const Written& w : games)
            if (copy < w.copies) {
                text += w.text;
                written = true;
            }
        if (!written) break;
    }
    for (auto it = book.begin(); it != book.end();)
        it = it->second.wins + it->second.losses + it->second.draws < uint32_t(LEAST_GAMES) ? book.erase(it) : ++it;
    return book;
}

// The book built from the known games holds exactly the records they make.
void check_known_games(const uint8_t* data, size_t size) {
    std::string text;
    const std::map<BookKey, Counts> expected = known_games(data, size, text);
    write_file("book.pgn", text);
    bool built;
    {
        Captured out;
        built = build_book();
    }
    FUZZ_CHECK(built, "the book of known games was not built");
    const std::vector<BookRecordFields> records = book_records(read_file("book.opn"));
    FUZZ_CHECK(records.size() == expected.size(), "the book of known games holds other positions than they make");
    // The file's order is the keys' falling order.
    auto want = expected.rbegin();
    for (const BookRecordFields& r : records) {
        FUZZ_CHECK(r.key16 == want->first.first && r.key32 == want->first.second,
                   "the book of known games holds a position they do not make");
        FUZZ_CHECK(r.wins == want->second.wins, "a record's wins differ from its known games'");
        FUZZ_CHECK(r.losses == want->second.losses, "a record's losses differ from its known games'");
        FUZZ_CHECK(r.draws == want->second.draws, "a record's draws differ from its known games'");
        ++want;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    FUZZ_CHECK(alloc_thread_data(CHECK_SLOT) == 0, "no thread record to play games on");
    protocol_mode = PROTOCOL_CONSOLE;  // "mkbook" is a console command
    book_file_name[0] = 0;
    load_book_index();
    make_folder();
    return 0;
}

namespace {

// The input itself as book.pgn.
void check_build(const uint8_t* data, size_t size) {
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
        return;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder in;
    check_build(data, size);
    check_known_games(data, size);
    return 0;
}
