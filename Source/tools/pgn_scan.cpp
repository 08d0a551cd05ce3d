#include "tools/pgn_scan.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/command_poll.h"
#include "base/line_reader.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "book/book_pgn.h"
#include "eval/eval_tables.h"

namespace {

constexpr int TAG_CHARS = 254;   // characters kept of a tag line
constexpr int EVAL_BOUND = 29000;  // comment values stay clear of the marks
constexpr long POLL_LINES = 4096;  // the input is read at every game end and every 4096 lines

int clamp_eval(double v) {
    if (!(v == v)) return EVAL_UNUSABLE;  // "nan" reads as a number
    if (v > EVAL_BOUND) return EVAL_BOUND;
    if (v < -EVAL_BOUND) return -EVAL_BOUND;
    return int(v);
}

// Copies text[0..length) into field (size bytes), cut to fit.
void copy_bounded(char* field, int size, const char* text, size_t length) {
    if (length > size_t(size - 1)) length = size_t(size - 1);
    std::memcpy(field, text, length);
    field[length] = 0;
}

// The text inside the double quotes after the tag name, cut to size - 1 characters; empty
// when the tag has no quoted value.
void tag_value(const char* line, char* value, int size) {
    value[0] = 0;
    const char* blank = std::strchr(line, ' ');
    const char* open = blank ? std::strchr(blank, '"') : nullptr;
    if (open == nullptr) return;
    const char* close = std::strchr(open + 1, '"');
    copy_bounded(value, size, open + 1, close ? size_t(close - open - 1) : std::strlen(open + 1));
}

// The full-move number of a FEN text's sixth field, 1 when it has none.
int fen_move_number(const char* fen) {
    const char* p = fen;
    for (int field = 0; field < 5; field++) {
        while (*p == ' ') p++;
        while (*p != 0 && *p != ' ') p++;
    }
    int n = std::atoi(p);
    return n >= 1 && n < 10000 ? n : 1;
}

struct Scanner {
    LineReader reader;
    char line[PGN_LINE_LIMIT + 1];
    char shown_name[PATH_NAME_SIZE];  // the input's name as messages show it
    int64_t line_number;
    WrittenFile out;
    int mode;
    ScanGame game;
    int comment_depth;
    bool comment_ignored;    // a comment inside a variation
    char comment[SCAN_COMMENT_CHARS + 1];
    int comment_length;
    int variation_depth;
    bool cut_reported;
    int first_side;          // side to move at the game's start (from its FEN tag)
    int games;
    long long positions;
};

Scanner scanner;

void reset_movetext(Scanner& s) {
    s.comment_depth = 0;
    s.comment_ignored = false;
    s.comment[0] = 0;
    s.comment_length = 0;
    s.variation_depth = 0;
}

void finish_game(Scanner& s) {
    if (s.game.n > 0) {
        s.game.number = s.games;
        s.positions += write_game_positions(s.out, s.game, s.mode);
        s.game.n = 0;
        s.game.fen[0] = 0;
        s.first_side = 0;
        s.cut_reported = false;
    }
    reset_movetext(s);
}

void handle_tag(Scanner& s, const char* line) {
    finish_game(s);
    if (s.mode == 1) {
        write_text(s.out, "%s\n", line);
        if (std::strstr(line, "Round ")) write_text(s.out, "[Tag \"game_%d\"]\n", s.games);
    }
    char value[SCAN_FEN_SIZE];
    if (std::strstr(line, "Event ")) {
        s.games++;
        s.game.fen[0] = 0;
        s.first_side = 0;
        if (s.games % 100 == 0) {
            std::printf("game %d\n", s.games);
            std::fflush(stdout);
        }
    } else if (std::strncmp(line, "[FEN ", 5) == 0) {
        // Games from an opening suite start from their own position.
        tag_value(line, s.game.fen, SCAN_FEN_SIZE);
        const char* side = std::strchr(s.game.fen, ' ');
        s.first_side = side != nullptr && side[1] == 'b' ? 1 : 0;
    } else if (!std::strstr(line, "White ") && !std::strstr(line, "Black ") && std::strstr(line, "Result ")) {
        tag_value(line, value, sizeof value);
        s.game.result = std::strstr(value, "1-0") ? 0 : std::strstr(value, "0-1") ? 1 : 2;
    }
}

void complete_comment(Scanner& s) {
    if (s.comment_ignored) return;
    int n = s.game.n;
    bool black_moved = ((n - 1 + s.first_side) & 1) == 1;
    int v = comment_evaluation(s.comment, black_moved);
    if (n > 0) s.game.records[n - 1].eval = int16_t(v);
}

bool ends_word(int c) {
    return c == ' ' || c == '\t' || c == '{' || c == '}' || c == '(' || c == ')' || c == ';';
}

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The move word that starts at text[at]; the place of the character after it.
size_t read_move_word(Scanner& s, const char* text, size_t length, size_t at) {
    char word[SCAN_WORD_SIZE];
    int n = 0;
    for (; at < length && !ends_word(static_cast<unsigned char>(text[at])); at++)
        if (n < SCAN_WORD_SIZE - 1) word[n++] = text[at];
    word[n] = 0;
    if (s.variation_depth > 0) return at;  // moves of a variation are not the game's
    if (std::strcmp(word, "0-1") == 0) return at;  // a result, not castling

    ScanGame& g = s.game;
    if (g.n >= SCAN_MOVE_CAPACITY) {
        if (!s.cut_reported)
            print_message("game %d has more than %d moves: the rest of it is skipped", s.games, SCAN_MOVE_CAPACITY);
        s.cut_reported = true;
        return at;
    }
    std::memcpy(g.records[g.n].san, word, size_t(n) + 1);
    g.records[g.n].eval = EVAL_NO_COMMENT;
    g.n++;
    s.comment[0] = 0;
    s.comment_length = 0;
    return at;
}

// One character of move text that starts no move word and no ";" remark ('\n' for a line
// end: a comment runs on over it).
void movetext_char(Scanner& s, int c) {
    if (s.comment_depth > 0) {
        if (c == '{') {
            s.comment_depth++;
        } else if (c == '}') {
            if (--s.comment_depth == 0) complete_comment(s);
        } else if (!s.comment_ignored && s.comment_length < SCAN_COMMENT_CHARS) {
            s.comment[s.comment_length++] = c == '\n' ? ' ' : char(c);
            s.comment[s.comment_length] = 0;
        }
        return;
    }
    if (c == '{') {
        s.comment_depth = 1;
        s.comment_ignored = s.variation_depth > 0;
    } else if (c == '(') {
        s.variation_depth++;
    } else if (c == ')') {
        if (s.variation_depth > 0) s.variation_depth--;
    }
    // A stray "}", move numbers, dots, results and "$" marks are skipped.
}

// A tag line, cut to TAG_CHARS characters.
void read_tag_line(Scanner& s, const char* text, size_t length) {
    char line[TAG_CHARS + 1];
    const size_t n = length < size_t(TAG_CHARS) ? length : size_t(TAG_CHARS);
    std::memcpy(line, text, n);
    line[n] = 0;
    handle_tag(s, line);
}

bool is_tag_line(const char* text, size_t length) {
    return length > 0 && text[0] == '[' && (length == 1 || text[1] != '%');
}

// One line of the file; ended when a line end follows it (all but perhaps the last line).
void scan_line(Scanner& s, const char* text, size_t length, bool ended) {
    if (is_tag_line(text, length)) {
        read_tag_line(s, text, length);
        return;
    }
    if (length > 0 && text[0] == '%' && s.comment_depth == 0) return;  // an escaped line
    for (size_t i = 0; i < length;) {
        const int c = static_cast<unsigned char>(text[i]);
        if (s.comment_depth == 0 && c == ';') break;  // a remark to the end of the line
        // Castling may be written with zeros ("0-0"); "0-1" is read as a word, then dropped.
        if (s.comment_depth == 0 && (is_letter(c) || (c == '0' && i + 1 < length && text[i + 1] == '-'))) {
            i = read_move_word(s, text, length, i);
            continue;
        }
        movetext_char(s, c);
        i++;
    }
    if (ended) movetext_char(s, '\n');
}

// True when a typed "quit" ends the scan; other lines wait for the end of the run.
bool quit_typed() {
    poll_commands();
    return quit_flag != 0;
}

void scan_stream(Scanner& s) {
    Line got;
    // A failed write ends the scan: the rest would go into a file cut short.
    while (s.out.error == 0 && read_line(s.reader, s.line, PGN_LINE_LIMIT, got) == LineRead::line) {
        s.line_number++;
        // A tag after moves ends a game: it is written before the input is read, so a quit
        // there leaves every game counted whole in the output.
        const bool game_ended = !got.too_long && is_tag_line(s.line, size_t(got.kept)) && s.game.n > 0;
        if (game_ended) {
            finish_game(s);
            if (quit_typed()) break;
        } else if (s.line_number % POLL_LINES == 0) {
            // Inside a game a quit is only noted: the scan ends at the game's end, so that
            // no game goes into the output in part.
            poll_commands();
        }
        if (got.too_long)
            print_message("line %lld of %s is longer than %ld characters: it is skipped",
                          static_cast<long long>(s.line_number), s.shown_name, PGN_LINE_LIMIT);
        else
            scan_line(s, s.line, size_t(got.kept), got.end != LineEnd::none);
    }
    if (s.out.error == 0) finish_game(s);
}

// ---- replay ----

// Plays a move of the game on the game record at the search's first ply. The replay needs
// no history: a long game starts again from its current position (fifty-move count kept)
// before the record's history is full.
void play_move(ThreadData& t, Move move) {
    Position& pos = t.pos;
    if (!game_move_room(t)) {
        char fen[96];
        position_to_fen(pos, fen);
        int rule50 = pos.rule50;
        set_position_from_fen(pos, fen);
        pos.rule50 = uint8_t(rule50);
    }
    FixedPly fixed(t);
    make_game_move(pos, move);
}

bool parse_game_move(ThreadData& t, const ScanGame& g, int i, Move& move) {
    FixedPly fixed(t);
    if (parse_move(g.records[i].san, move)) return true;
    // The self-play match ends a game without a move (draw by rule, stalemate) with "a1a1".
    bool match_end = i == g.n - 1 && std::strcmp(g.records[i].san, "a1a1") == 0;
    char word[SCAN_WORD_SIZE];
    if (!match_end)
        print_message("game %d: %s is not a legal move at ply %d, the rest of the game is skipped", g.number,
                      printable(g.records[i].san, word, sizeof word), i + 1);
    return false;
}

void write_annotated_move(WrittenFile& out, const ScanGame& g, int i, int side, int move_number, const Position& pos) {
    const ScanMoveRecord* r = g.records;
    char prefix[16];
    if (side == WHITE) std::snprintf(prefix, sizeof prefix, "%3d. ", move_number);
    else std::snprintf(prefix, sizeof prefix, "     ");

    char text[128] = "";
    int e = r[i].eval;
    if (e >= -9999) std::snprintf(text, sizeof text, "%6.2f", (side == WHITE ? e : -e) * 0.01);

    auto within = [&](int k, int bound) { return r[k].eval >= -bound && r[k].eval <= bound; };
    if (i > 5 && i < g.n - 5 && (g.result == 2 || side != g.result) && within(i, 149) && within(i - 3, 999) &&
        within(i - 1, 999) && within(i + 1, 999) && within(i + 3, 999) && r[i + 1].eval - r[i - 1].eval > 40 &&
        r[i + 3].eval - r[i - 3].eval > 50) {
        char fen[96];
        position_to_fen(pos, fen);
        size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, " ? %s", fen);
    }
    write_text(out, "%s %-6s  {%s}\n", prefix, r[i].san, text);
}

