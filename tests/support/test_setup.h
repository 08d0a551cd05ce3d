// Start-up work the unit tests need: the engine's tables and the game record.
#pragma once
#include <string>

void init_engine_for_tests();

// Path of a file of ../shared/testdata.
std::string testdata_path(const std::string& relative);
