// Many threads probing at once, also right after the kit was initialised in a fresh process
// (the kit loads tables without a lock of its own).
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "tb_helpers.h"

namespace {

constexpr int THREADS = 8;

// Sound positions of 3 and 4 pieces with random material, squares and side to move.
std::vector<Position> random_positions(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Position> out;
    while (int(out.size()) < count) {
        Position pos{};
        clear_position(pos);
        pos.castling = 0;
        int extra = 1 + int(rng() % 2);
        int squares[4];
        for (int i = 0; i < 2 + extra; i++) {
            bool fresh;
            do {
                squares[i] = int(rng() % 64);
                fresh = true;
                for (int j = 0; j < i; j++) fresh = fresh && squares[j] != squares[i];
            } while (!fresh);
        }
        put_piece(pos, WHITE, KING, squares[0]);
        put_piece(pos, BLACK, KING, squares[1]);
        bool pawn_on_edge = false;
        for (int i = 0; i < extra; i++) {
            int type = 1 + int(rng() % 5);
            pawn_on_edge |= type == PAWN && (squares[2 + i] < 8 || squares[2 + i] >= 56);
            put_piece(pos, int(rng() % 2), type, squares[2 + i]);
        }
        pos.side_to_move = uint8_t(rng() % 2);
        compute_keys(pos);
        TbPosition tb;
        make_tb_position(pos, 0, tb);
        if (!pawn_on_edge && tb_position_sound(tb)) out.push_back(pos);
    }
    return out;
}

// Every thread probes every position, starting at its own offset; true when all agree with
// the answers given one at a time afterwards.
bool probe_together(std::vector<Position>& positions) {
    const int n = int(positions.size());
    std::vector<std::vector<int>> answers(THREADS, std::vector<int>(n));
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < n; i++) {
                int k = (i + t * n / THREADS) % n;
                Position pos = positions[k];
                answers[t][k] = probe_wdl_tablebase(&pos, 10);
            }
        });
    for (std::thread& th : threads) th.join();
    bool agree = true;
    int answered = 0;
    for (int k = 0; k < n; k++) {
        int alone = probe_wdl_tablebase(&positions[k], 10);
        answered += alone != -1;
        for (int t = 0; t < THREADS; t++) agree = agree && answers[t][k] == alone;
    }
    return agree && answered == n;
}

TEST(TbThread, ConcurrentProbesAgreeWithSingleProbes) {
    load_test_tables();
    std::vector<Position> positions = random_positions(3000, 1);
    EXPECT_TRUE(probe_together(positions));
}

TEST(TbThread, ConcurrentProbesWhenSerialised) {
    load_test_tables();
    tb_probes_serialised = true;  // as after a damaged table
    std::vector<Position> positions = random_positions(500, 2);
    EXPECT_TRUE(probe_together(positions));
    tb_probes_serialised = false;
}

// Run by TbThread.FreshProcesses in a process of its own: the kit is initialised and eight
// threads probe at once, before any table has been touched by a probe of the test.
TEST(TbThreadChild, EightThreadsRightAfterInit) {
    const char* child = std::getenv("VESK_TB_CHILD");
    if (child == nullptr) GTEST_SKIP() << "runs inside TbThread.FreshProcesses";
    std::vector<Position> positions = random_positions(400, uint32_t(std::atoi(child)));
    testing::internal::CaptureStdout();
    init_tablebases(syzygy_dir().c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(probe_together(positions));
    std::printf("probes agree\n");
}

std::string own_executable() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    return path;
}

TEST(TbThread, FreshProcesses) {
    std::string exe = own_executable();
    ASSERT_FALSE(exe.empty());
    for (int run = 1; run <= 12; run++) {
        std::string command = "VESK_TB_CHILD=" + std::to_string(run) + " '" + exe +
                              "' --gtest_filter=TbThreadChild.EightThreadsRightAfterInit 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        int status = pclose(pipe);
        EXPECT_EQ(status, 0) << "run " << run << ":\n" << out;
        EXPECT_NE(out.find("probes agree"), std::string::npos) << "run " << run << ":\n" << out;
    }
}

}  // namespace
