// "mkbook": the book built from "book.pgn", and the old book kept whatever goes wrong.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>

#include "base/command_poll.h"
#include "book_helpers.h"
#include "engine_process.h"

namespace {

// One decisive game in seven plies, with tag lines, a blank line, the move text and the result.
const char* const scholars_mate = "[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n";
// The same seven plies as from-to squares, replayed to compute the expected records.
const std::vector<std::string> scholars_moves = {"e2e4", "e7e5", "d1h5", "b8c6", "f1c4", "g8f6", "h5f7"};
// Output of a build with one batch: one dot per batch, then the merge and prune steps.
const std::string progress = ".\nmerging...\npruning...\ndone\n";

std::string copies(const std::string& game, int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += game;
    return text;
}

// The records the games make: each position after a move, counted for its side to move.
// result: 0 white won, 1 black won, 2 other.
std::vector<BookEntry> expected_records(const std::vector<std::string>& moves, int games, int result) {
    // Keyed by both key parts, so a position reached twice adds its counts to a single record.
    std::map<std::pair<uint16_t, uint32_t>, BookEntry> found;
    // Replays from the start, so records belong to positions after each move and the start
    // position gets none.
    game_at(start_fen);
    for (const std::string& m : moves) {
        play({m});
        RecordKey k = record_key(game_record()->pos);
        BookEntry& e = found[{k.key16, k.key32}];
        e.key16 = k.key16;
        e.key32 = k.key32;
        // Counts are seen from the side to move in each position: with result 0 (white won), a
        // position with white to move gains wins and one with black to move gains losses. result
        // uses the same 0/1 numbering as the sides.
        const int side = game_record()->pos.side_to_move;
        (result == 2 ? e.draws : result == side ? e.wins : e.losses) += uint16_t(games);
    }
    std::vector<BookEntry> records;
    for (auto& [key, e] : found) records.push_back(e);
    // Sorted into book order, the order read_book returns, so the two vectors compare element by
    // element.
    std::sort(records.begin(), records.end(), [](const BookEntry& a, const BookEntry& b) {
        return compare_book_keys(a.key16, a.key32, b.key16, b.key32) < 0;
    });
    // Leaves the shared game at the start position for the caller.
    game_at(start_fen);
    return records;
}

void expect_records(const std::vector<BookEntry>& got, const std::vector<BookEntry>& want) {
    // Stops before indexing past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].key16, want[i].key16) << i;
        EXPECT_EQ(got[i].key32, want[i].key32) << i;
        EXPECT_EQ(got[i].wins, want[i].wins) << i;
        EXPECT_EQ(got[i].losses, want[i].losses) << i;
        EXPECT_EQ(got[i].draws, want[i].draws) << i;
    }
}

void expect_no_temporary_files() {
    // The build's scratch files, none of which may remain after a build, whatever its outcome.
    for (const char* name : {"tmp.opn", "tmp__0.opn", "tmp__1.opn"}) EXPECT_FALSE(file_exists(name)) << name;
}

// A book that is whole: complete records in strict book order.
void expect_complete_book(const std::string& name) {
    ASSERT_TRUE(file_exists(name));
    // Records are 16 bytes each, so a cut-off record leaves a remainder.
    EXPECT_EQ(std::filesystem::file_size(name) % 16, 0u);
    std::vector<BookEntry> r = read_book(name);
    // Strictly increasing keys also rule out duplicate records.
    for (size_t i = 1; i < r.size(); i++)
        EXPECT_LT(compare_book_keys(r[i - 1].key16, r[i - 1].key32, r[i].key16, r[i].key32), 0);
}

// Repeatable for a given seed: each game is 40 to 69 plies with a random result, and shared and
// branch are passed straight to random_game.
std::string random_games(int n, unsigned seed, int shared, int branch) {
    std::mt19937 rng(seed);
    static const char* const results[3] = {"1-0", "0-1", "1/2-1/2"};
    std::string text;
    for (int i = 0; i < n; i++) text += random_game(rng, 40 + int(rng() % 30), shared, branch, results[rng() % 3]);
    return text;
}

// Five records with falling first keys, used as the book a failed build must leave exactly as it
// was.
const std::string old_book_bytes = [] {
    std::string bytes;
    for (int i = 0; i < 5; i++) {
        unsigned char b[16];
        encode_book_entry(book_entry(uint16_t(0x9000 - i), 42, 7, 8, 9), b);
        bytes.append(reinterpret_cast<char*>(b), 16);
    }
    return bytes;
}();

