// The engine's start-up, one routine for the program, the benchmark and the tests.
#pragma once

// Makes a new game record, builds the bit and attack tables and the hash keys, starts the
// evaluation (init_evaluation with parameter_file, null for none; its messages follow
// protocol_mode) and fills the search's reduction tables from the parameters read. Run
// again, it puts the parameters back to their start. 0, or -1 when the game record cannot
// be allocated (nothing else is made then).
int init_engine(const char* parameter_file);
