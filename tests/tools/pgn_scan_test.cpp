// The PGN scanner: comment evaluations, the four output modes, games from a FEN tag, long
// games, and move text as real files have it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_setup.h"
#include "board/bitboard.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "tools/pgn_scan.h"
#include "work_dir.h"

namespace {

// Splits on '\n' with getline. A final newline adds no empty entry but a doubled one does, so
// "a\n\n" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "word:evaluation" of every move line of a mode-1 output, blank-separated.
std::string annotated_moves(const std::string& pgn) {
    // A move line is a three-column move number with ". " (or five blanks for Black), a blank, the
    // move, padding, then a brace comment. Group 2 is the first word inside the braces, so "  2.
    // Nf3     {  0.40}" gives "Nf3:0.40", "      a6      {}" gives "a6:", and a marked line keeps
    // only its value before " ? ".
    static const std::regex move_line("^(?:[ 0-9]{3}\\. |     ) (\\S+) *  \\{ *([^ }]*)[^}]*\\}$");
    std::string out;
    for (const std::string& line : lines_of(pgn)) {
        std::smatch m;
        // Tag lines, blank lines and anything else that is not a move line are skipped.
        if (!std::regex_match(line, m, move_line)) continue;
        if (!out.empty()) out += ' ';
        out += m[1].str() + ":" + m[2].str();
    }
    return out;
}

// Knight moves there and back: any number of legal plies.
std::string shuffle_moves(int plies) {
    // Four plies bring both knights home again, so the cycle repeats for any length and every move
    // stays legal.
    static const char* const cycle[4] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    std::string text;
    for (int i = 0; i < plies; i++) {
        // A move number comes only before White's plies: ply 0 gives "1. ", ply 2 gives "2. ".
        if (i % 2 == 0) text += std::to_string(i / 2 + 1) + ". ";
        text += std::string(cycle[i % 4]) + " {+0.10/5} ";
        // A line break after every eighth ply, four full moves to a line.
        if (i % 8 == 7) text += "\n";
    }
    return text;
}

// 32 plies of pawn pushes, every move with an evaluation comment.
std::string pawn_game() {
    std::string text;
    const char* pushes[16] = {"a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3",
                              "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4"};
    for (int i = 0; i < 16; i++) {
        std::string white = pushes[i], black = white;
        // Mirrors the rank for Black: '9' - 3 gives '6' and '9' - 4 gives '5', so the pawns end
        // face to face on ranks 4 and 5.
        black[1] = char('9' - (white[1] - '0'));  // a3 -> a6
        // Sixteen moves of two plies each make the 32 plies; White's comments say +0.20 and
        // Black's -0.10.
        text += std::to_string(i + 1) + ". " + white + " {+0.20/8} " + black + " {-0.10/8}\n";
    }
    return text;
}

// Each test stands in a folder of its own, so games.pgn and the scanner's tmp.pgn and tmp.epd land
// there and are removed with it. SetUp restarts the engine for a new game record.
class PgnScan : public ::testing::Test {
protected:
    CurrentWorkDir dir;

    void SetUp() override { init_engine_for_tests(); }

