// The PGN scanner on any text, in each of its four modes: the totals line agrees with the
// output file (the games' tags copied in mode 1, one EPD record per position in the others),
// every record written sets up and names a legal move of its position, and the scan writes
// no file but its output.
#include <cstdint>
#include <cstring>
#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "base/output.h"
#include "fuzz_files.h"
#include "search/engine_init.h"
#include "tools/pgn_scan.h"

using namespace fuzz;

namespace {

// "games= G, positions= P" as the last line of what the scan printed.
bool read_totals(const std::string& printed, int& games, long long& positions) {
    std::vector<std::string> lines = lines_of(printed);
    return !lines.empty() && std::sscanf(lines.back().c_str(), "games= %d, positions= %lld", &games, &positions) == 2;
}

// A record of modes 2 to 4: "FEN bm MOVE; ce N; ..." that sets up, with a legal move.
void check_record(const std::string& line) {
    const size_t bm = line.find(" bm ");
    FUZZ_CHECK(bm != std::string::npos, "an EPD record without its move");
    const size_t end = line.find(';', bm);
    FUZZ_CHECK(end != std::string::npos, "an EPD record's move without its end");
    ThreadData& game = *game_record();
    FUZZ_CHECK(set_position_from_fen(game.pos, line.c_str(), false), "an EPD record written does not set up");
    const std::string word = line.substr(bm + 4, end - bm - 4);
    Move move;
    FixedPly fixed(game);
    FUZZ_CHECK(parse_move(word.c_str(), move) == 1, "an EPD record's move is not legal in its position");
}

void scan_in_mode(const uint8_t* data, size_t size, int mode) {
    InFolder in;
    write_file("games.pgn", data, size);
    const char* output = mode == 1 ? "tmp.pgn" : "tmp.epd";
    std::string printed;
    int status;
    {
        Captured out;
        status = scan_pgn_file("games.pgn", mode);
        printed = out.text();
    }
    FUZZ_CHECK(status == 0, "a readable file was not scanned");
    int games;
    long long positions;
    FUZZ_CHECK(read_totals(printed, games, positions), "the scan ended without its totals line");
    for (const std::string& name : folder_names())
        FUZZ_CHECK(name == "games.pgn" || name == output, "the scan left a file besides its output");
    FUZZ_CHECK(read_file("games.pgn") == std::string(reinterpret_cast<const char*>(data), size),
               "the scan changed its input");

    const std::vector<std::string> lines = lines_of(read_file(output));
    if (mode == 1) {
        FUZZ_CHECK(positions == 0, "mode 1 counted positions");
        int events = 0;
        for (const std::string& line : lines)
            if (starts_with(line, "[") && line.find("Event ") != std::string::npos)
                events++;
        FUZZ_CHECK(events == games, "the games counted are not the Event tags copied");
        return;
    }
    long long records = 0;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        records++;
        check_record(line);
    }
    FUZZ_CHECK(records == positions, "the positions counted are not the records written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int mode = 1; mode <= 4; mode++) scan_in_mode(data, size, mode);
    return 0;
}
