// The opening book: the book file and its lookup, the move choice, the book builder.
#pragma once
#include "board/position.h"

// Start-up: key table, cache and index of the book file in play. Shutdown frees them.
void load_book_index();
void free_book_tables();

// Picks a book move for pos (listing 1 also shows the book moves and their statistics);
// the move, or 0 for none, is left in best_pv[1]. pos is unchanged on return.
void choose_book_move(Position& pos, int listing);

// The console's "mkbook": builds "book.opn" from "book.pgn" in the working folder. It
// polls the input (poll_commands) and stops when quit_flag is set; the console holds the
// input meanwhile, so no other command runs during the build. True when the new book
// replaced "book.opn". The game record is its board: once "book.pgn" is open, the build
// leaves the record at the start position.
bool build_book();
