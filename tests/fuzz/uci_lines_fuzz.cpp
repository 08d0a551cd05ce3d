// UCI command lines through the program's own engine loop (engine_loop_step), every
// search bounded; what must hold is listed in command_driver.h (sound positions, legal
// bestmove and ponder moves, one bestmove per go and one report per search, "position"
// installs what its text gives or nothing, each of its moves leaves the pieces, rights,
// en-passant square and fifty-move count the rules give).
#include <cstdint>

#include "command_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_command_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run_commands(data, size, PROTOCOL_UCI);
    return 0;
}
