// Move ordering, the staged picker, move classes, history arithmetic and the quiescence search.
#include <set>
#include <vector>

#include "core_search_fixture.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/quiesce.h"

namespace {

// A search record holding the game position at the root ply, ordering tables as a search
// starts them.
class Picker : public CoreSearchTest {
protected:
    // Sets up the record at ply 1 with no hash move, killers or countermoves. Every ply's current
    // entry points at a MOVE_END slot, so no ancestor carries the MOVE_NONE entry that the node
    // tests use to mark a null move.
    ThreadData& root(const char* fen) {
        EXPECT_TRUE(set_fen(fen));
        prepare_search();
        ThreadData& t = record();
        t.ply = 1;
        // The check-evasion test sets last_move, and the countermove table is looked up from that
        // move's target square; MOVE_NONE keeps the other tests from picking up a countermove.
        t.last_move = MOVE_NONE;
        // The generated list starts one slot in because move_buffer[0] is the MOVE_END sentinel
        // that every ply's current pointer uses.
        t.ply_stack[1].move_list = &t.move_buffer[1];
        PlyEntry& e = t.ply_stack[1];
        e.hash_move = e.null_killer = e.killer[0] = e.killer[1] = e.check_killer = MOVE_NONE;
        e.moves_searched = 0;
        e.tb_wdl = -1;
        t.move_buffer[0].move = MOVE_END;
        for (PlyEntry& p : t.ply_stack) p.current = &t.move_buffer[0];
        // Uniform history of 2048 gives each quiet move the score 2048 / 128 = 16, the baseline
        // the ordering tests compare against.
        for (auto& row : t.history)
            for (int16_t& h : row) h = 2048;
        for (auto& row : t.countermove)
            for (uint16_t& c : row) c = MOVE_NONE;
        return t;
    }
    static Move move(const char* text) {
        // Squares are numbered a1 = 0 through h8 = 63 along the ranks, so "e4" gives 4 + 8 * 3 =
        // 28.
        int from = (text[0] - 'a') + 8 * (text[1] - '1');
        int to = (text[2] - 'a') + 8 * (text[3] - '1');
        // No promotion flag is added here; callers OR PROMO_ values into the result.
        return make_move_code(from, to);
    }
    // Every move the picker hands out, in order.
    std::vector<std::string> picked(ThreadData& t, int in_check) {
        std::vector<std::string> out;
        // Resetting the stage lets the picker start again from the hash move on each call;
        // next_move returns null once every stage is used up.
        t.ply_stack[1].stage = STAGE_HASH;
        while (MoveEntry* m = next_move(t.pos, in_check)) out.push_back(text(m->move));
        return out;
    }
    static int count_pseudo_legal(ThreadData& t) {
        gen_all_moves(t.pos);
        int n = 0;
        // This counts every generated entry up to the sentinel, so it includes pseudo-legal moves
        // that may not be legal.
        for (MoveEntry* m = t.ply_stack[1].move_list; m->move != MOVE_END; m++) n++;
        return n;
    }
};

// Black pawns b5, d5 guarded by c6: exd5 is a good capture, the knight captures lose.
constexpr const char* CAPTURES = "4k3/8/2p5/1p1p4/4P3/2N5/8/R3K3 w - -";

TEST_F(Picker, HashMoveThenGoodCapturesThenKillersThenQuietsThenBadCaptures) {
    ThreadData& t = root(CAPTURES);
    const int all = count_pseudo_legal(t);
    t.ply_stack[1].hash_move = move("a1a7");
    t.ply_stack[1].killer[0] = move("e1f2");
    auto order = picked(t, 0);
    // The total is one more than the generated list because the hash move is handed out twice.
    ASSERT_EQ(int(order.size()), all + 1);  // the hash move comes again among the quiets
    EXPECT_EQ(order[0], "a1a7");
    EXPECT_EQ(order[1], "e4d5");
    EXPECT_EQ(order[2], "e1f2");
    // Losing captures score 8 + pawn and come after every quiet move (16).
    std::set<std::string> last_two = {order[all - 1], order[all]};
    EXPECT_EQ(last_two, (std::set<std::string>{"c3b5", "c3d5"}));
}

TEST_F(Picker, InCheckTheCheckKillerLeadsTheCountermove) {
    // White king in check from the rook on e8; evasions are king moves and interpositions.
    ThreadData& t = root("4r1k1/8/8/8/8/8/3N4/R3K3 w - -");
    t.last_move = move("a8e8");
    t.ply_stack[1].check_killer = move("e1f2");
    // Square 60 is e8, where the checking rook landed, so this countermove entry is keyed by that
    // rook and its square.
    t.countermove[t.pos.board[60]][60] = move("d2e4");
    auto order = picked(t, 1);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "e1f2");
    EXPECT_EQ(order[1], "d2e4");
}

