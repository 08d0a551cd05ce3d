// The console's "load" on any text: every move it plays is legal where it is played (it
// is in the legal move list), the game record stands where the list of moves ends, a load
// that stops at a word stops where that word names no legal move (judged from the legal
// move list by the rules of move_words.h, for the words of a form they judge), and a
// loaded game saved with "save" loads back to the same start and moves. An input whose
// first line starts with ">" gives the rest of that line as the command's selector (a game
// number or a text to find); the file is what follows.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "board/zobrist.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"
#include "search/engine_init.h"
#include "uci/console_files.h"
#include "uci/console_game.h"

using namespace fuzz;

namespace {

constexpr int CHECK_SLOT = 2;  // a thread record of the target's own, to test moves on

struct Game {
    std::string start;        // the start as console_game_start_fen gives it, "" for the standard one
    std::vector<Move> moves;  // from the start to the current ply
};

// The game as the console holds it; every move checked legal where it is played.
Game current_game() {
    Game g;
    char fen[128];
    if (console_game_start_fen(fen, sizeof fen)) g.start = fen;
    ThreadData& check = *thread_record(CHECK_SLOT);
    bool walked = console_game_walk([&](const Position& pos, Move move) {
        copy_position(check.pos, pos);
        FUZZ_CHECK(in_legal_moves(check.pos, move), "load played a move that is not legal");
        g.moves.push_back(move);
    });
    FUZZ_CHECK(walked, "no memory to walk the game");
    return g;
}

// The game record's position is the one the moves reach from the start.
void check_record_matches(const Game& g) {
    ThreadData& check = *thread_record(CHECK_SLOT);
    set_position_from_fen(check.pos, g.start.empty() ? start_fen : g.start.c_str(), false);
    check.ply = 1;
    reset_history(&check);
    for (Move m : g.moves) make_game_move(check.pos, m);
    const Position& now = game_record()->pos;
    FUZZ_CHECK(full_key(check.pos) == full_key(now), "the game record is not where the moves lead");
    FUZZ_CHECK(std::memcmp(check.pos.board, now.board, sizeof now.board) == 0, "the game record's board differs");
    FUZZ_CHECK(console_game_ply() == int(g.moves.size()), "the game's ply is not its number of moves");
}

// "can't parse move 'WORD'" among the printed lines: the word the load stopped at.
bool stopped_at(const std::string& printed, std::string& word) {
    for (const std::string& line : lines_of(printed)) {
        if (!starts_with(line, "can't parse move '")) continue;
        word = line.substr(18, line.size() - 19);
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    FUZZ_CHECK(alloc_thread_data(CHECK_SLOT) == 0, "no thread record to check moves on");
    protocol_mode = PROTOCOL_CONSOLE;
    make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string selector;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == '>') {
        size_t end = text.find('\n');
        if (end == std::string::npos) end = text.size();
        selector = text.substr(1, end - 1);
        text.erase(0, end + 1);
        // The console splits its words at blanks: a selector is one word.
        selector = selector.substr(0, selector.find_first_of(" \t\r"));
        if (selector.find('\0') != std::string::npos || selector.size() > 60) return 0;
    }
    InFolder in;
    write_file("game.pgn", text);
    std::string printed;
    {
        Captured out;
        console_load("game.pgn", selector.c_str());
        printed = out.text();
    }
    const Game loaded = current_game();
    check_record_matches(loaded);

    std::string word;
    if (stopped_at(printed, word) && word.size() < 31 && word.find('?') == std::string::npos) {
        // The word shown is the one tried (one shown with a '?' may have had a character
        // the message cannot show): it must name no single legal move here.
        const WordReading named = read_move_word(game_record()->pos, word);
        FUZZ_CHECK(!named.judged || named.moves.size() != 1, "load stopped at a word that names a legal move");
    }

    // Saved and loaded back: the same game.
    {
        Captured out;
        console_save();
        console_load("tmp.pgn", "");
        printed = out.text();
    }
    FUZZ_CHECK(printed.find("can't parse move") == std::string::npos, "a saved game does not load back");
    const Game again = current_game();
    FUZZ_CHECK(again.start == loaded.start, "a saved game loads back from another start");
    FUZZ_CHECK(again.moves == loaded.moves, "a saved game loads back to other moves");
    return 0;
}
