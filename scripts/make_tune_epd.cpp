// Writes EPD positions with game results for tuning tests: quick self-play games from
// random openings, every third position after the opening, each with its search score
// ("ce", side to move) and the game's result ("c9").
//
// Build against the release library and run from the project folder:
//   g++ -std=c++20 -O2 -mpopcnt -ISource scripts/make_tune_epd.cpp build/release/libvesk_core.a \
//       -lfathom -lpthread -o /tmp/make_tune_epd && /tmp/make_tune_epd 30 > tests/data/epd/selfplay.epd
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/kpk.h"
#include "eval/params.h"
#include "search/draw.h"
#include "search/root.h"
#include "search/timecontrol.h"
#include "search/tt.h"

namespace {

std::vector<Move> legal_moves(ThreadData& game) {
    FixedPly fixed(game);
    std::vector<Move> moves;
    gen_all_moves(game.pos);
    for (MoveEntry* e = game.ply_stack[game.ply].move_list; e->move != MOVE_END; e++)
        if (is_legal_move(game.pos, game.pos.side_to_move, e->move)) moves.push_back(e->move);
    return moves;
}

int search(int depth) {
    depth_limit = int8_t(depth);
    go_request = 1;
    update_clock(1);
    prepare_search();
    go_request = 0;
    iterative_deepening(1);
    search_state = 0;
    return best_score;
}

}  // namespace

int main(int argc, char** argv) {
    int games = argc > 1 ? std::atoi(argv[1]) : 40;
    init_bitboards();
    init_kpk_table();
    set_default_settings();
    set_default_params(param_block);
    init_lmr_tables();
    install_param_block(param_block);
    hash_size_mb = 16;
    if (alloc_hash_table() != 0 || alloc_thread_data(0) != 0 || alloc_thread_data(1) != 0) return 1;
    thread_count = 1;
    print_threshold = NEVER_PRINT;
    moves_per_control = 1;
    fixed_time = 100;

    for (int g = 0; g < games; g++) {
        std::srand(unsigned(g) * 7919u + 1u);
        ThreadData& game = *game_record();
        set_position_from_fen(game.pos, start_fen);
        clear_hash_table();
        std::vector<std::pair<std::string, int>> kept;  // FEN, score for the side to move
        const char* result = "1/2-1/2";
        int decided = 0;
        for (int ply = 0; ply < 300; ply++) {
            std::vector<Move> moves = legal_moves(game);
            if (moves.empty()) {
                bool mated = in_check(game.pos, game.pos.side_to_move);
                if (mated) result = game.pos.side_to_move == WHITE ? "0-1" : "1-0";
                break;
            }
            if (game.pos.rule50 >= 100) break;
            Move m;
            if (ply < 8) {
                m = moves[size_t(std::rand()) % moves.size()];
            } else {
                int score = search(4);
                m = best_move();
                if (ply % 3 == 0 && !in_check(game.pos, game.pos.side_to_move)) {
                    char fen[96];
                    position_to_fen(game.pos, fen);
                    kept.emplace_back(fen, score);
                }
                // Clearly won for one side three plies running: adjudicated.
                int white_score = game.pos.side_to_move == WHITE ? score : -score;
                decided = white_score > 800 ? (decided > 0 ? decided + 1 : 1)
                          : white_score < -800 ? (decided < 0 ? decided - 1 : -1) : 0;
                if (decided >= 3) { result = "1-0"; break; }
                if (decided <= -3) { result = "0-1"; break; }
            }
            make_game_move(game.pos, m);
        }
        for (auto& [fen, score] : kept) std::printf("%s ce %d; c9 \"%s\";\n", fen.c_str(), score, result);
    }
    return 0;
}
