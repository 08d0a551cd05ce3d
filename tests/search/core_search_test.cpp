// Whole searches on one record: mates, draws, contempt, determinism, limits, MultiPV; publishing.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "core_search_fixture.h"
#include "search/node.h"
#include "search/ordering.h"

namespace {

using SearchResult = CoreSearchTest;

TEST_F(SearchResult, MateInOneFoundAtDepthOne) {
    ASSERT_TRUE(set_fen("6k1/5ppp/8/8/8/8/8/R5K1 w - -"));
    search(1);
    EXPECT_EQ(best_score.load(), 9998);
    EXPECT_EQ(best_depth.load(), 1);
    EXPECT_EQ(best_move_text(), "a1a8");
    // A mate within reach ends the deepening early, whatever the depth limit.
    search(10);
    EXPECT_EQ(best_score.load(), 9998);
    EXPECT_LT(record().iteration_depth.load(), 10);
}

TEST_F(SearchResult, MateInTwoAvoidsTheStalematingTry) {
    // Qc7 stalemates; Qa2+ Kb8 Qg8 mates.
    ASSERT_TRUE(set_fen("k7/8/1K6/8/8/7P/7Q/8 w - -"));
    search(5);
    EXPECT_EQ(best_score.load(), 9996);
    EXPECT_NE(best_move_text(), "h2c7");
    EXPECT_NE(best_move(), MOVE_NONE);
    EXPECT_NE(best_pv[3], MOVE_NONE);  // the line reaches the mate
}

TEST_F(SearchResult, MatedSideSeesMinus9997) {
    // Kb8 is forced, then Qg8 mates.
    ASSERT_TRUE(set_fen("k7/8/1K6/8/8/8/8/6Q1 b - -"));
    search(4);
    EXPECT_EQ(best_score.load(), -9997);
    EXPECT_EQ(best_move_text(), "a8b8");
}

struct TerminalCase {
    const char* fen;
    int score;
};

TEST_F(SearchResult, MateOrStalemateAtTheRootReturnsAtOnce) {
    const TerminalCase cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - -", -9999},   // checkmated
        {"k7/2Q5/1K6/8/8/7P/8/8 b - -", 0},      // stalemated
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(set_fen(c.fen));
        search(8);
        EXPECT_EQ(best_score.load(), c.score);
        EXPECT_EQ(best_depth.load(), 1);
        EXPECT_EQ(best_move(), MOVE_NONE);
        EXPECT_EQ(stop_flag.load(), 3);
        EXPECT_EQ(nodes(), 0u);
    }
}

TEST_F(SearchResult, DepthZeroOnlyScoresTheRoot) {
    ASSERT_TRUE(set_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"));
    search(0);
    EXPECT_EQ(nodes(), 0u);
    EXPECT_EQ(best_depth.load(), 0);
    EXPECT_EQ(record().root_eval, record().root_score.load());
    EXPECT_EQ(record().root_eval, evaluate(&record(), BLACK, 1, 0));
    Position& pos = record().pos;
    EXPECT_TRUE(is_legal_move(pos, BLACK, best_move()));  // still an answer
}

TEST_F(SearchResult, PerpetualCheckSavesTwoRooksDown) {
    ASSERT_TRUE(set_fen("6k1/6p1/8/7Q/8/8/rr4PP/7K w - -"));
    search(8);
    EXPECT_EQ(best_score.load(), 0);
}

struct ContemptCase {
    int draw_score;
    int game_plies;  // plies played before the position, search path excluded
    int expected;
};

// The repetition scores the root side's contempt, halved after 100 plies of game and
// search, and nothing after 200. (White holds a queen against two rooks that threaten mate:
// with a positive contempt it takes the perpetual check.)
TEST_F(SearchResult, RepetitionScoresContemptTaperedByGameLength) {
    const ContemptCase cases[] = {
        // 31 halves to 15 for either side: -31 / 2 truncates to -15 at black's nodes.
        {25, 0, 25}, {31, 150, 15}, {25, 150, 12}, {25, 230, 0},
    };
    for (const ContemptCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "draw_score " << c.draw_score << " plies " << c.game_plies);
        ASSERT_TRUE(set_fen("6k1/6p1/8/7Q/8/8/rr4PP/7K w - -"));
        ThreadData& game = *game_record();
        // Earlier game moves that never repeat the position (keys no position has).
        for (int i = 0; i < c.game_plies; i++) game.undo_stack[i] = UndoEntry{MOVE_NONE, 0, NO_SQUARE, 0, 0, 0, 0};
        game.undo_count = int16_t(c.game_plies);
        param_block.draw_score = int16_t(c.draw_score);
        clear_hash_table();
        search(8);
        EXPECT_EQ(best_score.load(), c.expected);
    }
}

