// Book building speed (games per second, "mkbook" on a generated collection of random legal
// games in a temporary folder) and the time of one book lookup and one book-move choice.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/output.h"
#include "bench.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "book/book.h"
#include "book/book_file.h"
#include "eval/params.h"
#include "search/root.h"

namespace {

constexpr int GAMES = 20000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Random legal games; their first plies choose among the first three moves, so that the
// book keeps positions after pruning. False, said, when the file cannot be written whole.
bool write_games(const char* name, int games) {
    FILE* out = std::fopen(name, "w");
    if (out == nullptr) {
        std::printf("book: cannot write %s: %s\n", name, std::strerror(errno));
        return false;
    }
    std::mt19937 rng(2024);
    ThreadData& game = *game_record();
    static const char* const results[3] = {"1-0", "0-1", "1/2-1/2"};
    for (int g = 0; g < games; g++) {
        set_position_from_fen(game.pos, start_fen);
        const char* result = results[rng() % 3];
        std::fprintf(out, "[Event \"bench\"]\n[Round \"%d\"]\n[Result \"%s\"]\n\n", g + 1, result);
        int plies = 60 + int(rng() % 60), column = 0;
        for (int ply = 0; ply < plies; ply++) {
            FixedPly fixed(game);
            gen_all_moves(game.pos);
            Move legal[256];
            int n = 0;
            for (MoveEntry* e = game.ply_stack[game.ply].move_list; e->move != MOVE_END && n < 256; e++)
                if (is_legal_move(game.pos, game.pos.side_to_move, e->move)) legal[n++] = e->move;
            if (n == 0) break;
            Move m = legal[ply < 10 ? rng() % (n < 3 ? n : 3) : rng() % n];
            char c[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file[MOVE_TEXT_SIZE], rank[MOVE_TEXT_SIZE];
            move_to_san(game.pos, m, c, san, file, rank);
            if (ply % 2 == 0) column += std::fprintf(out, "%d. ", ply / 2 + 1);
            column += std::fprintf(out, "%s ", san[0] == 'o' ? file : san);
            if (column > 72) {
                std::fputc('\n', out);
                column = 0;
            }
            make_game_move(game.pos, m);
        }
        std::fprintf(out, "%s\n\n", result);
        if (std::ferror(out)) break;
    }
    const bool failed = std::ferror(out) != 0;  // a write on the way failed: errno says why
    const int error = errno;
    if (std::fclose(out) != 0 || failed) {
        std::printf("book: cannot write %s: %s\n", name, std::strerror(failed ? error : errno));
        return false;
    }
    set_position_from_fen(game.pos, start_fen);
    return true;
}

long peak_kilobytes() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The section's work in the current folder; 0, or 1 when it could not run in full.
int build_and_probe() {
    protocol_mode = 0;
    book_file_name[0] = 0;
    load_book_index();

    if (!write_games("book.pgn", GAMES)) return 1;
    std::error_code error;
    long bytes = long(std::filesystem::file_size("book.pgn", error));
    long memory_before = peak_kilobytes();
    auto start = std::chrono::steady_clock::now();
    if (!build_book()) return 1;  // it said why
    double build = seconds_since(start);
    long records = long(std::filesystem::file_size("book.opn", error)) / 16;
    std::printf("book build: %d games (%.1f MB) in %.2f s: %.0f games/s, %ld records; peak memory %ld KB before, %ld KB after\n",
                GAMES, bytes / 1e6, build, GAMES / build, records, memory_before, peak_kilobytes());

    // Lookups as play makes them: the book named at start-up, keys of real positions.
    std::snprintf(book_file_name, BOOK_FILE_NAME_SIZE, "book.opn");
    free_book_tables();
    load_book_index();
    ThreadData& game = *game_record();
    set_position_from_fen(game.pos, start_fen);
    {
        // The position after the first generated move is in every such book.
        FixedPly fixed(game);
        gen_all_moves(game.pos);
        make_game_move(game.pos, game.ply_stack[game.ply].move_list[0].move);
    }
    constexpr int LOOKUPS = 2000;
    start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < LOOKUPS; i++) {
        compute_book_key(game.pos);
        forget_book_cache();  // every lookup reads its group from the file
        found += probe_book_file(BLACK) != nullptr;
    }
    double probe = seconds_since(start) / LOOKUPS;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < LOOKUPS; i++) {
        compute_book_key(game.pos);
        found += probe_book_file(BLACK) != nullptr;  // the group is in the cache now
    }
    double cached = seconds_since(start) / LOOKUPS;
    start = std::chrono::steady_clock::now();
    int moves = 0;
    for (int i = 0; i < LOOKUPS; i++) {
        forget_book_cache();
        choose_book_move(game.pos, 0);
        moves += best_move() != MOVE_NONE;
    }
    double choice = seconds_since(start) / LOOKUPS;
    std::printf("book lookup: %.1f us from the file, %.2f us from the cache; book move choice (20 moves looked up): "
                "%.1f us (%d/%d found, %d/%d moves)\n",
                probe * 1e6, cached * 1e6, choice * 1e6, found, 2 * LOOKUPS, moves, LOOKUPS);
    return 0;
}

}  // namespace

const bool book_bench_built = true;

int bench_book() {
    char folder[] = "/tmp/vesk-book-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::printf("book: cannot make a folder %s: %s\n", folder, std::strerror(errno));
        return 1;
    }
    std::error_code error;
    const std::filesystem::path old = std::filesystem::current_path(error);
    std::filesystem::current_path(folder, error);
    int status = 1;
    if (error)
        std::printf("book: cannot work in %s: %s\n", folder, error.message().c_str());
    else
        status = build_and_probe();
    free_book_tables();  // the book in the folder goes with it
    book_file_name[0] = 0;
    std::filesystem::current_path(old, error);
    std::filesystem::remove_all(folder, error);
    std::fflush(stdout);
    return status;
}
