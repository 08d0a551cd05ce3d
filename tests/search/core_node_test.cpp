// Node-level rules called directly: mate-distance pruning, table cut-offs, the futility drop,
// the null move, the quiescence delta test, and the root's aspiration windows.
#include <sstream>
#include <vector>

#include "core_search_fixture.h"
#include "search/node.h"
#include "search/quiesce.h"

namespace {

// Record 1 as the iteration driver leaves it after scoring the root, with the search
// standing at a node of the given ply (its ancestors' moves read as real moves).
class NodeSearch : public CoreSearchTest {
protected:
    ThreadData& at_ply(const char* fen, int ply) {
        EXPECT_TRUE(set_fen(fen));
        search(0);
        ThreadData& t = record();
        t.ply = int16_t(ply);
        t.iteration_depth = 10;
        for (PlyEntry& e : t.ply_stack) e.tb_wdl = -1;
        t.ply_stack[ply].move_list = t.move_buffer + 1000;
        return t;
    }
    int node(ThreadData& t, int depth, int alpha, int beta, int pv) {
        for (Move& m : line) m = MOVE_NONE;
        return search_node(t.pos, t.pos.side_to_move, t.ply, depth, alpha, beta, pv, line);
    }
    // Depth of the table entry of the record's position, -100 when there is none.
    int stored_depth(ThreadData& t) {
        HashHit hit;
        return probe_hash(t.pos, t.ply, hit) ? hit.depth : -100;
    }
    int eval_at(ThreadData& t) { return evaluate(&t, t.pos.side_to_move, t.ply, 0); }
    PvLine line;
};

constexpr const char* MIDDLEGAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
// White far ahead, and neither side has a capture.
constexpr const char* NO_CAPTURES = "7k/pp6/8/8/8/8/PP6/R2QK3 w - -";

TEST_F(NodeSearch, MateDistancePruningNarrowsTheWindow) {
    ThreadData& t = at_ply(MIDDLEGAME, 5);
    node(t, 1, -9999, -9990, 0);
    EXPECT_EQ(t.ply_stack[5].alpha, -9995);
    EXPECT_EQ(t.ply_stack[5].beta, -9990);

    // alpha at least 9999 - ply: nothing to gain, the node returns before its set-up.
    t.ply_stack[5].alpha = 1234;
    const uint64_t before = nodes();
    EXPECT_EQ(node(t, 3, 9994, 10000, 1), 9994);
    EXPECT_EQ(nodes(), before + 1);
    EXPECT_EQ(t.ply_stack[5].alpha, 1234);
}

struct CutCase {
    int ply, score, pv;
    int rule50, depth;
    bool cuts;
};

// A stored exact score cuts a principal-variation node only deep in the tree and only for a
// near-mate score; no node is cut when the fifty-move count plus the depth exceeds 89.
TEST_F(NodeSearch, TableCutOffRules) {
    const CutCase cases[] = {
        {12, 9000, 1, 0, 2, true},  {11, 9000, 1, 0, 2, false}, {12, 8999, 1, 0, 2, false},
        {12, -9000, 1, 0, 2, true}, {6, 500, 0, 86, 3, true},   {6, 500, 0, 87, 3, false},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "ply " << c.ply << " score " << c.score << " pv " << c.pv << " rule50 "
                                        << c.rule50);
        ThreadData& t = at_ply(MIDDLEGAME, c.ply);
        t.pos.rule50 = uint8_t(c.rule50);
        clear_hash_table();
        store_hash(t.pos, c.ply, 10, c.score, MOVE_NONE, -10000, 10000);
        const int alpha = c.pv ? -100 : -1, beta = c.pv ? 100 : 0;
        const int v = node(t, c.depth, alpha, beta, c.pv);
        if (c.cuts)
            EXPECT_EQ(v, c.score < 0 ? alpha : c.score);
        else
            EXPECT_TRUE(v >= alpha && v <= beta) << v;
    }
}

// A shallow node far below alpha drops into the quiescence search, which stores nothing;
// the move loop stores the node.
TEST_F(NodeSearch, FutilityDropAtDepthThreeUsesMargin150PerPly) {
    const struct {
        int below_alpha;
        bool drops;
    } cases[] = {{451, true}, {450, true}, {449, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below_alpha);
        ThreadData& t = at_ply(MIDDLEGAME, 4);
        clear_hash_table();
        const int alpha = eval_at(t) + c.below_alpha;
        node(t, 3, alpha, alpha + 1, 0);
        EXPECT_EQ(stored_depth(t), c.drops ? -100 : 3);
    }
}

