// UCI commands on the game record and the settings, without search threads: options and
// their answers, the "go" words, "position" with its checks, and the command preamble.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/position.h"
#include "board/thread_data.h"
#include "eval/params.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "base/command_poll.h"
#include "base/output.h"
#include "test_setup.h"
#include "uci/search_control.h"
#include "uci/uci.h"

namespace {

// Fixture running single UCI commands on the global game record, starting from the start position
// with default settings.
class UciCommand : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp ends the test, so no test runs without its table or start
        // position.
        ASSERT_TRUE(make_test_table(1));
        reset_engine_settings();
        ASSERT_TRUE(set_position_from_fen(game_record()->pos, start_fen));
    }
    void TearDown() override { reset_engine_settings(); }

    // Runs one command and returns what it printed.
    static std::string run(const std::string& command) {
        // The command is copied into a 4096-byte buffer; snprintf cuts longer text and always
        // terminates it.
        char line[4096];
        std::snprintf(line, sizeof line, "%s", command.c_str());
        testing::internal::CaptureStdout();
        handle_uci_command(line);
        return testing::internal::GetCapturedStdout();
    }

    // The FENs read back in these tests end after the en passant field, with no move counters.
    static std::string game_fen() {
        char fen[128];
        position_to_fen(game_record()->pos, fen);
        return fen;
    }
};

// With logging on, "uci" echoes itself, lists each option with its default and range, and ends
// with uciok; afterwards Log and OwnBook are both off.
TEST_F(UciCommand, UciPrintsIdentityOptionsAndUciokThenLogsNoMore) {
    log_enabled = 1;
    own_book = 1;
    std::string out = run("uci");
    EXPECT_EQ(out,
              "CMD: uci\n"
              "id name Vesk 3.50\n"
              "id author Orvelle\n"
              "option name Hash type spin default 64 min 0 max 8192\n"
              "option name Threads type spin default 1 min 1 max 64\n"
              "option name Ponder type check default true\n"
              "option name MultiPV type spin default 1 min 1 max 255\n"
              "option name Clear Hash type button\n"
              "option name Communication Overhead type spin default 25 min 0 max 5000\n"
              "option name OwnBook type check default false\n"
              "option name Log type check default false\n"
              "option name SyzygyPath type string default \n"
              "option name SyzygyProbeDepth5 type spin default 1 min 1 max 100\n"
              "option name SyzygyProbeDepth6 type spin default 3 min 1 max 100\n"
              "uciok\n");
    // The echo is already in this output, so logging goes off only after the command was echoed.
    EXPECT_EQ(log_enabled, 0);
    EXPECT_EQ(own_book, 0);
}

TEST_F(UciCommand, IsreadyAnswersReadyok) { EXPECT_EQ(run("isready"), "readyok\n"); }

// "debug " plus 4088 x's is 4094 characters, but only its first 4090 are echoed.
TEST_F(UciCommand, EchoIsPrintedWhileLoggingAndBounded) {
    log_enabled = 1;
    EXPECT_EQ(run("isready"), "CMD: isready\nreadyok\n");
    std::string long_command = "debug " + std::string(4088, 'x');
    std::string out = run(long_command);
    EXPECT_EQ(out, "CMD: " + long_command.substr(0, 4090) + "\n");
}

// An empty line prints nothing even while logging; unknown commands such as "register" and "debug"
// also print nothing.
TEST_F(UciCommand, EmptyAndUnknownCommandsDoNothing) {
    log_enabled = 1;
    EXPECT_EQ(run(""), "");
    log_enabled = 0;
    EXPECT_EQ(run("register later"), "");
    EXPECT_EQ(run("debug on"), "");
}

// One setoption command and the exact text it must print, empty when the command is ignored.
struct OptionCase {
    const char* command;
    const char* answer;
};

class UciOption : public UciCommand, public testing::WithParamInterface<OptionCase> {};

// Each parameter gets a fresh fixture, so every case starts from default settings.
TEST_P(UciOption, AnswersWithTheClampedValue) { EXPECT_EQ(run(GetParam().command), GetParam().answer); }

