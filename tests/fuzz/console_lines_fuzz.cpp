// Console command lines ("vesk -c") through the program's own engine loop
// (engine_loop_step), the board editor and the long commands reading theirs the same way;
// every search and perft bounded, files only inside the private folder. What must hold is
// listed in command_driver.h (sound positions, legal "move=" reports, one report per
// search, a typed move leaves the position the rules give, a refused "fen" or move word
// changes nothing).
#include <cstdint>

#include "command_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_command_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run_commands(data, size, PROTOCOL_CONSOLE);
    return 0;
}
