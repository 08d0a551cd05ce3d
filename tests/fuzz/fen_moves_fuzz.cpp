// Position text and move text, as "position fen ... moves ..." and the console read them.
// Each line of the input is one record: FEN/EPD text, then, after the word "moves", move
// words in any form. For a text that is read, the position is what the text says, judged
// from the FEN format (fen_fields.h), and sound (fuzz::check_sound: keys as computed from
// scratch, castling rights only with king and rook at home, the FEN written says it and
// reads back to it); making and unmaking each legal move gives it back with its key, and
// each legal move's coordinate and SAN text read back as that move; the SAN written names
// that move and no other by the rules of move_words.h. A refused text leaves the game as
// it was. A move word is judged against the legal move list: the UCI reader takes exactly
// the words that are a legal move's UCI text, the console reads a word of a form
// move_words.h judges as the one legal move it names (and refuses one that names none or
// several), any move it reads is legal, both readers agree on the coordinate form, and a
// word that is no move changes nothing and ends the record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "uci/input.h"
#include "uci/uci.h"

namespace {

constexpr size_t MAX_RECORDS = 16;
constexpr size_t MAX_MOVES = 100;

struct GameState {
    Position pos;
    int16_t undo_count;
    int16_t ply;
};

GameState game_state() {
    const ThreadData& game = *game_record();
    return {game.pos, game.undo_count, game.ply};
}

bool unchanged(const GameState& before) {
    const ThreadData& game = *game_record();
    return fuzz::same_position(before.pos, game.pos, true) && before.undo_count == game.undo_count && before.ply == game.ply;
}

// Every legal move: made and unmade, the position and its key come back; the keys and
// fields of the position after it are those of its board; its coordinate and SAN text are read as that move and no other.
void check_every_move(Position& pos) {
    const std::vector<Move> moves = legal_moves(pos);
    ThreadData& game = *pos.thread;
    for (Move m : moves) {
        const GameState before = game_state();
        char coordinate[MOVE_TEXT_SIZE], san[MOVE_TEXT_SIZE], file_form[MOVE_TEXT_SIZE], rank_form[MOVE_TEXT_SIZE];
        move_to_san(pos, m, coordinate, san, file_form, rank_form);
        for (const char* text : {coordinate, san}) {
            Move read = MOVE_NONE;
            int matches = 0;
            FUZZ_CHECK(parse_move(text, read, &matches) == 1 && read == m && matches == 1,
                       "a legal move's own text does not read back as that move");
        }
        std::string written = coordinate;
        if (!written.empty() && written.back() == '+') written.pop_back();
        FUZZ_CHECK(written == fuzz::coordinate_of(m, false), "a legal move's coordinate text names other squares");
        const fuzz::WordReading named = fuzz::read_move_word(pos, san);
        FUZZ_CHECK(named.judged && named.moves.size() == 1 && named.moves[0] == m,
                   "the SAN written names another move, or more than one");
        FUZZ_CHECK(legal_move_from_text(fuzz::coordinate_of(m, true).c_str()) == m, "a legal move's UCI text is not that move");
        {
            FixedPly fixed(game);
            make_move(pos, m);
            fuzz::check_derived_fields(pos);
            unmake_move(pos);
        }
        FUZZ_CHECK(unchanged(before), "make and unmake do not give the position back");
    }
}

void run_record(const std::string& line) {
    ThreadData& game = *game_record();
    // The position text ends at the word "moves".
    size_t moves_at = std::string::npos;
    for (size_t p = line.find("moves"); p != std::string::npos; p = line.find("moves", p + 1))
        if ((p == 0 || line[p - 1] == ' ') && (p + 5 == line.size() || line[p + 5] == ' ')) {
            moves_at = p;
            break;
        }
    const std::string text = line.substr(0, moves_at);

    const GameState before = game_state();
    if (!set_position_from_fen(game.pos, text.c_str())) {
        FUZZ_CHECK(unchanged(before), "a refused position text changed the game");
        return;
    }
    fuzz::check_read_as_text(game.pos, text);
    fuzz::check_sound(game.pos);
    check_every_move(game.pos);
    if (moves_at == std::string::npos) return;

    size_t played = 0;
    for (const std::string& word : fuzz::words_of(line.substr(moves_at + 5))) {
        if (played++ == MAX_MOVES) break;
        // As the UCI handler cuts its words.
        const std::string cut = next_word(word.c_str());
        const GameState here = game_state();
        const Move uci_move = legal_move_from_text(cut.c_str());
        FUZZ_CHECK(uci_move == fuzz::legal_move_named(game.pos, cut, true),
                   "the UCI reader takes a word for another move than the legal move it is the text of");
        Move move = MOVE_NONE;
        int matches = 0;
        const int read = parse_move(word.c_str(), move, &matches);
        FUZZ_CHECK(unchanged(here), "reading a move word changed the game");
        const fuzz::WordReading named = fuzz::read_move_word(game.pos, word);
        if (named.judged && named.moves.size() == 1)
            FUZZ_CHECK(read == 1 && move == named.moves[0], "the console reads a word that names one legal move as another or none");
        if (named.judged && named.moves.size() != 1)
            FUZZ_CHECK(read != 1, "the console reads a word that names no legal move, or several, as a move");
        FUZZ_CHECK(uci_move == MOVE_NONE || (read == 1 && move == uci_move),
                   "the console reads a UCI move word as another move");
        if (read != 1 && uci_move == MOVE_NONE) return;
        if (read != 1) move = uci_move;
        FUZZ_CHECK(in_legal_moves(game.pos, move), "a move word was read as a move that is not legal");
        make_game_move(game.pos, move);
        fuzz::check_sound(game.pos);
        check_every_move(game.pos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_output();
    fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    protocol_mode = PROTOCOL_UCI;
    set_position_from_fen(game_record()->pos, start_fen);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t records = 0, start = 0;
    while (start <= input.size() && records++ < MAX_RECORDS) {
        size_t end = input.find_first_of("\r\n", start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        // The readers get text as the input reader gives it: no zero byte inside a line.
        if (line.find('\0') == std::string::npos) run_record(line);
        start = end + 1;
    }
    return 0;
}
