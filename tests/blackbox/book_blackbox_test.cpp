// Book moves over UCI: the real binary with a book file in its working folder.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../book/book_helpers.h"
#include "blackbox_helpers.h"

namespace {

// A working folder holding a book in which, from the initial position, only 1. e4 scores
// well for white, and after 1. e4 only 1... c5 for black; optionally a parameter file.
struct BookWorkFolder {
    WorkDir dir;
    explicit BookWorkFolder(const char* book_name, const std::string& rc = "") {
        init_engine_for_tests();
        book_file_name[0] = 0;
        load_book_index();  // the key table
        std::vector<BookEntry> records;
        const struct { std::vector<std::string> moves; uint16_t wins, losses, draws; } lines[] = {
            {{"e2e4"}, 2, 20, 3}, {{"d2d4"}, 20, 2, 3}, {{"e2e4", "c7c5"}, 1, 30, 0}, {{"e2e4", "e7e5"}, 30, 1, 0}};
        for (const auto& line : lines) {
            game_at(start_fen);
            play(line.moves);
            const RecordKey key = record_key(game_record()->pos);
            records.push_back(book_entry(key.key16, key.key32, line.wins, line.losses, line.draws));
        }
        std::sort(records.begin(), records.end(), [](const BookEntry& a, const BookEntry& b) {
            return compare_book_keys(a.key16, a.key32, b.key16, b.key32) < 0;
        });
        write_book(dir.file(book_name), records);
        if (!rc.empty()) dir.write("vesk.rc", rc);
        set_position_from_fen(game_record()->pos, start_fen);
    }
};

void start_uci(EngineProcess& engine, bool own_book) {
    engine.send("uci");
    std::string line;
    ASSERT_TRUE(engine.wait_for("uciok", line, LONG_WAIT));
    engine.send(std::string("setoption name OwnBook value ") + (own_book ? "true" : "false"));
    ASSERT_TRUE(engine.wait_for("info string OwnBook", line, LONG_WAIT));
}

}  // namespace

TEST(BlackboxBook, GoInABookPositionAnswersWithABookMoveAtOnce) {
    BookWorkFolder folder("vesk.opn");
    EngineProcess engine(folder.dir, {});
    start_uci(engine, true);
    engine.send("position startpos");
    SearchOutput out = search(engine, "go wtime 60000 btime 60000");
    EXPECT_TRUE(has_line(out.lines, "info string book move"));
    EXPECT_EQ(out.bestmove, "e2e4");
    EXPECT_EQ(deepest(out.lines), 0);  // nothing searched
    // After 1. e4, in the book too: black's book move.
    engine.send("position startpos moves e2e4");
    out = search(engine, "go wtime 60000 btime 60000");
    EXPECT_TRUE(has_line(out.lines, "info string book move"));
    EXPECT_EQ(out.bestmove, "c7c5");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
}

TEST(BlackboxBook, OutOfBookOffOrPastBookDepthTheEngineSearches) {
    BookWorkFolder folder("my.opn", "VeskBook my.opn\nBookDepth 0\n");
    EngineProcess engine(folder.dir, {});
    start_uci(engine, true);
    // Ply 0 is within BookDepth 0: the book named by the parameter file answers.
    engine.send("position startpos");
    SearchOutput out = search(engine, "go depth 2");
    EXPECT_TRUE(has_line(out.lines, "info string book move"));
    EXPECT_EQ(out.bestmove, "e2e4");
    // Ply 1 is past BookDepth 0.
    engine.send("position startpos moves e2e4");
    out = search(engine, "go depth 2");
    EXPECT_FALSE(has_line(out.lines, "info string book move"));
    EXPECT_EQ(deepest(out.lines), 2);
    // Out of the book.
    engine.send("position startpos moves d2d4");
    out = search(engine, "go depth 2");
    EXPECT_FALSE(has_line(out.lines, "info string book move"));
    EXPECT_EQ(deepest(out.lines), 2);
    // OwnBook off.
    start_uci(engine, false);
    engine.send("position startpos");
    out = search(engine, "go depth 2");
    EXPECT_FALSE(has_line(out.lines, "info string book move"));
    EXPECT_EQ(deepest(out.lines), 2);
}

TEST(BlackboxBook, BookMoveForAPonderSearchWaitsForPonderhit) {
    BookWorkFolder folder("vesk.opn");
    EngineProcess engine(folder.dir, {});
    start_uci(engine, true);
    engine.send("position startpos");
    engine.send("go ponder wtime 60000 btime 60000");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string book move", line, LONG_WAIT));
    for (const std::string& l : engine.lines_within(0.3)) EXPECT_NE(l.rfind("bestmove", 0), 0u) << l;
    engine.send("ponderhit");
    SearchOutput out = finish_search(engine);
    EXPECT_EQ(out.bestmove, "e2e4");
}