// Out-of-range values are clamped and reported, and "4x" reads as 4. Extra spaces are allowed.
// OwnBook and Log read "TRUE" as 0. Names must match whole and in case, "name" must come before
// "value", and Ponder answers nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, UciOption,
    testing::Values(
        OptionCase{"setoption name Hash value 2", "info string Hash size set to 2M bytes\n"},
        OptionCase{"setoption name Hash value -5", "info string Hash size set to 0M bytes\n"},
        OptionCase{"setoption name Hash value 4x", "info string Hash size set to 4M bytes\n"},
        OptionCase{"setoption name Communication Overhead value 9999",
                   "info string Communication Overhead set to 5000\n"},
        OptionCase{"setoption  name   Communication Overhead   value  -1",
                   "info string Communication Overhead set to 0\n"},
        OptionCase{"setoption name MultiPV value 0", "info string MultiPV set to 1\n"},
        OptionCase{"setoption name MultiPV value 300", "info string MultiPV set to 255\n"},
        OptionCase{"setoption name OwnBook value true", "info string OwnBook set to 1\n"},
        OptionCase{"setoption name OwnBook value TRUE", "info string OwnBook set to 0\n"},
        OptionCase{"setoption name Log value TRUE", "info string Log set to 0\n"},
        OptionCase{"setoption name SyzygyProbeDepth5 value 0", "info string SyzygyProbeDepth5 set to 1\n"},
        OptionCase{"setoption name SyzygyProbeDepth6 value 101", "info string SyzygyProbeDepth6 set to 100\n"},
        OptionCase{"setoption name Clear Hash", "info string Hash table cleared\n"},
        OptionCase{"setoption name Ponder value false", ""},
        OptionCase{"setoption name hash value 8", ""},
        OptionCase{"setoption name Hashes value 8", ""},
        OptionCase{"setoption value 8 name Hash", ""},
        OptionCase{"setoption Hash value 8", ""}));

// Communication Overhead is given in milliseconds and stored in seconds, so 40 becomes 0.040. Hash
// also resizes the table: 3 MB gives 3 × 65536 entries.
TEST_F(UciCommand, OptionsStoreTheirValues) {
    run("setoption name Communication Overhead value 40");
    EXPECT_DOUBLE_EQ(comm_overhead, 0.040);
    run("setoption name Ponder value false");
    EXPECT_EQ(ponder_enabled, 0);
    run("setoption name Ponder value true");
    EXPECT_EQ(ponder_enabled, 1);
    run("setoption name MultiPV value 3");
    EXPECT_EQ(multipv_lines, 3);
    run("setoption name Hash value 3");
    EXPECT_EQ(hash_size_mb, 3);
    EXPECT_EQ(tt_entries, 3u * 65536);
    run("setoption name SyzygyProbeDepth5 value 7");
    EXPECT_EQ(syzygy_probe_depth5, 7);
    // The probe depth goes back to its listed default of 1 so later tests see it.
    syzygy_probe_depth5 = 1;
}

// The echo follows the setting at the start of each command. The setoption that turns Log on is
// not echoed, but the one turning it off is; "xtruex" counts as true.
TEST_F(UciCommand, LogOptionTurnsTheEchoOnAndOff) {
    EXPECT_EQ(run("setoption name Log value xtruex"), "info string Log set to 1\n");
    EXPECT_EQ(run("isready"), "CMD: isready\nreadyok\n");
    EXPECT_EQ(run("setoption name Log value false"), "CMD: setoption name Log value false\ninfo string Log set to 0\n");
}

// A 70-character name or a 130-character value is refused with its own message, and MultiPV keeps
// its value of 1.
TEST_F(UciCommand, OverlongOptionNameOrValueIsRefused) {
    std::string name(70, 'N');
    EXPECT_EQ(run("setoption name " + name + " value 1"), "info string option name too long, ignored\n");
    std::string value(130, '1');
    EXPECT_EQ(run("setoption name MultiPV value " + value), "info string value of option MultiPV too long, ignored\n");
    EXPECT_EQ(multipv_lines, 1);
}

// ---- go ----

TEST_F(UciCommand, GoTakesClocksAndTheMoversIncrement) {
    // After e2e4 Black is to move, so binc is taken: 2000 ms gives an increment of 2 seconds. The
    // clocks are converted from milliseconds as well.
    run("position startpos moves e2e4");
    run("go wtime 30000 btime 20000 winc 1000 binc 2000");
    EXPECT_DOUBLE_EQ(clock_seconds[WHITE], 30);
    EXPECT_DOUBLE_EQ(clock_seconds[BLACK], 20);
    EXPECT_DOUBLE_EQ(increment, 2);
    EXPECT_EQ(moves_per_control, 0);
    // A plain go asks for request 1; "go ponder" asks for 2.
    EXPECT_EQ(go_request, 1);
}

