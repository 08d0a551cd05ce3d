// Tables derived from the parameter block (piece-square tables, mobility curves, king danger,
// passed-pawn bonuses) and two byte tables over sets of files; the console display of them.
#pragma once
#include <cstdint>

// For a byte whose bit n stands for file n: lowest set bit (8 for 0), highest (-1 for 0).
extern int8_t first_file[256];
extern int8_t last_file[256];

// Rebuilds every derived table from param_block (the piece-square tables only while
// derive_pst is set). Run after every change of the parameters, before the next evaluation;
// when the block differs from the one the caches were filled under, they are cleared.
void init_eval_tables();

// Console display ("sp"), standard output only.
void print_pst(int type, int phase, const char* title);
void print_parameter_tables();
