/*
 * Keeps the whole console game as its start position plus an unbounded move list with the cursor
 * `played`, beside the game record (thread slot 0), whose undo history is bounded. Each public
 * call goes through current_game, which restarts the list from the record's position when key, ply
 * or rule50 differ from what note_record last stored. Each call that changes the record ends with
 * note_record, so the next call finds the record as expected. save_game_record and
 * restore_game_record share one static snapshot, so a second save overwrites the first.
 */
#include "uci/console_game.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "board/zobrist.h"

namespace {

struct ConsoleGame {
    bool started = false;
    Position start{};         // the position the game started from
    std::vector<Move> moves;  // the game up to `played`, then the replay line
    size_t played = 0;
    // The game record as the list last left it: a record that differs was changed elsewhere.
    uint64_t key = 0;         // full_key: side, castling rights and en-passant square too
    // ply and rule50 join key in record_as_left, so the same position reached at another ply or
    // half-move clock still counts as a changed record.
    int ply = 0;
    uint8_t rule50 = 0;
};

ConsoleGame console_game;

// The game record as the person left it (see save_game_record).
struct GameSnapshot {
    Position pos;
    UndoEntry undo_stack[UNDO_SIZE];
    int16_t undo_count;
    int32_t dropped_plies;
    int16_t ply;
    Move last_move;
};
GameSnapshot saved_game;

// Keeps the record's replay entry right and remembers the record as it is now.
void note_record() {
    ThreadData& game = *game_record();
    // The entry at undo_count is the slot past the last made move; it holds the next move of the
    // line, or MOVE_NONE when `played` is at the list's end.
    game.undo_stack[game.undo_count].move =
        console_game.played < console_game.moves.size() ? console_game.moves[console_game.played] : MOVE_NONE;
    console_game.key = full_key(game.pos);
    console_game.ply = game_ply(game);
    console_game.rule50 = game.pos.rule50;
}

bool record_as_left() {
    const ThreadData& game = *game_record();
    return console_game.key == full_key(game.pos) && console_game.ply == game_ply(game) &&
           console_game.rule50 == game.pos.rule50;
}

ConsoleGame& current_game() {
    // A first call, or a record changed outside the console, starts the list again from the
    // record's position, dropping the old moves and the replay line.
    if (!console_game.started || !record_as_left()) console_game_start();
    return console_game;
}

// Plays the next listed move; make_game_move keeps the record's bounded history right.
void replay_one(ConsoleGame& g) {
    make_game_move(game_record()->pos, g.moves[g.played]);
    g.played++;
}

void rewind(ConsoleGame& g) {
    ThreadData& game = *game_record();
    copy_position(game.pos, g.start);
    reset_history(&game);
    g.played = 0;
}

}  // namespace

void console_game_start() {
    console_game.started = true;
    copy_position(console_game.start, game_record()->pos);
    console_game.moves.clear();
    console_game.played = 0;
    note_record();
}

void console_game_play(Move move) {
    ConsoleGame& g = current_game();
    if (g.played < g.moves.size()) g.moves[g.played] = move;
    else g.moves.push_back(move);
    replay_one(g);
    note_record();
}

bool console_game_take_back() {
    ConsoleGame& g = current_game();
    if (g.played == 0) return false;
    ThreadData& game = *game_record();
    // A nonzero undo_count means the record still holds the last ply and can unmake it directly.
    if (game.undo_count > 0) {
        unmake_move(game.pos);
        g.played--;
    } else {
        // The record no longer holds that ply: play the game again up to it.
        const size_t target = g.played - 1;
        // Example: with played 300 and no undo entries left, rewind sets played to 0 and the loop
        // replays 299 moves.
        rewind(g);
        while (g.played < target) replay_one(g);
    }
    note_record();
    return true;
}

int console_game_ply() { return int(current_game().played); }

Move console_game_next() {
    ConsoleGame& g = current_game();
    return g.played < g.moves.size() ? g.moves[g.played] : MOVE_NONE;
}

void console_game_redo() {
    ConsoleGame& g = current_game();
    if (g.played < g.moves.size()) replay_one(g);
    // Called at the end of the line too, where nothing is played but the record is still noted.
    note_record();
}

void console_game_rewind() {
    rewind(current_game());
    note_record();
}

void console_game_end_line() {
    ConsoleGame& g = current_game();
    g.moves.resize(g.played);
    note_record();
}

bool console_game_walk(const std::function<void(const Position& pos, Move move)>& visit) {
    const ConsoleGame& g = current_game();
    // The nothrow allocation turns a failed allocation into a false result; unique_ptr frees the
    // scratch record on every return.
    std::unique_ptr<ThreadData> scratch(new (std::nothrow) ThreadData{});
    if (scratch == nullptr) return false;
    // The scratch position points to its own record, so make_game_move fills the scratch history
    // and leaves the game record alone.
    scratch->pos.thread = scratch.get();
    copy_position(scratch->pos, g.start);
    scratch->ply = 1;
    for (size_t i = 0; i < g.played; i++) {
        visit(scratch->pos, g.moves[i]);
        make_game_move(scratch->pos, g.moves[i]);
    }
    return true;
}

bool console_game_start_fen(char* fen, size_t size) {
    const ConsoleGame& g = current_game();
    char text[96];
    position_to_fen(g.start, text);
    // The standard start with clock 0 gives false, so "save" writes no SetUp or FEN tag.
    if (std::strcmp(text, start_fen) == 0 && g.start.rule50 == 0) return false;
    // The clock and move number 1 are appended: a start with clock 5 ends in "5 1".
    std::snprintf(fen, size, "%s %d 1", text, int(g.start.rule50));
    return true;
}

bool legal_in_game(Move move) {
    ThreadData& game = *game_record();
    FixedPly fixed(game);
    return legal_in_position(game.pos, move);
}

void save_game_record() {
    const ThreadData& game = *game_record();
    saved_game.pos = game.pos;
    // The whole undo array is copied, including the entry at undo_count that mirrors the replay
    // line.
    std::memcpy(saved_game.undo_stack, game.undo_stack, sizeof saved_game.undo_stack);
    saved_game.undo_count = game.undo_count;
    saved_game.dropped_plies = game.dropped_plies;
    saved_game.ply = game.ply;
    saved_game.last_move = game.last_move;
}

void restore_game_record() {
    ThreadData& game = *game_record();
    copy_position(game.pos, saved_game.pos);
    std::memcpy(game.undo_stack, saved_game.undo_stack, sizeof game.undo_stack);
    game.undo_count = saved_game.undo_count;
    game.dropped_plies = saved_game.dropped_plies;
    game.ply = saved_game.ply;
    game.last_move = saved_game.last_move;
}