int pawn_total(const Position& pos) {
    return popcount(pos.piece_bb[WHITE][PAWN]) + popcount(pos.piece_bb[BLACK][PAWN]);
}

// The input opened for reading, or null after one line that says why. Checked before the
// output is opened: "w" empties the output, which must never be the input (the console's
// "save" collects games in "tmp.pgn", a scan of them in mode 1 would destroy them).
FILE* open_scan_input(const char* file_name, const char* output_name) {
    char name[PATH_NAME_SIZE];
    printable(file_name, name, sizeof name);
    ReadRefusal why;
    FILE* in = open_read(file_name, ReadKind::any, why);
    if (in == nullptr) {
        report_read_refusal(file_name, why);
        return nullptr;
    }
    if (same_file(file_name, output_name)) {
        print_message("cannot scan %s: it is the output file %s, which the scan overwrites", name, output_name);
        std::fclose(in);
        return nullptr;
    }
    return in;
}

}  // namespace

int comment_evaluation(const char* text, bool black_moved) {
    if (std::strstr(text, "book")) return 0;

    if (const char* at = std::strstr(text, "[%eval")) {
        // Annotation-command form: pawns from White's view, "#N" / "#-N" for mates.
        const char* p = at + 6;
        while (*p == ' ') p++;
        int v;
        if (*p == '#') {
            v = p[1] == '-' ? -9000 : 9000;
        } else {
            char* end;
            double x = std::strtod(p, &end);
            if (end == p) return EVAL_UNUSABLE;
            v = clamp_eval(std::round(x * 100.0));
            if (v == EVAL_UNUSABLE) return v;
        }
        return black_moved ? -v : v;
    }

    if (const char* at = std::strstr(text, "eval ")) {
        char value[24];
        const char* start = at + 5;
        const char* comma = std::strchr(start, ',');
        copy_bounded(value, sizeof value, start, comma ? size_t(comma - start) : std::strlen(start));
        char* end;
        long n = std::strtol(value, &end, 10);
        if (end == value) return EVAL_UNUSABLE;  // empty, or no number
        int v = clamp_eval(double(n));
        return black_moved ? -v : v;
    }

    if (const char* slash = std::strchr(text, '/')) {
        const char* p = text;
        while (*p == ' ' && p < slash) p++;
        char head[32];
        copy_bounded(head, sizeof head, p, size_t(slash - p));
        if (std::strstr(head, "-M")) return -9000;
        if (std::strstr(head, "+M")) return 9000;
        if (head[0] != '+' && head[0] != '-') return EVAL_UNUSABLE;
        return clamp_eval(std::strtod(head, nullptr) * 100.0);
    }
    return EVAL_UNUSABLE;
}