TEST_F(Picker, AfterSixteenMovesTheRestComeInListOrder) {
    ThreadData& t = root("4k3/8/8/8/8/8/8/R3K2R w KQ -");
    PlyEntry& e = t.ply_stack[1];
    e.stage = STAGE_HASH;
    MoveEntry* first = next_move(t.pos, 0);
    ASSERT_NE(first, nullptr);
    // Setting the count to 16 by hand has the same effect as sixteen searched moves, which is the
    // point where the picker stops choosing by score.
    e.moves_searched = 16;
    MoveEntry* second = next_move(t.pos, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(e.stage, STAGE_REST);
    // From here the entries follow one another in the list.
    MoveEntry* third = next_move(t.pos, 0);
    // In STAGE_REST the entries come in stored order, so the next one is the adjacent array
    // element.
    EXPECT_EQ(third, second + 1);
}

TEST_F(Picker, ScoreMovesByKind) {
    ThreadData& t = root("4k3/1P6/8/3p4/4P3/8/8/4K2R w K -");
    PlyEntry& e = t.ply_stack[1];
    e.hash_move = move("h1h5");
    e.killer[1] = move("e1d2");
    // A history of 1000 gives the quiet move e1f1 the score 1000 / 128 = 7 under integer division.
    t.history[piece_code(WHITE, KING)][move_to(move("e1f1"))] = 1000;
    gen_all_moves(t.pos);
    score_moves(t.pos, e.move_list);
    auto score_of = [&](const char* m, Move flags = 0) {
        for (MoveEntry* x = e.move_list; x->move != MOVE_END; x++)
            if (x->move == Move(move(m) | flags)) return int(x->score);
        ADD_FAILURE() << m;
        return -1;
    };
    EXPECT_EQ(score_of("h1h5"), 255);
    EXPECT_EQ(score_of("e4d5"), 209);                 // pawn takes pawn
    EXPECT_EQ(score_of("b7b8", PROMO_QUEEN), 199);
    EXPECT_EQ(score_of("b7b8", PROMO_KNIGHT), 16);    // under-promotion: a quiet move
    // The second killer scores the quiet baseline of 16 plus a bonus of 64.
    EXPECT_EQ(score_of("e1d2"), 16 + 64);
    EXPECT_EQ(score_of("e1f1"), 1000 / 128);
}

TEST_F(Picker, PickBestMoveTakesTheFirstOfEqualScores) {
    // The best score, 9, is first reached at move 2, which is swapped with move 1. That gives the
    // order 2, 1, 3, and move 3 with the same score stays in place.
    MoveEntry list[4] = {{1, 5, 0, 0}, {2, 9, 0, 0}, {3, 9, 0, 0}, {MOVE_END, 0, 0, 0}};
    pick_best_move(list);
    EXPECT_EQ(list[0].move, 2);
    EXPECT_EQ(list[1].move, 1);
    EXPECT_EQ(list[2].move, 3);
    // The sentinel's score of 100 is ignored, so a one-entry list stays as it is.
    MoveEntry single[2] = {{7, -3, 0, 0}, {MOVE_END, 100, 0, 0}};
    pick_best_move(single);
    EXPECT_EQ(single[0].move, 7);
}

TEST_F(Picker, NoLegalMoveTellsMateFromStalemate) {
    struct Case {
        const char* fen;
        int in_check;
        int expected;
    } cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - -", 1, 1},
        {"k7/2Q5/1K6/8/8/7P/8/8 b - -", 0, 2},
        {"k7/8/1K6/8/8/8/8/7Q b - -", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ThreadData& t = root(c.fen);
        // The expected values are 1 when the checked side has no move, 2 when the side has no move
        // and is not in check, and 0 when a legal move exists.
        EXPECT_EQ(no_legal_move(t.pos, c.in_check), c.expected);
    }
}

struct ClassCase {
    const char* fen;
    const char* move;
    Move flags;
    int expected;
};

TEST_F(Picker, MoveClasses) {
    const ClassCase cases[] = {
        {"4k3/8/8/3p4/4P3/2N5/8/4K3 w - -", "c3d5", 0, CLASS_CAPTURE},
        // A pawn capture onto the fifth rank that leaves the pawn passed counts both ways.
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", 0, CLASS_CAPTURE | CLASS_PAWN_PUSH},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", "a1a8", 0, CLASS_CHECK},
        {"4k3/8/8/8/4N3/8/8/4RK2 w - -", "e4c3", 0, CLASS_CHECK | CLASS_DISCOVERED},
        {"4k3/8/8/8/4N3/8/8/4RK2 w - -", "e4d6", 0, CLASS_CHECK},  // checks by itself first
        {"7k/8/1P6/8/8/8/8/4K3 w - -", "b6b7", 0, CLASS_SEVENTH},
        {"8/1P6/7k/8/8/8/8/4K3 w - -", "b7b8", PROMO_QUEEN, CLASS_QUEEN_PROMOTION},
        {"8/1P6/7k/8/8/8/8/4K3 w - -", "b7b8", PROMO_ROOK, CLASS_PAWN_PUSH},
        {"7k/1P6/8/8/8/8/8/4K3 w - -", "b7b8", PROMO_ROOK, CLASS_PAWN_PUSH | CLASS_CHECK},
        {"7k/8/8/8/1P6/8/8/4K3 w - -", "b4b5", 0, CLASS_PAWN_PUSH},         // passed
        {"7k/2p5/8/8/1P6/8/8/4K3 w - -", "b4b5", 0, 0},                     // c7 guards
        {"7k/8/8/8/8/1P6/8/4K3 w - -", "b3b4", 0, 0},
        {"4k3/2p5/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 0, CLASS_CAPTURE},     // en passant
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " " << c.move);
        ThreadData& t = root(c.fen);
        Move m = Move(move(c.move) | c.flags);
        // The entry carries the move, a score, the moving piece and the piece on the target
        // square, the same fields classify_move reads.
        MoveEntry e{m, 0, t.pos.board[move_from(m)], t.pos.board[move_to(m)]};
        EXPECT_EQ(classify_move(t.pos, WHITE, e), c.expected);
    }
}

