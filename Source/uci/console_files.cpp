#include "uci/console_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/line_reader.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/written_file.h"
#include "board/makemove.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/console_game.h"
#include "uci/input.h"
#include "uci/search_control.h"

namespace {

// Longest file line read whole; a longer one is no PGN or EPD line anybody wrote.
constexpr size_t MAX_FILE_LINE = 1 << 20;
constexpr int MOVE_WORD_SIZE = 32;   // a move word of "load": 31 characters
constexpr int SEARCH_TEXT_SIZE = 96; // "id \"...\"" with at most 79 characters of id

// The file a command reads, a line at a time (one file at a time).
LineReader file_lines;
char file_text[MAX_FILE_LINE + 1];

// Reads one line whole, without its end; NUL bytes read as blanks. False at the end of the
// file or on a read error. too_long is set when the line passed MAX_FILE_LINE: the rest of
// it is skipped.
bool next_file_line(std::string& line, bool& too_long) {
    Line got;
    if (read_line(file_lines, file_text, MAX_FILE_LINE, got) != LineRead::line) return false;
    too_long = got.too_long;
    line.assign(file_text, size_t(got.kept));
    std::replace(line.begin(), line.end(), '\0', ' ');
    return true;
}

// Opens a file the person named for reading; a missing file or a folder gives one line.
FILE* open_for_reading(const char* name) {
    char shown[SPLIT_WORD_SIZE];
    const FileKind kind = file_kind(name);
    if (kind == FileKind::missing) {
        print_message("cannot open %s", printable(name, shown, sizeof shown));
        return nullptr;
    }
    if (kind != FileKind::regular) {
        print_message("%s is not a file", printable(name, shown, sizeof shown));
        return nullptr;
    }
    FILE* f = std::fopen(name, "r");
    if (f == nullptr) print_message("cannot open %s", printable(name, shown, sizeof shown));
    return f;
}

// True, after one line, when name is the console's own standard input, by any name: the
// commands come from it, so no command reads it as a file (it would take their bytes, or
// read them as its data). action is the command's verb in the line.
bool is_command_input(const char* name, const char* action) {
    if (!is_standard_input(name)) return false;
    char shown[SPLIT_WORD_SIZE];
    print_message("cannot %s %s: it is the standard input, where the commands come from", action,
                  printable(name, shown, sizeof shown));
    return true;
}

// The value of a tag line such as [FEN "..."]; false when the line is no such tag.
bool tag_value(const std::string& line, const char* tag, std::string& value) {
    const std::string head = std::string("[") + tag + " \"";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t end = line.find('"', head.size());
    value = line.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
    return true;
}

// Drops the text inside braces; a comment still open at the end of the line stays open.
void remove_comments(std::string& line, bool& in_comment) {
    std::string kept;
    kept.reserve(line.size());
    for (char c : line) {
        if (in_comment) {
            if (c == '}') in_comment = false;
        } else if (c == '{') {
            in_comment = true;
        } else {
            kept.push_back(c);
        }
    }
    line.swap(kept);
}

// Plays the moves of one line of movetext; false (with one message) at a word that is no
// legal move or a move the game record refuses.
bool play_movetext(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') end++;
        // Move numbers, results and stray brace ends come before the first letter.
        size_t start = i;
        while (start < end && !std::isalpha(static_cast<unsigned char>(text[start]))) start++;
        i = end;
        if (start == end) continue;
        char word[MOVE_WORD_SIZE];
        std::snprintf(word, sizeof word, "%.*s", int(end - start), text.c_str() + start);
        Move move;
        if (end - start >= MOVE_WORD_SIZE || !parse_move(word, move)) {
            char shown[MOVE_WORD_SIZE];
            print_format("can't parse move '%s'", printable(word, shown, sizeof shown));
            return false;
        }
        console_game_play(move);
    }
    return true;
}

}  // namespace