// Runs build_book in a child process with its standard output in a pipe; prepare runs in
// the child first. Returns the child's output; status gets its wait status.
std::string build_in_child(void (*prepare)(), int& status, void (*watch)(pid_t) = nullptr) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Flushed before fork so that buffered test output is not written a second time by the child.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child's standard output becomes the pipe's write end, so everything build_book
        // prints reaches the parent.
        dup2(fds[1], 1);
        if (prepare) prepare();
        build_book();
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors of the child's copy of the test
        // process.
        _exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child exits or is killed.
    close(fds[1]);
    if (watch) watch(pid);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fds[0]);
    // Reaps the child only after its output has been read to the end.
    waitpid(pid, &status, 0);
    return out;
}

}  // namespace

TEST(BookBuild, TenCopiesOfAGameGiveItsPositionsWithTheirCounts) {
    BookFolder folder;
    write_text("book.pgn", copies(scholars_mate, 10));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
    expect_no_temporary_files();
    EXPECT_EQ(book_entry_count, 0);  // no book in play until the program starts again
    // No book file name is set either.
    EXPECT_EQ(book_file_name[0], 0);
}

TEST(BookBuild, RarePositionsArePrunedAndUndecidedGamesCountAsDraws) {
    BookFolder folder;
    // Five copies of one game are too few to keep any position, yet the book file is still
    // written, empty.
    write_text("book.pgn", copies(scholars_mate, 5));
    EXPECT_EQ(run_build(), progress);
    EXPECT_TRUE(file_exists("book.opn"));
    EXPECT_TRUE(read_book("book.opn").empty());

    std::string draws = "[Result \"1/2-1/2\"]\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1/2-1/2\n";
    std::string open = "[Result \"*\"]\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# *\n";
    // Five drawn and four unfinished games: "*" counts as a draw, so all nine appear as result 2.
    write_text("book.pgn", copies(draws, 5) + copies(open, 4));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 9, 2));
}

TEST(BookBuild, EmptyInputGivesAnEmptyBook) {
    BookFolder folder;
    // An old book is present to show that empty input still replaces it, with an empty file.
    write_text("book.opn", old_book_bytes);
    write_text("book.pgn", "");
    EXPECT_EQ(run_build(), progress);
    EXPECT_TRUE(file_exists("book.opn"));
    EXPECT_EQ(std::filesystem::file_size("book.opn"), 0u);
}

TEST(BookBuild, CommentsVariationsAndAnnotationsCountOnlyTheMainLine) {
    BookFolder folder;
    const std::string game =
        "[Event \"x\"]\n[Result \"1-0\"]\n\n1. e4 {a comment that goes\n on [over] two lines ( with d4 )} e5 $1 2. Qh5 "
        "(2. Nf3 Nc6 (2... d6) 3. Bb5) Nc6 ; the rest is a remark\n3. Bc4! Nf6?? 4. Qxf7# 1-0\n\n";
    write_text("book.pgn", copies(game, 10));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
}

// One-line exports: the whole game on a line far longer than 254 characters.
TEST(BookBuild, LongMoveTextLinesAreReadWhole) {
    BookFolder folder;
    // Brace comments of 253 characters and a run of 100000 spaces push the move text far past 254
    // characters, and the line ends in CRLF.
    const std::string pad = "{" + std::string(251, 'x') + "}";
    const std::string game = "[Result \"1-0\"]\n1. e4 " + pad + " e5 2. Qh5 " + pad + " Nc6 " + pad + " 3. Bc4 " +
                             std::string(100000, ' ') + " Nf6 4. Qxf7# 1-0\r\n";
    write_text("book.pgn", copies(game, 10));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
}

TEST(BookBuild, OnlyTheFirstFiftyPliesOfALongGameCount) {
    BookFolder folder;
    std::string game = "[Result \"1/2-1/2\"]\n";
    // A four-ply knight shuffle repeated 250 times, giving 1000 plies in each game.
    for (int i = 0; i < 250; i++) game += std::to_string(2 * i + 1) + ". Nf3 Nf6 " + std::to_string(2 * i + 2) + ". Ng1 Ng8\n";
    write_text("book.pgn", copies(game + "1/2-1/2\n", 10));
    EXPECT_EQ(run_build(), progress);
    std::vector<BookEntry> book = read_book("book.opn");
    ASSERT_EQ(book.size(), 4u);  // the four positions of the shuffle
    // 10 games times 50 counted plies give 500 draws over the four records.
    int total = 0;
    for (const BookEntry& e : book) total += e.draws;
    EXPECT_EQ(total, 500);
}