// Depths clamp to 1..MAX_DEPTH, even a number too large for an int. A depth-limited go sets one
// move per control and a fixed time of 360000.
TEST_F(UciCommand, GoDepthIsClampedToTheSearchableRange) {
    const struct { const char* go; int depth; } cases[] = {
        {"go depth 0", 1}, {"go depth -3", 1}, {"go depth 12", 12}, {"go depth 66", MAX_DEPTH},
        {"go depth 80", MAX_DEPTH}, {"go depth 200", MAX_DEPTH}, {"go depth 99999999999", MAX_DEPTH}};
    for (const auto& c : cases) {
        run(c.go);
        EXPECT_EQ(depth_limit, c.depth) << c.go;
        EXPECT_EQ(moves_per_control, 1) << c.go;
        EXPECT_DOUBLE_EQ(fixed_time, 360000) << c.go;
    }
}

// Search words may come in any order: movetime 500 gives 0.5 seconds and the depth after it is
// kept.
TEST_F(UciCommand, GoMovetimeAfterDepthKeepsBothLimits) {
    run("go movetime 500 depth 12");
    EXPECT_EQ(depth_limit, 12);
    EXPECT_DOUBLE_EQ(fixed_time, 0.5);
    EXPECT_EQ(moves_per_control, 1);
}

// Each go clears the last one's limits: depth returns to MAX_DEPTH, nodes to 0 and the increment
// to 0 when none is given. A node-limited go sets fixed_time to 10000000.
TEST_F(UciCommand, EveryGoStartsWithoutEarlierLimits) {
    run("go depth 5");
    run("go movetime 500");
    EXPECT_EQ(depth_limit, MAX_DEPTH);
    run("go nodes 1000");
    EXPECT_EQ(node_limit, 1000u);
    EXPECT_DOUBLE_EQ(fixed_time, 10000000);
    run("go wtime 3000 btime 3000");
    EXPECT_EQ(node_limit, 0u);
    EXPECT_EQ(depth_limit, MAX_DEPTH);
    EXPECT_EQ(moves_per_control, 0);
    run("go wtime 10000 btime 10000 winc 1000 binc 1000");
    EXPECT_DOUBLE_EQ(increment, 1);
    run("go wtime 10000 btime 10000");
    EXPECT_DOUBLE_EQ(increment, 0);
}

// Search words outside go change nothing, so the limits, the reset white clock of 5 and the
// request stay as they were.
TEST_F(UciCommand, OnlyGoScansForSearchWords) {
    run("register depth 3 nodes 5 wtime 10");
    run("position startpos depth 3");
    EXPECT_EQ(depth_limit, MAX_DEPTH);
    EXPECT_EQ(node_limit, 0u);
    EXPECT_DOUBLE_EQ(clock_seconds[WHITE], 5);
    EXPECT_EQ(go_request, 0);
}

// "nodes 0" is raised to 1, because a node limit of 0 means a clock search without a node limit.
TEST_F(UciCommand, GoNodesAlwaysHasALimit) {
    run("go nodes 0");
    EXPECT_EQ(node_limit, 1u);
    run("go nodes 5000");
    EXPECT_EQ(node_limit, 5000u);
}

// movestogo 20 sets moves_to_go to 20 and moves_per_control to 40. "infinite" sets one move with
// fixed time 10000000 and raises infinite_requested, which the next go clears.
TEST_F(UciCommand, GoMovestogoAndInfinite) {
    run("go wtime 60000 btime 60000 movestogo 20");
    EXPECT_EQ(moves_per_control, 40);
    EXPECT_EQ(moves_to_go, 20);
    run("go infinite");
    EXPECT_EQ(moves_per_control, 1);
    EXPECT_DOUBLE_EQ(fixed_time, 10000000);
    EXPECT_TRUE(infinite_requested);
    run("go depth 3");
    EXPECT_FALSE(infinite_requested);
}

TEST_F(UciCommand, GoPonderAsksForAPonderSearch) {
    run("go ponder wtime 1000 btime 1000");
    EXPECT_EQ(go_request, 2);
    run("go wtime 1000 btime 1000");
    EXPECT_EQ(go_request, 1);
}

// A bare "go" must not find words left over from the previous command, so the earlier depth and
// node limits do not return.
TEST_F(UciCommand, GoAloneReadsNothingOfAnEarlierCommand) {
    run("go depth 7 nodes 100");
    EXPECT_EQ(run("go"), "");
    EXPECT_EQ(depth_limit, MAX_DEPTH);
    EXPECT_EQ(node_limit, 0u);
    EXPECT_EQ(moves_per_control, 0);
}

