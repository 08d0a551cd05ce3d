#include "uci/console_position.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/output.h"
#include "base/platform.h"
#include "board/makemove.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "search/tt.h"
#include "uci/console_game.h"
#include "uci/input.h"
#include "uci/search_control.h"

// Back to the start, then forward along the game and its replay line up to ply target, as
// far as the moves are there and legal.
void console_jump(long target) {
    end_running_search();
    console_game_rewind();
    while (console_game_ply() < target) {
        Move m = console_game_next();
        if (m == MOVE_NONE || !legal_in_game(m)) break;
        console_game_redo();
    }
    print_board(game_record()->pos);
}

bool ends_board_editor(const char* line) { return line[0] == '.'; }

// The board editor reads its lines from the same input reader as the commands, until a
// line starting with '.' or the end of input. It edits a copy of the board; the result
// must pass the set-up checks of any position, or the game keeps the position it had.
void console_edit() {
    end_running_search();
    ThreadData& game = *game_record();
    uint8_t board[64];
    std::memcpy(board, game.pos.board, sizeof board);
    int side = game.pos.side_to_move;
    int castling = game.pos.castling;
    int ep = game.pos.ep_square;
    int rule50 = game.pos.rule50;

    print_line("\n");
    print_line(".                    end edit");
    print_line("#                    clear board");
    print_line("w  Pa2 Pb2 Kc2       white, pieces");
    print_line("b  Pa7 Pb7 Kc7       black, pieces");

    static char line[COMMAND_SIZE];
    for (;;) {
        if (!read_command(line)) {
            if (input_ended()) break;
            wait_for_input(5);
            continue;
        }
        const char* p = line;  // never empty: the queue drops empty lines
        if (ends_board_editor(line)) break;
        if (*p == '#') {
            std::memset(board, 0, sizeof board);
            castling = 15;
            ep = NO_SQUARE;
            rule50 = 0;
            continue;
        }
        while (*p == ' ') p++;
        if (*p != 'w' && *p != 'b') continue;
        side = *p == 'w' ? WHITE : BLACK;
        while (*p != 0 && *p != ' ') p++;
        for (;;) {
            while (*p == ' ') p++;
            if (*p == 0) break;
            const char* word = p;
            while (*p != 0 && *p != ' ') p++;
            if (p - word < 3 || word[1] < 'a' || word[1] > 'h' || word[2] < '1' || word[2] > '8') break;
            int sq = (word[1] - 'a') + 8 * (word[2] - '1');
            board[sq] = 0;
            const char* type = std::strchr("pnbrqk", std::tolower(static_cast<unsigned char>(word[0])));
            if (type != nullptr && *type != 0) board[sq] = uint8_t(piece_code(side, int(type - "pnbrqk") + 1));
        }
    }

    // Castling rights survive only with king and rook still on their squares.
    auto on = [&](int sq, int colour, int type) { return board[sq] == piece_code(colour, type); };
    if (!on(4, WHITE, KING) || !on(7, WHITE, ROOK)) castling &= ~WHITE_SHORT;
    if (!on(4, WHITE, KING) || !on(0, WHITE, ROOK)) castling &= ~WHITE_LONG;
    if (!on(60, BLACK, KING) || !on(63, BLACK, ROOK)) castling &= ~BLACK_SHORT;
    if (!on(60, BLACK, KING) || !on(56, BLACK, ROOK)) castling &= ~BLACK_LONG;

    // The edited position as FEN text: set-up checks it like any other position, and a
    // refused one leaves the game as it was (with set-up's one message line).
    Position edited{};
    std::memcpy(edited.board, board, sizeof board);
    edited.side_to_move = uint8_t(side);
    edited.castling = uint8_t(castling);
    edited.ep_square = uint8_t(ep);
    char fen[128];
    position_to_fen(edited, fen);
    if (set_position_from_fen(game.pos, fen)) {
        game.pos.rule50 = uint8_t(rule50);
        console_game_start();
    }
    print_board(game.pos);
}

void console_pv() {
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    const int p = game.ply;
    save_game_record();  // the moves tried overwrite the replay line and the last move

    PvLine line{};
    extend_pv_from_hash(game.pos, p, line);
    char text[1024];
    int length = 0;
    text[0] = 0;
    for (int i = p; i < PV_LENGTH && line[i] != MOVE_NONE; i++) {
        char coordinate[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file_form[MOVE_TEXT_SIZE], rank_form[MOVE_TEXT_SIZE];
        move_to_san(game.pos, line[i], coordinate, san, file_form, rank_form);
        int n = std::snprintf(text + length, sizeof text - size_t(length), "%s ", san);
        if (n > 0) length = std::min(length + n, int(sizeof text) - 1);
        make_move(game.pos, line[i]);
    }
    std::printf("PV: %s\n\n", text);
    std::fflush(stdout);
    print_board(game.pos);
    restore_game_record();
}
