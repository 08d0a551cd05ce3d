// The command targets (uci_lines, console_lines) run the program's own engine loop: the
// input is the engine's standard input, each turn is engine_loop_step (uci/engine_loop.h)
// as engine_loop takes it, and the driver only feeds the input, bounds the searches and
// judges what comes out. Its hooks: the loop's waits last until the search threads are
// idle (the time checked meanwhile), so every command is read once the search before it
// has run to its bound, as from a person who types after each answer; before a search
// starts its depth and nodes are cut (depth 3 and 1000 nodes, depth 1 after the eighth
// search of an input, which also ends self-play); before and after each command the game
// is looked at. What must hold, judged from the input, the output and the legal move list
// (the engine's move generator: the perft tests vouch for it, their counts the published
// ones, tests/board/perft_test.cpp):
// - after every command and turn, the game position is sound (fuzz::check_sound);
// - each "bestmove" (UCI) or "move=" (console) names a legal move of the position searched
//   ("null" only where there is none, or where the console's game is over by the
//   fifty-move count), and a ponder move is a legal reply to it;
// - at the end of an input that held no "quit", every search the loop started was reported
//   by exactly one "bestmove" or "move=" line, and, when the input started in UCI, every
//   "go" was answered by exactly one "bestmove";
// - every move "position" or a typed console word plays gives the board, side to move,
//   castling rights, en-passant square and fifty-move count that the rules give from the
//   position before it (worked out here, not by the engine's make_move);
// - "position" installs exactly the position its text and legal move prefix give, and a
//   refused text, an unknown form or a move word that is no legal move before any moves
//   leaves the game as it was; the console's "fen" with a refused text and a typed word
//   that is no command nor legal move change nothing either;
// - a console line whose first word (or the word after "move") names one legal move, as
//   move_words.h judges it, plays that move, when no search is running to be ended first.
// The input is rewritten first only where a command would take the run outside its bounds:
// the numbers of Hash and Threads are cut to one digit of at most 2, perft to depth 2, and file and
// folder names lose their '/' so nothing outside the private folder is read or written.
// VESK_FUZZ_SHOW=1 shows what the engine printed on standard error.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/command_poll.h"
#include "base/output.h"
#include "base/platform.h"
#include "book/book.h"
#include "eval/eval_tables.h"
#include "engine_reset.h"
#include "eval/params.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "search/draw.h"
#include "search/node.h"
#include "search/search_output.h"
#include "search/shared_result.h"
#include "search/tablebase.h"
#include "search/threads.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "uci/console.h"
#include "uci/console_game.h"
#include "uci/engine_loop.h"
#include "uci/input.h"
#include "uci/search_control.h"
#include "uci/uci.h"