// A go without clock words restores the last clocks a go gave, not what clock_seconds holds. A go
// with one clock updates only that side. ucinewgame resets the remembered clocks to 60 seconds.
TEST_F(UciCommand, GoWithoutClocksTakesTheLastClocksGiven) {
    run("go wtime 7000 btime 8000");
    // This overwrite shows that the next go restores the white clock from the remembered value.
    clock_seconds[WHITE] = 360000;  // what a search with fixed limits leaves on the clock
    run("go");
    EXPECT_DOUBLE_EQ(clock_seconds[WHITE], 7);
    EXPECT_DOUBLE_EQ(clock_seconds[BLACK], 8);
    run("go btime 1000");
    EXPECT_DOUBLE_EQ(clock_seconds[WHITE], 7);
    EXPECT_DOUBLE_EQ(clock_seconds[BLACK], 1);
    run("ucinewgame");
    run("go");
    EXPECT_DOUBLE_EQ(clock_seconds[WHITE], 60);
}

// With search_state 0 no search is running, so stop prints nothing and leaves stop_flag at 0.
TEST_F(UciCommand, StopWithoutSearchDoesNothing) {
    EXPECT_EQ(run("stop"), "");
    EXPECT_EQ(search_state, 0);
    EXPECT_EQ(stop_flag, 0);
}

// ponderhit moves state 2 to 1. stop does the same, sets stop_flag to 1 and clears
// infinite_search.
TEST_F(UciCommand, StopAndPonderhitChangeTheSearchState) {
    search_state = 2;
    run("ponderhit");
    EXPECT_EQ(search_state, 1);
    search_state = 2;
    infinite_search = true;
    run("stop");
    EXPECT_EQ(search_state, 1);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_FALSE(infinite_search);
}

// A go over a held ponder search moves the state to 1 and sets stop_flag to 2, then requests the
// new search.
TEST_F(UciCommand, GoReleasesAHeldPonderSearch) {
    search_state = 2;
    run("go depth 3");
    EXPECT_EQ(search_state, 1);  // reported before the new search starts
    EXPECT_EQ(stop_flag, 2);
    EXPECT_EQ(go_request, 1);
}

// quit raises quit_flag and sets stop_flag to 2, the value a go uses to abandon a held ponder
// search.
TEST_F(UciCommand, QuitAbandonsAndEnds) {
    run("quit");
    EXPECT_EQ(quit_flag, 1);
    EXPECT_EQ(stop_flag, 2);
}

// ucinewgame sets sudden death: 0 moves per control, with 60 seconds on the clock and as fixed
// time. It drops the undo history but keeps the board.
TEST_F(UciCommand, UcinewgameSetsSuddenDeathAndForgetsTheHistory) {
    run("position startpos moves e2e4 e7e5");
    std::string fen = game_fen();
    run("ucinewgame");
    EXPECT_EQ(moves_per_control, 0);
    EXPECT_DOUBLE_EQ(clock_seconds[WHITE], 60);
    EXPECT_DOUBLE_EQ(fixed_time, 60);
    EXPECT_EQ(game_record()->undo_count, 0);
    EXPECT_EQ(game_fen(), fen);
}

// ---- position ----

