#include "board/see.h"
#include "board_helpers.h"

namespace {

int exchange(const char* fen, int side, const char* from, const char* to, int stand_pat = 0) {
    Position& pos = game_position(fen);
    Position before = pos;
    int f = from ? (from[0] - 'a') + 8 * (from[1] - '1') : NO_SQUARE;
    int r = static_exchange(pos, side, f, (to[0] - 'a') + 8 * (to[1] - '1'), occupancy(pos), stand_pat);
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << "position not restored";
    return r;
}

int not_losing(const char* fen, const char* from, const char* to) {
    Position& pos = game_position(fen);
    Position before = pos;
    int r = see_not_losing(pos, move_of(from, to));
    EXPECT_EQ(std::memcmp(&pos, &before, sizeof pos), 0) << "position not restored";
    return r;
}

}  // namespace

TEST(StaticExchange, KnightTakesDefendedPawn) {
    const char* fen = "4k3/8/4p3/3p4/1N6/8/8/4K3 w - -";
    EXPECT_EQ(exchange(fen, WHITE, nullptr, "d5"), -230);
    EXPECT_EQ(exchange(fen, WHITE, "b4", "d5"), -230);
    EXPECT_EQ(exchange(fen, WHITE, nullptr, "d5", 1), 0);
    EXPECT_EQ(not_losing(fen, "b4", "d5"), 0);
    EXPECT_EQ(exchange(fen, WHITE, nullptr, "h5"), 0);  // no attacker
}

TEST(StaticExchange, RearRookJoinsTheExchange) {
    EXPECT_EQ(exchange("3rk3/8/8/3p4/8/8/3R4/3RK3 w - -", WHITE, "d2", "d5"), 100);
    EXPECT_EQ(exchange("3rk3/8/8/3p4/8/8/3R4/4K3 w - -", WHITE, "d2", "d5"), -430);
}

TEST(StaticExchange, Kings) {
    EXPECT_EQ(exchange("4k2R/8/8/8/8/8/8/4K3 b - -", WHITE, nullptr, "e8"), 9999);
    EXPECT_EQ(exchange("4k3/8/8/8/8/4p3/3p4/4K3 w - -", WHITE, "e1", "d2"), 100 - 9999);
    EXPECT_EQ(exchange("4k3/8/8/8/8/8/3p4/4K3 w - -", WHITE, "e1", "d2"), 100);
}

TEST(StaticExchange, NotLosing) {
    // Bishop takes a defended knight: equal value passes at once.
    EXPECT_EQ(not_losing("4k3/8/2p5/3n4/8/8/6B1/4K3 w - -", "g2", "d5"), 1);
    // Rook steps where a pawn takes it.
    EXPECT_EQ(not_losing("4k3/8/8/2p5/8/8/8/1R2K3 w - -", "b1", "b4"), 0);
    // Attacked only by a queen and defended by a pawn: the queen will not take.
    EXPECT_EQ(not_losing("4k3/8/8/q7/8/2P5/8/1R2K3 w - -", "b1", "b4"), 1);
    // King moves and pawn captures always pass.
    EXPECT_EQ(not_losing("4k3/8/8/8/8/4p3/8/4K3 w - -", "e1", "d2"), 1);
    EXPECT_EQ(not_losing("4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4", "d5"), 1);
    // Undefended pawn taken by a queen.
    EXPECT_EQ(not_losing("4k3/8/8/3p4/8/8/8/3QK3 w - -", "d1", "d5"), 1);
    EXPECT_EQ(not_losing("4k3/8/4p3/3p4/8/8/8/3QK3 w - -", "d1", "d5"), 0);
}
