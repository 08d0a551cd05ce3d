// King and pawn against king: the table against an independent retrograde solver, and the
// probe's examples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "eval/kpk.h"
#include "eval_helpers.h"

namespace {

int file_of(int sq) { return sq % 8; }
int rank_of(int sq) { return sq / 8; }
int dist(int a, int b) { return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b))); }
bool pawn_attacks_square(int pawn, int sq) {
    return rank_of(sq) == rank_of(pawn) + 1 && std::abs(file_of(sq) - file_of(pawn)) == 1;
}
std::vector<int> neighbours(int sq) {
    std::vector<int> result;
    for (int t = 0; t < 64; t++)
        if (dist(sq, t) == 1) result.push_back(t);
    return result;
}

// White king wk and pawn p (moving up, ranks 2-7) against black king bk. A pawn that reaches
// the last rank wins unless the black king can take the new queen; stalemate is a draw.
struct Solver {
    std::vector<char> won[2];  // [side to move][p][wk][bk]
    static int index(int p, int wk, int bk) { return (p * 64 + wk) * 64 + bk; }

    static bool legal(int p, int wk, int bk, int stm) {
        if (p < 8 || p >= 56 || p == wk || p == bk || wk == bk || dist(wk, bk) <= 1) return false;
        return stm == 1 || !pawn_attacks_square(p, bk);
    }

    bool white_wins(int p, int wk, int bk) const {
        for (int t : neighbours(wk))
            if (t != p && dist(t, bk) > 1 && won[1][index(p, t, bk)]) return true;
        const int q = p + 8;
        if (q == wk || q == bk) return false;
        if (q >= 56) return !(dist(bk, q) == 1 && dist(wk, q) != 1);
        if (won[1][index(q, wk, bk)]) return true;
        const int q2 = q + 8;
        return rank_of(p) == 1 && q2 != wk && q2 != bk && won[1][index(q2, wk, bk)];
    }

    bool black_loses(int p, int wk, int bk) const {
        int moves = 0;
        for (int t : neighbours(bk)) {
            if (t == wk || dist(t, wk) <= 1 || pawn_attacks_square(p, t)) continue;
            moves++;
            if (t == p) return false;  // takes the undefended pawn
            if (!won[0][index(p, wk, t)]) return false;
        }
        return moves > 0;
    }

    void solve() {
        won[0].assign(64 * 64 * 64, 0);
        won[1].assign(64 * 64 * 64, 0);
        for (bool changed = true; changed;) {
            changed = false;
            for (int p = 8; p < 56; p++)
                for (int wk = 0; wk < 64; wk++)
                    for (int bk = 0; bk < 64; bk++) {
                        const int i = index(p, wk, bk);
                        if (!won[0][i] && legal(p, wk, bk, 0) && white_wins(p, wk, bk)) won[0][i] = 1, changed = true;
                        if (!won[1][i] && legal(p, wk, bk, 1) && black_loses(p, wk, bk)) won[1][i] = 1, changed = true;
                    }
        }
    }
};

TEST(KpkTable, AgreesWithRetrogradeSolverForEveryLegalPosition) {
    Solver solver;
    solver.solve();
    int wins = 0, checked = 0;
    for (int p = 8; p < 56; p++)
        for (int wk = 0; wk < 64; wk++)
            for (int bk = 0; bk < 64; bk++)
                for (int stm = 0; stm < 2; stm++) {
                    if (!Solver::legal(p, wk, bk, stm)) continue;
                    const bool expected = solver.won[stm][Solver::index(p, wk, bk)];
                    checked++;
                    wins += expected;
                    ASSERT_EQ(kpk_win(WHITE, p, wk, bk, stm), expected)
                        << "pawn " << p << " wk " << wk << " bk " << bk << " stm " << stm;
                    // the same position with colours swapped (black pawn moving down)
                    ASSERT_EQ(kpk_win(BLACK, p ^ 56, wk ^ 56, bk ^ 56, stm ^ 1), expected)
                        << "flipped pawn " << p << " wk " << wk << " bk " << bk << " stm " << stm;
                }
    EXPECT_GT(checked, 300000);
    EXPECT_GT(wins, checked / 3);
    // every entry of a pawn on ranks 2-7 is decided after the build
    for (int side = 0; side < 2; side++)
        for (int idx = 4; idx < 28; idx++)
            for (int wk = 0; wk < 64; wk++)
                for (int bk = 0; bk < 64; bk++) {
                    const int v = kpk_table[side][idx][wk][bk];
                    ASSERT_TRUE(v == 1 || v == 2) << side << " " << idx << " " << wk << " " << bk;
                }
}

struct ProbeCase {
    const char* fen;
    int white_view;  // probe_kpk for the side to move, then turned to white's view
};

TEST(KpkTable, ProbeExamples) {
    const ProbeCase cases[] = {
        {"2k5/2P5/2K5/8/8/8/8/8 b - -", 0},      // no legal move: not a win
        {"4k3/8/4K3/4P3/8/8/8/8 w - -", 800},    // won with either side to move
        {"4k3/8/4K3/4P3/8/8/8/8 b - -", 800},
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", 800},    // won only with white to move
        {"4k3/8/8/8/8/8/4P3/4K3 b - -", 0},
        {"k7/8/1K6/P7/8/8/8/8 w - -", 0},        // rook pawn, defender in the corner
        {"k7/8/1K6/P7/8/8/8/8 b - -", 0},
        {"8/8/8/8/3Pk3/8/8/7K w - -", 0},
        {"8/8/8/8/3Pk3/8/8/7K b - -", 0},        // the king takes the pawn
        {"3K4/8/8/8/8/3k4/3p4/8 b - -", -800},   // black's pawn, read through the turned board
        {"3K4/8/8/8/8/3k4/3p4/8 w - -", -800},
    };
    for (const ProbeCase& c : cases) {
        ThreadData& t = eval_record();
        Position& pos = setup(t, c.fen);
        const int side = pos.side_to_move;
        const int probe = probe_kpk(&pos, side);
        EXPECT_EQ(side == WHITE ? probe : -probe, c.white_view) << c.fen;
    }
}

TEST(KpkTable, EvaluationAnswersFromTheTableAlone) {
    ThreadData& t = eval_record();
    setup(t, "4k3/8/4K3/4P3/8/8/8/8 b - -");
    const uint64_t evals = t.eval_count, probes = t.pawn_probes;
    t.eval_cache[0].key = 0;
    EXPECT_EQ(evaluate_at(t, 2, 3), -800);
    EXPECT_EQ(t.eval_count, evals);
    EXPECT_EQ(t.pawn_probes, probes);
    setup(t, "8/8/8/8/3Pk3/8/8/7K b - -");
    EXPECT_EQ(evaluate_at(t, 2, 3), 0);
}

}  // namespace
