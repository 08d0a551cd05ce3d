// The console's "load" on any text: every move it plays is legal where it is played (it
// is in the legal move list) and is the move a word of the file names there, the words
// that name the moves standing in the file in the order the moves were played (what a
// word names judged from the legal move list by the rules of move_words.h); the game
// record stands where the list of moves ends; a load that stops at a word stops where
// that word names no legal move; and a loaded game saved with "save" loads back to the
// same start and moves. An input whose first line starts with ">" gives the rest of that
// line as the command's selector (a game number or a text to find); the file is what
// follows.
#include <cctype>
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

// Where the reading of move text stands at a line's end: inside a comment, and how many
// variations deep.
struct TextState {
    bool comment = false;
    int64_t variations = 0;
    bool operator==(const TextState& o) const { return comment == o.comment && variations == o.variations; }
};

// The main line's text of one line, read from state on: comments ({...}), variations
// ((...), nested, a closer without its opener passed over too) and a ';' remark to the
// line's end are passed over. state becomes the state at the line's end.
std::string main_line_text(const std::string& line, TextState& state) {
    std::string kept;
    for (char c : line) {
        if (state.comment) {
            state.comment = c != '}';
        } else if (c == '{') {
            state.comment = true;
        } else if (c == ';') {
            break;
        } else if (c == '(') {
            state.variations++;
        } else if (c == ')') {
            if (state.variations > 0) state.variations--;
        } else if (state.variations == 0) {
            kept += c;
        }
    }
    return kept;
}

// More ways to have begun reading than this and the input's words are not judged.
constexpr size_t MAX_READINGS = 6;

// The words the load may have read, in file order, parted into the file's games as the
// load numbers them (a line holding "[Event " begins the next game; the lines before the
// first one are game 1's); false when there are too many ways to read them. The load
// reads one game, from its start or from the line its text was found in, so where it
// began is not known here: each line is read from every state that a reading begun at any
// earlier line of its game reaches there, and the words of those readings are listed one
// reading after the other, so the load's own words are among its game's words in the order
// it read them. Tag lines ('[' first) are no move text; a NUL byte reads as a blank.
bool file_words(const std::string& text, std::vector<std::vector<std::string>>& games) {
    std::vector<TextState> states{TextState{}};
    games.assign(1, {});
    int64_t events = 0;
    for (std::string line : file_lines(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (line.find("[Event ") != std::string::npos && ++events > 1) {
            games.emplace_back();
            states.assign(1, TextState{});
        }
        if (!line.empty() && line[0] == '[') continue;
        for (char& c : line)
            if (c == '\t') c = ' ';
        std::vector<TextState> next{TextState{}};
        for (TextState state : states) {
            for (const std::string& word : words_of(main_line_text(line, state))) games.back().push_back(word);
            bool known = false;
            for (const TextState& s : next) known |= s == state;
            if (!known) next.push_back(state);
        }
        if (next.size() > MAX_READINGS) return false;
        states.swap(next);
    }
    return true;
}

// A word names move in pos when the word, or what is left of it after its leading move
// number or other marks, is of a form move_words.h judges and names that move alone.
bool word_names(Position& pos, const std::string& word, Move move) {
    const std::string to = square_text(move_to(move));
    for (size_t i = 0; i < word.size(); i++) {
        const char c = word[i];
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '0') continue;
        const std::string rest = word.substr(i);
        // Every form names the square moved to, but castling and the capture by files.
        const bool may = rest.find(to) != std::string::npos || rest.find('-') != std::string::npos ||
                         (rest.size() >= 2 && rest[1] >= 'a' && rest[1] <= 'h');
        if (!may) continue;
        const WordReading named = read_move_word(pos, rest, true);
        if (named.judged && named.moves.size() == 1 && named.moves[0] == move) return true;
    }
    return false;
}

// Each move of the game is named, in the position it was played in, by a word of one game
// of the file that comes after the word naming the move before it.
bool named_in(const Game& g, const std::vector<std::string>& words) {
    ThreadData& check = *thread_record(CHECK_SLOT);
    set_position_from_fen(check.pos, g.start.empty() ? start_fen : g.start.c_str(), false);
    check.ply = 1;
    reset_history(&check);
    size_t next = 0;
    for (Move m : g.moves) {
        while (next < words.size() && !word_names(check.pos, words[next], m)) next++;
        if (next == words.size()) return false;
        next++;
        make_game_move(check.pos, m);
    }
    return true;
}

// The game number a selector asks for (its leading digits, game 1 for a number outside 1 to
// 1000 and for none), or 0 for a text to find, which may be in any game.
size_t wanted_game(const std::string& selector) {
    if (selector.empty()) return 1;
    if (!std::isdigit(static_cast<unsigned char>(selector[0]))) return 0;
    size_t n = 0;
    for (size_t i = 0; i < selector.size() && std::isdigit(static_cast<unsigned char>(selector[i])) && n <= 1000; i++)
        n = n * 10 + size_t(selector[i] - '0');
    return n >= 1 && n <= 1000 ? n : 1;
}

void check_moves_named(const Game& g, const std::string& text, const std::string& selector) {
    std::vector<std::vector<std::string>> games;
    if (g.moves.empty() || !file_words(text, games)) return;
    const size_t wanted = wanted_game(selector);
    bool named = false;
    for (size_t i = 0; i < games.size() && !named; i++)
        if (wanted == 0 || wanted == i + 1) named = named_in(g, games[i]);
    FUZZ_CHECK(named, "load played a move that no word of its game names there, in its order");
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
    check_moves_named(loaded, text, selector);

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
