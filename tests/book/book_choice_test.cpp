// The book move choice: statistics, thresholds, variety and what it leaves untouched.
#include <algorithm>
#include <map>

#include "book_helpers.h"
#include "search/root.h"

namespace {

struct Stats {
    uint16_t wins, losses, draws;  // of the side to move after the move
};

// A book holding the positions after the given moves of fen, with their statistics.
void make_book(const char* fen, const std::vector<std::pair<std::string, Stats>>& moves,
               std::vector<BookEntry> extra = {}) {
    std::vector<BookEntry> records = extra;
    for (const auto& [move, s] : moves) {
        game_at(fen);
        play({move});
        RecordKey k = record_key(game_record()->pos);
        records.push_back(book_entry(k.key16, k.key32, s.wins, s.losses, s.draws));
    }
    std::sort(records.begin(), records.end(), [](const BookEntry& a, const BookEntry& b) {
        return compare_book_keys(a.key16, a.key32, b.key16, b.key32) < 0;
    });
    write_book("test.opn", records);
    use_book("test.opn");
    game_at(fen);
}

std::string listing(Position& pos) {
    testing::internal::CaptureStdout();
    choose_book_move(pos, 1);
    return testing::internal::GetCapturedStdout();
}

std::string chosen() {
    char text[MOVE_TEXT_SIZE];
    return move_to_text(best_move(), text);
}

struct Variety {
    int16_t saved = book_variety;
    explicit Variety(int16_t v) { book_variety = v; }
    ~Variety() { book_variety = saved; }
};

}  // namespace

TEST(BookChoice, ListsStatisticsAndPicksOnlyGoodEnoughMoves) {
    BookFolder folder;
    Variety variety(1);
    make_book(start_fen, {{"e2e4", {2, 8, 4}}, {"d2d4", {3, 5, 2}}, {"g1f3", {0, 0, 0}}, {"c2c4", {9, 0, 0}}});
    std::string out = listing(game_record()->pos);
    // d2d4: W 5, L 3, D 2, score 0.6, but only 7 games won or drawn: listed, no candidate.
    EXPECT_NE(out.find("d2d4       5 -     3 -     2   0.600  1.792\n"), std::string::npos) << out;
    EXPECT_NE(out.find("e2e4       8 -     2 -     4   0.714  2.303\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("g1f3"), std::string::npos);  // nothing won or drawn: not listed
    EXPECT_EQ(out.find("c2c4"), std::string::npos);  // all lost for the mover
    EXPECT_TRUE(out.size() > 18 && out.substr(out.size() - 18) == "book move is e2e4\n") << out;
    EXPECT_EQ(chosen(), "e2e4");
    EXPECT_EQ(best_pv[2], MOVE_NONE);
}

TEST(BookChoice, BlackNeedsALowerScoreThanWhite) {
    BookFolder folder;
    Variety variety(1);
    // W 3, D 12, L 6 for the mover: score 9 / 21 = 0.43, between black's 0.41 and white's 0.45.
    const char* white_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
    make_book(white_fen, {{"e2e4", {6, 3, 12}}});
    choose_book_move(game_record()->pos, 0);
    EXPECT_EQ(best_move(), MOVE_NONE);
    const char* black_fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
    make_book(black_fen, {{"e7e5", {6, 3, 12}}});
    choose_book_move(game_record()->pos, 0);
    EXPECT_EQ(chosen(), "e7e5");
}

TEST(BookChoice, VarietyOneTakesTheHeaviestAndNoVarietyDividesByZero) {
    BookFolder folder;
    make_book(start_fen, {{"e2e4", {0, 30, 0}}, {"d2d4", {0, 60, 0}}, {"c2c4", {0, 60, 0}}});
    for (int16_t v : {int16_t(1), int16_t(0), int16_t(-5)}) {
        Variety variety(v);
        choose_book_move(game_record()->pos, 0);
        // d2d4 and c2c4 weigh the same; the first of them in the list wins.
        std::string first = "d2d4";
        for (Move m : legal_moves()) {
            char t[MOVE_TEXT_SIZE];
            std::string s = move_to_text(m, t);
            if (s == "c2c4" || s == "d2d4") {
                first = s;
                break;
            }
        }
        EXPECT_EQ(chosen(), first) << v;
    }
}

TEST(BookChoice, LargeVarietySpreadsTheChoice) {
    BookFolder folder;
    Variety variety(100);
    make_book(start_fen, {{"e2e4", {0, 30, 0}}, {"d2d4", {0, 25, 0}}, {"g1f3", {0, 20, 0}}});
    std::map<std::string, int> seen;
    for (int i = 0; i < 200; i++) {
        choose_book_move(game_record()->pos, 0);
        seen[chosen()]++;
    }
    EXPECT_EQ(seen.count("null"), 0u);
    EXPECT_GE(seen.size(), 2u);
}

TEST(BookChoice, AfterAMoveThePositionItselfMustBeInTheBook) {
    BookFolder folder;
    Variety variety(1);
    const char* fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
    // Set up by FEN and not in the book itself: its moves still lead into the book.
    make_book(fen, {{"c7c5", {0, 20, 0}}});
    choose_book_move(game_record()->pos, 0);
    EXPECT_EQ(chosen(), "c7c5");
    // The same position reached by a move is not in the book: no book move.
    game_at(start_fen);
    play({"e2e4"});
    choose_book_move(game_record()->pos, 0);
    EXPECT_EQ(best_move(), MOVE_NONE);
    // Once the position itself is in the book, the move is found again.
    game_at(fen);
    RecordKey self = record_key(game_record()->pos);
    make_book(fen, {{"c7c5", {0, 20, 0}}}, {book_entry(self.key16, self.key32, 1, 1, 1)});
    game_at(start_fen);
    play({"e2e4"});
    choose_book_move(game_record()->pos, 0);
    EXPECT_EQ(chosen(), "c7c5");
}

TEST(BookChoice, LeavesPositionHistoryAndReplayLineAsTheyWere) {
    BookFolder folder;
    Variety variety(1);
    make_book(start_fen, {{"e2e4", {0, 20, 0}}});
    ThreadData& game = *game_record();
    play({"e2e4", "e7e5", "g1f3"});
    unmake_move(game.pos);  // taken back: g1f3 stays in the history as the move to replay
    const UndoEntry replay = game.undo_stack[2];
    const Move last = game.last_move;
    const Position before = game.pos;
    const int16_t ply = game.ply;
    choose_book_move(game.pos, 1);
    EXPECT_EQ(std::memcmp(&before, &game.pos, sizeof before), 0);
    EXPECT_EQ(game.undo_count, 2);
    EXPECT_EQ(game.ply, ply);
    EXPECT_EQ(game.undo_stack[2].move, replay.move);
    EXPECT_EQ(game.last_move, last);
}

TEST(BookChoice, NoBookGivesNoMoveAndPrintsNothing) {
    BookFolder folder;
    game_at(start_fen);
    best_pv[2] = 1234;
    EXPECT_EQ(listing(game_record()->pos), "");
    EXPECT_EQ(best_move(), MOVE_NONE);
    EXPECT_EQ(best_pv[2], MOVE_NONE);
}