TEST_F(SearchResult, FiftyMoveRuleDrawsUnlessTheLastMoveMates) {
    // Queen against king, 99 plies without capture or pawn move: every quiet move reaches
    // the hundredth ply and draws, the mate in one still wins.
    ASSERT_TRUE(set_fen("7k/8/6K1/8/8/8/8/1Q6 w - -"));
    game_record()->pos.rule50 = 99;
    search(4);
    EXPECT_EQ(best_score.load(), 9998);
    EXPECT_EQ(best_move_text(), "b1b8");

    ASSERT_TRUE(set_fen("7k/8/8/5K2/8/8/8/1Q6 w - -"));
    game_record()->pos.rule50 = 99;
    search(4);
    EXPECT_EQ(best_score.load(), 0);
    ASSERT_TRUE(set_fen("7k/8/8/5K2/8/8/8/1Q6 w - -"));
    game_record()->pos.rule50 = 60;
    search(4);
    EXPECT_GT(best_score.load(), 500);
}

constexpr const char* MIDDLEGAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";

TEST_F(SearchResult, SameDepthGivesSameNodesAndLineAfterClearing) {
    const char* fens[] = {MIDDLEGAME, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"};
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        ASSERT_TRUE(set_fen(fen));
        clear_hash_table();
        search(7);
        const uint64_t first_nodes = nodes();
        const int first_score = best_score.load();
        std::vector<Move> first_line(best_pv + 1, best_pv + PV_LENGTH);

        clear_hash_table();
        search(7);
        EXPECT_EQ(nodes(), first_nodes);
        EXPECT_EQ(best_score.load(), first_score);
        EXPECT_EQ(std::vector<Move>(best_pv + 1, best_pv + PV_LENGTH), first_line);

        search(7);  // the table keeps the first run's work
        EXPECT_LT(nodes(), first_nodes);
    }
}

TEST_F(SearchResult, NodeLimitStopsNearTheLimit) {
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    node_limit = 30000;
    search(30);
    EXPECT_GE(nodes(), 30000u);
    EXPECT_LE(nodes(), 30000u + 64);
    EXPECT_EQ(stop_flag.load(), 1);
    EXPECT_GE(best_depth.load(), 2);
    EXPECT_NE(best_move(), MOVE_NONE);
}

// A stop that comes before the first root move is searched still leaves a legal move.
TEST_F(SearchResult, EarlyStopKeepsTheFirstRootMove) {
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    depth_limit = 10;
    prepare_search();
    stop_flag = 1;
    iterative_deepening(1);
    const Move m = best_move();
    ASSERT_NE(m, MOVE_NONE);
    Position& pos = record().pos;
    EXPECT_TRUE(is_legal_move(pos, pos.side_to_move, m));
    EXPECT_EQ(best_depth.load(), 0);
}

// Threat words of the root position as the evaluation reports them at another ply.
std::pair<int, int> threat_words(ThreadData& t) {
    PlyEntry& e = t.ply_stack[5];
    e.threat[WHITE] = e.threat[BLACK] = 0;
    e.eval_draw = 0;
    evaluate(&t, t.pos.side_to_move, 5, 0);
    return {e.threat[WHITE], e.threat[BLACK]};
}

// The root entry's threat words and draw mark left by an earlier search must not leak into
// the root evaluation, and through it into the evaluation cache.
TEST_F(SearchResult, StaleRootThreatWordsChangeNothing) {
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    clear_eval_caches();
    search(6);
    const uint64_t clean_nodes = nodes();
    const int clean_eval = record().root_eval;
    clear_eval_caches();
    const auto clean_threats = threat_words(record());

    clear_eval_caches();
    clear_hash_table();
    record().ply_stack[1].threat[WHITE] = 20000;
    record().ply_stack[1].threat[BLACK] = 20000;
    record().ply_stack[1].eval_draw = 1;
    search(6);
    EXPECT_EQ(record().root_eval, clean_eval);
    EXPECT_EQ(nodes(), clean_nodes);
    EXPECT_EQ(threat_words(record()), clean_threats);  // read back from the cache
}

TEST_F(SearchResult, EverySearchStackEntryStartsAtTheListSentinel) {
    ASSERT_EQ(alloc_thread_data(1), 0);  // a fresh, zero-filled record
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    depth_limit = 1;
    prepare_search();
    stop_flag = 1;  // stop at once: only the set-up runs
    iterative_deepening(1);
    ThreadData& t = record();
    const int reached = t.seldepth.load();
    for (int p = 0; p < MAX_PLY; p++) {
        SCOPED_TRACE(p);
        ASSERT_NE(t.ply_stack[p].current, nullptr);
        EXPECT_GE(t.ply_stack[p].current, t.move_buffer);
        EXPECT_LT(t.ply_stack[p].current, t.move_buffer + MOVE_BUFFER_SIZE);
        if (p == 0 || p > reached + 1) {
            EXPECT_EQ(t.ply_stack[p].current->move, MOVE_END);
        }
    }
    search(8);  // a fresh record searches deep enough for capture tests and null moves
    EXPECT_NE(best_move(), MOVE_NONE);
}

// Nine queens a side: the longest lists; every list start leaves room for a whole list.
TEST_F(SearchResult, CrowdedBoardStaysInsideTheMoveBuffer) {
    ASSERT_TRUE(set_fen("kqqqq3/qqqqq3/8/8/8/8/3QQQQQ/3QQQQK w - -"));
    search(4);
    ThreadData& t = record();
    for (int p = 0; p < MAX_PLY; p++)
        EXPECT_LE(t.ply_stack[p].move_list, t.move_buffer + MOVE_BUFFER_SIZE - MAX_LIST_MOVES) << p;
    EXPECT_NE(best_move(), MOVE_NONE);
}

