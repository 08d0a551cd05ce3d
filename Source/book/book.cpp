/*
 * Stands in for the book: nothing is loaded, no move is chosen, and mkbook only refuses.
 */
#include "book/book.h"

#include "base/output.h"
#include "search/root.h"

void load_book_index() {}
void free_book_tables() {}

void choose_book_move(Position&, int) {
    set_pv_first_move(best_pv, 0);
    best_pv[2] = 0;
}

void build_book() { print_line("mkbook is not available in this build"); }
