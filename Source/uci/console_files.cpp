#include "uci/console_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "base/line_reader.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"
#include "base/written_file.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "book/book_pgn.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/console_game.h"
#include "uci/input.h"
#include "uci/search_control.h"

namespace {

constexpr int MOVE_WORD_SIZE = 32;   // a move word of "load": 31 characters
constexpr int SEARCH_TEXT_SIZE = 96; // "id \"...\"" with at most 79 characters of id

// The file a command reads, a line at a time (one file at a time).
LineReader file_lines;
char file_text[PGN_LINE_LIMIT + 1];  // "get" reads its EPD lines to the same bound

// Reads one line whole, without its end; NUL bytes read as blanks. False at the end of the
// file or on a read error. too_long is set when the line passed PGN_LINE_LIMIT: the rest of
// it is skipped.
bool next_file_line(std::string& line, bool& too_long) {
    Line got;
    if (read_line(file_lines, file_text, PGN_LINE_LIMIT, got) != LineRead::line) return false;
    too_long = got.too_long;
    line.assign(file_text, size_t(got.kept));
    std::replace(line.begin(), line.end(), '\0', ' ');
    return true;
}

// Opens a file the person named for reading; a missing file, a folder, a pipe or the
// command input gives one line.
FILE* open_for_reading(const char* name) {
    ReadRefusal why;
    FILE* f = open_read(name, ReadKind::regular, why);
    if (f == nullptr) report_read_refusal(name, why);
    return f;
}

// The value of a tag line such as [FEN "..."]; false when the line is no such tag.
bool tag_value(const std::string& line, const char* tag, std::string& value) {
    const std::string head = std::string("[") + tag + " \"";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t end = line.find('"', head.size());
    value = line.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
    return true;
}

// What of the move text is not the game's main line, as it runs on from line to line.
struct SkippedText {
    bool in_comment = false;  // inside braces
    int64_t variations = 0;   // open parentheses (a file may hold more than 2^31)
};

// Drops the text inside braces and parentheses (nested variations) and a ";" remark to
// the end of the line; a comment or a variation still open at the end of the line stays
// open.
void remove_comments(std::string& line, SkippedText& skipped) {
    std::string kept;
    kept.reserve(line.size());
    for (char c : line) {
        if (skipped.in_comment) {
            if (c == '}') skipped.in_comment = false;
        } else if (c == '{') {
            skipped.in_comment = true;
        } else if (c == ';') {
            break;
        } else if (c == '(') {
            skipped.variations++;
        } else if (c == ')') {
            if (skipped.variations > 0) skipped.variations--;
        } else if (skipped.variations == 0) {
            kept.push_back(c);
        }
    }
    line.swap(kept);
}

// Plays the moves of one line of movetext; false (with one message) at a word that is no
// legal move.
bool play_movetext(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') end++;
        // Move numbers, results and stray brace ends come before the first letter, or before
        // castling written with zeros ("0-0", "0-0-0"), which the result "0-1" resembles.
        size_t start = i;
        while (start < end && !std::isalpha(static_cast<unsigned char>(text[start])) &&
               !(text[start] == '0' && start + 1 < end && text[start + 1] == '-'))
            start++;
        i = end;
        if (start == end || text.compare(start, end - start, "0-1") == 0) continue;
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
    // No test.epd finds nothing and says nothing; anything else in its place says why.
    ReadRefusal why;
    FILE* f = open_read("test.epd", ReadKind::regular, why);
    if (f == nullptr && why.error == 0) report_read_refusal("test.epd", why);
    if (f != nullptr) {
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
    if (FILE* f = open_for_reading(file_name)) {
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
        SkippedText skipped;
        std::string line;
        bool too_long;
        int64_t line_number = 0;  // a file of more than 2^31 (empty) lines
        start_line_reader(file_lines, f);
        while (next_file_line(line, too_long)) {
            line_number++;
            if (too_long) {
                print_message("line %lld of %s is longer than %ld characters: loading stops",
                              static_cast<long long>(line_number), shown_name, PGN_LINE_LIMIT);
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
            remove_comments(line, skipped);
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
    if (open_fixed_output(out, "tmp.pgn", "a")) {
        write_text(out, "[Event \"Unknown\"]\n");
        char fen[128];
        if (console_game_start_fen(fen, sizeof fen)) write_text(out, "[SetUp \"1\"]\n[FEN \"%s\"]\n", fen);
        write_text(out, "%s\n\n", movetext.c_str());
    }
    if (!close_written(out)) report_write_failure(out);
}
