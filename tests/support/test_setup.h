// Start-up work the unit tests need: the engine's tables and the game record.
#pragma once
#include <string>

void init_engine_for_tests();

// Path of a file of the test data (tests/data).
std::string testdata_path(const std::string& relative);

// True when the thread record of a slot exists, allocating it if needed.
bool have_thread_record(int slot);
