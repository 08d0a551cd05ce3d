// Start-up work the unit tests need: the engine's tables and the game record.
#pragma once
#include <string>

#include "engine_reset.h"  // reset_engine_settings, shared with the fuzz targets

// The engine's start-up (init_engine) without a parameter file, the log off. Run again
// (a fixture's SetUp), it gives a new game record and the default parameters.
void init_engine_for_tests();

// A new table of megabytes with every entry in use, as "isready" leaves it (its pages
// brought in); false when it cannot be made.
bool make_test_table(int megabytes);

// Path of a file of the test data (tests/data).
std::string testdata_path(const std::string& relative);

// True when the thread record of a slot exists, allocating it if needed.
bool have_thread_record(int slot);
