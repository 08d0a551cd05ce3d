/*
 * Checks the Zobrist key table by replaying its generator, a 32-bit multiply-and-add step used
 * twice per 64-bit key. The 1024 piece keys are drawn first, starting from seed 1, and any key too
 * close to an earlier one is redrawn. The 66 other keys follow from the same state. Piece keys are
 * stored from index 68, the other keys from index 0, and entries 66 and 67 stay zero. zobrist_seed
 * keeps the final generator state, and a second init must change neither the table nor the seed.
 */
#include <bit>

#include "board_helpers.h"

TEST(Zobrist, FirstPieceKeyComesFromSeedOne) {
    EXPECT_EQ(zobrist[68], 0x075D4EE240B5DA0FULL);
    // The high word of the first key is one step from seed 1: 1 * 98765 + 123456789.
    EXPECT_EQ(uint32_t(zobrist[68] >> 32), 1u * 98765u + 123456789u);
    EXPECT_EQ(zobrist[66], 0u);
    EXPECT_EQ(zobrist[67], 0u);
    // The white key is zero and the black key is all ones, so changing the side to move
    // complements the key.
    EXPECT_EQ(side_keys[WHITE], 0u);
    EXPECT_EQ(side_keys[BLACK], ~0ULL);
}

// Replays the generator: the only redraw falls on piece key 923 and the table is that run's.
TEST(Zobrist, ExactlyOneRedrawAtPieceKey923) {
    uint32_t x = 1;
    // The first step gives the high 32 bits and the second the low 32 bits; unsigned arithmetic
    // wraps modulo 2^32.
    auto draw = [&x] {
        x = x * 98765u + 123456789u;
        uint64_t high = x;
        x = x * 98765u + 123456789u;
        return (high << 32) | x;
    };
    std::vector<uint64_t> keys;
    std::vector<int> redrawn;
    for (int i = 0; i < 1024; i++) {
        uint64_t key = draw();
        // Key 0 has nothing to compare with, so the loop is skipped for it.
        for (int tries = 1; i > 0; tries++) {
            bool close = false;
            for (uint64_t earlier : keys) {
                uint64_t d = key ^ earlier;
                // A key is too close when either 32-bit half differs from the same half of any
                // earlier key in three bits or fewer.
                close |= std::popcount(uint32_t(d >> 32)) <= 3 || std::popcount(uint32_t(d)) <= 3;
            }
            if (!close) break;
            // More than four redraws for a single key fails the replay.
            ASSERT_LT(tries, 5);
            redrawn.push_back(i);
            key = draw();
        }
        keys.push_back(key);
    }
    // Only piece key 923 needed a redraw, and only once.
    EXPECT_EQ(redrawn, std::vector<int>{923});
    for (int i = 0; i < 1024; i++) ASSERT_EQ(zobrist[68 + i], keys[i]) << i;
    // The other 66 keys come after the piece keys in draw order but are stored from index 0.
    for (int i = 0; i < 66; i++) ASSERT_EQ(zobrist[i], draw()) << i;
    // The stored seed is the state after the last draw, so any further draws would continue this
    // same sequence.
    EXPECT_EQ(zobrist_seed, x);
}

TEST(Zobrist, SecondInitChangesNothing) {
    // 1092 = 68 + 1024 entries, the whole table.
    uint64_t before[1092];
    std::copy(std::begin(zobrist), std::end(zobrist), before);
    uint32_t seed = zobrist_seed;
    // A second init must leave the table and seed exactly as the first run made them.
    init_zobrist_keys();
    EXPECT_TRUE(std::equal(std::begin(zobrist), std::end(zobrist), before));
    EXPECT_EQ(zobrist_seed, seed);
}

TEST(Zobrist, FullKeyAddsSideCastlingAndEnPassant) {
    Position& pos = game_position("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    // The expected value XORs entries 20 and 15, matching e3 (square 20) and the KQkq castling
    // value 15, and then the all-ones black side key.
    EXPECT_EQ(full_key(pos), pos.key ^ zobrist[20] ^ zobrist[15] ^ ~0ULL);
    // The white pawn on e4 (28) reads entry 68 + 64 + 28.
    EXPECT_EQ(piece_key(piece_code(WHITE, PAWN), 28), zobrist[68 + 64 + 28]);
}
