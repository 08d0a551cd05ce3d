// Move text in and out, perft, and the search-tree trace file "trace.txt".
#pragma once
#include <atomic>
#include <cstdint>

#include "board/thread_data.h"

constexpr int MOVE_TEXT_SIZE = 16;  // room for any text form of a move

// Coordinate text: e2e4, e7e8q (UCI mode) or e7e8=Q (console); "null" for move 0.
char* move_to_text(Move move, char* buffer);

// The four text forms of a move of the side to move, each into a buffer of at least
// MOVE_TEXT_SIZE characters: coordinate (e7e8=Q), SAN (Nbd2, exd5, o-o), file form (Nbd2,
// ed, O-O) and rank form (N1d2, 0-0); "+" is appended to all four when the move checks.
// SAN names the from-file when no other piece that reaches the square shares it, else the
// from-rank when none shares that, else the whole from-square (Qa1b2): it always denotes
// one move.
void move_to_san(const Position& pos, Move move, char* coordinate, char* san, char* file_form, char* rank_form);

// Finds the one legal move of the game position (thread_table slot 0) that the text denotes.
// Accepts coordinate, SAN, file and rank forms; check and PGN annotation marks (+ # ! ?) at
// the end are ignored. Returns 1 with the move in out, else 0 (two matches print
// "ambiguous move"). When matches is given it receives the number of legal moves that fit.
// The text is not changed.
int parse_move(const char* text, Move& out, int* matches = nullptr);

// Adds to t.nodes the number of legal move paths of length depth from t's position.
// side is the side to move and ply t's current ply; depth 0 counts 1. A path deeper than
// the search stack (ply + depth + 1 >= MAX_PLY) counts nothing.
void perft_count(ThreadData& t, int side, int ply, int depth);

// Search trace: while trace_ply_limit is not 0, make_move appends each move made at a ply up
// to the limit to "trace.txt" (the null move is traced by the search as move 0).
extern std::atomic<int> trace_ply_limit;
void trace_move(const Position& pos, Move move);
// Sets the limit; 0 ends the trace and closes its file (close_trace).
void set_trace_limit(int plies);
// Closes the trace file, its last writes checked: a failed one gives "cannot write
// trace.txt: reason". The next trace starts on a fresh file. Also run at shutdown.
void close_trace();