    // Scans the text as "games.pgn" in mode; what the scan printed, its output file in *file.
    std::string scan(const std::string& text, int mode, std::string* file = nullptr) {
        write_text("games.pgn", text);
        return scan_path("games.pgn", mode, file);
    }
    std::string scan_path(const std::string& path, int mode, std::string* file = nullptr) {
        // Old outputs are removed first, so a scan that writes nothing leaves no file and
        // read_text returns an empty string.
        std::filesystem::remove("tmp.pgn");
        std::filesystem::remove("tmp.epd");
        ::testing::internal::CaptureStdout();
        scan_pgn_file(path.c_str(), mode);
        std::string printed = ::testing::internal::GetCapturedStdout();
        // Mode 1 output is read from tmp.pgn; modes 2 to 4 output is read from tmp.epd.
        if (file) *file = read_text(mode == 1 ? "tmp.pgn" : "tmp.epd");
        return printed;
    }
};

TEST(PgnScanComment, EvaluationOfEachCommentForm) {
    struct Case {
        const char* text;
        bool black_moved;
        int value;
    };
    // Results are in centipawns. Signed "+x/d" and "M" forms keep their sign whichever side moved,
    // while "eval n" and "[%eval]" are negated when Black moved. Mates give ±9000, oversized
    // values are held at 29000, and "book" is 0. -29999 means no value, as for an unsigned number,
    // "ponder" or an empty "eval ,".
    const Case cases[] = {
        {"book", false, 0},
        {"+0.35/12", false, 35},
        {"-1.5/20", false, -150},
        {"+0.29/12", false, 28},  // 0.29 * 100.0 is just below 29
        {"-M5/20", false, -9000},
        {"+M3/9", true, 9000},
        {"eval 40, depth 9", true, -40},
        {"eval 40, depth 9", false, 40},
        {"eval , depth 9", true, -29999},
        {"eval , depth 9", false, -29999},
        {"ponder", false, -29999},
        {"0.35/12", false, -29999},       // no sign: no score
        {" +0.35/12 0.5s", false, 35},    // written with a blank after the brace
        {"[%eval 0.17] [%clk 0:03:00]", false, 17},
        {"[%eval 0.17]", true, -17},
        {"[%eval #-3]", false, -9000},
        {"[%eval #2]", true, -9000},
        {"[%eval ?]", false, -29999},
        {"+99999999/3", false, 29000},    // held inside the 16-bit record
        {"+nan/3", false, -29999},
        {"eval 99999999999", false, 29000},
    };
    for (const Case& c : cases) EXPECT_EQ(comment_evaluation(c.text, c.black_moved), c.value) << c.text;
}

TEST_F(PgnScan, ModeOneWritesTheAnnotatedGame) {
    std::string file;
    // Only the counts are printed. The game goes to tmp.pgn with a Tag line of its number before
    // Result, one move per line, White's values as read and Black's negated. So e5's +0.35 shows
    // -0.35, Nc6's "eval 40" (read as -40) shows 0.40, "book" shows 0.00, and a6 without a comment
    // gets empty braces.
    std::string printed = scan(
        "[Event \"t\"]\n[Round \"1\"]\n[Result \"1-0\"]\n\n"
        "1. e4 {+0.35/12} e5 {+0.35/12} 2. Nf3 {eval 40, depth 9} Nc6 {eval 40, depth 9}\n"
        "3. Bb5 {book} a6 1-0\n",
        1, &file);
    EXPECT_EQ(printed, "games= 1, positions= 0\n");
    EXPECT_EQ(file,
              "[Event \"t\"]\n[Round \"1\"]\n[Tag \"game_1\"]\n[Result \"1-0\"]\n"
              "  1.  e4      {  0.35}\n"
              "      e5      { -0.35}\n"
              "  2.  Nf3     {  0.40}\n"
              "      Nc6     {  0.40}\n"
              "  3.  Bb5     {  0.00}\n"
              "      a6      {}\n"
              "\n\n");
}

TEST_F(PgnScan, ModeOneMarksASuspiciousMove) {
    // Black loses; White's move at ply 7 swings the evaluations: the marker shows the FEN.
    std::string file;
    scan("[Event \"t\"]\n[Result \"0-1\"]\n1. e4 {+0.00/5} e5 {+0.00/5} 2. Nf3 {+0.00/5} Nc6 {+0.00/5}\n"
         "3. Bb5 {+0.00/5} a6 {+0.00/5} 4. Ba4 {+0.00/5} Nf6 {+0.50/5} 5. O-O {+0.60/5} Be7 {+0.70/5}\n"
         "6. Re1 {+0.00/5} b5 {+0.00/5} 0-1\n",
         1, &file);
    // ply 6 (White's 4. Ba4): eval[7] - eval[5] = 50 > 40, eval[9] - eval[3] = 70 > 50
    EXPECT_NE(file.find("  4.  Ba4     {  0.00 ? r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq -}\n"),
              std::string::npos)
        << file;
    // Exactly one marker: no other ply passes both swings.
    EXPECT_EQ(count_of(file, " ? "), 1);
}

TEST_F(PgnScan, EpdModesWriteTheirRecords) {
    const std::string game = "[Event \"t\"]\n[Result \"*\"]\n" + pawn_game() + "*\n";
    std::string file;
    // Mode 3 writes the position before every ply, with the move played as bm and the comment's
    // value unchanged as ce, so a6's -0.10 gives ce -10.
    EXPECT_EQ(scan(game, 3, &file), "games= 1, positions= 32\n");
    std::vector<std::string> lines = lines_of(file);
    EXPECT_EQ(lines[0], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm a3; ce 20;");
    EXPECT_EQ(lines[1], "rnbqkbnr/pppppppp/8/8/8/P7/1PPPPPPP/RNBQKBNR b KQkq - bm a6; ce -10;");

    // mode 2: plies 20 to n - 7, with the game's result
    EXPECT_EQ(scan(game, 2, &file), "games= 1, positions= 6\n");
    lines = lines_of(file);
    // With n = 32 that is plies 20 to 25, six records. The first is the position before White's
    // 11th move c4, and the "*" result is written as a draw.
    EXPECT_EQ(lines[0], "rnbqkbnr/8/2pppppp/pp6/PP6/2PPPPPP/8/RNBQKBNR w KQkq - bm c4; ce 20; c9 \"1/2-1/2\";");
    EXPECT_EQ(lines.size(), 7u);  // and the closing empty line
    EXPECT_EQ(lines[6], "");

    // mode 3 on a game without comments: the initial position alone
    EXPECT_EQ(scan("[Event \"t\"]\n1. e4 e5 *\n", 3, &file), "games= 1, positions= 1\n");
    // With no comment to read, ce holds -30000.
    EXPECT_EQ(file, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4; ce -30000;\n\n");
}

TEST_F(PgnScan, ModeTwoSkipsShortGamesAndKeepsTheLastResult) {
    std::string file;
    // The second game has no Result tag: it is written with the first one's result.
    std::string text = "[Event \"a\"]\n[Result \"0-1\"]\n1. e4 {+0.1/3} e5 {+0.1/3} 0-1\n\n"
                       "[Event \"b\"]\n" + pawn_game() + "*\n";
    // The first game has only 2 plies, too few for mode 2's range starting at ply 20, so all six
    // records come from the pawn game.
    EXPECT_EQ(scan(text, 2, &file), "games= 2, positions= 6\n");
    EXPECT_EQ(count_of(file, "c9 \"0-1\";"), 6);
}

TEST_F(PgnScan, GamesStartFromTheirFenTag) {
    std::string file;
    std::string text =
        "[Event \"suite\"]\n[SetUp \"1\"]\n[FEN \"r3k3/8/8/8/8/8/4P3/R3K3 b - - 0 12\"]\n[Result \"1-0\"]\n\n"
        "12... Ra7 {+0.30/9} 13. Ra2 {+0.40/9} Ra8 {-0.20/9} 1-0\n\n"
        "[Event \"broken\"]\n[SetUp \"1\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. e4 *\n\n"
        "[Event \"plain\"]\n\n1. e4 {+0.10/3} *\n";
    // The first game begins with Black's 12th move. In the file Black's values are negated and
    // White's kept, so Ra7's +0.30 reads -0.30.
    std::string printed = scan(text, 1, &file);
    // The bad FEN gets one message and only its game is skipped.
    EXPECT_EQ(printed, "info string Illegal EPD record\ngames= 3, positions= 0\n");
    EXPECT_NE(file.find("      Ra7     { -0.30}\n 13.  Ra2     {  0.40}\n      Ra8     {  0.20}\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("  1.  e4      {  0.10}\n"), std::string::npos);

    // mode 4: one rook each and one pawn; the result is White's
    printed = scan(text, 4, &file);
    EXPECT_EQ(printed, "info string Illegal EPD record\ngames= 3, positions= 3\n");
    // The plain game's full-board position is not written: three records from the rook game, then
    // the closing empty line.
    std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 4u) << file;
    // tune is the result from the side to move: in a 1-0 game it is 0 with Black to move and 1
    // with White to move.
    EXPECT_EQ(lines[0], "r3k3/8/8/8/8/8/4P3/R3K3 b - - bm Ra7; ce 30; tune 0.00000;");
    EXPECT_EQ(lines[1], "4k3/r7/8/8/8/8/4P3/R3K3 w - - bm Ra2; ce 40; tune 1.00000;");
}

TEST_F(PgnScan, TestDataFilesReplayEveryMove) {
    struct Case {
        const char* file;
        int games;
        int plies;
    };
    // An expected ply count of -1 means the sum of the file's PlyCount tags; the two games of the
    // BOM file have no moves.
    const Case cases[] = {{"pgn/chessbase-empty-line.pgn", 1, 134},
                          {"pgn/kasparov-deep-blue-1997.pgn", 6, -1},
                          {"pgn/molinari-bordais-1979.pgn", 1, 10},
                          {"pgn/utf8-bom.pgn", 2, 0}};
    for (const Case& c : cases) {
        std::string path = testdata_path(c.file);
        int plies = c.plies;
        if (plies < 0) {  // the games' PlyCount tags
            plies = 0;
            std::smatch m;
            for (const std::string& line : lines_of(read_text(path)))
                if (std::regex_search(line, m, std::regex("^\\[PlyCount \"([0-9]+)\"\\]"))) plies += std::stoi(m[1]);
        }
        std::string file;
        EXPECT_EQ(scan_path(path, 1, &file), "games= " + std::to_string(c.games) + ", positions= 0\n") << c.file;
        // Each written move line ends with "}\n", so the count is the number of plies replayed.
        EXPECT_EQ(count_of(file, "}\n"), plies) << c.file;
        EXPECT_EQ(count_of(file, "[Event "), c.games) << c.file;
        EXPECT_EQ(file.rfind("[Event ", 0), 0u) << c.file;  // the byte-order mark is not copied
    }
}

TEST_F(PgnScan, LongGamesScanCleanAndOverlongOnesAreCut) {
    // Game b's 1000 plies run past the 800 limit and are cut there; games a and c are kept whole.
    std::string text = "[Event \"a\"]\n" + shuffle_moves(300) + "*\n\n[Event \"b\"]\n" + shuffle_moves(1000) +
                       "*\n\n[Event \"c\"]\n" + shuffle_moves(4) + "*\n";
    std::string file;
    std::string printed = scan(text, 1, &file);
    EXPECT_EQ(printed, "info string game 2 has more than 800 moves: the rest of it is skipped\n"
                       "games= 3, positions= 0\n");
    EXPECT_EQ(count_of(file, "}\n"), 300 + 800 + 4);
    EXPECT_NE(file.find("400.  Ng1     {  0.10}\n"), std::string::npos);  // past the game record's history
    // 406 = 201 + 201 + 4: plies 0 to 200 of each long game and all four plies of the short one.
    EXPECT_EQ(scan(text, 3, &file), "info string game 2 has more than 800 moves: the rest of it is skipped\n"
                                    "games= 3, positions= 406\n");  // up to ply 200 of each game
}

TEST_F(PgnScan, MoveTextAsRealFilesHaveIt) {
    struct Case {
        const char* name;
        std::string movetext;
        const char* moves;
    };
    const std::string long_comment(300, 'x');
    // Each case follows CRLF tag lines. The expected text is move:value as annotated_moves reads
    // it, empty where the braces are empty, and Black's values show negated, so e5 {-0.20/9} reads
    // 0.20.
    const Case cases[] = {
        {"stray brace", "1. e4 } e5 {+0.10/3} 2. Nf3 *", "e4: e5:-0.10 Nf3:"},
        {"variations", "1. e4 (1. d4 d5 {+0.5/3}) e5 (1... c5 {+0.5/3} 2. Nf3 (2. c3)) 2. Nf3 *", "e4: e5: Nf3:"},
        {"NAGs and marks", "1. e4 $1 e5 $2 2. Nf3! Nc6?! *", "e4: e5: Nf3!: Nc6?!:"},
        {"annotation commands", "1. e4 { [%eval 0.17] [%clk 0:03:00] } 1... e5 { [%eval 0.2] } *",
         "e4:0.17 e5:0.20"},
        {"CRLF", "1. e4 {+0.35/12}\r\ne5\r\n2. Nf3 *\r\n", "e4:0.35 e5: Nf3:"},
        {"empty lines", "1. e4\n\ne5\n\n\n2. Nf3 *", "e4: e5: Nf3:"},
        {"long comment and line", "1. e4 {+0.35/12 " + long_comment + "} e5 {" + long_comment + "} 2. Nf3 *",
         "e4:0.35 e5: Nf3:"},
        {"word against a comment", "1. e4{+0.35/12} e5{-0.20/9} *", "e4:0.35 e5:0.20"},
        {"rest-of-line comment", "1. e4 ; Nf3 is better\ne5 *", "e4: e5:"},
        {"nested comment", "1. e4 {+0.35/12 {inner} } e5 *", "e4:0.35 e5:"},
        {"second comment appended", "1. e4 {+0.35/12}{book} e5 *", "e4:0.00 e5:"},
        {"coordinate moves", "1. e2e4 {+0.16/2} e7e5 {-0.12/2} *", "e2e4:0.16 e7e5:0.12"},
        {"castling with zeros", "1. e4 e5 2. Nf3 Nf6 3. Bc4 Bc5 4. 0-0 {+0.20/5} 4...0-0 5.d3 0-1",
         "e4: e5: Nf3: Nf6: Bc4: Bc5: 0-0:0.20 0-0: d3:"},
    };
    for (const Case& c : cases) {
        std::string file;
        std::string printed = scan("[Event \"t\"]\r\n[Result \"*\"]\r\n\r\n" + c.movetext + "\n", 1, &file);
        EXPECT_EQ(printed, "games= 1, positions= 0\n") << c.name;
        EXPECT_EQ(annotated_moves(file), c.moves) << c.name << "\n" << file;
    }
}

TEST_F(PgnScan, AWordThatIsNoMoveEndsItsGameWithOneMessage) {
    std::string file;
    // Forty letters; the message quotes only the first fifteen, and the next game is still
    // scanned.
    std::string word(40, 'Q');
    std::string printed = scan("[Event \"a\"]\n1. e4 " + word + " 2. Nf3 *\n\n[Event \"b\"]\n1. d4 *\n", 1, &file);
    EXPECT_EQ(printed, "info string game 1: QQQQQQQQQQQQQQQ is not a legal move at ply 2, the rest of the game is "
                       "skipped\ngames= 2, positions= 0\n");
    EXPECT_EQ(annotated_moves(file), "e4: d4:");
}

TEST_F(PgnScan, MatchGamesScanBack) {
    // As the self-play match writes them: coordinate moves, signed scores, promotion
    // letters, and "a1a1" where a game ended without a move.
    std::string text =
        "[Event \"selfplay\"]\n[Game \"1\"]\n[White \"Player1\"]\n[Black \"Player2\"]\n[Result \"1/2-1/2\"]\n"
        "e2e4 {+0.16/2}   e7e5 {-0.12/2}\ng1f3 {+0.00/0}   a1a1 {+0.00/3}\n\n\n"
        "[Event \"selfplay\"]\n[SetUp \"1\"]\n[FEN \"8/4P1k1/8/8/8/8/8/4K3 w - - 0 1\"]\n[Result \"1-0\"]\n"
        "e7e8q {+4.00/5}   g7f6 {-4.50/5}\n\n\n";
    std::string file;
    // Game 1 gives three records and its a1a1 none; game 2 gives two. The file ends with one empty
    // line.
    EXPECT_EQ(scan(text, 3, &file), "games= 2, positions= 5\n");
    std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 6u) << file;
    // After the double push the FEN carries the e3 en-passant square, and ce keeps the comment's
    // -0.12 as written.
    EXPECT_EQ(lines[1], "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e7e5; ce -12;");
    EXPECT_EQ(lines[3], "8/4P1k1/8/8/8/8/8/4K3 w - - bm e7e8q; ce 400;");
    EXPECT_EQ(lines[4], "4Q3/6k1/8/8/8/8/8/4K3 b - - bm g7f6; ce -450;");
}

TEST_F(PgnScan, MissingInputIsNamedAndNothingIsWritten) {
    // The scan names the file and stops; no output file is made.
    EXPECT_EQ(scan_path("no-such.pgn", 1), "info string cannot read no-such.pgn: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists("tmp.pgn"));
}

}  // namespace