TEST_F(Picker, HistoryRewardAndPenaltyArithmetic) {
    ThreadData& t = root(CAPTURES);
    MoveEntry e{move("a1a7"), 0, uint8_t(piece_code(WHITE, ROOK)), 0};
    int16_t& h = t.history[e.piece][move_to(e.move)];
    // Each pair is the history before and after one bonus. The values fit a step of 128 - h / 64,
    // truncated toward zero: 2048 gains 96, -100 gains 129, and 8192 stays put.
    const int cases[][2] = {{2048, 2144}, {-100, 29}, {8192, 8192}, {0, 128}};
    for (const auto& c : cases) {
        h = int16_t(c[0]);
        history_bonus(t, e);
        // The streamed value names the failing starting history.
        EXPECT_EQ(h, c[1]) << c[0];
    }
}

class Quiescence : public Picker {
protected:
    int run(ThreadData& t, int stand, int alpha, int beta, int q = 0) {
        // The static eval at ply 1 is the stand-pat score quiesce starts from, so each test can
        // set it directly.
        t.ply_stack[1].static_eval = int16_t(stand);
        for (Move& m : line) m = MOVE_NONE;
        // Ply 1 and the clean line let the tests read the principal move from line[1].
        return quiesce(t.pos, t.pos.side_to_move, 1, q, alpha, beta, 0, line);
    }
    PvLine line;
};

TEST_F(Quiescence, StandPatAtOrAboveBetaReturnsBeta) {
    ThreadData& t = root("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    // Stand-pat at or above beta returns beta itself rather than the larger stand-pat value, even
    // when it equals beta.
    EXPECT_EQ(run(t, 120, -50, 100), 100);
    EXPECT_EQ(run(t, 100, -50, 100), 100);
}

TEST_F(Quiescence, QuietPositionKeepsTheBetterOfAlphaAndStandPat) {
    ThreadData& t = root("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    EXPECT_EQ(run(t, 30, -50, 100), 30);
    EXPECT_EQ(run(t, 30, 60, 100), 60);
    // No capture raised alpha, so no move was written into the line.
    EXPECT_EQ(line[1], MOVE_NONE);
}

TEST_F(Quiescence, WinsAHangingQueen) {
    ThreadData& t = root("4k3/8/8/3q4/8/8/8/3RK3 w - -");
    // A stand-pat of -900 leaves room for Rxd5 to lift the score above zero.
    int score = run(t, -900, -10000, 10000);
    EXPECT_GT(score, 0);
    EXPECT_EQ(text(line[1]), "d1d5");
}

TEST_F(Quiescence, RefutingMoveEndsTheLine) {
    ThreadData& t = root("4k3/8/8/3q4/8/8/8/3RK3 w - -");
    // With beta at -500 the queen capture already fails high, so the search returns at once and
    // leaves nothing after line[1].
    int score = run(t, -900, -10000, -500);
    EXPECT_GE(score, -500);
    EXPECT_EQ(text(line[1]), "d1d5");
    EXPECT_EQ(line[2], MOVE_NONE);
}

}  // namespace
