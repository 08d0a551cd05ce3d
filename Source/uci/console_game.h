// The game played at the console, whole: the position it started from and every move
// played since, however many. The game record (thread slot 0) holds the position and a
// bounded undo history, which a long game cuts at its oldest end; this list is never cut,
// so "undo", "]", "jump" and "save" reach every ply of the game.
//
// Moves beyond the current ply are the replay line of "]" and "jump": taking a move back
// keeps it there, a move played over the line replaces that one move only, and a new start
// or a loaded game ends the line. The undo entry at the record's undo_count mirrors the next
// move of the line (0 at its end).
//
// When something outside the console changed the game record (a tool that uses it as its
// board), the list starts again from the position the record then holds.
//
// Also here: the snapshot of the game record that commands with moves of their own on it
// put back, and the legality check of a move in the game position.
// Main thread only; callers stop a running search first.
#pragma once
#include <cstddef>
#include <functional>

#include "board/position.h"

// The game starts from the game record's position as it stands (after a set-up).
void console_game_start();
// Plays a legal move of the game position on the game record and into the list.
void console_game_play(Move move);
// Takes the last move back; false when the game is at its start.
bool console_game_take_back();
// Plies from the start to the current position.
int console_game_ply();
// The next move of the replay line, 0 when there is none.
Move console_game_next();
// Plays the next move of the replay line (which the caller found legal).
void console_game_redo();
// Sets the game record to the start of the game; the moves stay in the list.
void console_game_rewind();
// Ends the replay line at the current ply.
void console_game_end_line();
// Plays the game from its start up to the current ply on a scratch record, handing visit
// each move with the position it is played in; the game record is not touched. False when
// there is no memory for the scratch record.
bool console_game_walk(const std::function<void(const Position& pos, Move move)>& visit);
// True when the game did not start from the standard start position; then fen receives
// its start as six-field FEN text (half-move clock, move number 1).
bool console_game_start_fen(char* fen, size_t size);

// True when move is legal in the game position (generated at a fixed ply).
bool legal_in_game(Move move);
// Keeps the game record (position, whole undo history with the replay line, counts, ply,
// last move) and puts it back exactly: commands that make moves or set up positions of
// their own on it ("pv", "perft", "tune") leave it as the person left it.
void save_game_record();
void restore_game_record();
