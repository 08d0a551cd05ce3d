#include <fstream>
#include <map>
#include <sstream>

#include "board_helpers.h"
#include "test_setup.h"

namespace {

struct PerftCase {
    std::string id, fen;
    int depth;
    uint64_t count;
};

std::vector<PerftCase> tricky_cases() {
    std::vector<PerftCase> cases;
    std::ifstream in(testdata_path("perft/tricky.perft"));
    std::string line, id, fen;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "id") {
            words >> id;
        } else if (word == "epd") {
            fen = line.substr(4);
        } else if (word == "perft") {
            PerftCase c{id, fen, 0, 0};
            words >> c.depth >> c.count;
            cases.push_back(c);
        }
    }
    return cases;
}

// The file counts these positions as Chess960 (X-FEN): their castling letters name rooks off
// the corners or a king off e1/e8. Vesk plays standard castling only and its set-up drops such
// rights, so here they are counted without them (figures cross-checked with Stockfish given
// the same positions without those rights).
const std::map<std::pair<std::string, int>, uint64_t> standard_castling_counts = {
    {{"xfen-00", 1}, 21}, {{"xfen-00", 2}, 437}, {{"xfen-00", 3}, 9784}, {{"xfen-00", 4}, 215035},
    {{"xfen-01", 1}, 27}, {{"xfen-01", 2}, 681}, {{"xfen-01", 3}, 18151}, {{"xfen-01", 4}, 471750},
    {{"xfen-02", 1}, 33}, {{"xfen-02", 2}, 318}, {{"xfen-02", 3}, 8909}, {{"xfen-02", 4}, 118190},
    {{"xfen-03", 1}, 16}, {{"xfen-03", 2}, 239}, {{"xfen-03", 3}, 3834}, {{"xfen-03", 4}, 56763},
    {{"xfen-04", 1}, 19}, {{"xfen-04", 2}, 628}, {{"xfen-04", 3}, 12695}, {{"xfen-04", 4}, 403456},
    {{"asymmetrical-and-king-on-h", 1}, 14}, {{"asymmetrical-and-king-on-h", 2}, 206},
    {{"asymmetrical-and-king-on-h", 3}, 3660}, {{"asymmetrical-and-king-on-h", 4}, 64409},
    {{"asymmetrical-and-king-on-h", 5}, 1310762},
};

std::string castling_field(const std::string& fen) {
    std::istringstream words(fen);
    std::string board, side, castling;
    words >> board >> side >> castling;
    return castling;
}

// Every position of the file to every listed depth; counts above a million are left to
// the deep test.
void check_tricky(bool deep) {
    auto cases = tricky_cases();
    ASSERT_GE(cases.size(), 60u);
    for (const PerftCase& c : cases) {
        auto standard = standard_castling_counts.find({c.id, c.depth});
        uint64_t expected = standard == standard_castling_counts.end() ? c.count : standard->second;
        if ((expected > 1000000) != deep) continue;
        testing::internal::CaptureStdout();
        uint64_t count = perft_of(c.fen.c_str(), c.depth);
        std::string printed = testing::internal::GetCapturedStdout();
        bool rights_dropped = castling_field(fen_of(game_record()->pos)) != castling_field(c.fen);
        // Exactly the Chess960 positions lose rights, each with its one message line.
        EXPECT_EQ(rights_dropped, standard != standard_castling_counts.end()) << c.id;
        EXPECT_EQ(printed, rights_dropped ? "info string Illegal EPD record\n" : "") << c.id;
        EXPECT_EQ(count, expected) << c.id << " depth " << c.depth;
    }
}

}  // namespace

TEST(Perft, TrickyPositions) { check_tricky(false); }
TEST(Perft, DeepTrickyPositions) { check_tricky(true); }

TEST(Perft, StartPositionShallow) {
    const uint64_t expected[] = {1, 20, 400, 8902, 197281};
    for (int depth = 0; depth <= 4; depth++) EXPECT_EQ(perft_of(start_fen, depth), expected[depth]) << depth;
}

TEST(Perft, DeepStartPosition) {
    EXPECT_EQ(perft_of(start_fen, 5), 4865609u);
    EXPECT_EQ(perft_of(start_fen, 6), 119060324u);
}

TEST(Perft, DeepKiwipete) {
    EXPECT_EQ(perft_of("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 4), 4085603u);
}

TEST(Perft, CountingRestoresThePosition) {
    Position& pos = game_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    Position before = pos;
    ThreadData& t = *game_record();
    perft(t, 3);
    EXPECT_EQ(t.undo_count, 0);
    EXPECT_EQ(t.ply, 1);
    EXPECT_EQ(fen_of(pos), fen_of(before));
    EXPECT_EQ(pos.key, before.key);
    EXPECT_TRUE(position_consistent(pos));
}

TEST(Perft, DepthZeroCountsOne) {
    game_position(start_fen);
    EXPECT_EQ(perft(*game_record(), 0), 1u);
}