struct InfoLine {
    int multipv;
    int score;
    std::string move;
};

// Analysis lines of one search, by depth.
std::map<int, std::vector<InfoLine>> parse_info_lines(const std::string& output) {
    std::map<int, std::vector<InfoLine>> by_depth;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        int k, depth, score;
        char first[16];
        if (line.rfind("info multipv", 0) != 0) continue;
        if (std::sscanf(line.c_str(), "info multipv %d depth %d", &k, &depth) != 2) continue;
        size_t cp = line.find(" score cp ");
        size_t pv = line.find(" pv ");
        if (cp == std::string::npos || pv == std::string::npos) continue;
        if (std::sscanf(line.c_str() + cp, " score cp %d", &score) != 1) continue;
        if (std::sscanf(line.c_str() + pv, " pv %15s", first) != 1) continue;
        by_depth[depth].push_back({k, score, first});
    }
    return by_depth;
}

// Line k searches the root moves from entry k on, so each depth shows k different moves in
// line order; the lines of the last depth are the first k entries of the root list.
TEST_F(SearchResult, MultiPvGivesDistinctMovesInLineOrder) {
    ASSERT_TRUE(set_fen(MIDDLEGAME));
    multipv_lines = 3;
    print_threshold = 0.0;
    testing::internal::CaptureStdout();
    search(5);
    const std::string output = testing::internal::GetCapturedStdout();
    auto by_depth = parse_info_lines(output);
    ASSERT_EQ(by_depth.size(), 5u) << output;
    for (auto& [depth, lines] : by_depth) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(lines.size(), 3u);
        std::set<std::string> moves;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(lines[i].multipv, i + 1);
            moves.insert(lines[i].move);
        }
        EXPECT_EQ(moves.size(), 3u);
    }
    const MoveEntry* list = record().ply_stack[1].move_list;
    for (int i = 0; i < 3; i++) EXPECT_EQ(text(list[i].move), by_depth[5][i].move);
}

TEST_F(SearchResult, MultiPvWithFewerMovesSearchesThemAll) {
    ASSERT_TRUE(set_fen("k7/8/1K6/8/8/8/8/7R b - -"));  // Kb8 is the only move
    multipv_lines = 3;
    search(3);
    EXPECT_EQ(best_move_text(), "a8b8");
    EXPECT_EQ(record().ply_stack[1].move_list[1].move, MOVE_END);
}

}  // namespace

namespace {

struct PublishCase {
    int held_score, held_depth;   // the published result before
    int score, depth;             // the record's offer
    bool taken;
};

class Publish : public CoreSearchTest {};

TEST_F(Publish, DeeperReplacesUnlessAMateIsHeldEqualDepthOnlyWhenBetter) {
    const PublishCase cases[] = {
        {30, 10, 40, 10, true},      {40, 10, 40, 10, false},    {40, 10, 39, 10, false},
        {500, 10, -200, 11, true},   {9990, 10, 200, 11, false}, {9898, 10, 200, 11, true},
        {200, 10, 9990, 9, true},    {9990, 10, 9990, 9, true},  {9992, 10, 9990, 9, false},
        {200, 10, 9899, 9, false},
    };
    ThreadData& t = record();
    const Move a = make_move_code(12, 28), b = make_move_code(11, 27);
    for (const PublishCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held_score << "@" << c.held_depth << " <- " << c.score << "@" << c.depth);
        best_score = int16_t(c.held_score);
        best_depth = int8_t(c.held_depth);
        set_pv_first_move(best_pv, a);
        best_move_change_depth = 3;
        t.root_score = int16_t(c.score);
        t.result_depth = uint8_t(c.depth);
        set_pv_first_move(t.root_pv, b);
        t.root_pv[2] = MOVE_NONE;
        publish_root_result(t);
        EXPECT_EQ(best_score.load(), c.taken ? c.score : c.held_score);
        EXPECT_EQ(best_depth.load(), c.taken ? c.depth : c.held_depth);
        EXPECT_EQ(best_move(), c.taken ? b : a);
        EXPECT_EQ(best_move_change_depth.load(), c.taken ? c.depth : 3);
    }
}

TEST_F(Publish, SameMoveKeepsTheChangeDepthAndHelpersNeverPublish) {
    ThreadData& t = record();
    const Move a = make_move_code(12, 28);
    best_score = 10;
    best_depth = 5;
    set_pv_first_move(best_pv, a);
    best_move_change_depth = 2;
    t.root_score = 20;
    t.result_depth = 6;
    set_pv_first_move(t.root_pv, a);
    publish_root_result(t);
    EXPECT_EQ(best_depth.load(), 6);
    EXPECT_EQ(best_move_change_depth.load(), 2);

    t.index = 2;
    t.result_depth = 9;
    publish_root_result(t);
    t.index = 1;
    EXPECT_EQ(best_depth.load(), 6);
}

}  // namespace