TEST(BookBuild, GamesFromASetUpPositionAreSkipped) {
    BookFolder folder;
    // Both games with a FEN tag are skipped, including one whose FEN is the normal start, so only
    // the scholar's mate games count.
    const std::string fen_game =
        "[Event \"x\"]\n[Result \"1-0\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n1. e4 Kd7 2. e5 Ke6 1-0\n\n";
    const std::string fen_first =
        "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n[Result \"0-1\"]\n\n1. e4 e5 0-1\n\n";
    write_text("book.pgn", copies(fen_game + scholars_mate + fen_first, 10));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
}

TEST(BookBuild, KnightMoveWithoutFromSquareIsReadWhenTheOtherKnightIsPinned) {
    BookFolder folder;
    // At move 6 the e4 knight is pinned by the queen on e5: PGN writes Nd2, not Nbd2.
    const std::string game =
        "[Result \"1-0\"]\n1. e4 d5 2. Nf3 dxe4 3. Ng5 Qd5 4. Nxe4 Qe5 5. d3 Nc6 6. Nd2 Nf6 1-0\n";
    write_text("book.pgn", copies(game, 10));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records({"e2e4", "d7d5", "g1f3", "d5e4", "f3g5", "d8d5", "g5e4",
                                                            "d5e5", "d2d3", "b8c6", "b1d2", "g8f6"}, 10, 0));
}

TEST(BookBuild, LeftoverTemporaryFilesOfAnInterruptedBuildAreNotMerged) {
    BookFolder folder;
    // Files named like the build's scratch files but holding other keys; expect_records checks the
    // exact contents, so none of these keys may appear.
    write_book("tmp.opn", {book_entry(0x9999, 1, 100, 0, 0)});
    write_book("tmp__0.opn", {book_entry(0x9998, 1, 100, 0, 0)});
    write_book("tmp__1.opn", {book_entry(0x9997, 1, 100, 0, 0)});
    write_text("book.pgn", copies(scholars_mate, 10));
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
}

TEST(BookBuild, PositionsOfSeveralBatchesBecomeOneRecordWithSummedCounts) {
    BookFolder folder;
    write_text("book.pgn", copies(scholars_mate, 450));  // three batches of 200 games
    // Three dots, one per batch, in place of the single dot.
    EXPECT_EQ(run_build(), "..." + progress.substr(1));
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 450, 0));
}

TEST(BookBuild, MergedCountsStopAt60000) {
    BookFolder folder;
    // A file of two records in book order, with the higher first key first.
    write_book("a.opn", {book_entry(0x9000, 5, 59999, 30000, 1), book_entry(0x8000, 1, 1, 1, 1)});
    // The buffer is in the same order and shares key 0x9000 with the file.
    BookEntry buffer[2] = {book_entry(0x9001, 1, 1, 1, 1), book_entry(0x9000, 5, 2, 30000, 2)};
    FILE* a = std::fopen("a.opn", "rb");
    WrittenFile out;
    ASSERT_TRUE(open_written(out, "out.opn", "wb"));
    // Merges the file, no second file, and the two buffered records into out.
    ASSERT_TRUE(merge_book_records(a, nullptr, buffer, 2, out));
    std::fclose(a);
    ASSERT_TRUE(close_written(out));
    // Equal keys combine into one record, and each count stops at 60000: 59999 + 2 and 30000 +
    // 30000 both give 60000, while draws 1 + 2 give 3.
    expect_records(read_book("out.opn"), {book_entry(0x9001, 1, 1, 1, 1), book_entry(0x9000, 5, 60000, 60000, 3),
                                          book_entry(0x8000, 1, 1, 1, 1)});
}

