// Start-up, command-line switches and shutdown: from nothing to a ready engine, one mode
// (the engine loop or a tool), then one common shutdown.
#pragma once
#include <cstdint>

#include "base/platform.h"

constexpr int FILE_NAME_SIZE = PATH_NAME_SIZE;  // a tool's file: any path the system takes

extern int32_t pbench_mode;          // "-pbench": the benchmark searches on the game record

// The tools the switches ask for; the first that holds in this order runs: EPD run, PGN
// scan, match, benchmark, tuning.
struct ToolChoice {
    bool epd_run = false;            // "-anepd"
    int scan_mode = 0;               // 1..4: "-scan_pgn1".."-scan_pgn4"
    bool match = false;              // "-match"
    int bench_positions = 0;         // 10 ("-bench", "-pbench") or 20 ("-bench2")
    bool tune = false;               // "-tune"
    char epd_file_name[FILE_NAME_SIZE] = "";
    char tool_file_name[FILE_NAME_SIZE] = "";  // scan input or match file
    bool refused = false;            // a file name too long to hold: nothing is run
    bool quiet = false;              // a look at the choice alone: the tool switches say nothing
};

// Applies the switches of argv[1..argc-1] to the settings and fills tools. A switch whose
// value is missing is ignored with a message; a file name longer than any path sets
// refused, with a message.
void read_switches(int argc, const char* const* argv, ToolChoice& tools);

// The switch of the tool that would run ("-anepd", "-scan_pgn1", "-match", "-bench",
// "-bench2", "-pbench", "-tune"), or null for the engine loop.
const char* selected_tool(const ToolChoice& tools);

// The whole program; returns the exit status.
int run_program(int argc, const char* const* argv);