namespace fuzz {

constexpr int SEARCH_DEPTH_CAP = 3;
constexpr uint64_t SEARCH_NODE_CAP = 1000;
// Searches of one input beyond this many go one ply deep; self-play stops there.
constexpr int SEARCH_COUNT_CAP = 8;
constexpr int PERFT_DEPTH_CAP = 2;

// ---- the input, made fit to run in milliseconds ----

inline std::string first_word(const std::string& line) {
    std::vector<std::string> words = words_of(line);
    return words.empty() ? "" : words[0];
}

inline void cut_numbers(std::string& line, char highest) {
    std::string out;
    bool in_number = false;
    for (char c : line) {
        bool digit = c >= '0' && c <= '9';
        if (digit && in_number) continue;
        in_number = digit;
        out += digit && c > highest ? highest : c;
    }
    line.swap(out);
}

inline std::string bounded_input(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size), out;
    size_t start = 0;
    while (start <= text.size()) {
        // Lines end as the input reader ends them: a carriage return, a newline or a zero byte.
        size_t end = text.find_first_of(std::string("\r\n\0", 3), start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const std::string word = first_word(line);
        if (word == "setoption" &&
            (line.find("Hash") != std::string::npos || line.find("Threads") != std::string::npos))
            cut_numbers(line, '2');
        if (word == "perft") cut_numbers(line, char('0' + PERFT_DEPTH_CAP));
        if (word == "load" || line.find("SyzygyPath") != std::string::npos)
            for (char& c : line)
                if (c == '/') c = '_';
        out += line;
        if (end < text.size()) out += text[end];
        start = end + 1;
    }
    return out;
}

// ---- the settings every input starts from ----

inline OutputCapture& capture() {
    static OutputCapture output;
    return output;
}

inline void start_command_engine() {
    enter_work_folder();
    start_engine();
    capture().start("output.txt");
    hash_size_mb = 1;
    FUZZ_CHECK(alloc_hash_table() == 0, "no table of 1 MB");
    FUZZ_CHECK(make_thread_pool(1, 1, "using") == 1, "no search thread");
    load_book_index();
    // Search threads end before the program's globals go.
    std::atexit([] { destroy_search_threads(thread_count); });
}

// The unit tests' reset, and what else a command can change: the console's state, the
// tablebases, the table size, the threads, the parameters and the game.
inline void reset_engine(int protocol) {
    clear_work_folder({"output.txt", "tmp"});
    set_trace_limit(0);
    reset_engine_settings();
    protocol_mode = protocol;
    plain_messages = false;
    self_play = 0;
    debug_display = 0;
    trace_key = 0;
    syzygy_probe_depth5 = DEFAULT_PROBE_DEPTH5;
    syzygy_probe_depth6 = DEFAULT_PROBE_DEPTH6;
    if (syzygy_path[0] != 0) {
        syzygy_path[0] = 0;
        init_tablebases(syzygy_path);
    }
    if (hash_size_mb != 1) FUZZ_CHECK(resize_hash_table(1) == 0, "no table of 1 MB");
    if (thread_count != 1) {
        destroy_search_threads(thread_count);
        FUZZ_CHECK(make_thread_pool(1, 1, "using") == 1, "no search thread");
    }
    install_param_block(pristine_params);
    init_lmr_tables();
    clear_hash_table();
    set_position_from_fen(game_record()->pos, start_fen);
    console_game_start();
}

// ---- the checks ----

struct GameSnapshot {
    Position pos;
    int16_t undo_count;
};

inline GameSnapshot snapshot() { return {game_record()->pos, game_record()->undo_count}; }

inline bool game_unchanged(const GameSnapshot& before) {
    return same_position(before.pos, game_record()->pos, true) && before.undo_count == game_record()->undo_count;
}

// What the driver knows of one input's run.
struct RunState {
    bool started_in_uci = false;
    std::string searched_fen;   // the position of the latest search
    int searched_rule50 = 0;
    int searches = 0;           // searches started
    int go_commands = 0;        // "go" lines the UCI handler ran
    int bestmoves = 0;          // "bestmove" lines
    int reports = 0;            // "bestmove" and "move=" lines
    bool quit_typed = false;
    int idle_turns = 0;         // turns in a row that ran no command and started no search
    // The command that runs, and what it must do.
    GameSnapshot before{};
    bool uci = false;
    std::string word;
    bool installs = false;      // a "position" that must install expected_fen
    std::string expected_fen;
    int expected_rule50 = 0;
    bool refused_fen = false;   // a console "fen" whose text is no position
    std::string typed_fen;      // the position a console move word must lead to
};

inline RunState& run() {
    static RunState state;
    return state;
}

// The search reports in what the engine printed.
inline void check_reports(const std::string& printed) {
    RunState& r = run();
    if (std::getenv("VESK_FUZZ_SHOW") != nullptr) std::fputs(printed.c_str(), stderr);
    for (const std::string& line : lines_of(printed)) {
        std::vector<std::string> w = words_of(line);
        if (line.rfind("bestmove ", 0) == 0) {
            r.reports++;
            r.bestmoves++;
            FUZZ_CHECK(w.size() == 2 || (w.size() == 4 && w[2] == "ponder"), "a bestmove line of another form");
            std::string after;
            FUZZ_CHECK(names_legal_move(r.searched_fen, w[1], true, &after),
                       "bestmove names no legal move of the searched position");
            if (w.size() == 4)
                FUZZ_CHECK(!after.empty() && names_legal_move(after, w[3], true), "the ponder move is no legal reply");
        } else if (line.rfind("move= ", 0) == 0 && w.size() >= 2) {
            r.reports++;
            std::string move = w[1];
            if (!move.empty() && move.back() == ',') move.pop_back();
            bool game_over = r.searched_rule50 > 100 && move == "null";
            FUZZ_CHECK(game_over || names_legal_move(r.searched_fen, move, false), "the console's move= names no legal move");
        }
    }
}

inline void check_printed() { check_reports(capture().what_was_printed()); }

// ---- what a move does, worked out from the position before it ----

struct MoveResult {
    int board[64];
    int side, castling, ep, rule50;
    bool castles;
};

// What a legal move leads to by the rules: the piece goes to its square (a pawn on the last
// rank as the piece it is promoted to), a capture takes the piece there or, en passant, the
// pawn that passed; castling brings the rook over the king's square. A castling right goes
// when its king or its rook leaves home or the rook is taken there. The en-passant square
// is the square a double pawn push passes, after no other move. The fifty-move count goes
// to 0 on a capture, a pawn move or castling (the engine counts plies since the last move
// that cannot be taken back, as its README says) and up by one on any other (held at 255,
// the most its field holds).
inline MoveResult result_of(const Position& before, Move m) {
    MoveResult r{};
    const int from = move_from(m), to = move_to(m), side = before.side_to_move;
    const int mover = before.board[from], type = piece_type(mover);
    for (int sq = 0; sq < 64; sq++) r.board[sq] = before.board[sq];
    bool capture = before.board[to] != 0;
    if (type == PAWN && from % 8 != to % 8 && !capture) {
        r.board[to + (side == WHITE ? -8 : 8)] = 0;
        capture = true;
    }
    r.board[from] = 0;
    r.board[to] = promotion_type(m) != 0 ? piece_code(side, promotion_type(m)) : mover;
    r.castles = type == KING && (to - from == 2 || from - to == 2);
    if (r.castles) {
        const int rook = to > from ? from + 3 : from - 4;
        r.board[(from + to) / 2] = r.board[rook];
        r.board[rook] = 0;
    }
    r.side = side ^ 1;
    r.castling = before.castling;
    for (const CastlingHome& h : castling_homes)
        if (from == h.king || from == h.rook || to == h.rook) r.castling &= ~h.right;
    r.ep = type == PAWN && (to - from == 16 || from - to == 16) ? (from + to) / 2 : NO_SQUARE;
    r.rule50 = capture || type == PAWN || r.castles ? 0 : before.rule50 < 255 ? before.rule50 + 1 : 255;
    return r;
}

// The position after the move is the one the rules give from the position before it.
inline void check_move_result(const Position& before, Move m, const Position& after) {
    const MoveResult r = result_of(before, m);
    for (int sq = 0; sq < 64; sq++) FUZZ_CHECK(after.board[sq] == r.board[sq], "a move left other pieces than it moves");
    FUZZ_CHECK(after.side_to_move == r.side, "a move left the same side to move");
    FUZZ_CHECK(after.castling == r.castling, "a move left other castling rights than the rules keep");
    FUZZ_CHECK(after.ep_square == r.ep, "a move left another en-passant square than a double push sets");
    FUZZ_CHECK(after.rule50 == r.rule50,
               "a move left another fifty-move count than a capture, a pawn move, castling or another move gives");
}

// Plays a legal move on pos as the game does, checking what it leads to.
inline void play_checked(Position& pos, Move m) {
    const Position before = pos;
    make_game_move(pos, m);
    check_move_result(before, m, pos);
}

// The position a "position" line must install (computed on the target's own record), or
// false when it must leave the game as it was. The line's form: "position", then
// "startpos" or "fen" and the text up to the whole word "moves", then UCI move words,
// played while each is the coordinate text of a legal move.
inline bool expected_position(const std::string& line, std::string& fen, int& rule50) {
    size_t p = line.find_first_not_of(' ');
    p = line.find(' ', p);
    if (p == std::string::npos) return false;
    const std::string rest = line.substr(p + 1);
    size_t moves_at = std::string::npos;
    for (size_t m = rest.find("moves"); m != std::string::npos; m = rest.find("moves", m + 1))
        if ((m == 0 || rest[m - 1] == ' ') && (m + 5 == rest.size() || rest[m + 5] == ' ')) {
            moves_at = m;
            break;
        }
    const std::string form = first_word(rest);
    std::string text;
    if (form == "startpos") {
        text = start_fen;
    } else if (form == "fen") {
        size_t from = rest.find("fen") + 3;
        size_t to = moves_at == std::string::npos ? rest.size() : moves_at;
        text = to > from ? rest.substr(from, to - from) : "";
    } else {
        return false;
    }
    Position& pos = scratch_record().pos;
    if (!set_position_from_fen(pos, text.c_str(), false)) return false;
    if (moves_at != std::string::npos) {
        for (const std::string& word : words_of(rest.substr(moves_at + 5))) {
            // Words of more than 128 characters are cut: none of them names a move.
            const Move found = word.size() > 128 ? MOVE_NONE : legal_move_named(pos, word, true);
            if (found == MOVE_NONE) break;
            play_checked(pos, found);
        }
    }
    fen = fen_of(pos);
    rule50 = pos.rule50;
    return true;
}

// ---- the hooks the driver runs the loop with ----

// The loop's waits: until the search threads are idle, with the time checked meanwhile.
inline void wait_for_idle_threads(int) {
    while (count_busy_threads() != 0) {
        usleep(20);
        check_time();
    }
}

inline bool wait_for_idle_input(int milliseconds) {
    wait_for_idle_threads(milliseconds);
    return true;
}

inline void command_read(const char* command) {
    RunState& r = run();
    // A line that waited while a search ran is typed once it has run to its bound.
    wait_for_idle_threads(0);
    check_printed();
    r.idle_turns = 0;
    const std::string line = command;
    r.before = snapshot();
    // "uci" always goes to the UCI handler, other lines to that of the protocol mode.
    r.uci = protocol_mode == PROTOCOL_UCI || line == "uci";
    r.word = first_word(line);
    if (r.word == "quit") r.quit_typed = true;
    if (r.uci && r.word == "go") r.go_commands++;
    r.installs = r.uci && r.word == "position" && expected_position(line, r.expected_fen, r.expected_rule50);
    // The console's "fen": the text after the word.
    r.refused_fen = false;
    if (!r.uci && r.word == "fen") {
        size_t p = line.find_first_not_of(' ');
        p = line.find(' ', p);
        r.refused_fen = !set_position_from_fen(scratch_record().pos, p == std::string::npos ? "" : line.c_str() + p, false);
    }
    // A console move word; with a search running, the move would be played after its report.
    r.typed_fen.clear();
    if (!r.uci && search_state == SEARCH_NONE && line.size() <= size_t(CONSOLE_LINE_LENGTH)) {
        const std::vector<std::string> w = words_of(line);
        const std::string word = w.empty() ? "" : w[0] != "move" ? w[0] : w.size() > 1 ? w[1] : "";
        Position& pos = scratch_record().pos;
        if (word.size() < size_t(SPLIT_WORD_SIZE) && set_position_from_fen(pos, fen_of(game_record()->pos).c_str(), false)) {
            const WordReading named = read_move_word(pos, word);
            if (named.judged && named.moves.size() == 1) {
                play_checked(pos, named.moves[0]);
                r.typed_fen = fen_of(pos);
            }
        }
    }
}

inline void command_done(const char*) {
    RunState& r = run();
    const std::string printed = capture().what_was_printed();
    check_reports(printed);
    check_sound(game_record()->pos);
    if (r.uci && r.word == "position") {
        if (r.installs) {
            FUZZ_CHECK(fen_of(game_record()->pos) == r.expected_fen && game_record()->pos.rule50 == r.expected_rule50,
                       "position installed another position than its text and legal moves give");
        } else {
            FUZZ_CHECK(game_unchanged(r.before), "a refused position command changed the game");
        }
    }
    if (!r.typed_fen.empty())
        FUZZ_CHECK(fen_of(game_record()->pos) == r.typed_fen, "a typed word that names one legal move was not played");
    if (!r.uci && r.word == "fen" && r.refused_fen) FUZZ_CHECK(game_unchanged(r.before), "a refused console fen changed the game");
    if (!r.uci && printed.find("unknown command or no legal move") != std::string::npos)
        FUZZ_CHECK(game_unchanged(r.before), "a word that is no command nor legal move changed the game");
}

inline void search_starting() {
    RunState& r = run();
    check_printed();  // the reports before it belong to the searches before it
    r.idle_turns = 0;
    const bool over = ++r.searches > SEARCH_COUNT_CAP;
    if (depth_limit > (over ? 1 : SEARCH_DEPTH_CAP)) depth_limit = int8_t(over ? 1 : SEARCH_DEPTH_CAP);
    if (node_limit == 0 || node_limit > SEARCH_NODE_CAP) node_limit = SEARCH_NODE_CAP;
    if (over) self_play = 0;
    r.searched_fen = fen_of(game_record()->pos);
    r.searched_rule50 = game_record()->pos.rule50;
    // Every entry in use, as after "isready", whatever the fill has done: an input runs
    // the same searches each time.
    prepare_hash_table();
}

inline const LoopHooks& driver_hooks() {
    static constexpr LoopHooks hooks{wait_for_idle_threads, wait_for_idle_input, command_read, command_done,
                                     search_starting};
    return hooks;
}

// ---- one input ----

inline void run_commands(const uint8_t* data, size_t size, int protocol) {
    reset_engine(protocol);
    capture().clear();
    RunState& r = run();
    r = RunState{};
    r.started_in_uci = protocol == PROTOCOL_UCI;

    const std::string input = bounded_input(data, size);
    {
        FILE* f = std::fopen("input.txt", "wb");
        FUZZ_CHECK(f != nullptr && std::fwrite(input.data(), 1, input.size(), f) == input.size() && std::fclose(f) == 0,
                   "cannot write the input file");
    }
    int fd = open("input.txt", O_RDONLY);
    FUZZ_CHECK(fd >= 0, "cannot open the input file");
    set_input_descriptor(fd);
    reset_input();

    begin_engine_loop();
    while (engine_loop_step(driver_hooks())) {
        FUZZ_CHECK(++r.idle_turns < 1000, "the engine loop turns without reading, searching or ending");
        if (count_busy_threads() != 0) continue;  // the search threads still print
        check_printed();
        check_sound(game_record()->pos);
    }
    // "quit" abandons a search unreported, as the program does; the next input starts idle.
    stop_search_and_wait();
    go_request = SEARCH_NONE;
    search_state = SEARCH_NONE;
    infinite_search = false;
    check_printed();
    if (!r.quit_typed) {
        FUZZ_CHECK(r.reports == r.searches, "a search was not reported by exactly one bestmove or move= line");
        if (r.started_in_uci) FUZZ_CHECK(r.bestmoves == r.go_commands, "a go was not answered by exactly one bestmove");
    }
    set_input_descriptor(0);
    close(fd);
}

}  // namespace fuzz
