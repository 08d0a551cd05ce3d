/*
 * Tests move text in both directions and the search trace. `move_to_text` and `move_to_san` turn
 * moves into strings, and `parse_move` reads them back. `parse_move` takes no position argument,
 * so each case first installs the game position with `game_position`, which later calls then read.
 * `protocol_mode` and `trace_ply_limit` are global, so tests that change them put them back, and
 * the trace tests wrap their bodies in `TraceFolder` for that. Trace output goes to trace.txt and
 * is read back only after `close_trace`.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "board_helpers.h"
#include "base/output.h"
#include "work_dir.h"

namespace {

// Used by both the SAN output cases and the parsing tests, so each side checks the same three-way
// clash at b2.
const char* const THREE_QUEENS = "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - -";

// The four texts `move_to_san` writes. Beside the SAN form, the file form always names the
// from-file of a piece move ("Nbd2" even with no rival) and the rank form its from-rank.
struct Forms {
    std::string coordinate, san, file, rank;
};

// Each buffer is copied into a `std::string` on return, so the result outlives these stack arrays.
Forms forms_of(const char* fen, Move m) {
    Position& pos = game_position(fen);
    char c[MOVE_TEXT_SIZE], s[MOVE_TEXT_SIZE], f[MOVE_TEXT_SIZE], r[MOVE_TEXT_SIZE];
    move_to_san(pos, m, c, s, f, r);
    return {c, s, f, r};
}

// Parses text held in a buffer of exactly its size (so any overrun is caught).
int parse_exact(const char* text, Move& out) {
    // The count includes the terminating zero, so the heap copy ends exactly where the text does.
    size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[n]);
    std::memcpy(copy.get(), text, n);
    int r = parse_move(copy.get(), out);
    // `parse_move` is handed a writable buffer; this fails the test if it changed the text, for
    // example by cutting off a check sign.
    EXPECT_STREQ(copy.get(), text) << "text changed";
    return r;
}

// Runs a test body in a fresh working folder, where the trace file is written; the trace is
// closed before the folder is left.
struct TraceFolder : CurrentWorkDir {
    // Runs before the base class's destructor, and also when an ASSERT ends a test early. Zeroing
    // `trace_ply_limit` keeps later tests from tracing.
    ~TraceFolder() {
        close_trace();
        trace_ply_limit = 0;
    }
};

}  // namespace

TEST(MoveText, CoordinateForms) {
    char buffer[MOVE_TEXT_SIZE];
    // With mode 2 a promotion is a bare lowercase letter; with mode 0 it reads "=Q" and
    // `MOVE_NONE` reads "null". The mode is global, so it is set back to 2 at the end.
    protocol_mode = 2;
    EXPECT_STREQ(move_to_text(move_of("e7", "e8", PROMO_QUEEN), buffer), "e7e8q");
    EXPECT_STREQ(move_to_text(move_of("e7", "d8", PROMO_ROOK), buffer), "e7d8r");
    EXPECT_STREQ(move_to_text(move_of("g1", "f3"), buffer), "g1f3");
    protocol_mode = 0;
    EXPECT_STREQ(move_to_text(move_of("e7", "e8", PROMO_QUEEN), buffer), "e7e8=Q");
    EXPECT_STREQ(move_to_text(move_of("a2", "a1", PROMO_KNIGHT), buffer), "a2a1=N");
    EXPECT_STREQ(move_to_text(MOVE_NONE, buffer), "null");
    protocol_mode = 2;
}

TEST(MoveText, SanForms) {
    struct Case {
        const char* fen;
        Move move;
        const char *coordinate, *san, *file, *rank;
    };
    // SAN adds the from-file or from-rank only when a second piece reaches the same square. With
    // knights on b1 and b3, which share the b-file, b1d2 becomes "N1d2", while the file form still
    // says "Nbd2". A pawn push has empty file and rank forms. Castling is written "o-o" in SAN,
    // "O-O" in the file form and "0-0" in the rank form. A check adds "+" to every form, the
    // coordinate one included.
    const Case cases[] = {
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - -", move_of("b1", "d2"), "b1d2", "Nbd2", "Nbd2", "N1d2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - -", move_of("f3", "d2"), "f3d2", "Nfd2", "Nfd2", "N3d2"},
        {"4k3/8/8/8/8/1N6/8/1N2K3 w - -", move_of("b1", "d2"), "b1d2", "N1d2", "Nbd2", "N1d2"},
        {"4k3/8/8/8/8/1N6/8/1N2K3 w - -", move_of("b3", "d2"), "b3d2", "N3d2", "Nbd2", "N3d2"},
        {"4k3/8/8/8/8/8/8/1N2K3 w - -", move_of("b1", "d2"), "b1d2", "Nd2", "Nbd2", "N1d2"},
        {"4k3/8/8/4p3/8/5N2/8/4K3 w - -", move_of("f3", "e5"), "f3e5", "Nxe5", "Nfxe5", "N3xe5"},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", move_of("e4", "d5"), "e4d5", "exd5", "ed", ""},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", move_of("e5", "d6"), "e5d6", "exd6", "ed", ""},
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", move_of("e2", "e4"), "e2e4", "e4", "", ""},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", move_of("e7", "e8", PROMO_QUEEN), "e7e8=Q", "e8=Q", "=Q", ""},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", move_of("e1", "g1"), "e1g1", "o-o", "O-O", "0-0"},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ -", move_of("e1", "c1"), "e1c1", "o-o-o", "O-O-O", "0-0-0"},
        {"3rk3/4P3/8/8/8/8/8/4K3 w - -", move_of("e7", "d8", PROMO_KNIGHT), "e7d8=N", "exd8=N", "ed=N", ""},
        {"4k3/8/8/8/8/8/4K3/R6R w - -", move_of("a1", "d1"), "a1d1", "Rad1", "Rad1", "R1d1"},
        {"4k3/8/8/8/8/8/8/R3K2R w - -", move_of("a1", "d1"), "a1d1", "Rd1", "Rad1", "R1d1"},  // h1 blocked
        {"4k3/8/8/8/8/8/8/3RK3 w - -", move_of("d1", "d8"), "d1d8+", "Rd8+", "Rdd8+", "R1d8+"},
        {"2k5/4P3/8/8/8/8/8/4K3 w - -", move_of("e7", "e8", PROMO_QUEEN), "e7e8=Q+", "e8=Q+", "=Q+", "+"},
        // Queens on a1, a3 and c1 all reach b2: a1 shares its file with a3 and its rank with
        // c1, so only the whole square names it.
        {THREE_QUEENS, move_of("a1", "b2"), "a1b2", "Qa1b2", "Qab2", "Q1b2"},
        {THREE_QUEENS, move_of("a3", "b2"), "a3b2", "Q3b2", "Qab2", "Q3b2"},
        {THREE_QUEENS, move_of("c1", "b2"), "c1b2", "Qcb2", "Qcb2", "Q1b2"},
        {"4k3/8/8/8/8/Q7/1p6/Q1Q1K3 w - -", move_of("a1", "b2"), "a1b2", "Qa1xb2", "Qaxb2", "Q1xb2"},
        // Knights on b1, b3 and f1 reach d2; only b3 shares nothing with b1.
        {"4k3/8/8/8/8/1N6/8/1N2KN2 w - -", move_of("b1", "d2"), "b1d2", "Nb1d2", "Nbd2", "N1d2"},
        {"4k3/8/8/8/8/1N6/8/1N2KN2 w - -", move_of("f1", "d2"), "f1d2", "Nfd2", "Nfd2", "N1d2"},
    };
    // Each form is compared on its own, so one wrong form does not hide the others.
    for (const Case& c : cases) {
        Forms f = forms_of(c.fen, c.move);
        EXPECT_EQ(f.coordinate, c.coordinate) << c.fen;
        EXPECT_EQ(f.san, c.san) << c.fen;
        EXPECT_EQ(f.file, c.file) << c.fen;
        EXPECT_EQ(f.rank, c.rank) << c.fen;
    }
}

TEST(ParseMove, AcceptedForms) {
    struct Case {
        const char* fen;
        const char* text;
        Move move;
    };
    // Cases include check and annotation suffixes ("+", "#", "!", "?", "!?"), castling in letters
    // O, o or digit 0, and promotions with or without "=" in either case. They also include a pawn
    // capture written as only two files ("ed") and disambiguated forms that are not needed, such
    // as "Ngf3".
    const Case cases[] = {
        {start_fen, "e2e4", move_of("e2", "e4")},
        {start_fen, "e4", move_of("e2", "e4")},
        {start_fen, "Nf3", move_of("g1", "f3")},
        {start_fen, "Ngf3", move_of("g1", "f3")},
        {start_fen, "N1f3", move_of("g1", "f3")},
        {start_fen, "Nf3+", move_of("g1", "f3")},
        {start_fen, "Nf3!?", move_of("g1", "f3")},
        {start_fen, "e4!", move_of("e2", "e4")},
        {start_fen, "e4?", move_of("e2", "e4")},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "O-O", move_of("e1", "g1")},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "0-0", move_of("e1", "g1")},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "o-o", move_of("e1", "g1")},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "O-O-O", move_of("e1", "c1")},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "0-0-0", move_of("e8", "c8")},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e7e8q", move_of("e7", "e8", PROMO_QUEEN)},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e7e8Q", move_of("e7", "e8", PROMO_QUEEN)},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e7e8=q", move_of("e7", "e8", PROMO_QUEEN)},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e8=Q", move_of("e7", "e8", PROMO_QUEEN)},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e8n", move_of("e7", "e8", PROMO_KNIGHT)},
        {"8/4P3/8/8/8/8/k7/4K3 w - -", "e7e8r", move_of("e7", "e8", PROMO_ROOK)},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "exd5", move_of("e4", "d5")},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "ed", move_of("e4", "d5")},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", move_of("e4", "d5")},
        {"r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", "Qxf7#", move_of("h5", "f7")},
        {"r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", "Qxf7+", move_of("h5", "f7")},
        {"r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", "Qxf7", move_of("h5", "f7")},
    };
    // Setting the game position is enough, since `parse_move` reads the current game's position.
    for (const Case& c : cases) {
        game_position(c.fen);
        Move out = 0;
        EXPECT_EQ(parse_exact(c.text, out), 1) << c.fen << " " << c.text;
        EXPECT_EQ(out, c.move) << c.fen << " " << c.text;
    }
}

// Texts fail whether malformed or not legal from the start position: "E2E4" in capitals, a
// lowercase piece letter, "e5" out of reach, "O-O" with the squares blocked.
TEST(ParseMove, RejectedTexts) {
    const char* rejected[] = {"E2E4", "nf3", "Ng1f3", "e5",  "+",  "q", "",   "e",   "=q",
                              "#",    "!?",  "Ke2",   "O-O", "=Q", "ed5", "e2e4e2e4e2e4e2e4e2e4e2e4"};
    game_position(start_fen);
    for (const char* text : rejected) {
        // `out` starts nonzero so the check below sees that a rejection clears it to 0. A
        // rejection must also print nothing.
        Move out = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_exact(text, out), 0) << text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
        EXPECT_EQ(out, 0) << text;
    }
    Move out = 0;
    game_position("4k3/8/8/3p4/4P3/8/8/4K3 w - -");
    // Both squares of a real capture are given, yet "ed5" is still refused.
    EXPECT_EQ(parse_exact("ed5", out), 0);
    // A capture that leaves the own king in check is not legal.
    game_position("4k3/4r3/8/3p4/4P3/8/8/4K3 w - -");
    EXPECT_EQ(parse_exact("exd5", out), 0);
    game_position("4k3/4r3/8/3p4/4P3/8/3K4/8 w - -");
    EXPECT_EQ(parse_exact("exd5", out), 1);
}

TEST(ParseMove, AmbiguousTexts) {
    Move out = 0;
    // White pawns on e4 and e6 can take on d5 and d7, so "ed" names two moves and prints
    // "ambiguous move", while "exd5" names one.
    game_position("4k3/3p4/4P3/3p4/4P3/8/8/4K3 w - -");
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exact("ed", out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ambiguous move\n");
    EXPECT_EQ(parse_exact("exd5", out), 1);

    // The added e2 pawn gives "ed" a third capture, on d3. It is still refused, but no message is
    // printed.
    game_position("4k3/3p4/4P3/3p4/4P3/3p4/4P3/4K3 w - -");
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exact("ed", out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// PGN writers leave the from-square out when the other knight that reaches d2 is pinned.
TEST(ParseMove, UndisambiguatedFormWhenTheOtherPieceIsPinned) {
    Move out = 0;
    game_position("4k3/8/8/8/4b3/5N2/8/1N5K w - -");  // the f3 knight is pinned to h1
    EXPECT_EQ(parse_exact("Nd2", out), 1);
    EXPECT_EQ(out, move_of("b1", "d2"));
    EXPECT_EQ(parse_exact("Nbd2", out), 1);
    EXPECT_EQ(out, move_of("b1", "d2"));
    EXPECT_EQ(parse_exact("Nfd2", out), 0);  // the pinned knight's own move is illegal

    game_position("4k3/8/8/8/4b3/5N2/8/1N5K b - -");
    EXPECT_EQ(parse_exact("Bxf3", out), 1);  // a capture keeps its plain form too

    game_position("4k3/8/8/8/8/5N2/8/1N2K3 w - -");  // both knights free: still ambiguous
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exact("Nd2", out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ambiguous move\n");
}

// Each file and rank form that a second queen shares is ambiguous; the whole square is not.
TEST(ParseMove, WholeFromSquareWhenFileAndRankAreShared) {
    Move out = 0;
    game_position(THREE_QUEENS);
    EXPECT_EQ(parse_exact("Qa1b2", out), 1);
    EXPECT_EQ(out, move_of("a1", "b2"));
    EXPECT_EQ(parse_exact("Qa1b2+", out), 1);
    EXPECT_EQ(out, move_of("a1", "b2"));
    for (const char* text : {"Q1b2", "Qab2"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_exact(text, out), 0) << text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ambiguous move\n") << text;
    }
    game_position("4k3/8/8/8/8/Q7/1p6/Q1Q1K3 w - -");
    EXPECT_EQ(parse_exact("Qa1xb2", out), 1);
    EXPECT_EQ(out, move_of("a1", "b2"));
}

// Whatever SAN writes reads back as the same move, in crowded positions too.
TEST(ParseMove, EverySanReadsBack) {
    // Positions where several like pieces reach the same squares, so every disambiguation branch
    // of `move_to_san` is exercised.
    const char* fens[] = {
        start_fen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        THREE_QUEENS,
        "4k3/8/8/8/8/1N6/8/1N2KN2 w - -",
        "8/8/2Q1Q3/8/2Q1Q3/8/8/k6K w - -",        // four queens on a square's corners
        "7k/1R3R2/8/8/8/1R3R2/8/K7 w - -",        // four rooks
        "7k/8/1N3N2/8/1N3N2/8/8/K7 w - -",        // four knights
        "4k3/8/8/8/4b3/5N2/8/1N5K w - -",          // a pinned second knight
        "1k6/8/8/8/B1B5/8/B1B5/7K w - -",          // four bishops
    };
    char coordinate[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file[MOVE_TEXT_SIZE], rank[MOVE_TEXT_SIZE];
    for (const char* fen : fens) {
        Position& pos = game_position(fen);
        // Each legal move's SAN must parse back to the very same move, and `parse_exact` also
        // checks that parsing left the text unchanged.
        for (Move move : legal_moves(pos)) {
            move_to_san(pos, move, coordinate, san, file, rank);
            Move out = 0;
            EXPECT_EQ(parse_exact(san, out), 1) << fen << " " << san;
            EXPECT_EQ(out, move) << fen << " " << san;
        }
    }
}

TEST(SearchTrace, WritesTheTreeOfMoves) {
    TraceFolder folder;
    Position& pos = game_position(start_fen);
    ThreadData& t = *game_record();
    // The depth shown in brackets before a traced move is taken from the `ply_stack` entry of the
    // ply it is made at: 3 at ply 1, 2 at ply 2.
    t.ply_stack[1].depth = 3;
    t.ply_stack[2].depth = 2;
    t.ply_stack[3].depth = 1;
    t.iteration_depth = 1;
    // With limit 2 only moves at plies 1 and 2 are written, so e4d5 at ply 3 is left out.
    trace_ply_limit = 2;
    make_move(pos, move_of("e2", "e4"));
    make_move(pos, move_of("e7", "e5"));
    unmake_move(pos);
    make_move(pos, move_of("d7", "d5"));
    make_move(pos, move_of("e4", "d5"));  // ply 3: beyond the limit
    unmake_move(pos);
    unmake_move(pos);
    trace_move(pos, MOVE_NONE);  // a null move at ply 2
    unmake_move(pos);
    make_move(pos, move_of("d2", "d4"));
    unmake_move(pos);
    // A new `iteration_depth` starts a new "SEARCH DEPTH=" heading before the next traced move.
    t.iteration_depth = 2;
    make_move(pos, move_of("e2", "e4"));
    unmake_move(pos);
    close_trace();
    trace_ply_limit = 0;
    // A later move at the same ply starts a new line, indented by the width of the entries before
    // it. "( 3)e2e4 " is 9 characters, hence the 9 spaces before "( 2)d7d5".
    EXPECT_EQ(read_text("trace.txt"),
              "\n\nSEARCH DEPTH= 1\n"
              "( 3)e2e4 ( 2)e7e5 \n"
              "         ( 2)d7d5 \n"
              "         ( 2)null \n"
              "( 3)d2d4 \n\nSEARCH DEPTH= 2\n\n"
              "( 3)e2e4 ");
    t.iteration_depth = 0;
}

TEST(SearchTrace, FailedOpenSwitchesTheTraceOff) {
    TraceFolder folder;
    // Opening the trace fails on the first traced move. A single message is printed, the limit
    // drops to 0, and both moves are still made, as the FEN shows.
    std::filesystem::create_directory("trace.txt");  // cannot be opened as a file
    Position& pos = game_position(start_fen);
    trace_ply_limit = 2;
    testing::internal::CaptureStdout();
    make_move(pos, move_of("e2", "e4"));
    make_move(pos, move_of("e7", "e5"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string cannot write trace.txt: it is a folder\n");
    EXPECT_EQ(trace_ply_limit.load(), 0);
    EXPECT_EQ(fen_of(pos), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6");
}

// Two searching threads trace into the one file: every move is written whole, and the
// shared trace state does not race.
TEST(SearchTrace, ThreadsShareTheTrace) {
    TraceFolder folder;
    // Each call returns 0 on success; threads 3 and 4 get their own records and positions.
    ASSERT_EQ(alloc_thread_data(3), 0);
    ASSERT_EQ(alloc_thread_data(4), 0);
    trace_ply_limit = 2;
    const int rounds = 300;
    auto work = [](ThreadData* t) {
        set_position_from_fen(t->pos, start_fen);
        t->iteration_depth = 1;
        // Per round each thread makes two moves, at plies 1 and 2, both inside the limit.
        for (int i = 0; i < rounds; i++) {
            make_move(t->pos, make_move_code(12, 28));
            make_move(t->pos, make_move_code(52, 36));
            unmake_move(t->pos);
            unmake_move(t->pos);
        }
    };
    std::thread a(work, thread_record(3)), b(work, thread_record(4));
    a.join();
    b.join();
    close_trace();
    std::string text = read_text("trace.txt");
    size_t entries = 0;
    // Counts the "( 0)" markers. Two threads writing two entries a round give 4 × rounds entries,
    // and a lost or merged entry changes the count.
    for (size_t p = text.find("( 0)"); p != std::string::npos; p = text.find("( 0)", p + 1)) entries++;
    EXPECT_EQ(entries, size_t(4 * rounds));
    // The first heading must sit right after the two leading newlines, so nothing was written
    // ahead of it.
    EXPECT_EQ(text.find("SEARCH DEPTH= 1"), 2u);
}