TEST(BookBuild, TokensOfAMoveTextLine) {
    // Spaces split tokens, and braces and parentheses are tokens of their own; tabs, control bytes
    // and non-ASCII bytes are dropped without splitting, so "Nf3", tab, "+" becomes "Nf3+". The
    // literal is split after \x01 so that the 4 is not read as part of the hex escape.
    const struct { const char* line; std::vector<std::string> tokens; } cases[] = {
        {"1. e4 e5", {"1.", "e4", "e5"}},
        {"{comment}(Nf3)", {"{", "comment", "}", "(", "Nf3", ")"}},
        {"  Nf3\t+  e\x01" "4 \xC3\xA9x ", {"Nf3+", "e4", "x"}},
        {"\t\t", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        PgnTokens t;
        start_pgn_tokens(t, c.line, long(std::strlen(c.line)));
        std::vector<std::string> got;
        while (const char* token = next_pgn_token(t)) got.push_back(token);
        EXPECT_EQ(got, c.tokens) << c.line;
    }
    // A 300-letter word is cut to a 255-character token, and too_long is set.
    std::string huge(300, 'a');
    PgnTokens t;
    start_pgn_tokens(t, huge.c_str(), long(huge.size()));
    ASSERT_NE(next_pgn_token(t), nullptr);
    EXPECT_TRUE(t.too_long);
    EXPECT_EQ(std::strlen(t.token), 255u);
}

// Whatever the input, the book afterwards is the old one or a complete new one, and a
// failure is one line.
TEST(BookBuild, BadInputNeverCostsTheBook) {
    BookFolder folder;
    std::string binary;
    std::mt19937 rng(7);
    // 200000 random bytes from a fixed seed serve as binary input.
    for (int i = 0; i < 200000; i++) binary += char(rng());
    // Two games whose moves cannot be played: e5 as white's first move, and e4 answered by e4.
    const std::string illegal = "[Result \"1-0\"]\n1. e5 Nf6 2. Kxe8 1-0\n[Result \"0-1\"]\n1. e4 e4 0-1\n";
    // The missing and folder cases fail before anything is written; the others end with "done".
    const struct { const char* name; std::string pgn; bool book_kept; const char* last_line; } cases[] = {
        {"missing", "", true, "mkbook failed: cannot read book.pgn: No such file or directory; book.opn is unchanged"},
        {"folder", "", true, "mkbook failed: cannot read book.pgn: it is a folder; book.opn is unchanged"},
        {"binary", binary, false, "done"},
        {"illegal moves", copies(illegal, 20), false, "done"},
        {"long line", "[Result \"1-0\"]\n" + std::string(100 * 1024, 'e') + "\n" + copies(scholars_mate, 10), false, "done"},
        {"huge line", "[Result \"1-0\"]\n" + std::string(3 << 20, 'N') + "\n" + copies(scholars_mate, 10), false, "done"},
    };
    for (const auto& c : cases) {
        write_text("book.opn", old_book_bytes);
        // remove_all also removes the folder made by the earlier case.
        std::filesystem::remove_all("book.pgn");
        if (std::string(c.name) == "folder") std::filesystem::create_directory("book.pgn");
        else if (std::string(c.name) != "missing") write_text("book.pgn", c.pgn);
        std::string out = run_build();
        // Searches from size - 2 to skip the final newline; when there is only one line, rfind
        // gives npos and npos + 1 wraps to 0, so the whole output is taken.
        std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
        EXPECT_EQ(last, std::string(c.last_line) + "\n") << c.name << ": " << out;
        if (c.book_kept) {
            EXPECT_EQ(read_text("book.opn"), old_book_bytes) << c.name;
        }
        // Holds for every case: whether kept or rebuilt, the book must be complete.
        expect_complete_book("book.opn");
        expect_no_temporary_files();
    }
}

TEST(BookBuild, UnplayableMovesAreReportedInOneLine) {
    BookFolder folder;
    // Ke2 cannot be played on the first move, so that game adds nothing and one report line
    // appears before "done".
    write_text("book.pgn", "[Result \"1-0\"]\n1. Ke2 e5 1-0\n" + copies(scholars_mate, 10));
    EXPECT_EQ(run_build(), ".\nmerging...\npruning...\n1 games of book.pgn have a move that cannot be played; their later "
                           "moves were not counted\ndone\n");
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
}

TEST(BookBuild, SelfPlayEndOfGameMarkIsNoUnplayableMove) {
    BookFolder folder;
    // The self-play match ends a game drawn by rule with "a1a1" in place of a move.
    std::string game = "[Event \"selfplay\"]\n[Result \"1/2-1/2\"]\n\ng1f3 {+0.20/2} g8f6 {-0.10/2} a1a1 {0.00/2}\n\n";
    write_text("book.pgn", copies(game, 10));
    EXPECT_EQ(run_build(), ".\nmerging...\npruning...\ndone\n");
    // Only the positions after g1f3 and after g8f6 are kept.
    EXPECT_EQ(read_book("book.opn").size(), 2u);
}

TEST(BookBuild, QuitDuringTheBuildKeepsTheOldBook) {
    BookFolder folder;
    write_text("book.opn", old_book_bytes);
    write_text("book.pgn", copies(scholars_mate, 10));
    // The build checks quit_flag and stops with the old book; the flag is cleared right after so
    // later tests can run.
    quit_flag = 1;
    std::string out = run_build();
    quit_flag = 0;
    EXPECT_EQ(out, "mkbook failed: stopped; book.opn is unchanged\n");
    EXPECT_EQ(read_text("book.opn"), old_book_bytes);
    expect_no_temporary_files();
}

TEST(BookBuild, FullDiskKeepsTheOldBook) {
    BookFolder folder;
    write_text("book.opn", old_book_bytes);
    write_text("book.pgn", random_games(300, 3, 0, 1));
    int status = 0;
    std::string out = build_in_child(
        [] {
            // A write past the limit raises SIGXFSZ, which would end the child; ignoring it makes
            // the write fail with an error that the build reports.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{8192, 8192};  // files of at most 8 KB: the first batch does not fit
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        status);
    // The child must have exited on its own, not been ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(out, "mkbook failed: cannot write tmp__0.opn: File too large; book.opn is unchanged\n");
    EXPECT_EQ(read_text("book.opn"), old_book_bytes);
    expect_no_temporary_files();
}

TEST(BookBuild, KilledMidwayLeavesTheOldBookByteForByte) {
    BookFolder folder;
    write_text("book.opn", old_book_bytes);
    write_text("book.pgn", random_games(1200, 11, 0, 1));
    int status = 0;
    // Polls every 200 microseconds for up to 60 seconds, and then kills the child in any case.
    build_in_child(nullptr, status, [](pid_t pid) {
        // Killed once the first batch is on disk: the build is well under way.
        double start = now_seconds();
        while (!file_exists("tmp.opn") && now_seconds() - start < 60) usleep(200);
        kill(pid, SIGKILL);
    });
    // A normal exit would mean the kill came too late to test anything.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended before it was killed";
    EXPECT_EQ(read_text("book.opn"), old_book_bytes);
    // The next build is not disturbed by what the killed one left.
    write_text("book.pgn", copies(scholars_mate, 10));
    // A fresh build must succeed even with what the killed build left on disk.
    EXPECT_EQ(run_build(), progress);
    expect_records(read_book("book.opn"), expected_records(scholars_moves, 10, 0));
}

TEST(BookBuild, EveryRecordOfABookFromManyGamesIsFound) {
    BookFolder folder;
    // Two dots for two full batches and then the partial batch.
    write_text("book.pgn", random_games(400, 5, 14, 2));
    EXPECT_EQ(run_build(), ".." + progress);  // two full batches and the rest
    std::vector<BookEntry> book = read_book("book.opn");
    ASSERT_GT(book.size(), 50u);
    expect_complete_book("book.opn");
    // Loads the new book so that every record can be looked up through the probe.
    use_book("book.opn");
    ASSERT_EQ(book_entry_count, int32_t(book.size()));
    for (const BookEntry& e : book) {
        // The low 15 bits of key16 are set as the probe key, and BOOK_WHITE_BIT picks the side
        // passed to the probe.
        book_key16 = uint16_t(e.key16 & 0x7FFF);
        book_key32 = e.key32;
        const BookEntry* found = probe_book_file(e.key16 & BOOK_WHITE_BIT ? WHITE : BLACK);
        ASSERT_NE(found, nullptr) << e.key16 << " " << e.key32;
        EXPECT_EQ(found->wins, e.wins);
        EXPECT_EQ(found->losses, e.losses);
        EXPECT_EQ(found->draws, e.draws);
    }
    // Every game starts with one of two moves: their positions hold all 400 games.
    game_at(start_fen);
    // Every game's first move leads to one of these positions, so the sum counts each of the 400
    // games once.
    int games = 0;
    for (Move m : legal_moves()) {
        make_move(game_record()->pos, m);
        compute_book_key(game_record()->pos);
        // Probes as black, the side to move after a white move.
        if (const BookEntry* found = probe_book_file(BLACK)) games += found->wins + found->losses + found->draws;
        unmake_move(game_record()->pos);
    }
    EXPECT_EQ(games, 400);
}

TEST(BookBuild, TestDataGamesBuildWithoutErrors) {
    BookFolder folder;
    // Sample PGN files from the test data, each of which must build with the plain progress
    // output.
    for (const char* name : {"chessbase-empty-line.pgn", "kasparov-deep-blue-1997.pgn", "molinari-bordais-1979.pgn",
                             "utf8-bom.pgn"}) {
        std::filesystem::copy_file(testdata_path(std::string("pgn/") + name), "book.pgn",
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(run_build(), progress) << name;
        expect_complete_book("book.opn");
    }
}
