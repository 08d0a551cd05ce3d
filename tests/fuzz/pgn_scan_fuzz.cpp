// The PGN scanner on any text, in each of its four modes: the games the totals line counts
// are the games the input holds (counted here from its tag lines), the same in every mode;
// the positions counted are the output file's records (the games' tags copied in mode 1,
// one EPD record per position in the others), every record written sets up and its move
// names one legal move of its position (judged from the legal move list, move_words.h);
// the scan writes no file but its output and leaves its input as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "base/output.h"
#include "fuzz_engine.h"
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

// The games the input holds. PGN opens each game's tags with its Event tag, the first of
// the seven every game carries: a line that starts with "[Event " starts a game. The
// scanner takes any tag line that holds "Event " for one (games are counted at "Event "
// tags, pgn_scan.h): other lines of the input that hold it are the most it may count over.
struct GameCount {
    int opened = 0;  // lines that open a game
    int others = 0;  // other lines starting with "[" that hold "Event "
};

GameCount games_held(const uint8_t* data, size_t size) {
    GameCount count;
    for (const std::string& line : file_lines(data, size)) {
        if (starts_with(line, "[Event ")) count.opened++;
        else if (starts_with(line, "[") && line.find("Event ") != std::string::npos) count.others++;
    }
    return count;
}

// A record of modes 2 to 4: "FEN bm MOVE; ce N; ..." that sets up, whose move names one
// legal move there.
void check_record(const std::string& line) {
    const size_t bm = line.find(" bm ");
    FUZZ_CHECK(bm != std::string::npos, "an EPD record without its move");
    const size_t end = line.find(';', bm);
    FUZZ_CHECK(end != std::string::npos, "an EPD record's move without its end");
    ThreadData& game = *game_record();
    FUZZ_CHECK(set_position_from_fen(game.pos, line.c_str(), false), "an EPD record written does not set up");
    const std::string word = line.substr(bm + 4, end - bm - 4);
    const WordReading named = read_move_word(game.pos, word, true);
    FUZZ_CHECK(named.judged, "an EPD record's move is in no form of a move");
    FUZZ_CHECK(named.moves.size() == 1, "an EPD record's move names no legal move of its position, or several");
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
    const GameCount held = games_held(data, size);
    FUZZ_CHECK(games >= held.opened && games <= held.opened + held.others,
               "the games counted are not the games the input holds");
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