// A null move that fails high returns beta up to depth 4 and reduces the node by four plies
// above it; it is never tried right after a null move or one ply after one.
TEST_F(NodeSearch, NullMoveReducesOrCutsAndNeverFollowsANullMove) {
    MoveEntry null_entry[2] = {{MOVE_NONE, 0, 0, 0}, {MOVE_END, 0, 0, 0}};
    const struct {
        int depth;
        int null_back;  // 0 none, 1 the parent's move was null, 2 the grandparent's
        int stored;
    } cases[] = {{4, 0, -100}, {5, 0, 1}, {8, 0, 4}, {4, 1, 4}, {5, 1, 5}, {5, 2, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " null " << c.null_back);
        ThreadData& t = at_ply(NO_CAPTURES, 6);
        clear_hash_table();
        if (c.null_back) t.ply_stack[6 - c.null_back].current = null_entry;
        const int beta = eval_at(t) - 500;
        const int v = node(t, c.depth, beta - 1, beta, 0);
        EXPECT_EQ(v, beta);
        EXPECT_EQ(stored_depth(t), c.stored);
    }
}

// With a stand-pat score of 0 and margin 150, a pawn capture is tried while best is below
// 250 and a knight capture while it is below 480.
TEST_F(NodeSearch, QuiescenceDeltaTestMargin) {
    const struct {
        const char* fen;
        int alpha;
        bool searched;
    } cases[] = {
        {"4k3/7p/8/3p4/4P3/8/8/4K3 w - -", 249, true},
        {"4k3/7p/8/3p4/4P3/8/8/4K3 w - -", 250, false},
        {"4k3/7p/8/3n4/8/4N3/8/4K3 w - -", 479, true},
        {"4k3/7p/8/3n4/8/4N3/8/4K3 w - -", 480, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " alpha " << c.alpha);
        ThreadData& t = at_ply(c.fen, 3);
        t.ply_stack[3].static_eval = 0;
        for (Move& m : line) m = MOVE_NONE;
        const uint64_t before = nodes();
        const int v = quiesce(t.pos, WHITE, 3, -1, c.alpha, 5000, 0, line);
        EXPECT_EQ(nodes() > before, c.searched);
        if (!c.searched) {
            EXPECT_EQ(v, c.alpha);
        }
    }
}

// Scores of the analysis lines printed for one depth, in order.
std::vector<int> line_scores(const std::string& output, int depth) {
    std::vector<int> scores;
    std::istringstream in(output);
    std::string text;
    const std::string prefix = "info depth " + std::to_string(depth) + " ";
    while (std::getline(in, text)) {
        if (text.rfind(prefix, 0) != 0) continue;
        size_t at = text.find(" score cp ");
        if (at != std::string::npos) scores.push_back(std::stoi(text.substr(at + 10)));
    }
    return scores;
}

// At depth 4 the window is prev -+ (max(15, 60 - 16) + |prev| / 16) = prev -+ 231; every
// failure doubles the widening (at least 25) and prints the bound it failed on.
TEST_F(NodeSearch, AspirationWindowWidensByDoubling) {
    const struct {
        int prev;
        std::vector<int> fails;
    } cases[] = {{3000, {2769, 2307, 1383}}, {-3000, {-2769, -2307, -1383}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prev);
        ASSERT_TRUE(set_fen(MIDDLEGAME));
        clear_hash_table();
        print_threshold = NEVER_PRINT;
        search(3);
        ThreadData& t = record();
        stop_flag = 0;
        t.root_score = int16_t(c.prev);
        t.score_at_depth[4] = -10000;
        print_threshold = 0.0;
        testing::internal::CaptureStdout();
        search_root(t.pos, t.pos.side_to_move, 4, 0);
        const std::vector<int> scores = line_scores(testing::internal::GetCapturedStdout(), 4);
        ASSERT_GE(scores.size(), c.fails.size() + 1);
        EXPECT_EQ(std::vector<int>(scores.begin(), scores.begin() + 3), c.fails);
        EXPECT_GT(scores[3], -500);
        EXPECT_LT(scores[3], 500);
    }
}

}  // namespace
