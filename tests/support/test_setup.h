// Start-up work the unit tests need: the engine's tables and the game record.
#pragma once
#include <string>

// The engine's start-up (init_engine) without a parameter file, the log off. Run again
// (a fixture's SetUp), it gives a new game record and the default parameters.
void init_engine_for_tests();

// Puts the settings that commands, switches and searches change back to the values the
// engine starts with (log off): time control, limits, options, protocol and the search
// request and state, the table's use. The table size and the thread count stay: they go
// with a table and a pool that exist.
void reset_engine_settings();

// Path of a file of the test data (tests/data).
std::string testdata_path(const std::string& relative);

// True when the thread record of a slot exists, allocating it if needed.
bool have_thread_record(int slot);