void console_get(const char* id) {
    end_running_search();
    ThreadData& game = *game_record();
    char wanted[SEARCH_TEXT_SIZE];
    std::snprintf(wanted, sizeof wanted, "id \"%.79s\"", id);
    std::string found;
    if (FILE* f = is_command_input("test.epd", "read") ? nullptr : std::fopen("test.epd", "r")) {
        start_line_reader(file_lines, f);
        std::string line;
        bool too_long;
        while (next_file_line(line, too_long)) {
            if (too_long || line.empty() || line[0] == ';' || line[0] == ' ') continue;
            if (line.find(wanted) != std::string::npos) {
                found = line;
                break;
            }
        }
        std::fclose(f);
    }
    std::vector<char> shown(found.size() + 1);
    print_line(printable(found.c_str(), shown.data(), shown.size()));
    if (found.size() > 8 && set_position_from_fen(game.pos, found.c_str())) console_game_start();
    print_board(game.pos);
    clear_hash_table();
}

void console_load(const char* file_name, const char* selector) {
    end_running_search();
    char shown_name[SPLIT_WORD_SIZE], shown_selector[SPLIT_WORD_SIZE];
    printable(file_name, shown_name, sizeof shown_name);
    print_format("loading %s, tag %s\n", shown_name, printable(selector, shown_selector, sizeof shown_selector));
    ThreadData& game = *game_record();
    if (FILE* f = is_command_input(file_name, "load") ? nullptr : open_for_reading(file_name)) {
        set_position_from_fen(game.pos, start_fen);
        console_game_start();
        // A number 1..1000 selects that game; another text, the game it first occurs in.
        int wanted = 1;
        bool searching = false;
        if (std::isdigit(static_cast<unsigned char>(selector[0]))) {
            long n = console_integer(selector);
            if (n >= 1 && n <= 1000) wanted = int(n);
        } else if (selector[0] != 0) {
            searching = true;
        }
        // A game with a [FEN] tag starts from that position, which set-up checks like any.
        auto start_from = [&](const std::string& fen) {
            if (!set_position_from_fen(game.pos, fen.c_str())) return false;
            console_game_start();
            return true;
        };
        int game_number = 0;  // lines before the first "[Event " belong to game 1
        std::string game_fen;  // the [FEN] tag of the game being read
        bool in_comment = false;
        std::string line;
        bool too_long;
        int64_t line_number = 0;  // a file of more than 2^31 (empty) lines
        start_line_reader(file_lines, f);
        while (next_file_line(line, too_long)) {
            line_number++;
            if (too_long) {
                print_message("line %lld of %s is longer than %zu characters: loading stops",
                              static_cast<long long>(line_number), shown_name, MAX_FILE_LINE);
                break;
            }
            if (line.find("[Event ") != std::string::npos) {
                game_number++;
                game_fen.clear();
            }
            int current = game_number == 0 ? 1 : game_number;
            const bool fen_tag = tag_value(line, "FEN", game_fen);
            if (searching) {
                if (line.find(selector) == std::string::npos) continue;
                wanted = current;
                searching = false;
                // The game is found below its tags: it starts from the FEN it carried.
                if (!fen_tag && !game_fen.empty() && !start_from(game_fen)) break;
            }
            if (current < wanted) continue;
            if (current > wanted) break;
            if (fen_tag && !start_from(game_fen)) break;
            if (line[0] == '[') continue;
            remove_comments(line, in_comment);
            if (!play_movetext(line)) break;
        }
        std::fclose(f);
        console_game_end_line();  // nothing left to replay
        print_board(game.pos);
    }
    clock_seconds[WHITE] = clock_seconds[BLACK] = fixed_time;
}

// Appends the whole game to "tmp.pgn" in SAN, from the position it started from; the game
// record stays as it is.
void console_save() {
    std::string movetext;
    int written = 0;
    bool walked = console_game_walk([&](const Position& pos, Move move) {
        char coordinate[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file_form[MOVE_TEXT_SIZE], rank_form[MOVE_TEXT_SIZE];
        move_to_san(pos, move, coordinate, san, file_form, rank_form);
        movetext += san;
        movetext += ' ';
        if (written++ % 11 == 10) movetext += '\n';
    });
    if (!walked) {
        print_message("Not enough memory!");
        return;
    }
    WrittenFile out;
    if (open_written(out, "tmp.pgn", "a")) {
        write_text(out, "[Event \"Unknown\"]\n");
        char fen[128];
        if (console_game_start_fen(fen, sizeof fen)) write_text(out, "[SetUp \"1\"]\n[FEN \"%s\"]\n", fen);
        write_text(out, "%s\n\n", movetext.c_str());
    }
    if (!close_written(out)) report_write_failure(out);
}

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
        const char* p = line;
        if (*p == 0) continue;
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
