// Shared steps of the book tests: a scratch working folder, book files written and read
// record by record, and PGN games of random legal moves.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/output.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "book/book.h"
#include "book/book_build.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "test_setup.h"
#include "work_dir.h"

// Runs a test in a fresh working folder, with the book tables made and no book.
struct BookFolder : CurrentWorkDir {
    BookFolder() {
        init_engine_for_tests();
        protocol_mode = 0;  // "mkbook" and "book" are console commands
        book_file_name[0] = 0;
        free_book_tables();
        load_book_index();
    }
    ~BookFolder() {
        book_file_name[0] = 0;
        free_book_tables();
        load_book_index();
    }
};

inline bool file_exists(const std::string& name) { return std::filesystem::exists(name); }

inline void write_book(const std::string& name, const std::vector<BookEntry>& records) {
    WrittenFile out;
    ASSERT_TRUE(open_written(out, name.c_str(), "wb"));
    for (const BookEntry& e : records) ASSERT_TRUE(write_book_entry(out, e));
    ASSERT_TRUE(close_written(out));
}

inline std::vector<BookEntry> read_book(const std::string& name) {
    std::vector<BookEntry> records;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return records;
    BookEntry e;
    while (read_book_entry(f, e)) records.push_back(e);
    std::fclose(f);
    return records;
}

// Makes name the book in play, as start-up does.
inline void use_book(const char* name) {
    std::snprintf(book_file_name, BOOK_FILE_NAME_SIZE, "%s", name);
    load_book_index();
}

inline BookEntry book_entry(uint16_t key16, uint32_t key32, uint16_t wins, uint16_t losses, uint16_t draws) {
    BookEntry e{};
    e.key16 = key16;
    e.key32 = key32;
    e.wins = wins;
    e.losses = losses;
    e.draws = draws;
    return e;
}

// The record key of a position as the file holds it (side bit included).
struct RecordKey {
    uint16_t key16;
    uint32_t key32;
};
inline RecordKey record_key(const Position& pos) {
    compute_book_key(pos);
    uint16_t k = pos.side_to_move == WHITE ? uint16_t(book_key16 | BOOK_WHITE_BIT) : uint16_t(book_key16 & 0x7FFF);
    return {k, book_key32};
}

inline Position& game_at(const char* fen) {
    ThreadData& game = *game_record();
    EXPECT_TRUE(set_position_from_fen(game.pos, fen));
    return game.pos;
}

// Plays the coordinate moves on the game record.
inline void play(const std::vector<std::string>& moves) {
    for (const std::string& m : moves) {
        Move move;
        ASSERT_EQ(parse_move(m.c_str(), move), 1) << m;
        make_game_move(game_record()->pos, move);
    }
}

// The legal moves of the game position, in generation order.
inline std::vector<Move> legal_moves() {
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    gen_all_moves(game.pos);
    std::vector<Move> moves;
    for (MoveEntry* e = game.ply_stack[game.ply].move_list; e->move != MOVE_END; e++)
        if (is_legal_move(game.pos, game.pos.side_to_move, e->move)) moves.push_back(e->move);
    return moves;
}

// One PGN game of random legal moves on the game record: for the first shared plies the move
// is one of the first branch legal moves, so that games meet in the same positions.
inline std::string random_game(std::mt19937& rng, int plies, int shared, int branch, const char* result) {
    ThreadData& game = *game_record();
    set_position_from_fen(game.pos, start_fen);
    std::string text = std::string("[Event \"random\"]\n[Result \"") + result + "\"]\n\n";
    std::string line;
    for (int ply = 0; ply < plies; ply++) {
        std::vector<Move> moves = legal_moves();
        if (moves.empty()) break;
        size_t pick = ply < shared ? rng() % std::min<size_t>(size_t(branch), moves.size()) : rng() % moves.size();
        char c[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file[MOVE_TEXT_SIZE], rank[MOVE_TEXT_SIZE];
        move_to_san(game.pos, moves[pick], c, san, file, rank);
        if (ply % 2 == 0) line += std::to_string(ply / 2 + 1) + ". ";
        line += san[0] == 'o' ? file : san;
        line += " ";
        if (line.size() > 70) {
            text += line + "\n";
            line.clear();
        }
        make_game_move(game.pos, moves[pick]);
    }
    text += line + result + "\n\n";
    set_position_from_fen(game.pos, start_fen);
    return text;
}

// Captures what build_book writes to standard output.
inline std::string run_build() {
    testing::internal::CaptureStdout();
    build_book();
    return testing::internal::GetCapturedStdout();
}