int write_game_positions(WrittenFile& out, const ScanGame& g, int mode) {
    ThreadData& t = *game_record();
    Position& pos = t.pos;
    if (!set_position_from_fen(pos, g.fen[0] ? g.fen : start_fen)) return 0;  // it says why
    const int first_side = pos.side_to_move;
    const int first_number = g.fen[0] ? fen_move_number(g.fen) : 1;
    static const char* const result_text[3] = {"1-0", "0-1", "1/2-1/2"};
    const ScanMoveRecord* r = g.records;
    char fen[96];
    int count = 0;
    int run = 0;
    uint32_t previous_sum = 0;

    for (int i = 0; i < g.n; i++) {
        if (mode == 2 && (i >= g.n - 6 || i > 250 || std::abs(r[i].eval) > 900)) break;
        Move move;
        if (!parse_game_move(t, g, i, move)) break;
        const int side = pos.side_to_move;
        switch (mode) {
            case 1:
                write_annotated_move(out, g, i, side, first_number + (i + first_side) / 2, pos);
                break;
            case 2: {
                uint32_t sum = pos.material_sig[WHITE] + pos.material_sig[BLACK];
                run = sum == previous_sum ? run + 1 : 0;
                previous_sum = sum;
                if (i > 19 && pos.rule50 <= 20 && run <= 30 && !in_check(pos, side)) {
                    position_to_fen(pos, fen);
                    write_text(out, "%s bm %s; ce %d; c9 \"%s\";\n", fen, r[i].san, r[i].eval,
                                 result_text[g.result]);
                    count++;
                }
                break;
            }
            case 3:
                if (i <= 200 && !in_check(pos, side)) {
                    position_to_fen(pos, fen);
                    write_text(out, "%s bm %s; ce %d;\n", fen, r[i].san, r[i].eval);
                    count++;
                }
                break;
            case 4:
                if (pos.nonpawn_material[WHITE] == 5 && pos.nonpawn_material[BLACK] == 5 && pawn_total(pos) == 1) {
                    double x = g.result == 2 ? 0.5 : g.result == side ? 1.0 : 0.0;
                    position_to_fen(pos, fen);
                    write_text(out, "%s bm %s; ce %d; tune %0.5f;\n", fen, r[i].san, r[i].eval, x);
                    count++;
                }
                break;
            default:
                break;
        }
        play_move(t, move);
        if (mode == 3 && std::abs(r[i].eval) > 500) break;
    }
    if (mode == 1) write_text(out, "\n");
    return count;
}

int scan_pgn_file(const char* file_name, int mode) {
    if (mode < 1 || mode > 4) return 1;
    const char* output_name = mode == 1 ? "tmp.pgn" : "tmp.epd";
    FILE* in = open_scan_input(file_name, output_name);
    if (in == nullptr) return 1;
    Scanner& s = scanner;
    if (!open_fixed_output(s.out, output_name, "w")) {
        report_write_failure(s.out);
        std::fclose(in);
        return 1;
    }
    init_eval_tables();
    log_enabled = 0;

    start_line_reader(s.reader, in);
    s.mode = mode;
    s.game.n = 0;
    s.game.result = 2;
    s.game.fen[0] = 0;
    s.games = 0;
    s.positions = 0;
    s.first_side = 0;
    s.cut_reported = false;
    printable(file_name, s.shown_name, sizeof s.shown_name);
    s.line_number = 0;
    reset_movetext(s);

    scan_stream(s);

    write_text(s.out, "\n");
    std::fclose(in);
    if (!close_written(s.out)) {
        report_write_failure(s.out);
        return 1;
    }
    std::printf("games= %d, positions= %lld\n", s.games, s.positions);
    std::fflush(stdout);
    return 0;
}