TEST_F(UciCommand, PositionStartposWithMoves) {
    // Each move adds one undo entry, and the slot after the last ply holds MOVE_NONE.
    EXPECT_EQ(run("position startpos moves e2e4 e7e5"), "");
    EXPECT_EQ(game_fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6");
    EXPECT_EQ(game_record()->undo_count, 2);
    EXPECT_EQ(game_record()->undo_stack[2].move, MOVE_NONE);
}

// A FEN without moves clears the earlier history, and its counters "5 40" do not appear in the FEN
// read back.
TEST_F(UciCommand, PositionFenWithoutMovesHasNoHistory) {
    run("position startpos moves e2e4");
    EXPECT_EQ(run("position fen 4k3/8/8/8/8/8/4P3/4K3 b - - 5 40"), "");
    EXPECT_EQ(game_fen(), "4k3/8/8/8/8/8/4P3/4K3 b - -");
    EXPECT_EQ(game_record()->undo_count, 0);
}

// Each row gives the command, the first word that is no legal move, and the plies kept before it.
// A repeated move, a two-square king step, a three-square pawn push, an off-board square, a short
// word, upper case and blocked castling each stop the list there.
TEST_F(UciCommand, PositionStopsAtTheFirstIllegalMoveKeepingTheOnesBefore) {
    const struct { const char* command; const char* word; int plies; } cases[] = {
        {"position startpos moves e2e4 e2e4 d2d4", "e2e4", 1},
        {"position startpos moves e2e4 e7e5 e1e3 g1f3", "e1e3", 2},
        {"position startpos moves e2e5", "e2e5", 0},
        {"position startpos moves i2i4", "i2i4", 0},
        {"position startpos moves e2", "e2", 0},
        {"position startpos moves g1f3 E7E5", "E7E5", 1},
        {"position startpos moves e1g1", "e1g1", 0}};
    for (const auto& c : cases) {
        std::string out = run(c.command);
        EXPECT_EQ(out, std::string("info string no legal move: ") + c.word +
                           " (it and the moves after it are ignored)\n") << c.command;
        EXPECT_EQ(game_record()->undo_count, c.plies) << c.command;
        EXPECT_EQ(game_record()->undo_stack[c.plies].move, MOVE_NONE) << c.command;
    }
}

// A pawn move to the last rank needs its piece letter; with "n" it becomes a knight.
TEST_F(UciCommand, PromotionNeedsItsLetter) {
    const char* fen = "position fen 8/4P3/8/8/8/8/k7/4K3 w - -";
    std::string out = run(std::string(fen) + " moves e7e8");
    EXPECT_NE(out.find("no legal move: e7e8 "), std::string::npos);
    EXPECT_EQ(game_record()->undo_count, 0);
    run(std::string(fen) + " moves e7e8n");
    EXPECT_EQ(game_fen(), "4N3/8/8/8/8/8/k7/4K3 b - -");
}

// The list includes the en passant capture e5d6 and both sides castling written as king moves, so
// no castling rights remain.
TEST_F(UciCommand, CastlingAndEnPassantAreMatched) {
    run("position startpos moves e2e4 g8f6 e4e5 d7d5 e5d6 e7d6 g1f3 f8e7 f1e2 e8g8 e1g1");
    EXPECT_EQ(game_record()->undo_count, 11);
    EXPECT_EQ(game_fen(), "rnbq1rk1/ppp1bppp/3p1n2/8/8/5N2/PPPPBPPP/RNBQ1RK1 b - -");
}

// No kings, seven ranks, an unknown side to move or nothing after "fen" each give the illegal EPD
// message. The board and its one-move history stay as they were, and the following moves are not
// played.
TEST_F(UciCommand, UnsoundFenLeavesThePreviousPosition) {
    run("position startpos moves d2d4");
    std::string before = game_fen();
    const char* bad[] = {"position fen 8/8/8/8/8/8/8/8 w - -",
                         "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq -",
                         "position fen 4k3/8/8/8/8/8/8/4K3 x - -",
                         "position fen"};
    for (const char* command : bad) {
        EXPECT_EQ(run(std::string(command) + " moves e2e4"), "info string Illegal EPD record\n") << command;
        EXPECT_EQ(game_fen(), before) << command;
        EXPECT_EQ(game_record()->undo_count, 1) << command;
    }
}

// Without startpos or fen, "position" prints nothing and keeps the game as it was.
TEST_F(UciCommand, PositionWithoutSetUpWordIsIgnored) {
    run("position startpos moves e2e4");
    EXPECT_EQ(run("position"), "");
    EXPECT_EQ(run("position moves d2d4"), "");
    EXPECT_EQ(game_record()->undo_count, 1);
}

// "position startpos" with no moves or an empty move list returns to the start with no history and
// replays nothing from the last command.
TEST_F(UciCommand, OneWordPositionReadsNothingOfTheLastCommand) {
    run("position startpos moves e2e4 e7e5");
    run("position startpos");
    EXPECT_EQ(game_record()->undo_count, 0);
    EXPECT_EQ(game_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    run("position startpos moves");
    EXPECT_EQ(game_record()->undo_count, 0);
}

// e1d2 takes the rook and is legal. Moves that leave the king attacked, and empty text, give
// MOVE_NONE.
TEST_F(UciCommand, LegalMoveFromTextNamesOnlyLegalMoves) {
    run("position fen 4k3/8/8/8/8/8/3r4/4K3 w - -");
    EXPECT_NE(legal_move_from_text("e1d2"), MOVE_NONE);
    EXPECT_EQ(legal_move_from_text("e1e2"), MOVE_NONE);  // still attacked by the rook
    EXPECT_EQ(legal_move_from_text("e1d1"), MOVE_NONE);
    EXPECT_EQ(legal_move_from_text(""), MOVE_NONE);
}

}  // namespace
